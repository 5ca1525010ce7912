// Alerts, folders, names, the sandbox test and launching.
#include <gtest/gtest.h>

#include <errno.h> // program_invocation_short_name
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/AlertHandler.h"
#include "platform/support/ScopedEnv.h"
#include "vantor/PlatformToolsCocoa.h"

namespace {

// ---- Alerts -----------------------------------------------------------------------------

std::vector<platform::Alert> g_alerts;
// The value `capture` hands back to every alert call; tests that change it set it back to the
// first button so later cases start from the same answer.
int g_answer = platform::kAlertFirstButton;

// Records each alert in order so a test can read its buttons, title and text, and answers it with
// `g_answer`.
int capture(const platform::Alert& alert) {
    g_alerts.push_back(alert);
    return g_answer;
}

class AlertTest : public ::testing::Test {
protected:
    // `setAlertHandler` returns the handler it replaces; it is kept so that TearDown can put it
    // back and tests outside this fixture see the handler they had before.
    void SetUp() override {
        g_alerts.clear();
        m_previous = platform::setAlertHandler(capture);
    }
    void TearDown() override { platform::setAlertHandler(m_previous); }

private:
    platform::AlertHandler m_previous = nullptr;
};

TEST_F(AlertTest, ButtonsAndResults) {
    struct Case {
        int answer;
        bool yesNo, okCancel;
    };
    // Answer 1001 makes both the yes/no and the ok/cancel calls report false; 1000 and 1002 make
    // them report true.
    const Case cases[] = {{1000, true, true}, {1001, false, false}, {1002, true, true}};
    for (const Case& c : cases) {
        g_alerts.clear();
        g_answer = c.answer;
        EXPECT_EQ(popupModalYesNoWindowCocoa(nullptr, "T", "Q"), c.yesNo);
        EXPECT_EQ(popupModalYesNoWindow(nullptr, "T", "Q", true), c.yesNo);
        EXPECT_EQ(popupModalOkCancelWindowCocoa(nullptr, "T", "Q"), c.okCancel);
        EXPECT_EQ(popupModalOkCancelWindow(nullptr, "T", "Q"), c.okCancel);
        popupModalMessageWindow(nullptr, "T", "Q");
        // Each of the five calls records one alert: indices 0-1 are yes/no, 2-3 ok/cancel, 4 the
        // message, so checking 0, 2 and 4 covers one alert of each kind.
        ASSERT_EQ(g_alerts.size(), 5u);
        EXPECT_EQ(g_alerts[0].buttons, (std::vector<std::string>{"Yes", "No"}));
        EXPECT_EQ(g_alerts[2].buttons, (std::vector<std::string>{"Ok", "Cancel"}));
        EXPECT_EQ(g_alerts[4].buttons, (std::vector<std::string>{"OK"}));
        EXPECT_EQ(g_alerts[4].title, "T");
        EXPECT_EQ(g_alerts[4].text, "Q");
    }
    // Restores the default answer so the next AlertTest case is not steered by the last entry of
    // the table.
    g_answer = platform::kAlertFirstButton;
}

TEST_F(AlertTest, TextThatIsNotUtf8) {
    // Text that is not valid UTF-8, and null text, are checked by what reaches the handler: a bad
    // title arrives empty, and a message window whose text is bad or null arrives with the text
    // "OK", while a yes/no window's bad text arrives empty.
    popupModalMessageWindowCocoa(nullptr, "Title \xE9", "bad \xFF");
    popupModalYesNoWindowCocoa(nullptr, "ok", "bad \xFF");
    popupModalMessageWindowCocoa(nullptr, nullptr, nullptr);
    ASSERT_EQ(g_alerts.size(), 3u);
    EXPECT_EQ(g_alerts[0].title, "");
    EXPECT_EQ(g_alerts[0].text, "OK");
    EXPECT_EQ(g_alerts[1].text, "");
    EXPECT_EQ(g_alerts[2].text, "OK");
}

std::string g_logged;
void logHook(const std::string& title, const std::string& text) {
    g_logged += title + "|" + text + ";";
}

// No handler is installed here, so the default answers: the yes/no call still returns true
// although its last argument is false, and both alerts go to standard error and to the log hook
// without waiting.
TEST(AlertDefault, WritesToStandardErrorAndTheLogWithoutWaiting) {
    g_logged.clear();
    platform::setAlertLogHook(logHook);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(
        popupModalYesNoWindow(nullptr, "sondrix MD", "Cannot find data installation", false));
    popupModalMessageWindow(nullptr, "Vendor Product", "engine error");
    std::string err = testing::internal::GetCapturedStderr();
    // The hook is removed before the checks; the message sent after that must not reach
    // `g_logged`.
    platform::setAlertLogHook(nullptr);
    EXPECT_NE(err.find("sondrix MD"), std::string::npos);
    EXPECT_NE(err.find("Cannot find data installation"), std::string::npos);
    EXPECT_NE(err.find("engine error"), std::string::npos);
    EXPECT_EQ(g_logged, "sondrix MD|Cannot find data installation;Vendor Product|engine error;");
    testing::internal::CaptureStderr();
    popupModalMessageWindow(nullptr, "after", "hook removed");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_logged.find("after"), std::string::npos);
}

// ---- Folders and names --------------------------------------------------------------

TEST(FindFolder, KindsAndDomains) {
    sxtest::ScopedEnv env;
    struct Case {
        uint32_t kind, domain;
        bool found;
        std::string expected;
    };
    const Case cases[] = {
        {FOLDER_USER_DATA, DOMAIN_USER, true, env.dataHome},
        {FOLDER_DESKTOP, DOMAIN_USER, true, env.home + "/Desktop"},
        {FOLDER_LIBRARY, DOMAIN_USER, true, env.configHome},
        {FOLDER_USER_DATA, DOMAIN_LOCAL, true, env.dataDirs},
        {FOLDER_DESKTOP, DOMAIN_LOCAL, false, "unchanged"},
        {FOLDER_LIBRARY, DOMAIN_LOCAL, true, env.configDirs},
        {3, DOMAIN_USER, false, "unchanged"},
        {FOLDER_USER_DATA, 2, false, "unchanged"},
    };
    // `out` starts as "unchanged" so the cases that find nothing (kind 3, domain 2, the desktop in
    // the local domain) prove that a failed lookup leaves it alone.
    for (const Case& c : cases) {
        std::string out = "unchanged";
        auto kind = static_cast<VTC_FindFolder>(c.kind);
        auto domain = static_cast<VTC_FindFolderDomain>(c.domain);
        EXPECT_EQ(wrap_FindFolder(kind, domain, out, false), c.found) << c.kind << "/" << c.domain;
        EXPECT_EQ(out, c.expected);
    }
    EXPECT_EQ(getUserPath(), env.dataHome);
    EXPECT_EQ(getUserDesktop(), env.home + "/Desktop");
}

TEST(FindFolder, CreateAndPathLimits) {
    sxtest::ScopedEnv env;
    env.set("XDG_DATA_HOME", env.root + "/new/data");
    std::string out;
    EXPECT_TRUE(wrap_FindFolder(FOLDER_USER_DATA, DOMAIN_USER, out, false));
    // With the create flag false, the path is returned but nothing is made on disk; the second
    // call, with it true, makes the directory.
    EXPECT_FALSE(env.exists(out)); // found, not created
    EXPECT_TRUE(wrap_FindFolder(FOLDER_USER_DATA, DOMAIN_USER, out, true));
    EXPECT_TRUE(env.exists(env.root + "/new/data"));

    ASSERT_TRUE(env.writeFile(env.root + "/file", "x"));
    // A directory below a regular file cannot be made by anyone, so the create call fails whatever
    // the user's rights.
    env.set("XDG_DATA_HOME", env.root + "/file/data"); // cannot be created, even by root
    EXPECT_FALSE(wrap_FindFolder(FOLDER_USER_DATA, DOMAIN_USER, out, true));

    // A slash and 1023 more characters make a 1024-byte path; this lookup fails and, unlike the
    // cases above, empties `out`, and `getUserPath` gives an empty string too.
    env.set("XDG_DATA_HOME", "/" + std::string(1023, 'd'));
    out = "unchanged";
    EXPECT_FALSE(wrap_FindFolder(FOLDER_USER_DATA, DOMAIN_USER, out, false));
    EXPECT_EQ(out, "");
    EXPECT_EQ(getUserPath(), "");
}

TEST(Names, FixedResultsAndNames) {
    sxtest::ScopedEnv env;
    EXPECT_EQ(PGetCurrentModulePath(nullptr), "/NOCLUE");
    EXPECT_EQ(getSandboxResourcePath(), "");
    EXPECT_EQ(getPlatformScale(), 1.0);
    EXPECT_FALSE(launchProgram("/bin/true"));
    EXPECT_TRUE(launchProgramWait("/bin/false", "", 10));
    EXPECT_TRUE(launchProgramRedir("/bin/false", "", "/dev/null", 10));
    EXPECT_FALSE(getUserName().empty());
    std::string s;
    EXPECT_TRUE(wrap_osversion(s));
    EXPECT_FALSE(s.empty());
    env.set("TMPDIR", env.tmp);
    EXPECT_TRUE(wrap_tempDirectory(s));
    // The temporary directory comes back with a trailing slash added to TMPDIR.
    EXPECT_EQ(s, env.tmp + "/");
}

// Runs `body` while the process is named `name`.
template <class F> void withProcessName(const char* name, F body) {
    // The process name is pointed at `copy`'s buffer, which lives until `body` returns, and the
    // saved pointer is put back afterwards.
    char* saved = program_invocation_short_name;
    std::string copy = name;
    program_invocation_short_name = copy.data();
    body();
    program_invocation_short_name = saved;
}

TEST(Names, ApplicationNameAndItsDummy) {
    EXPECT_EQ(PGetCurrentApplicationPath(nullptr), program_invocation_short_name);
    withProcessName("Bitwig Studio", [] {
        std::string out;
        EXPECT_TRUE(PGetCurrentApplicationPath(out, nullptr));
        EXPECT_EQ(out, "Bitwig Studio");
    });
    // An empty process name makes both calls fall back to "dummy"; each call prints one warning
    // line, hence the two identical lines on standard error.
    withProcessName("", [] {
        testing::internal::CaptureStderr();
        EXPECT_EQ(PGetCurrentApplicationPath(nullptr), "dummy");
        std::string out;
        EXPECT_FALSE(PGetCurrentApplicationPath(out, nullptr));
        EXPECT_EQ(out, "dummy");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "wrap_processName failed or gave empty name, dummy case\n"
                  "wrap_processName failed or gave empty name, dummy case\n");
    });
}

TEST(Names, SandboxTest) {
    sxtest::ScopedEnv env;
    // The variable is cleared first so the name-only cases are not sandboxed by a value in the
    // test's own environment.
    env.set("APP_SANDBOX_CONTAINER_ID", nullptr);
    struct Case {
        const char* name;
        const char* container;
        bool sandboxed;
    };
    // An exact name or one followed by an underscore suffix counts as sandboxed, a name followed
    // by a digit does not, and any container id, even an empty one, counts as sandboxed.
    const Case cases[] = {
        {"AUHostingServiceXPC", nullptr, true},    {"AUHostingServiceXPC_arrow", nullptr, true},
        {"AUHostingServiceXPC2", nullptr, false},  {"reaper", nullptr, false},
        {"reaper", "com.example.container", true}, {"reaper", "", true},
    };
    for (const Case& c : cases) {
        env.set("APP_SANDBOX_CONTAINER_ID", c.container);
        withProcessName(c.name,
                        [&] { EXPECT_EQ(wrap_isProcessSandboxed(), c.sandboxed) << c.name; });
    }
}

TEST(Languages, RegionsAreCutAndListsAppended) {
    sxtest::ScopedEnv env;
    // Both are unset so that LANGUAGE alone decides the list.
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", nullptr);
    env.set("LANGUAGE", "de_CH:de_DE:fr");
    std::vector<std::string> out = {"kept"};
    EXPECT_TRUE(getUserLanguageList(out));
    // Regions are cut (de_CH and de_DE both give "de", duplicates kept) and the results are
    // appended after what `out` already held.
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "de", "de", "fr"}));
    env.set("LANGUAGE", "zh_Hans_CN:" + std::string(70, 'x')); // too long for 64 bytes: skipped
    out.clear();
    EXPECT_TRUE(getUserLanguageList(out));
    // The over-long second entry is skipped, and zh_Hans_CN is cut to its first part.
    EXPECT_EQ(out, (std::vector<std::string>{"zh"}));
    env.set("LANGUAGE", nullptr);
    env.set("LANG", "C");
    out.clear();
    EXPECT_FALSE(getUserLanguageList(out));
    // With LANGUAGE unset and LANG set to C, the call reports false and still gives "en".
    EXPECT_EQ(out, (std::vector<std::string>{"en"}));
}

// ---- Launching and opening --------------------------------------------------------------

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin = env.root + "/bin";
        mkdir(bin.c_str(), 0755);
        log = env.root + "/log.txt";
        // Each run appends its arguments as one line.
        for (const char* name : {"xdg-open", "tool"}) {
            std::string path = bin + "/" + name;
            ASSERT_TRUE(env.writeFile(path, std::string("#!/bin/sh\necho \"") + name +
                                                ":$*\" >> \"$SX_LOG\"\n"));
            chmod(path.c_str(), 0755);
        }
        env.set("SX_LOG", log);
        env.set("PATH", bin + ":/usr/bin:/bin");
    }
    // Waits (bounded: a minute, which no loaded machine comes near) until
    // the log holds `line`; returns the whole log.
    std::string waitFor(const std::string& line) {
        // 6000 polls of 10 ms bound the wait to one minute.
        for (int i = 0; i < 6000; ++i) {
            std::string text = env.readFile(log);
            if (text.find(line) != std::string::npos) return text;
            usleep(10000);
        }
        return env.readFile(log);
    }

    sxtest::ScopedEnv env;
    std::string bin, log;
};

TEST_F(LaunchTest, LaunchApplicationPassesConvertibleArguments) {
    std::string unused;
    // "b\xFF" cannot be converted and is dropped, so the script logs "tool:a c".
    void* app = wrap_launchApplication(bin + "/tool", {"a", "b\xFF", "c"}, unused);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(waitFor("tool:a c\n"), "tool:a c\n");
    bool ended = false;
    // Polls with the same one-minute bound until the launched process is reported as ended.
    for (int i = 0; i < 6000 && !ended; ++i) {
        ended = wrap_isRunningAppTerminated(app);
        if (!ended) usleep(10000);
    }
    EXPECT_TRUE(ended);
    // A null handle counts as already ended.
    EXPECT_TRUE(wrap_isRunningAppTerminated(nullptr));
    EXPECT_EQ(wrap_launchApplication(bin + "/missing", {}, unused), nullptr);
    EXPECT_EQ(wrap_launchApplication("bad\xFF", {}, unused), nullptr);
}

TEST_F(LaunchTest, OpenFilesAndAddresses) {
    // Texts that give no path or no address open nothing.
    wrap_openURL("bad\xFF");
    // A space in the address and an empty address open nothing; the final log holding exactly two
    // lines proves that neither these nor the bad text earlier ran xdg-open.
    startBrowser("https://exa mple.com");
    startBrowser("");
    startEditor(env.root + "/notes file.txt");
    // The path with a space arrives as one argument, logged whole after "xdg-open:".
    EXPECT_EQ(waitFor("notes file.txt"), "xdg-open:" + env.root + "/notes file.txt\n");
    startBrowser("https://example.com/?q=1");
    std::string text = waitFor("example.com");
    EXPECT_EQ(text,
              "xdg-open:" + env.root + "/notes file.txt\nxdg-open:https://example.com/?q=1\n");
}

} // namespace
