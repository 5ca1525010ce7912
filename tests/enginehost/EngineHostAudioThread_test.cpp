// What the audio thread reaches in the engine host allocates nothing: a
// parameter write with its description (17, 37) and a block of events (42).
// A state load on another thread at the same time never makes a block fail,
// and neither do set-ups at other rates and block lengths: a value written on
// the audio thread meanwhile reads back as written, and the names other
// threads read stay whole. Saves from one thread or many never silence a
// block and each is one whole state; events sent while state loads hold the
// engine all arrive, a note-off behind thousands of others included. (The
// ThreadSanitizer build runs these too.)
// Allocations are counted by replacing the global operator new for this test
// program (the bundle and "Brevado" allocate through it too).

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "enginehost/EngineStateChunk.h"
#include "enginehost/HostParameterIds.h"
#include "support/EngineHostSupport.h"

SX_COUNTING_OPERATOR_NEW()

using testsupport::t_allocations;
using testsupport::t_counting;

using namespace vantor;
using namespace enginehosttest;

namespace {

TEST_F(EngineHostTest, ParameterWritesAndBlocksAllocateNothing) {
    Block block;
    ASSERT_TRUE(bridge.process(&block.record)); // first block out of the way
    block.note(HDMIDIEvent::kNoteOn, 60, 0.7f, 0);
    block.note(HDMIDIEvent::kNoteOff, 60, 0.1f, 100);

    t_allocations = 0;
    t_counting = true;
    const bool set = bridge.setAutomatableParameterValue(5, 0.5f, true) &&
                     bridge.setAutomatableParameterValue(200, 1.0f, true);
    const bool processed = bridge.process(&block.record);
    t_counting = false;

    EXPECT_TRUE(set);
    EXPECT_TRUE(processed);
    EXPECT_EQ(t_allocations, 0);
}

TEST_F(EngineHostTest, BlocksGoOnWhileAStateLoads) {
    const std::vector<uint8_t> saved = savedState();
    ASSERT_FALSE(saved.empty());
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 20; ++i) EXPECT_EQ(bridge.setChunk(saved.data(), saved.size()), 0);
        done = true;
    });
    int blocks = 0;
    while (!done || blocks < 20) {
        Block block;
        block.note(HDMIDIEvent::kNoteOn, 48 + blocks % 24, 0.5f, 0);
        EXPECT_TRUE(bridge.process(&block.record));
        for (float s : block.samples)
            EXPECT_TRUE(std::isfinite(s) && s != 1.0f); // written over the fill
        ++blocks;
    }
    loader.join();
}

// The host re-runs its set-up (11 with 13, or 33) at changing rates and
// block lengths while its audio thread writes parameters through their
// descriptions (37, 17), reads them back (16) and processes blocks, and a
// UI thread reads the parameter names and descriptions (35, 37). Host id 0
// ("A:OP4 Level") ranges 0..127: a description seen half written would
// clamp it to 0..1. The threads count their work, never the clock: each
// set-up waits for another round of the audio thread, so the two interleave
// and the test ends at any speed.
TEST_F(EngineHostTest, SetUpsWhileTheAudioThreadWritesKeepValuesAndNames) {
    constexpr uint32_t kMapped = 239; // ids 0-238 stand for an engine parameter
    std::vector<std::string> names(kMapped);
    std::vector<char> named(kMapped);
    for (uint32_t id = 0; id < kMapped; ++id) {
        char name[64];
        named[id] = bridge.getParameterName(id, 0, 0, name, sizeof name);
        names[id] = name;
    }
    ASSERT_EQ(names[0], "A:OP4 Level");
    ParameterInfo level;
    ASSERT_TRUE(bridge.getAutomatableParameterInfo(0, level));
    ASSERT_EQ(level.maxValue, 127.0f);

    constexpr int kSetUps = 24; // every rate with every block length
    std::atomic<bool> done{false};
    std::atomic<int> setUps{0}, rounds{0};
    std::thread host([&] {
        const int32_t rates[] = {48000, 96000, 44100, 192000, 32000, 88200};
        const int32_t blocks[] = {512, 4096, 256, 1024};
        ZefaEngineLatencyInfo latency{};
        for (int i = 0; i < kSetUps; ++i) {
            while (rounds.load() < i) std::this_thread::yield();
            const int32_t rate = rates[i % 6], block = blocks[i % 4];
            latency.version = kZefaInterfaceVersion;
            EXPECT_TRUE(i % 3 == 2 ? bridge.setSettings(rate, block, 0, 2)
                                   : bridge.resume(rate, block, false, &latency))
                << rate << " Hz, " << block;
            ++setUps;
        }
        done = true;
    });
    std::atomic<int> garbled{0};
    std::thread ui([&] {
        // Names as a generic editor reads them, and whole descriptions as
        // the controller copies them.
        char name[64];
        ParameterInfo copy;
        while (!done)
            for (uint32_t id = 0; id < kMapped; ++id) {
                if (bridge.getParameterName(id, 0, 0, name, sizeof name) != bool(named[id]) ||
                    name != names[id])
                    ++garbled;
                if (named[id] && (!bridge.getAutomatableParameterInfo(id, copy) || !copy.label ||
                                  copy.label != names[id]))
                    ++garbled;
            }
    });

    // The audio thread: automation of a few parameters around each block.
    int writes = 0, wrong = 0;
    std::string firstWrong;
    while (!done) {
        for (int i = 0; i < 32; ++i, ++writes) {
            const float plain = static_cast<float>(2 + writes % 126);
            EXPECT_TRUE(bridge.setAutomatableParameterValue(0, plain / 127.0f, true));
            const float read = bridge.getAutomatableParameterValue(0, false);
            if (std::fabs(read - plain) > 1e-3f && wrong++ == 0)
                firstWrong = std::to_string(plain) + " read back as " + std::to_string(read);
        }
        Block block;
        block.note(HDMIDIEvent::kNoteOn, 60, 0.5f, 0);
        EXPECT_TRUE(bridge.process(&block.record));
        // The last write outlives the block (and any set-up around it).
        const float last = static_cast<float>(2 + (writes - 1) % 126);
        const float kept = bridge.getAutomatableParameterValue(0, false);
        if (std::fabs(kept - last) > 1e-3f && wrong++ == 0)
            firstWrong = std::to_string(last) + " kept as " + std::to_string(kept);
        ++rounds;
    }
    host.join();
    ui.join();
    EXPECT_EQ(setUps.load(), kSetUps);
    EXPECT_EQ(wrong, 0) << "of " << writes << " writes; first: " << firstWrong;
    EXPECT_EQ(garbled.load(), 0);

    // What was written last is what a save keeps, before and after the
    // block that hands it to the engine.
    ASSERT_TRUE(bridge.setAutomatableParameterValue(0, 63.0f / 127.0f, true));
    const auto savedLevel = [&] {
        const void* chunk = nullptr;
        std::shared_ptr<const void> keep;
        const int32_t size = bridge.getChunkSizeAndCache() > 0 ? bridge.getChunk(chunk, keep) : 0;
        morvane::EngineStateChunk state;
        std::string error;
        const auto anyRecord = [](uint32_t, uint64_t) -> size_t { return size_t(1) << 20; };
        EXPECT_TRUE(state.read(static_cast<const uint8_t*>(chunk), size_t(std::max(size, 0)),
                               morvane::kEngineIdCount, anyRecord, error))
            << error;
        for (const auto& p : state.parameters)
            if (p.engineId == 768) return p.value;
        return -1.0f;
    };
    EXPECT_NEAR(savedLevel(), 63.0f, 1e-3f);
    Block block;
    ASSERT_TRUE(bridge.process(&block.record));
    EXPECT_NEAR(bridge.getAutomatableParameterValue(0, false), 63.0f, 1e-3f);
    EXPECT_NEAR(savedLevel(), 63.0f, 1e-3f);
}

// ---- Saves and busy blocks ---------------------------------------------------------------

bool isSilent(const Block& b) {
    return std::all_of(b.samples.begin(), b.samples.end(), [](float x) { return x == 0.0f; });
}

double levelDb(const std::vector<float>& s) {
    double sum = 0.0;
    for (float x : s) sum += double(x) * x;
    return 10.0 * std::log10(sum / double(std::max<size_t>(s.size(), 1)) + 1e-30);
}

// A raw MIDI-byte event of the plug-in side.
void addBytes(Block& b, int status, int data1, int data2, int32_t offset) {
    HDMIDIEvent& e = b.events->events[b.events->count++];
    e = HDMIDIEvent{};
    e.status = static_cast<uint8_t>(status);
    e.data1 = static_cast<uint8_t>(data1);
    e.data2 = static_cast<uint8_t>(data2);
    e.valid = 1;
    e.frameOffset = offset;
}

// Hosts save while the music plays (autosaves, undo history), from one
// thread or from many at once: a held note sounds through every block.
TEST_F(EngineHostTest, SavesNeverSilenceABlock) {
    for (int threads : {1, 16}) {
        SCOPED_TRACE(std::to_string(threads) + " saving threads");
        Block on;
        on.note(HDMIDIEvent::kNoteOn, 69, 0.9f, 0);
        ASSERT_TRUE(bridge.process(&on.record));
        bool sounding = false;
        for (int i = 0; i < 40 && !sounding; ++i) {
            Block b;
            ASSERT_TRUE(bridge.process(&b.record));
            sounding = !isSilent(b);
        }
        ASSERT_TRUE(sounding);

        std::atomic<bool> done{false};
        std::atomic<int> saves{0};
        std::vector<std::thread> savers;
        for (int t = 0; t < threads; ++t)
            savers.emplace_back([&] {
                while (!done)
                    if (bridge.getChunkSizeAndCache() > 0) ++saves;
            });
        int blocks = 0, silent = 0;
        while (blocks < 200 || saves < 60 + 40 * threads) {
            Block b;
            ASSERT_TRUE(bridge.process(&b.record));
            silent += isSilent(b);
            ++blocks;
        }
        done = true;
        for (std::thread& t : savers) t.join();
        std::printf("%d saving thread(s): %d silent blocks of %d during %d saves\n", threads,
                    silent, blocks, saves.load());
        EXPECT_EQ(silent, 0) << "of " << blocks << " blocks during " << saves << " saves";
        Block off;
        off.note(HDMIDIEvent::kNoteOff, 69, 0.0f, 0);
        ASSERT_TRUE(bridge.process(&off.record));
    }
}

// Two states that differ in twenty settings, loaded in turn while blocks run
// and other threads save: every save holds the twenty of one of them. Each
// load waits for another save and another block, so all three interleave at
// any speed.
TEST_F(EngineHostTest, ASaveIsOneWholeStateWhileStatesLoad) {
    ASSERT_GT(bridge.getChunkSizeAndCache(), 0);
    const void* chunk = nullptr;
    std::shared_ptr<const void> keep;
    const int32_t size = bridge.getChunk(chunk, keep);
    const auto anyRecord = [](uint32_t, uint64_t) -> size_t { return size_t(1) << 20; };
    morvane::EngineStateChunk base;
    std::string error;
    ASSERT_TRUE(base.read(static_cast<const uint8_t*>(chunk), size_t(size), morvane::kEngineIdCount,
                          anyRecord, error))
        << error;
    // Host ids 0-19: instrument parameters, engine ids 768-787, each at its
    // lowest in one state and its highest in the other.
    std::vector<float> low(20), high(20);
    for (uint32_t id = 0; id < 20; ++id) {
        ParameterInfo info;
        ASSERT_TRUE(bridge.getAutomatableParameterInfo(id, info));
        ASSERT_LT(info.minValue, info.maxValue);
        low[id] = info.minValue;
        high[id] = info.maxValue;
    }
    const auto stateWith = [&](const std::vector<float>& v) {
        morvane::EngineStateChunk s = base;
        for (auto& p : s.parameters)
            if (p.engineId >= 768 && p.engineId < 788) p.value = v[p.engineId - 768];
        return s.write();
    };
    const std::vector<uint8_t> states[2] = {stateWith(low), stateWith(high)};
    ASSERT_EQ(bridge.setChunk(states[0].data(), states[0].size()), 0);

    std::atomic<bool> done{false};
    std::atomic<int> saves{0}, mixed{0}, blocks{0};
    std::thread loader([&] {
        for (int i = 1; i <= 40; ++i) {
            while (saves.load() + mixed.load() < i || blocks.load() < i) std::this_thread::yield();
            EXPECT_EQ(bridge.setChunk(states[i % 2].data(), states[i % 2].size()), 0);
        }
        done = true;
    });
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t)
        savers.emplace_back([&] {
            while (!done) {
                const void* bytes = nullptr;
                std::shared_ptr<const void> held;
                const int32_t n =
                    bridge.getChunkSizeAndCache() > 0 ? bridge.getChunk(bytes, held) : 0;
                morvane::EngineStateChunk s;
                std::string why;
                if (n <= 0 || !s.read(static_cast<const uint8_t*>(bytes), size_t(n),
                                      morvane::kEngineIdCount, anyRecord, why)) {
                    ++mixed;
                    continue;
                }
                int lows = 0, highs = 0;
                for (const auto& p : s.parameters)
                    if (p.engineId >= 768 && p.engineId < 788) {
                        lows += p.value == low[p.engineId - 768];
                        highs += p.value == high[p.engineId - 768];
                    }
                if (lows != 20 && highs != 20) ++mixed;
                ++saves;
            }
        });
    while (!done) {
        Block b;
        b.note(HDMIDIEvent::kNoteOn, 60, 0.5f, 0);
        EXPECT_TRUE(bridge.process(&b.record));
        ++blocks;
    }
    loader.join();
    for (std::thread& t : savers) t.join();
    EXPECT_GE(saves.load(), 40);
    EXPECT_EQ(mixed.load(), 0) << "of " << saves << " saves";
}

// Blocks of 2,048 events each while state loads hold the engine, a note-on
// among the first and its note-off in a later one: every event arrives once
// the engine is free, so the note does not hang. (A block that finds the
// engine busy comes back silent while the held note of key 48 sounds; a
// state load leaves sounding notes alone.)
TEST_F(EngineHostTest, ANoteOffBehindAFullWaitingListStillEndsItsNote) {
    const std::vector<uint8_t> saved = savedState();
    ASSERT_FALSE(saved.empty());
    const auto crowd = [](Block& b, int n) {
        // Polyphonic pressure on keys nothing holds.
        for (int i = 0; i < n; ++i) addBytes(b, 0xA1, 100 + i % 20, i % 128, i / 8);
    };
    const auto render = [&](int blocks) {
        std::vector<float> out;
        for (int i = 0; i < blocks; ++i) {
            Block b;
            EXPECT_TRUE(bridge.process(&b.record));
            out.insert(out.end(), b.samples.begin(), b.samples.begin() + Block::kFrames);
        }
        return out;
    };

    int caught = 0;
    for (int attempt = 0; attempt < 300 && caught < 3; ++attempt) {
        Block drone;
        addBytes(drone, 0x90, 48, 100, 0);
        ASSERT_TRUE(bridge.process(&drone.record));
        const double droneLevel = levelDb(render(20));
        ASSERT_GT(droneLevel, -50.0);

        std::atomic<bool> stop{false};
        std::thread loader([&] {
            while (!stop) EXPECT_EQ(bridge.setChunk(saved.data(), saved.size()), 0);
        });
        // Crowded blocks until one finds the engine busy, then a second.
        bool busy = false, stillBusy = false;
        for (int i = 0; i < 2000 && !busy; ++i) {
            Block b;
            addBytes(b, 0x90, 72, 100, 0);
            crowd(b, 2047);
            ASSERT_TRUE(bridge.process(&b.record));
            busy = isSilent(b);
            if (!busy) {
                Block off; // the note got the engine: end it and try again
                addBytes(off, 0x80, 72, 0, 0);
                ASSERT_TRUE(bridge.process(&off.record));
            }
        }
        if (busy) {
            Block b;
            crowd(b, 2047);
            addBytes(b, 0x80, 72, 0, Block::kFrames - 1);
            ASSERT_TRUE(bridge.process(&b.record));
            stillBusy = isSilent(b);
        }
        stop = true;
        loader.join();
        // The note of key 72 alone: the drone ends, and both have time to fade.
        Block droneOff;
        addBytes(droneOff, 0x80, 48, 0, 0);
        ASSERT_TRUE(bridge.process(&droneOff.record));
        const double after = levelDb(render(60));
        const double late = levelDb(render(8));
        if (!stillBusy) continue; // the note-off found the engine free
        ++caught;
        EXPECT_LT(late, droneLevel - 50.0) << "a note hangs (" << after << " dB after)";
    }
    std::printf("a note-off waited behind a full list %d times\n", caught);
    EXPECT_GT(caught, 0);
}

} // namespace
