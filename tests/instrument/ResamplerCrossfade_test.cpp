// The rate provider retuned while it converts a tone (low-passed at the chip
// rate and lifted again at the host rate, as the instrument does): the quality, the chip
// rate or both change under way, pulled through the re-blocking stage in
// blocks of 1 to 4096 frames. The output goes on from the old conversion to
// the new one without a transient: no sample above the tone's steady peak,
// and the 4-16 kHz band (where a filter started on zeros rings) in the 20 ms
// after the change within 6 dB of the steady tone's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "instrument/LPFilter.h"
#include "instrument/LPFilterInverse.h"
#include "instrument/Repackager.h"
#include "instrument/SpeexProvider.h"
#include "support/UpperBand.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr uint64_t kChipRate = 1118608; // console clock / 48, rounded
constexpr uint64_t kCapacity = 8192;

// A stereo tone at the chip rate with harmonics up to 13 kHz (a note's
// upper band), its phase carried over a change of rate.
class Tone : public SRCSubRenderer<float> {
public:
    Tone() {
        for (size_t i = 0; i <= kTable; ++i) {
            double v = 0.0;
            for (int k = 1; k <= 30; ++k)
                v += std::sin(2.0 * kPi * k * double(i) / kTable) / (k * k * k);
            table[i] = 0.25 * v;
        }
    }
    void renderSub(float** buffers, uint64_t frames) override {
        for (uint64_t n = 0; n < frames; ++n) {
            const double x = cycle * kTable;
            const auto i = size_t(x);
            const double v = table[i] + (x - double(i)) * (table[i + 1] - table[i]);
            buffers[0][n] = float(v);
            buffers[1][n] = float(0.8 * v);
            cycle += 437.3 / rate;
            cycle -= std::floor(cycle);
        }
        for (int ch = 0; ch < 2; ++ch) lowPass[ch].process(buffers[ch], int32_t(frames));
    }
    // The instrument's chain: a 100 Hz low-pass at the chip rate, undone
    // at the host rate (which lifts whatever the conversion adds up high).
    void setRate(double chipRate) {
        rate = chipRate;
        for (LPFilter& f : lowPass) {
            f.cutoff = 100.0;
            f.rate = chipRate;
            f.setup();
        }
    }
    double rate = double(kChipRate);
    LPFilter lowPass[2];

private:
    static constexpr size_t kTable = 1 << 14;
    double table[kTable + 1];
    double cycle = 0.0;
};

using Band = testsupport::UpperBand;

struct Change {
    const char* name;
    int32_t from;
    int32_t to;
    double clock = 1.0; // the chip rate after the change, over the one before
};

struct Result {
    float peak = 0.0f;   // the steady tone's, before and after
    float around = 0.0f; // the 50 ms after the change
    double own = 0.0;    // the steady tone's 4-16 kHz level, the loudest 20 ms
    double after = 0.0;  // the same in the 20 ms after the change
    uint64_t mismatches = 0;
    bool handedOver = false;
};

Result retuneUnderATone(uint64_t hostRate, uint64_t block, const Change& c) {
    SpeexProvider p;
    Tone tone;
    tone.setRate(double(kChipRate));
    LPFilterInverse inverse[2];
    for (LPFilterInverse& f : inverse) {
        f.cutoff = 100.0;
        f.rate = double(hostRate);
        f.setup();
    }
    Repackager<float> chain;
    chain.setUp(kCapacity, 2);
    chain.wire(&p, &tone);
    p.reserve(double(kChipRate) * 2.0 / double(hostRate) + 1.0, c.from, kCapacity);
    Result r;
    if (!p.setup(2, kChipRate, hostRate, c.from, 1)) return r;
    p.checkModel();
    p.reset();
    std::vector<float> out[2];
    std::vector<float> buffer[2] = {std::vector<float>(block), std::vector<float>(block)};
    const auto play = [&](uint64_t frames) {
        for (uint64_t done = 0; done < frames; done += block) {
            float* outs[2] = {buffer[0].data(), buffer[1].data()};
            chain.pull(outs, block);
            for (int ch = 0; ch < 2; ++ch) inverse[ch].process(outs[ch], int32_t(block));
            for (int ch = 0; ch < 2; ++ch)
                out[ch].insert(out[ch].end(), buffer[ch].begin(), buffer[ch].end());
        }
    };
    play(hostRate / 5);
    const size_t at = out[0].size();
    const auto rate = uint64_t(std::floor(double(kChipRate) * c.clock + 0.5));
    tone.setRate(double(rate));
    EXPECT_TRUE(p.retune(rate, hostRate, c.to, chain.keptInputFrames()));
    r.handedOver = p.handingOver();
    play(hostRate / 5);
    r.mismatches = p.handOver().mismatches();

    const size_t settled = at + hostRate / 20, window = hostRate / 50;
    for (int ch = 0; ch < 2; ++ch) {
        Band band{double(hostRate)};
        std::vector<double> banded(out[ch].size());
        for (size_t i = 0; i < banded.size(); ++i) banded[i] = band(out[ch][i]);
        const auto rms = [&](size_t from) {
            double sum = 0.0;
            for (size_t i = from; i < from + window; ++i) sum += banded[i] * banded[i];
            return std::sqrt(sum / double(window));
        };
        for (size_t i = hostRate / 20; i < out[ch].size(); ++i)
            (i >= at && i < settled ? r.around : r.peak) =
                std::max(i >= at && i < settled ? r.around : r.peak, std::fabs(out[ch][i]));
        for (size_t from = hostRate / 20; from + window <= at; from += window / 4)
            r.own = std::max(r.own, rms(from));
        for (size_t from = settled; from + window <= out[ch].size(); from += window / 4)
            r.own = std::max(r.own, rms(from));
        r.after = std::max(r.after, rms(at));
    }
    return r;
}

TEST(ResamplerCrossfade, ARetuneUnderSoundGoesOnWithoutATransient) {
    const Change changes[] = {{"quality 0 to 5", 0, 5},
                              {"quality 0 to 10", 0, 10},
                              {"quality 10 to 0", 10, 0},
                              {"clock up 7 cents", 3, 3, std::exp2(7.0 / 1200.0)},
                              {"clock down an octave", 3, 3, 0.5},
                              {"quality 0 to 10, clock down 2%", 0, 10, 0.98}};
    for (uint64_t hostRate : {44100u, 48000u}) {
        for (uint64_t block : {1u, 16u, 256u, 4096u}) {
            for (const Change& c : changes) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(hostRate) + " Hz in " +
                             std::to_string(block) + "-frame blocks");
                const Result r = retuneUnderATone(hostRate, block, c);
                std::printf("[ figures  ] %-32s %5d Hz %4d frames: peak %.4f, %.4f after the "
                            "change; 4-16 kHz %+.1f dB over the tone's\n",
                            c.name, int(hostRate), int(block), r.peak, r.around,
                            20.0 * std::log10(r.after / r.own));
                EXPECT_TRUE(r.handedOver);
                EXPECT_EQ(r.mismatches, 0u) << "the counting modelled as speexdsp counts";
                EXPECT_GT(r.peak, 0.2f);
                // The steady peak is read at the samples a window catches.
                EXPECT_LE(r.around, r.peak * 1.001f);
                EXPECT_LE(r.after, 2.0 * r.own) << "6 dB";
            }
        }
    }
}

} // namespace
