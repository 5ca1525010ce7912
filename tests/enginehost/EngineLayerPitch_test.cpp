// A layer field that moves the pitch (Transpose, Detune) re-pitches only the
// layer's slots that a voice plays: a slot no voice owns keeps the note it
// sounded last (its release) at that note's pitch, and does not take the
// pitch of the part voice whose number it has. Heard through the engine host
// on a layer with one slot, where a second note takes the slot from the
// first one's voice.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/EngineHostSupport.h"
#include "support/HostActionSequences.h"

using namespace enginehosttest;
using hostactions::noteEvent;
using hostactions::Player;

namespace {

// Algorithm 7 with operator 1 alone sounding: a sine that holds its level
// and releases at the slowest rate.
std::vector<uint8_t> slowSine() {
    std::vector<uint8_t> tfi = {7, 0};
    for (int op = 0; op < 4; ++op) {
        // mul, detune, level, key scale, attack, decay, sustain rate, release,
        // sustain level, SSG-EG
        const uint8_t fields[] = {1, 3, uint8_t(op == 0 ? 0 : 127), 0, 31, 0, 0, 0, 0, 0};
        tfi.insert(tfi.end(), std::begin(fields), std::end(fields));
    }
    return tfi;
}

// The pitch of the first channel of `blocks` (each block both channels, one
// after the other), from its rising zero crossings around the mean.
double pitchOf(const std::vector<float>& out, int32_t frames, int32_t rate) {
    std::vector<double> left;
    for (size_t at = 0; at + size_t(2 * frames) <= out.size(); at += size_t(2 * frames))
        left.insert(left.end(), out.begin() + std::ptrdiff_t(at),
                    out.begin() + std::ptrdiff_t(at) + frames);
    double mean = 0.0;
    for (double x : left) mean += x;
    mean /= double(left.size());
    size_t crossings = 0, first = 0, last = 0;
    for (size_t i = 1; i < left.size(); ++i)
        if (left[i - 1] < mean && left[i] >= mean) {
            if (crossings++ == 0) first = i;
            last = i;
        }
    return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0.0;
}

TEST_F(EngineHostTest, APitchFieldLeavesASlotNoVoiceOwnsAtItsOwnPitch) {
    const std::string folder = testhome::root() + "/layer-pitch";
    ::mkdir(folder.c_str(), 0755);
    const auto keyHz = [](int key) { return 440.0 * std::exp2((key - 69) / 12.0); };
    struct Case {
        const char* what;
        uint32_t hostId;   // a host parameter change (normalised 1), or 0
        uint16_t engineId; // else a state load with this field of L01
        float value;
        double newNoteHz; // a C4 played after the change
    };
    const Case cases[] = {
        {"L01 Transpose to 1 by the host", 193, 0, 0.0f, keyHz(61)},
        {"L01 Transpose to 12 by a state load", 0, 512 + 5, 12.0f, keyHz(72)},
        {"L01 Detune to 50 by a state load", 0, 512 + 6, 50.0f, keyHz(60) * std::exp2(50 / 1200.0)},
        {"L01 Fixed Freq on by a state load", 0, 512 + 8, 1.0f, keyHz(36)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p(folder);
        ASSERT_TRUE(p.start());
        // L01 with one slot: every voice of the part plays on slot 0.
        ASSERT_TRUE(p.load(p.changed(p.save(), {{512 + 13, 1.0f, false}})));
        ASSERT_TRUE(p.loadPatch(0, slowSine()));
        std::vector<float> out;
        // C5 on voice 0 takes slot 0; C4 on voice 1 takes it over and is
        // released: slot 0 sounds C4's release, no voice owns it, and voice
        // 0 still holds C5.
        ASSERT_TRUE(p.process(1024, {noteEvent(true, 72, 0.9f, 1, 0)}, out));
        ASSERT_TRUE(p.process(1024, {noteEvent(true, 60, 0.9f, 2, 0)}, out));
        ASSERT_TRUE(p.process(1024, {noteEvent(false, 60, 0.5f, 2, 0)}, out));
        out.clear();
        for (int k = 0; k < 4; ++k) ASSERT_TRUE(p.process(1024, {}, out));
        EXPECT_NEAR(pitchOf(out, 1024, 44100), keyHz(60), 1.0) << "the release before the change";

        if (c.hostId)
            ASSERT_TRUE(p.bridge.setAutomatableParameterValue(c.hostId, 1.0f, true));
        else
            ASSERT_TRUE(p.load(p.changed(p.save(), {{c.engineId, c.value, false}})));
        out.clear();
        for (int k = 0; k < 4; ++k) ASSERT_TRUE(p.process(1024, {}, out));
        EXPECT_NEAR(pitchOf(out, 1024, 44100), keyHz(60), 1.0) << "the release after the change";

        // Voice 0 lets C5 go; a new C4 plays with the change.
        ASSERT_TRUE(p.process(1024, {noteEvent(false, 72, 0.5f, 1, 0)}, out));
        ASSERT_TRUE(p.process(1024, {noteEvent(true, 60, 0.9f, 3, 0)}, out));
        out.clear();
        for (int k = 0; k < 4; ++k) ASSERT_TRUE(p.process(1024, {}, out));
        EXPECT_NEAR(pitchOf(out, 1024, 44100), c.newNoteHz, 1.0) << "a new note after the change";
    }
}

} // namespace
