// What one host call costs the VST3 plug-in when nothing happens in it: the
// built bundle "sondrix MD.vst3" loaded by the test host as a DAW loads it,
// with the real engine host and "Brevado" from the build's product folder
// behind it, idle at 48 kHz, called with empty blocks of 1, 16 or 256 frames
// (the argument) and no events. The whole process runs with a private home
// (HOME and the XDG folders in a temporary folder, removed at the end), in
// which the install step's own command registers the build's product.
//
// The measured calls run once, a fixed number of them (no sizing runs), and
// the start-up's calls go around hostCall: for instructions per call run it
// under callgrind collecting hostCall and divide by the iterations:
//   valgrind --tool=callgrind --toggle-collect='*hostCall*'
//            bench/vst3_call_bench --benchmark_filter='EmptyCall/16/'
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "vst3base/support/TestHost.h"

using namespace vst3host;

namespace {

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// HOME and the XDG folders in a fresh temporary folder while the object lives.
struct PrivateHome {
    PrivateHome() {
        const char* base = std::getenv("TMPDIR");
        root = std::string(base && *base ? base : "/tmp") + "/sxbench.XXXXXX";
        if (!::mkdtemp(root.data())) {
            root.clear();
            return;
        }
        const char* const folders[][2] = {{"HOME", "/home"},
                                          {"XDG_CONFIG_HOME", "/home/.config"},
                                          {"XDG_CONFIG_DIRS", "/etc-xdg"},
                                          {"XDG_DATA_HOME", "/home/.local/share"}};
        ::mkdir((root + "/home").c_str(), 0755);
        ::mkdir((root + "/home/.local").c_str(), 0755);
        for (const auto& f : folders) {
            const std::string path = root + f[1];
            ::mkdir(path.c_str(), 0755);
            ::setenv(f[0], path.c_str(), 1);
        }
    }
    ~PrivateHome() {
        if (!root.empty()) ::nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    std::string root;
};

// One measured host call: what callgrind collects.
__attribute__((noinline)) tresult hostCall(PluginInstance& p, int32 frames) {
    return p.process(frames);
}

void EmptyCall(benchmark::State& state) {
    const int32 block = int32(state.range(0));
    PrivateHome home;
    const std::string command =
        std::string("\"") + SX_REGISTER_COMMAND + "\" \"" + SX_PRODUCT_DIR + "\" > /dev/null";
    if (home.root.empty() || std::system(command.c_str()) != 0) {
        state.SkipWithError("the build's product could not be registered");
        return;
    }
    HostSession session;
    std::string error;
    if (!session.openHost(SX_VST3_BUNDLE, "sondrix bench host", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        const ClassEntry* entry = session.module->findClass(kVstAudioEffectClass);
        std::unique_ptr<PluginInstance> p =
            entry ? PluginInstance::create(*session.module, entry->cid, session.host,
                                           session.handler, error)
                  : nullptr;
        if (!p || p->prepare(48000.0, block) != kResultOk) {
            state.SkipWithError("the plug-in did not start");
        } else {
            // Past the start-up's first blocks (not through hostCall).
            bool rendered = true;
            for (int i = 0; i < 64; ++i) rendered = p->process(block) == kResultOk;
            if (!rendered) state.SkipWithError("the engine does not render");
            for (auto _ : state) hostCall(*p, block);
            state.counters["frames"] = double(state.iterations()) * block;
        }
    }
    session.closeHost();
}
BENCHMARK(EmptyCall)->Arg(1)->Arg(16)->Arg(256)->Iterations(20000);

} // namespace
