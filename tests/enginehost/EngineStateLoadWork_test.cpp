// What a state load does while it holds the engine host's lock, counted by
// the engine host itself (settings and records handed to the engine, the
// re-rates the engine reports) with the real "Brevado": only what differs
// from what the engine holds goes in, the chain is re-rated at most once,
// and nothing is allocated meanwhile. Beside it, the order of a host
// parameter write and a patch loaded after it, with and without a reload of
// the unchanged state between them: the later action wins.
// Allocations are counted by replacing the global allocation functions for
// this test program ("Brevado" allocates through them too).

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "enginehost/EngineStateChunk.h"
#include "enginehost/MorvaneEngine.h"
#include "support/DirectEngine.h"
#include "vantor/support/PrivateHome.h"

SX_COUNTING_OPERATOR_NEW()
SX_COUNTING_MALLOC()

using morvane::EngineStateChunk;
using morvane::MorvaneEngine;

namespace {

std::unique_ptr<MorvaneEngine> makeEngine() {
    return enginehosttest::makeDirectEngine();
}

using testsupport::t_allocations;
using testsupport::t_counting;

// The engine's state as a save hands it out.
std::vector<uint8_t> saved(MorvaneEngine& engine) {
    return enginehosttest::savedChunk(engine);
}

struct Setting {
    uint16_t engineId;
    float value;
};

// `base` with `settings` written over it.
std::vector<uint8_t> changed(const std::vector<uint8_t>& base,
                             const std::vector<Setting>& settings) {
    EngineStateChunk state;
    std::string error;
    const auto anyRecord = [](uint32_t, uint64_t) -> size_t { return size_t(1) << 20; };
    if (!state.read(base.data(), base.size(), 1792, anyRecord, error)) return {};
    for (const Setting& s : settings)
        for (auto& p : state.parameters)
            if (p.engineId == s.engineId) p.value = s.value;
    return state.write();
}

// One block of `frames` frames without events.
void block(MorvaneEngine& engine, int32_t frames) {
    std::vector<float> samples(2 * size_t(frames));
    float* outputs[2] = {samples.data(), samples.data() + frames};
    vantor::MIDIEvents events{};
    events.word1 = 1;
    EXPECT_EQ(engine.process(outputs, &events, frames, nullptr), 0);
}

// The loading thread counts its allocations while a load holds the lock.
void countWhileHeld(void*, bool taken) {
    if (taken) t_allocations = 0;
    t_counting = taken;
}

struct LoadCase {
    const char* name;
    std::vector<Setting> settings;
    uint32_t reRates; // the chain re-rated for them
};

TEST(EngineStateLoadWork, ALoadHandsOverWhatChangedAloneAndReRatesOnce) {
    // Engine ids: 256 clock choice, 259 clock detune, 261 resampler quality,
    // 768 + n the instrument's parameters (patch A's OP4 level, attack, ...).
    const LoadCase cases[] = {
        {"the state as saved", {}, 0},
        {"two patch settings", {{768, 20.0f}, {771, 3.0f}}, 0},
        {"detune", {{259, 7.0f}}, 1},
        {"clock choice", {{256, 1.0f}}, 1},
        {"clock, detune and a lower quality", {{256, 1.0f}, {259, -5.0f}, {261, 0.0f}}, 1},
        {"clock, detune and a patch setting", {{256, 1.0f}, {259, 12.0f}, {768, 99.0f}}, 1},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = makeEngine();
        ASSERT_TRUE(engine);
        ASSERT_EQ(engine->setRateAndBlock(44100, 64), 0);
        // A quality the instance was sized for at its set-up.
        const std::vector<uint8_t> base = changed(saved(*engine), {{261, 4.0f}});
        ASSERT_EQ(engine->setChunk(base.data(), int32_t(base.size())), 0);
        ASSERT_EQ(engine->setRateAndBlock(44100, 64), 0);
        block(*engine, 64);
        const std::vector<uint8_t> start = saved(*engine);
        const std::vector<uint8_t> state = changed(start, c.settings);
        ASSERT_FALSE(state.empty());
        engine->setLoadWatcher(countWhileHeld, nullptr);

        ASSERT_EQ(engine->setChunk(state.data(), int32_t(state.size())), 0);
        const MorvaneEngine::LoadWork first = engine->lastLoadWork();
        const int firstAllocations = t_allocations;
        std::printf("[ figures  ] %-36s sent %u settings, %u records, %u re-rates, %d "
                    "allocations under the lock\n",
                    c.name, first.settingsSent, first.recordsRestored, first.rateReports,
                    firstAllocations);
        EXPECT_EQ(first.settingsSent, c.settings.size());
        EXPECT_EQ(first.rateReports, c.reRates);
        EXPECT_EQ(firstAllocations, 0);

        // The same state again changes nothing, a block in between or not.
        for (int frames : {0, 64}) {
            if (frames) block(*engine, frames);
            ASSERT_EQ(engine->setChunk(state.data(), int32_t(state.size())), 0);
            const MorvaneEngine::LoadWork again = engine->lastLoadWork();
            EXPECT_EQ(again.settingsSent, 0u);
            EXPECT_EQ(again.recordsRestored, 0u);
            EXPECT_EQ(again.rateReports, 0u);
            EXPECT_EQ(t_allocations, 0);
        }
        // And back: the state saved before holds the load's values again.
        ASSERT_EQ(engine->setChunk(start.data(), int32_t(start.size())), 0);
        EXPECT_EQ(engine->lastLoadWork().settingsSent, c.settings.size());
        EXPECT_EQ(saved(*engine), start);
        engine->setLoadWatcher(nullptr, nullptr);
    }
}

// `base` with the modulation-matrix record's text replaced by `text`.
std::vector<uint8_t> withMatrixText(const std::vector<uint8_t>& base, const std::string& text) {
    EngineStateChunk state;
    std::string error;
    const auto anyRecord = [](uint32_t, uint64_t) -> size_t { return size_t(1) << 20; };
    if (!state.read(base.data(), base.size(), 1792, anyRecord, error)) return {};
    for (auto& r : state.records)
        if (r.extensionId == 12499) {
            r.bytes.resize(std::max<size_t>(r.bytes.size(), 32 + text.size() + 1), 0);
            std::fill(r.bytes.begin() + 32, r.bytes.end(), 0);
            std::copy(text.begin(), text.end(), r.bytes.begin() + 32);
            return state.write();
        }
    return {};
}

TEST(EngineStateLoadWork, ARecordIsRestoredWhenItDiffersFromWhatTheEngineHolds) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine);
    block(*engine, 64);
    const std::vector<uint8_t> base = saved(*engine);
    const std::vector<uint8_t> one = withMatrixText(base, "LFO1 > L01 AMP");
    const std::vector<uint8_t> two = withMatrixText(base, "LFO2 > L02 PITCH");
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    // Each step: the state loaded, with or without a block before it, and
    // the records it restores.
    struct Step {
        const std::vector<uint8_t>* state;
        bool blockBefore;
        uint32_t restored;
    };
    const Step steps[] = {{&one, false, 1}, {&one, false, 0}, {&two, false, 1}, {&one, true, 1},
                          {&one, true, 0},  {&two, true, 1},  {&two, false, 0}, {&base, false, 1}};
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        if (s.blockBefore) block(*engine, 64);
        ASSERT_EQ(engine->setChunk(s.state->data(), int32_t(s.state->size())), 0);
        EXPECT_EQ(engine->lastLoadWork().recordsRestored, s.restored);
        EXPECT_EQ(engine->lastLoadWork().settingsSent, 0u);
    }
    // What a save hands out is the state loaded last.
    EXPECT_EQ(saved(*engine), base);
}

// A TFI patch file (algorithm, feedback, then four operators of ten bytes:
// multiple, detune, level, rate scaling, attack, decay, sustain rate,
// release, sustain level, SSG envelope) whose operators all take SSG
// envelope `ssg`, written to the test's temporary folder.
std::string writePatch(uint8_t ssg) {
    std::vector<uint8_t> tfi(42, 0);
    tfi[0] = 4;
    for (int op = 0; op < 4; ++op) {
        uint8_t* o = tfi.data() + 2 + 10 * op;
        o[0] = 1;   // multiple
        o[2] = 20;  // level
        o[4] = 31;  // attack
        o[9] = ssg; // SSG envelope
    }
    const std::string path = std::string(std::getenv("TMPDIR")) + "/ssg.tfi";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    std::fwrite(tfi.data(), 1, tfi.size(), f);
    std::fclose(f);
    return path;
}

TEST(EngineStateLoadWork, APatchLoadedAfterAHostWriteReplacesItWithOrWithoutAReload) {
    // Host id 9 is patch A's OP4 SSG envelope; host id 150 is not a patch
    // setting, so the patch leaves a write to it standing.
    constexpr int32_t kSsg = 9;
    const std::string patch = writePatch(13);
    ASSERT_FALSE(patch.empty());
    float patchValue = 0.0f;
    {
        auto engine = makeEngine();
        ASSERT_TRUE(engine);
        ASSERT_EQ(engine->importFile(patch.c_str(), 0), 0);
        ASSERT_EQ(engine->getParameter(kSsg, &patchValue, 0, 0), 0);
    }
    const float writtenValue = patchValue == 6.0f ? 2.0f : 6.0f;
    struct Case {
        const char* name;
        bool reload; // the unchanged state saved and loaded between write and patch
    };
    for (const Case c : {Case{"without a reload", false}, Case{"with a reload", true}}) {
        SCOPED_TRACE(c.name);
        auto engine = makeEngine();
        ASSERT_TRUE(engine);
        block(*engine, 64);
        ASSERT_EQ(engine->setParameter(kSsg, writtenValue, 0, 0), 0);
        if (c.reload) {
            const std::vector<uint8_t> state = saved(*engine);
            ASSERT_EQ(engine->setChunk(state.data(), int32_t(state.size())), 0);
        }
        ASSERT_EQ(engine->importFile(patch.c_str(), 0), 0);
        float now = 0.0f;
        ASSERT_EQ(engine->getParameter(kSsg, &now, 0, 0), 0);
        block(*engine, 64);
        float kept = 0.0f;
        ASSERT_EQ(engine->getParameter(kSsg, &kept, 0, 0), 0);
        std::printf("[ figures  ] %-17s written %g, patch %g: %g kept\n", c.name, writtenValue,
                    patchValue, kept);
        EXPECT_EQ(now, patchValue);
        EXPECT_EQ(kept, patchValue);
        // A save after the next block holds the patch's value too.
        MorvaneEngine& e = *engine;
        EngineStateChunk state;
        std::string error;
        const std::vector<uint8_t> bytes = saved(e);
        const auto anyRecord = [](uint32_t, uint64_t) -> size_t { return size_t(1) << 20; };
        ASSERT_TRUE(state.read(bytes.data(), bytes.size(), 1792, anyRecord, error)) << error;
        for (const auto& p : state.parameters)
            if (p.engineId == 768 + kSsg) EXPECT_EQ(p.value, patchValue);
    }
}

} // namespace
