// The cost of the host block in which a song of an archive ends and the next
// one starts, against the median sounding block, at 48 kHz in blocks of 256
// frames: a zip (range(0) 0) or a solid 7z (1) of three songs of a third of
// a second (an FM sine, a PSG tone and a PCM data block of 256 KiB each),
// played through two song changes, with the next song prepared ahead
// (range(1) 1) or loaded inside the block (0). With preparation on, each
// block waits, before it is rendered, for the next song to be ready, as a
// host's blocks come in real time. Each block is counted in user-space
// instructions (perf's counter; CPU cycles from the time-stamp counter where
// it is not available, as under valgrind). "change_x" is the dearest
// song-change block over the median sounding block. Under callgrind every
// block is dumped on its own ("change" or "sounding" in the dump's trigger):
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*processBlock*'
//            bench/song_change_bench --benchmark_filter='SongChange/0/0'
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

using namespace vantor::EnginePluginSDK;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

// A third of a second of an FM sine at F-number `fnum` (block 4) and a PSG
// tone, with a PCM data block.
vgmtest::Bytes song(uint16_t fnum, uint16_t psgPeriod) {
    vgmtest::VgmFile v;
    v.set32(0x0C, 3579545).set32(0x2C, 7670453);
    vgmtest::Bytes pcm(262144);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 7);
    v.block(0x00, pcm);
    auto fm = [&](uint8_t reg, uint8_t value) { v.op({0x52, reg, value}); };
    vgmtest::fmSineVoice(v, fnum);
    fm(0x28, 0xF0);
    v.op({0x50, uint8_t(0x80 | (psgPeriod & 15))}).op({0x50, uint8_t(psgPeriod >> 4)});
    v.op({0x50, 0x94});
    v.wait(14700);
    fm(0x28, 0x00);
    v.op({0x50, 0x9F});
    return v.end().bytes();
}

void BM_SongChange(benchmark::State& state) {
    const bool sevenZip = state.range(0) == 1;
    const bool ahead = state.range(1) == 1;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-songs-XXXXXX";
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::vector<std::pair<std::string, vgmtest::Bytes>> members = {
        {"a.vgm", song(1083, 254)}, {"b.vgm", song(1200, 190)}, {"c.vgm", song(900, 300)}};
    const std::string path = dir + (sevenZip ? "/songs.7z" : "/songs.zip");
    vgmtest::writeFile(path, sevenZip ? vgmtest::sevenZipBytes(members)
                                      : vgmtest::zipBytes(dir + "/scratch.zip", members));
    for (auto _ : state) {
        std::unique_ptr<acme::ChipWrap> w = benchinstance::makeInstance(kRate, kBlock);
        ChipController& c = *w->getController();
        c.songAhead = ahead;
        if (!benchinstance::openFile(*w, path) || !c.player) {
            state.SkipWithError("the archive did not load");
            break;
        }
        auto in = std::make_unique<EventList>();
        in->events[0] = {};
        in->events[0].kind = 176;
        in->events[0].id = 384 + ChipController::kPlay;
        in->events[0].value = 1.0f;
        in->events[0].tuning = std::numeric_limits<float>::infinity();
        in->count = 1;
        std::vector<float> left(kBlock), right(kBlock);
        float* outputs[2] = {left.data(), right.data()};
        BlockCounter counter;
        std::vector<uint64_t> heard, changes;
        const int blocks = int(0.34 * 3 * kRate / kBlock) - 8; // two changes, not the third
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; ahead && i < 5000 && !c.nextSongPrepared(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const uint64_t track = c.player->currentTrack();
            CALLGRIND_ZERO_STATS;
            const uint64_t before = counter.now();
            processBlock(w->getRecord(), outputs, kBlock, in.get());
            const uint64_t cost = counter.now() - before;
            in->count = 0;
            const bool changed = c.player->currentTrack() != track;
            CALLGRIND_DUMP_STATS_AT(changed ? "change" : "sounding");
            (changed ? changes : heard).push_back(cost);
        }
        if (changes.size() != 2 || heard.empty()) {
            state.SkipWithError("the songs did not change twice");
            break;
        }
        std::nth_element(heard.begin(), heard.begin() + long(heard.size() / 2), heard.end());
        const double median = double(heard[heard.size() / 2]);
        const double worst = double(*std::max_element(changes.begin(), changes.end()));
        state.counters["median_per_frame"] = median / kBlock;
        state.counters["change_per_frame"] = worst / kBlock;
        state.counters["change_x"] = worst / median;
        state.counters["prepared_taken"] = double(c.preparedSongsTaken);
        state.SetLabel(counter.unit());
    }
    std::remove(path.c_str());
    std::remove((dir + "/scratch.zip").c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_SongChange)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
