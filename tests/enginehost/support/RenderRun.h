// The built render command run as a process for tests: a private folder for
// its HOME, XDG folders, TMPDIR and working folder, its exit status and
// output captured, and the WAV it writes read back by its chunks.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace rendertest {

inline int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A render command started with its standard error on a pipe this test
// reads (standard output to /dev/null when asked), in the test's folder.
struct Spawned {
    pid_t pid = -1;
    int errors = -1;
    // What it writes to standard error until `marker` shows (or it closes
    // the pipe); with no marker, everything to the end.
    std::string readUntil(const char* marker) {
        std::string text;
        char buffer[256];
        while (!marker || text.find(marker) == std::string::npos) {
            const ssize_t n = ::read(errors, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, size_t(n));
        }
        return text;
    }
    void closeErrors() {
        if (errors >= 0) ::close(errors);
        errors = -1;
    }
};

inline Spawned spawnReadingErrors(const std::string& folder, const char* path,
                                  const char* const* argv, bool quietOutput) {
    Spawned s;
    int errPipe[2];
    if (::pipe(errPipe) != 0) return s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quietOutput) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (posix_spawn(&s.pid, path, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    s.errors = errPipe[0];
    return s;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// A private folder for HOME, XDG_* and TMPDIR of the command.
class RenderRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "sx-render-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (const char* d : {"/home", "/data", "/config", "/tmp"})
            ASSERT_EQ(::mkdir((root + d).c_str(), 0700), 0);
    }
    void TearDown() override { ::nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

    // Runs the built command with `args`; stdout and stderr are captured.
    Outcome run(const std::vector<std::string>& args) {
        const std::string program = SX_PRODUCT_DIR "/morvane-render";
        std::vector<std::string> env = {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data",
                                        "XDG_CONFIG_HOME=" + root + "/config",
                                        "TMPDIR=" + root + "/tmp"};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("TMPDIR=", 0))
                env.push_back(entry);
        }
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string outPath = root + "/stdout", errPath = root + "/stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
        Outcome result;
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return result;
        // A command that hangs (on a FIFO, say) is a failure, not a hanging
        // test; the bound is far beyond a loaded machine's slowest render.
        int status = 0;
        for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            if (waited == 3000) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "the command did not end within 300 s";
                break;
            }
            ::usleep(100000);
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFile(outPath);
        result.err = readFile(errPath);
        return result;
    }

    bool exists(const std::string& path) const {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    // Hidden files left in the private folder or one of its folders (a
    // WAV's temporary would be one).
    std::vector<std::string> leftovers(const std::string& folder = "") const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir((folder.empty() ? root : root + "/" + folder).c_str())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] == '.' && std::strcmp(e->d_name, ".") &&
                    std::strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }

    std::string root;
};

inline uint32_t u32(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline uint16_t u16(const std::string& b, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// The WAV's format and sample bytes, walking its chunks.
struct Wav {
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    std::string data;
    bool ok = false;
};

inline Wav readWav(const std::string& bytes) {
    Wav w;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) return w;
    if (u32(bytes, 4) != bytes.size() - 8) return w;
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = u32(bytes, at + 4);
        if (at + 8 + size > bytes.size()) return w;
        if (id == "fmt " && size >= 16) {
            w.tag = u16(bytes, at + 8);
            w.channels = u16(bytes, at + 10);
            w.rate = u32(bytes, at + 12);
            w.bits = u16(bytes, at + 22);
            haveFormat = true;
        } else if (id == "data") {
            w.data = bytes.substr(at + 8, size);
            w.ok = haveFormat;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

} // namespace rendertest
