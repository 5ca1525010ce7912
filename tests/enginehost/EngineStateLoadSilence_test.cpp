// Preset loads on another thread while a chord plays in paced 64-frame
// blocks, as a DAW's message thread loads presets during playback, with the
// real "Brevado": a block that finds the engine host's lock held by a load
// stays silent. The test reports how many all-zero blocks the loads cost
// and how long a load took, as figures; its verdict depends only on the
// loads being taken and the chord sounding. SX_LOAD_COUNT sets the number
// of loads (20), SX_LOAD_BUSY_THREADS starts that many busy loops beside it
// (none) to measure a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "enginehost/MorvaneEngine.h"
#include "support/DirectEngine.h"
#include "vantor/support/PrivateHome.h"

using morvane::MorvaneEngine;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<MorvaneEngine> makeEngine() {
    return enginehosttest::makeDirectEngine();
}

int envOr(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// A TFI patch that holds its notes: every operator at full attack, no decay.
std::string writePatch(const char* name, uint8_t algorithm, uint8_t level, uint8_t multiple) {
    std::vector<uint8_t> tfi(42, 0);
    tfi[0] = algorithm;
    tfi[1] = 3;
    for (int op = 0; op < 4; ++op) {
        uint8_t* o = tfi.data() + 2 + 10 * op;
        o[0] = uint8_t(multiple + op % 2);
        o[2] = uint8_t(level + 4 * op);
        o[4] = 31; // attack; decay, sustain rate and level 0: the note holds
        o[7] = 8;  // release
    }
    const std::string path = std::string(std::getenv("TMPDIR")) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    std::fwrite(tfi.data(), 1, tfi.size(), f);
    std::fclose(f);
    return path;
}

// How long each load held the lock, from the load watcher (loading thread).
struct Holds {
    Clock::time_point taken;
    std::vector<double> micros;
    static void watch(void* data, bool taken) {
        auto* h = static_cast<Holds*>(data);
        if (taken)
            h->taken = Clock::now();
        else
            h->micros.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - h->taken).count());
    }
};

std::vector<uint8_t> saved(MorvaneEngine& engine) {
    return enginehosttest::savedChunk(engine);
}

TEST(EngineStateLoadSilence, PresetLoadsDuringAChordCostFewSilentBlocks) {
    constexpr int32_t kRate = 44100, kFrames = 64;
    const int loads = envOr("SX_LOAD_COUNT", 20);
    const int busyThreads = envOr("SX_LOAD_BUSY_THREADS", 0);
    auto engine = makeEngine();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->setRateAndBlock(kRate, kFrames), 0);
    // Two presets: two patches in both slots, saved.
    std::vector<uint8_t> presets[2];
    for (int p = 0; p < 2; ++p) {
        const std::string patch = writePatch(p ? "b.tfi" : "a.tfi", p ? 4 : 7, p ? 10 : 20, p + 1);
        ASSERT_EQ(engine->importFile(patch.c_str(), 0), 0);
        ASSERT_EQ(engine->importFile(patch.c_str(), 1), 0);
        presets[p] = saved(*engine);
        ASSERT_FALSE(presets[p].empty());
    }

    Holds holds;
    holds.micros.reserve(size_t(loads));
    engine->setLoadWatcher(Holds::watch, &holds);
    const MorvaneEngine::LoadWork probe = [&] {
        engine->setChunk(presets[0].data(), int32_t(presets[0].size()));
        engine->setChunk(presets[1].data(), int32_t(presets[1].size()));
        return engine->lastLoadWork();
    }();
    holds.micros.clear();
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < busyThreads; ++i)
        busy.emplace_back([&stop] {
            volatile uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });

    std::atomic<bool> loading{false};
    std::atomic<int> loaded{0};
    std::vector<double> loadMicros;
    std::thread loader([&] {
        while (!loading.load()) std::this_thread::yield();
        auto next = Clock::now();
        for (int i = 0; i < loads; ++i) {
            next += std::chrono::milliseconds(97);
            std::this_thread::sleep_until(next);
            const std::vector<uint8_t>& state = presets[(i + 1) % 2];
            const auto t0 = Clock::now();
            if (engine->setChunk(state.data(), int32_t(state.size())) == 0) ++loaded;
            loadMicros.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        loading = false;
    });

    // The audio thread: a chord held, one block every 64 frames' time.
    std::vector<float> samples(2 * kFrames);
    float* outputs[2] = {samples.data(), samples.data() + kFrames};
    vantor::MIDIEvents events{};
    events.word1 = 1;
    for (int k = 0; k < 3; ++k) {
        vantor::HDMIDIEvent& e = events.events[events.count++];
        e = vantor::HDMIDIEvent{};
        e.kind = vantor::HDMIDIEvent::kNoteOn;
        e.id = 60 + 4 * k;
        e.value = 0.8f;
        e.noteId = k + 1;
    }
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * kFrames / kRate));
    auto next = Clock::now();
    int blocks = 0, silent = 0, sounding = 0;
    bool started = false;
    while (!started || loading.load()) {
        ASSERT_EQ(engine->process(outputs, &events, kFrames, nullptr), 0);
        events.count = 0;
        ++blocks;
        const bool zero =
            std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
        // After a tenth of a second of attack the loads start.
        if (!started && blocks == kRate / kFrames / 10) {
            started = true;
            loading = true;
        } else if (started) {
            (zero ? silent : sounding) += 1;
        }
        next += period;
        std::this_thread::sleep_until(next);
    }
    loader.join();
    stop = true;
    for (std::thread& t : busy) t.join();

    std::sort(loadMicros.begin(), loadMicros.end());
    std::sort(holds.micros.begin(), holds.micros.end());
    std::printf(
        "[ figures  ] a load between the presets sends %u settings, %u records, %u re-rates; "
        "it held the lock %.0f us (median), %.0f us (longest)\n",
        probe.settingsSent, probe.recordsRestored, probe.rateReports,
        holds.micros.empty() ? 0.0 : holds.micros[holds.micros.size() / 2],
        holds.micros.empty() ? 0.0 : holds.micros.back());
    const double median = loadMicros.empty() ? 0.0 : loadMicros[loadMicros.size() / 2];
    const double worst = loadMicros.empty() ? 0.0 : loadMicros.back();
    std::printf("[ figures  ] %d loads, %d busy threads: %d of %d blocks silent, %.3f a load; a "
                "load took %.0f us (median), %.0f us (longest)\n",
                loads, busyThreads, silent, silent + sounding, double(silent) / loads, median,
                worst);
    EXPECT_EQ(loaded.load(), loads);
    EXPECT_GT(sounding, 0) << "the chord sounds";
}

} // namespace
