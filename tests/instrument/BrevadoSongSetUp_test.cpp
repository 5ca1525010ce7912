// A song heard through a set-up, as a host drives it: the built "Brevado"
// loaded with dlopen, the song put in through the load-file extension and
// played by a transport event, then the instance set up again (a new block
// length or rate, and its activation) while the song plays. A song that
// writes its voice once, at its start, sounds after the set-up at the level
// and pitch of the same song in a run without the set-up: the chips it plays
// on keep what it wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BrevadoInstance.h"
#include "MediaSongs.h"

using namespace mediatest;

namespace {

using namespace brevadotest;

using BrevadoSongSetUp = MediaFixture;

// One voice written at the start and then held for five seconds: an FM sine
// of 440 Hz on channel 1, or a PSG tone.
Bytes heldVoice(bool fmVoice) {
    VgmFile v = consoleVgm();
    if (fmVoice) {
        sineChannel(v, 0, kFmHz);
        fm(v, 0x28, 0xF0);
    } else {
        v.op({0x50, uint8_t(0x80 | (kPsgPeriod & 15))}).op({0x50, uint8_t(kPsgPeriod >> 4)});
        v.op({0x50, 0x90});
    }
    for (int k = 0; k < 5; ++k) v.wait(44100);
    return v.end().bytes();
}

// A new rate and block length, and the activation a host's set-up brings.
bool setUp(Instance& w, double rate, uint32_t block) {
    sdk::ProcessingInfo info = {};
    info.sampleRate = rate;
    info.sampleRateInt = uint32_t(rate);
    info.maxBlockFrames = block;
    info.samplePeriod = 1.0 / rate;
    w.dispatch(sdk::PLUGIN_OP_SET_PROCESSING_INFO, &info);
    sdk::ActivationRecord a = {};
    a.context = reinterpret_cast<uintptr_t>(w.profiles.c_str());
    w.dispatch(sdk::PLUGIN_OP_ACTIVATE_RECORD, &a);
    return a.result == 1;
}

TEST_F(BrevadoSongSetUp, ASongPlaysOnThroughASetUpAtItsLevelAndPitch) {
    struct Case {
        const char* what;
        bool fmVoice;
        double rate;
        uint32_t block;
        double hz;
    };
    const Case cases[] = {
        {"an FM voice, a new block length", true, kRate, 512, sinePitch(kFmHz)},
        {"an FM voice, a new rate", true, 48000.0, 1024, sinePitch(kFmHz)},
        {"a PSG tone, a new block length", false, kRate, 300, kPsgHz},
        {"a PSG tone, a new rate", false, 96000.0, 2048, kPsgHz},
    };
    const std::string song[2] = {file("psg.vgm", heldVoice(false)),
                                 file("fm.vgm", heldVoice(true))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Half a second before the set-up, then one second after it; the
        // same second from the run without it.
        Instance plain, setUpOnce;
        ASSERT_TRUE(plain.active && setUpOnce.active);
        ASSERT_EQ(plain.load(song[c.fmVoice]), 0);
        ASSERT_EQ(setUpOnce.load(song[c.fmVoice]), 0);
        plain.render(size_t(0.5 * kRate), 256, {transport(kPlay, 1.0f)});
        setUpOnce.render(size_t(0.5 * kRate), 256, {transport(kPlay, 1.0f)});
        const Stereo without = plain.render(size_t(kRate), 256);
        ASSERT_TRUE(setUp(setUpOnce, c.rate, c.block));
        const Stereo with = setUpOnce.render(size_t(c.rate), std::min<uint32_t>(c.block, 256));
        const double levelWithout = db(without.left, size_t(0.2 * kRate));
        ASSERT_GT(levelWithout, -40.0) << "the song plays without a set-up";
        EXPECT_NEAR(db(with.left, size_t(0.2 * c.rate)), levelWithout, 0.5);
        EXPECT_NEAR(pitchOf(with.left, c.rate, 0.2, 1.0), c.hz, 1.0);
        EXPECT_NEAR(pitchOf(without.left, kRate, 0.2, 1.0), c.hz, 1.0);
    }
}

} // namespace
