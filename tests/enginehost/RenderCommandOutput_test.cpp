// Where the render command writes its WAV when the output is named through
// symbolic links: the file at the end of the links is replaced (its
// temporary beside it) and every link stays a link; a link to anything but a
// regular file or a new file in an existing folder is refused with one line.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/RenderRun.h"

using namespace rendertest;

namespace {

class RenderOutput : public RenderRun {
protected:
    bool isLink(const std::string& path) const {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    void link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), (root + "/" + name).c_str()), 0) << name;
    }
};

TEST_F(RenderOutput, WritesThroughLinksToTheFileAtTheirEnd) {
    ASSERT_EQ(::mkdir((root + "/real").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/real/inner").c_str(), 0700), 0);
    { std::ofstream(root + "/real/r.wav") << "the previous render"; }
    { std::ofstream(root + "/real/inner/c.wav") << "the previous render"; }
    link("real/r.wav", "link.wav");
    link("chain2.wav", "chain1.wav");
    link((root + "/real/inner/c.wav").c_str(), "chain2.wav"); // absolute
    link("real/new.wav", "dangling.wav");                     // a new file
    link("inner/c2.wav", "real/rel.wav");                     // read from real/
    link("real", "folderlink");                               // a folder on the way
    const struct {
        const char* output;
        const char* written; // the file that holds the WAV
        std::vector<const char*> links;
    } cases[] = {
        {"link.wav", "real/r.wav", {"link.wav"}},
        {"chain1.wav", "real/inner/c.wav", {"chain1.wav", "chain2.wav"}},
        {"dangling.wav", "real/new.wav", {"dangling.wav"}},
        {"real/rel.wav", "real/inner/c2.wav", {"real/rel.wav"}},
        {"folderlink/link-in.wav", "real/link-in.wav", {"folderlink"}},
    };
    for (const auto& c : cases) {
        const Outcome r = run({"-o", c.output, "--rate", "8000", "--phrase", "C4:0.1"});
        ASSERT_EQ(r.status, 0) << c.output << ": " << r.err;
        EXPECT_TRUE(readWav(readFile(root + "/" + c.written)).ok) << c.output;
        for (const char* l : c.links) EXPECT_TRUE(isLink(root + "/" + l)) << c.output << " " << l;
        for (const char* folder : {"", "real", "real/inner"})
            EXPECT_TRUE(leftovers(folder).empty()) << c.output << " in " << folder;
    }
}

// A link the system makes up for an open file (/proc/self/fd/1, which
// /dev/stdout names) leads to the file standard output was sent to.
TEST_F(RenderOutput, StandardOutputSentToAFileTakesTheWav) {
    link("/proc/self/fd/1", "stdout-link.wav");
    const Outcome r = run({"-o", "stdout-link.wav", "--rate", "8000", "--phrase", "C4:0.1"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(isLink(root + "/stdout-link.wav"));
    ASSERT_TRUE(readWav(r.out).ok); // what the command's standard output file holds
    ASSERT_TRUE(leftovers().empty());
    // /dev/stdout itself, only once the same path is known not to rename
    // over the link it names (a test run as root must not replace it).
    const Outcome d = run({"-o", "/dev/stdout", "--rate", "8000", "--phrase", "C4:0.1"});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(isLink("/dev/stdout"));
    EXPECT_TRUE(readWav(d.out).ok);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RenderOutput, RefusesLinksToAnythingButAFile) {
    ASSERT_EQ(::mkdir((root + "/folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    link("folder", "to-folder.wav");
    link("/dev/null", "to-device.wav");
    link("fifo", "to-fifo.wav");
    link("no/such/folder/x.wav", "to-nowhere.wav");
    link("loop2.wav", "loop1.wav");
    link("loop1.wav", "loop2.wav");
    const struct {
        const char* output;
        const char* message;
    } cases[] = {
        {"to-folder.wav", "cannot write to-folder.wav: a link to folder, a folder, not a file"},
        {"to-device.wav", "cannot write to-device.wav: a link to /dev/null, not a regular file"},
        {"to-fifo.wav", "cannot write to-fifo.wav: a link to fifo, not a regular file"},
        {"to-nowhere.wav", "cannot write to-nowhere.wav: a link to no/such/folder/x.wav, "},
        {"loop1.wav", "cannot write loop1.wav: "},
    };
    for (const auto& c : cases) {
        const Outcome r = run({"-o", c.output, "--rate", "8000", "--phrase", "C4:0.1"});
        EXPECT_EQ(r.status, 1) << c.output;
        EXPECT_NE(r.err.find(std::string("morvane-render: ") + c.message), std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(isLink(root + "/" + c.output)) << c.output;
        EXPECT_TRUE(leftovers().empty()) << c.output;
    }
    struct stat st;
    EXPECT_TRUE(::stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
}

} // namespace
