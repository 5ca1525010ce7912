// The host blocks of song changes that do not find their song prepared, at
// 48 kHz in blocks of 256 frames, in real time (range(1) 0: blocks paced at
// the block rate, as a host's come) and offline (1: blocks as fast as they
// go, the instance told so). Scenarios (range(0)):
//   0  a zip whose first song lasts 10 ms and whose second holds a 4 MiB
//      data block: the first song ends before the second is ready;
//   1  a 4-song zip playing its first song (the second prepared); the host
//      selects the third, which holds a 4 MiB data block;
//   2  as 1, with the song change holding the preparation slot 20 ms while
//      the preparing thread, woken by the request, looks at it (the window
//      in which a thread may find the slot taken and go back to sleep); the
//      rows are those of the change at the selected song's end.
// Counters: the allocations of the change block (`change_allocs`) and of
// the blocks up to the song's start (`wait_allocs`, the most of one), the
// silent blocks in real time (`gap_blocks`, `gap_ms`) and the blocks' CPU
// in the audio thread (`change_per_frame`, instructions where perf allows,
// else cycles). Under callgrind every block is a dump of its own ("change",
// "waiting", "start" or "sounding" in the dump's trigger):
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*processBlock*'
//            bench/song_wait_bench --benchmark_filter='SongWait/0/0'
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchInstance.h"
#include "BlockCounter.h"
#include "instrument/ChipWrap.h"
#include "vgm/Reader.h"
#include "vgm/support/VgmFixtures.h"

SX_COUNTING_OPERATOR_NEW()
SX_COUNTING_MALLOC()

using namespace vantor::EnginePluginSDK;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

// An FM sine at F-number `fnum` for `seconds`, after a data block of
// `pcmBytes` bytes.
vgmtest::Bytes song(uint16_t fnum, double seconds, size_t pcmBytes) {
    vgmtest::VgmFile v;
    v.set32(0x0C, 3579545).set32(0x2C, 7670453);
    if (pcmBytes > 0) {
        vgmtest::Bytes pcm(pcmBytes);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 7 + (i >> 12));
        v.block(0x00, pcm);
    }
    auto fm = [&](uint8_t reg, uint8_t value) { v.op({0x52, reg, value}); };
    vgmtest::fmSineVoice(v, fnum);
    fm(0x28, 0xF0);
    v.wait(uint16_t(seconds * 44100));
    fm(0x28, 0x00);
    return v.end().bytes();
}

// Holds the preparation slot a while once, as a busy audio thread might.
struct WideWindow : ChipController::PreparationHooks {
    bool armed = false;
    void whileTaking() override {
        if (!armed) return;
        armed = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

vantor::HDMIDIEvent transport(uint32_t id, float value) {
    vantor::HDMIDIEvent e{};
    e.kind = 176;
    e.id = int32_t(384 + id);
    e.value = value;
    e.tuning = std::numeric_limits<float>::infinity();
    return e;
}

void BM_SongWait(benchmark::State& state) {
    const int scenario = int(state.range(0));
    const bool offline = state.range(1) == 1;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-wait-XXXXXX";
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::vector<std::pair<std::string, vgmtest::Bytes>> members;
    if (scenario == 0)
        members = {{"a.vgm", song(1083, 0.01, 0)},
                   {"b.vgm", song(1200, 0.3, 4u << 20)},
                   {"c.vgm", song(900, 0.3, 0)}};
    else
        members = {{"a.vgm", song(1083, 0.3, 0)},
                   {"b.vgm", song(1200, 0.3, 0)},
                   {"c.vgm", song(900, 0.1, 4u << 20)},
                   {"d.vgm", song(1000, 0.3, 0)}};
    const std::string path = dir + "/songs.zip";
    vgmtest::writeFile(path, vgmtest::zipBytes(dir + "/scratch.zip", members));
    for (auto _ : state) {
        std::unique_ptr<acme::ChipWrap> w = benchinstance::makeInstance(kRate, kBlock);
        ChipController& c = *w->getController();
        WideWindow window;
        c.setPreparationHooks(&window);
        ProcessingInfo info = {};
        info.sampleRate = kRate;
        info.sampleRateInt = uint32_t(kRate);
        info.maxBlockFrames = kBlock;
        info.flags[kProcessingOffline] = offline ? 1 : 0;
        dispatchEntry(w->getRecord(), PLUGIN_OP_SET_PROCESSING_INFO, &info, nullptr);
        if (!benchinstance::openFile(*w, path) || !c.player) {
            state.SkipWithError("the archive did not load");
            break;
        }
        auto in = std::make_unique<EventList>();
        in->events[0] = transport(ChipController::kPlay, 1.0f);
        in->count = 1;
        std::vector<float> left(kBlock), right(kBlock);
        float* outputs[2] = {left.data(), right.data()};
        BlockCounter counter;
        const auto period = std::chrono::duration<double>(kBlock / kRate);
        auto due = std::chrono::steady_clock::now();
        // One block, paced in real time; its allocations and CPU. The caller
        // dumps its callgrind counts under what the block turned out to be.
        auto block = [&](uint64_t& cost) {
            if (!offline) {
                due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                std::this_thread::sleep_until(due);
            }
            CALLGRIND_ZERO_STATS;
            testsupport::t_allocations = 0;
            testsupport::t_counting = true;
            const uint64_t before = counter.now();
            processBlock(w->getRecord(), outputs, kBlock, in.get());
            cost = counter.now() - before;
            testsupport::t_counting = false;
            in->count = 0;
            return testsupport::t_allocations;
        };
        uint64_t cost = 0;
        block(cost);
        CALLGRIND_DUMP_STATS_AT("sounding");
        if (scenario >= 1) {
            // The second song prepared; then the host selects the third.
            for (int i = 0; i < 5000 && !c.nextSongPrepared(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            window.armed = scenario == 2;
            in->events[0] = transport(ChipController::kSelectTrack, 2.0f);
            in->count = 1;
            due = std::chrono::steady_clock::now();
        }
        // Blocks until the song change (the selected song's end, for 2).
        const uint64_t changeFrom = scenario == 2 ? 2 : 0;
        int changeAllocs = 0;
        uint64_t changeCost = 0;
        bool changed = false;
        for (int b = 0; b < 2000 && !changed; ++b) {
            const uint64_t track = c.player->currentTrack();
            const bool waitingBefore = c.songWaiting();
            const int allocs = block(cost);
            changed = track == changeFrom && !waitingBefore &&
                      (c.player->currentTrack() != track || c.songWaiting());
            CALLGRIND_DUMP_STATS_AT(changed ? "change" : waitingBefore ? "waiting" : "sounding");
            if (changed) {
                changeAllocs = allocs;
                changeCost = cost;
            }
        }
        if (!changed) {
            state.SkipWithError("no song change");
            break;
        }
        int waitAllocs = 0, gapBlocks = 0;
        uint64_t waitCost = 0;
        for (int b = 0; b < 100000 && c.songWaiting(); ++b) {
            waitAllocs = std::max(waitAllocs, block(cost));
            CALLGRIND_DUMP_STATS_AT(c.songWaiting() ? "waiting" : "start");
            waitCost = std::max(waitCost, cost);
            ++gapBlocks;
        }
        state.counters["change_allocs"] = changeAllocs;
        state.counters["wait_allocs"] = waitAllocs;
        state.counters["gap_blocks"] = gapBlocks;
        state.counters["gap_ms"] = gapBlocks * 1000.0 * kBlock / kRate;
        state.counters["change_per_frame"] = double(changeCost) / kBlock;
        state.counters["wait_per_frame"] = double(waitCost) / kBlock;
        state.counters["prepared_taken"] = double(c.preparedSongsTaken);
        state.SetLabel(counter.unit());
    }
    std::remove(path.c_str());
    std::remove((dir + "/scratch.zip").c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_SongWait)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
