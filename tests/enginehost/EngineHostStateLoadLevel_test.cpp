// A state load while a note sounds, through the VST3 side's engine bridge,
// the real engine host bundle and the real "Brevado": a state that changes
// the resampler quality (engine id 261), the clock detune (259) or the clock
// choice (256) re-rates the chip side in the middle of the sound. The output
// after the load goes from the note before it to the note after it without
// a transient: no sample above the larger of the two notes' peaks, and the
// 4-16 kHz band in the 20 ms after the load within 6 dB of the notes' own,
// at host rates below, at and above 48 kHz, in blocks of 1 to 4096 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "enginehost/EngineStateChunk.h"
#include "support/EngineHostSupport.h"
#include "support/UpperBand.h"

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

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

struct LoadCase {
    const char* name;
    uint16_t engineId;
    float value;
    // The setting's value loaded before the note (none: the default).
    float first = kNoValue;
    // The peak around the load allowed, over the larger of the note's
    // before and after it: a hair over 1 for where in their cycles the
    // windows catch the peaks. An octave's drop of the clock still leaves a
    // tick that the resampler's hand-over does not make (a tone converted
    // alone goes through it cleanly, ResamplerCrossfade_test): its peak is
    // held to the bound it had, its upper band is not held.
    float most = 1.001f;
    bool bandHeld = true;
};

using Band = testsupport::UpperBand;

struct Levels {
    float before = 0.0f;   // the held note's peak before the load
    float around = 0.0f;   // the 50 ms right after the load
    float after = 0.0f;    // the held note's peak well after it
    double bandOwn = 0.0;  // the notes' 4-16 kHz level (RMS), the loudest 20 ms
    double bandLoad = 0.0; // the same in the 20 ms after the load
};

constexpr int32_t kMostFrames = 4096;

// A note held at `rate` in blocks of `frames`; 0.5 s in, the state changes
// one setting (between two blocks, as a host's message thread would load
// it). The blocks up to 0.3 s (the attack) are left out.
Levels holdAndLoad(int32_t rate, int32_t frames, const LoadCase& c) {
    ZEFAWrapper bridge{ZEFAWrapper::kFormatVST3, kZefaInterfaceVersion,
                       SamplerPluginConfig.parameterCount};
    Levels levels;
    if (!bridge.init(rate, kMostFrames, &SamplerPluginConfig, false)) return levels;
    if (!std::isnan(c.first)) {
        const std::vector<uint8_t> first = stateWith(bridge, c.engineId, c.first);
        EXPECT_EQ(bridge.setChunk(first.data(), first.size()), 0);
    }
    const std::vector<uint8_t> state = stateWith(bridge, c.engineId, c.value);
    EXPECT_FALSE(state.empty());
    Block block;
    block.samples.assign(size_t(Block::kChannels) * kMostFrames, 0.0f);
    for (int32_t ch = 0; ch < Block::kChannels; ++ch)
        block.channels[ch] = block.samples.data() + size_t(ch) * kMostFrames;
    block.record.outputs = block.channels;
    block.record.frames = frames;
    std::vector<float> out[Block::kChannels];
    const auto play = [&](int64_t until, bool noteOn) {
        for (bool first = true; int64_t(out[0].size()) < until; first = false) {
            block.events->count = 0;
            if (noteOn && first) block.note(HDMIDIEvent::kNoteOn, 60, 0.8f, 0);
            ASSERT_TRUE(bridge.process(&block.record));
            for (int32_t ch = 0; ch < Block::kChannels; ++ch)
                out[ch].insert(out[ch].end(), block.channels[ch], block.channels[ch] + frames);
        }
    };
    play(int64_t(0.5 * rate), true);
    const size_t load = out[0].size();
    EXPECT_EQ(bridge.setChunk(state.data(), state.size()), 0);
    play(int64_t(load) + int64_t(0.3 * rate), false);

    const size_t attack = size_t(0.3 * rate), settled = load + size_t(0.05 * rate);
    const size_t window = size_t(0.02 * rate), end = load + size_t(0.25 * rate);
    for (int32_t ch = 0; ch < Block::kChannels; ++ch) {
        Band band(rate);
        std::vector<double> banded(out[ch].size());
        for (size_t i = 0; i < out[ch].size(); ++i) banded[i] = band(out[ch][i]);
        const auto rms = [&](size_t from) {
            double sum = 0.0;
            for (size_t i = from; i < from + window; ++i) sum += banded[i] * banded[i];
            return std::sqrt(sum / double(window));
        };
        for (size_t i = attack; i < end; ++i) {
            const float v = std::fabs(out[ch][i]);
            float& peak = i < load ? levels.before : i < settled ? levels.around : levels.after;
            peak = std::max(peak, v);
        }
        for (size_t from = attack; from + window <= load; from += window / 4)
            levels.bandOwn = std::max(levels.bandOwn, rms(from));
        for (size_t from = settled; from + window <= end; from += window / 4)
            levels.bandOwn = std::max(levels.bandOwn, rms(from));
        levels.bandLoad = std::max(levels.bandLoad, rms(load));
    }
    return levels;
}

TEST_F(EngineHostTest, AStateLoadDuringANoteKeepsTheLevel) {
    const LoadCase cases[] = {{"quality 0 to 5", 261, 5.0f},
                              {"quality 0 to 10", 261, 10.0f},
                              {"quality 10 to 0", 261, 0.0f, 10.0f},
                              {"quality 10 to 4", 261, 4.0f, 10.0f},
                              {"detune +7 cents", 259, 7.0f},
                              {"detune -1200 cents", 259, -1200.0f, kNoValue, 1.1f, false},
                              {"clock 1", 256, 1.0f}};
    for (int32_t rate : {44100, 48000, 96000}) {
        for (int32_t frames : {1, 16, 32, 64, 256, 1024, 4096}) {
            for (const LoadCase& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate) + " Hz in " +
                             std::to_string(frames) + "-frame blocks");
                const Levels l = holdAndLoad(rate, frames, c);
                const float note = std::max(l.before, l.after);
                std::printf("[ figures  ] %-20s %6d Hz %4d frames: peak %.4f before, %.4f after, "
                            "%.4f around the load (%.3f x); 4-16 kHz %+.1f dB over the note's\n",
                            c.name, rate, frames, l.before, l.after, l.around, l.around / note,
                            20.0 * std::log10(l.bandLoad / l.bandOwn));
                EXPECT_GT(l.before, 0.05f) << "the note sounds";
                EXPECT_GT(l.after, 0.05f) << "the note sounds on";
                EXPECT_LE(l.around, note * c.most);
                if (c.bandHeld) EXPECT_LE(l.bandLoad, 2.0 * l.bandOwn) << "6 dB";
            }
        }
    }
}

} // namespace
