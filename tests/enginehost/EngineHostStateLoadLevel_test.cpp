// A state load while a note sounds, through the VST3 side's engine bridge,
// the real engine host bundle and the real "Brevado": a state that changes
// the resampler quality (engine id 261), the clock detune (259) or the clock
// choice (256) re-rates the chip side in the middle of the sound. The output
// around the load stays within the level of the note before and after it
// (a raised quality within a little more), at host rates below, at and above
// 48 kHz, in blocks of 256 frames and of one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "enginehost/EngineStateChunk.h"
#include "support/EngineHostSupport.h"

using namespace vantor;
using namespace enginehosttest;

namespace {

// The bridge's state with one setting changed.
std::vector<uint8_t> stateWith(ZEFAWrapper& bridge, uint16_t engineId, float value) {
    std::vector<uint8_t> saved;
    if (bridge.getChunkSizeAndCache() <= 0) return saved;
    const void* chunk = nullptr;
    std::shared_ptr<const void> keep;
    const int32_t size = bridge.getChunk(chunk, keep);
    if (size <= 0) return saved;
    morvane::EngineStateChunk state;
    std::string error;
    const auto anyRecord = [](uint32_t, uint64_t) -> size_t { return SIZE_MAX; };
    if (!state.read(static_cast<const uint8_t*>(chunk), size_t(size), 1792, anyRecord, error))
        return saved;
    bool found = false;
    for (auto& p : state.parameters)
        if (p.engineId == engineId) {
            p.value = value;
            found = true;
        }
    if (!found) state.parameters.push_back({engineId, value});
    return state.write();
}

struct LoadCase {
    const char* name;
    uint16_t engineId;
    float value;
    int32_t frames = Block::kFrames; // per host block
    // The peak around the load allowed, over the note's. A quality raised
    // while the note sounds hands the history to a longer filter whose
    // oldest taps start on zeros (speexdsp keeps the history it has): the
    // output overshoots a little for a few milliseconds.
    float most = 1.1f;
};

struct Peaks {
    float before = 0.0f; // the held note's peak before the load
    float around = 0.0f; // the blocks right after the load
    float after = 0.0f;  // the held note's peak well after it
};

// A note held at `rate`; after `loadAt` seconds the state changes one
// setting (between two blocks, as a host's message thread would load it).
Peaks holdAndLoad(int32_t rate, const LoadCase& c) {
    ZEFAWrapper bridge{ZEFAWrapper::kFormatVST3, kZefaInterfaceVersion,
                       SamplerPluginConfig.parameterCount};
    Peaks peaks;
    if (!bridge.init(rate, Block::kFrames, &SamplerPluginConfig, false)) return peaks;
    const std::vector<uint8_t> state = stateWith(bridge, c.engineId, c.value);
    EXPECT_FALSE(state.empty());
    const auto blocksOf = [&](double seconds) { return int(seconds * rate / c.frames); };
    Block block;
    block.record.frames = c.frames;
    const auto play = [&](int blocks, float& peak, bool noteOn) {
        for (int i = 0; i < blocks; ++i) {
            block.events->count = 0;
            if (noteOn && i == 0) block.note(HDMIDIEvent::kNoteOn, 60, 0.8f, 0);
            ASSERT_TRUE(bridge.process(&block.record));
            for (int32_t ch = 0; ch < Block::kChannels; ++ch)
                for (int32_t f = 0; f < c.frames; ++f)
                    peak = std::max(peak, std::fabs(block.channels[ch][f]));
        }
    };
    float attack = 0.0f;
    play(blocksOf(0.3), attack, true); // the attack, left out
    play(blocksOf(0.2), peaks.before, false);
    EXPECT_EQ(bridge.setChunk(state.data(), state.size()), 0);
    play(blocksOf(0.05), peaks.around, false);
    play(blocksOf(0.2), peaks.after, false);
    return peaks;
}

TEST_F(EngineHostTest, AStateLoadDuringANoteKeepsTheLevel) {
    const LoadCase cases[] = {{"quality 0 to 5", 261, 5.0f, Block::kFrames, 1.25f},
                              {"quality 0 to 10", 261, 10.0f, Block::kFrames, 1.25f},
                              {"detune +7 cents", 259, 7.0f},
                              {"detune -1200 cents", 259, -1200.0f},
                              {"clock 1", 256, 1.0f},
                              // A filter grown much longer waits for the
                              // input its length reaches: in blocks of one
                              // frame that takes many passes.
                              {"quality 0 to 10, 1-frame blocks", 261, 10.0f, 1, 1.6f}};
    for (int32_t rate : {44100, 48000, 96000}) {
        for (const LoadCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            const Peaks p = holdAndLoad(rate, c);
            std::printf("[ figures  ] %-31s %6d Hz: note %.4f before, %.4f after; around the "
                        "load %.4f (%.2f x)\n",
                        c.name, rate, p.before, p.after, p.around,
                        p.around / std::max(p.before, p.after));
            EXPECT_GT(p.before, 0.05f) << "the note sounds";
            EXPECT_GT(p.after, 0.05f) << "the note sounds on";
            EXPECT_LE(p.around, c.most * std::max(p.before, p.after));
        }
    }
}

} // namespace
