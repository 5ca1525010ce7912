/*
 * Drives the OPN-family chip state as a ChipEmu. The constructor fills the ChipInfo from the
 * variant's row. Every entry that reads or changes chip_ calls settle() first, so a subclass that
 * computes ahead is brought back to the output's sample. The renders either walk the chip one
 * sample at a time in renderSamples or, for kFmYM2612, hand blocks to renderChannels. The framed
 * renders keep framePhase_ between calls, so a frame cut by the end of one block goes on in the
 * next.
 */
#include "emulators/OPNX_Emu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "emulators/FmChannelRender.h"
#include "emulators/FmChannelRenderTables.h"
#include "emulators/FmFramed.h"
#include "emulators/FmPhase.h"
#include "emulators/FmRegisters.h"
#include "emulators/FmRhythm.h"
#include "emulators/FmTables.h"

namespace {

// One row per variant, indexed by variant number; the first clockCount entries of clocks are
// copied into info_.clocks, and initialClockIndex names one of them.
struct VariantInfo {
    const char* partName;
    const char* familyName;
    uint64_t clockDivisor;
    uint64_t initialClockIndex;
    double clocks[4];
    int clockCount;
};

const VariantInfo kVariants[kFmVariantCount] = {
    {"YM2203C", "OPN", 72, 2, {1500000, 3000000, 3579545, 4000000}, 4},
    {"YM2608", "OPNA", 144, 0, {8000000}, 1},
    {"YM2610", "OPNB", 144, 0, {8000000}, 1},
    {"YM2610B", "OPNB2", 144, 0, {8000000}, 1},
    {"YM2612", "OPN2", 144, 0, {7670454, 7600489, 7680000, 8000000}, 4},
};

// Largest frame count handed to the channel dispatcher at once.
constexpr uint64_t kMaxDispatch = 1u << 24;

// floor(word x scale / 32768).
inline int32_t scaleWord(int32_t word, int32_t scale) {
    // The product is taken in 64 bits and the arithmetic shift floors, so negatives round down:
    // word -1 at scale 16384 gives -16384 >> 15 = -1, not 0.
    return static_cast<int32_t>((int64_t(word) * scale) >> 15);
}

} // namespace

int32_t OPNX_Emu::quantizeYm2203(int32_t s) {
    int bits = 0;
    // Counts how often limit must double, from 512, before s lies in -limit..limit-1, at most six
    // times, and clears that many low bits. Example: 1501 passes 512 and 1024 but not 2048, so two
    // bits go and it becomes 1500.
    for (int32_t limit = 512; bits < 6 && (s < -limit || s >= limit); limit *= 2) ++bits;
    return s & ~((1 << bits) - 1);
}

OPNX_Emu::OPNX_Emu(uint32_t variant) {
    ensureFmRenderTables();
    fmInitChip(chip_, variant);
    if (variant == kFmYM2612) {
        // Derive key codes, increments and effective rates from the cleared
        // registers, as every later register write does: the block renderers
        // rely on them matching the registers.
        for (FmChannel& ch : chip_.channels) updateFrequencies(ch, 0, 0);
    }
    info_.outputCount = 2;
    if (variant < kFmVariantCount) {
        const VariantInfo& v = kVariants[variant];
        std::strncpy(info_.partName, v.partName, sizeof(info_.partName) - 1);
        std::strncpy(info_.familyName, v.familyName, sizeof(info_.familyName) - 1);
        info_.clockDivisor = v.clockDivisor;
        info_.initialClockIndex = v.initialClockIndex;
        info_.clocks.assign(v.clocks, v.clocks + v.clockCount);
    }
}

OPNX_Emu::~OPNX_Emu() = default;

bool OPNX_Emu::init(uint32_t /*maxFrames*/, const char* context, uint32_t /*flags*/) {
    if (context && variant() == kFmYM2608) {
        loadRhythmSamplesOnce(context);
        rhythmLinkBuffers(chip_.rhythm);
    }
    return true;
}

void OPNX_Emu::reset() {
    // Settling first drops whatever a subclass computed ahead; framePhase_ 0 makes the next framed
    // render start on a frame boundary.
    settle();
    fmResetChip(chip_);
    framePhase_ = 0;
}

ChipInfo* OPNX_Emu::getInfo() {
    return &info_;
}

void OPNX_Emu::write(uint16_t address, uint8_t data, uint64_t port) {
    // The write lands at the sample the output has reached, not after samples computed ahead.
    settle();
    fmWrite(chip_, address, data, port);
}

void OPNX_Emu::setParameter(uint32_t index, float value) {
    settle();
    if (index < 6) fmSetChannelMute(chip_, index, value);
}

void OPNX_Emu::setClockRatio(double ratio) {
    // NaN fails the comparison and infinities fail isfinite, so both become 1.0. Then 40.0 clamps
    // to 16 and 0.01 to 1/16, and the pitch scale is the ratio times kFmOwnPitch, rounded to
    // nearest.
    if (!(ratio > 0.0) || !std::isfinite(ratio)) ratio = 1.0;
    ratio = std::clamp(ratio, 1.0 / 16.0, 16.0);
    settle();
    fmSetPitchScale(chip_, static_cast<uint32_t>(std::lround(ratio * kFmOwnPitch)));
}

void OPNX_Emu::render16(int16_t* /*output*/, uint64_t /*ignored*/, uint64_t /*frames*/) {}

bool OPNX_Emu::setSampleMemory(uint64_t region, const uint8_t* data, uint64_t size) {
    return adpcmSetSampleMemory(chip_.adpcm, region, data, size);
}

int OPNX_Emu::render32(int32_t** outputs, uint64_t frames) {
    settle();
    int32_t* left = outputs[0];
    int32_t* right = outputs[1];
    // Other variants take the per-sample loop at stride 1 and kWordScale, adding each output word
    // unscaled.
    if (variant() != kFmYM2612) {
        renderSamples(left, right, frames, 1, kWordScale);
        return 0;
    }
    while (frames > 0) {
        const uint64_t n = std::min(frames, kMaxDispatch);
        renderChannels(chip_, FmDispatch::Direct, chip_.shared.timerARunning, chip_.dacEnabled,
                       nullptr, 3, left, right, static_cast<uint32_t>(n));
        left += n;
        right += n;
        frames -= n;
    }
    return 0;
}

void OPNX_Emu::renderSamples(int32_t* left, int32_t* right, uint64_t count, uint64_t stride,
                             int32_t scale) {
    settle();
    const uint32_t v = variant();
    const FmChannelRecords& used = fmChannelRecords(v);
    if (used.count == 0) return;
    FmChannel* ch = chip_.channels;
    for (uint64_t k = 0; k < count; ++k) {
        fmTimerStep(chip_);
        int32_t l = 0, r = 0;
        if (used.count == 3) {
            // The 3-channel chip has no pan; a muted channel still runs but
            // adds nothing.
            FmChannel& c1 = ch[used.records[0]];
            FmChannel& c2 = ch[used.records[1]];
            FmChannel& c3 = ch[used.records[2]];
            const int32_t s1 = renderChannelSampleMono(c1);
            const int32_t s2 = renderChannelSampleMono(c2);
            // The third channel is heard one sample late: the value kept from the previous sample
            // is summed now, and this sample's value is kept for the next.
            l = (c1.muted ? 0 : s1) + (c2.muted ? 0 : s2) + chip_.delayedCh3;
            const int32_t s3 = renderChannelSampleCh3(c3);
            chip_.delayedCh3 = c3.muted ? 0 : s3;
        } else {
            // The last record goes through renderChannelSampleCh6, the others through
            // renderChannelSample. Pan bit 2 sends a value left and bit 1 right, so a channel with
            // pan 0 still runs but is not heard.
            const int last = used.count - 1;
            for (int j = 0; j <= last; ++j) {
                FmChannel& c = ch[used.records[j]];
                const int32_t s = j == last ? renderChannelSampleCh6(c) : renderChannelSample(c);
                if (c.pan & 2) l += s;
                if (c.pan & 1) r += s;
            }
        }
        if (v == kFmYM2608) rhythmSample(chip_.rhythm, l, r);
        if (v == kFmYM2610 || v == kFmYM2610B) adpcmSample(chip_.adpcm, l, r);
        // The FM channels and the sample voices meet in the chip's 16-bit
        // output word, which saturates.
        l = std::clamp(l, -32768, 32767);
        r = std::clamp(r, -32768, 32767);
        // The kFmYM2203 word is quantised and added to the left buffer only; the right buffer is
        // left as it was.
        if (v == kFmYM2203) {
            left[k * stride] += scaleWord(quantizeYm2203(l), scale);
        } else {
            left[k * stride] += scaleWord(l, scale);
            right[k * stride] += scaleWord(r, scale);
        }
        fmEndSample(chip_);
    }
}

uint32_t OPNX_Emu::lfoTickSamples() const {
    return chip_.shared.lfoOn ? kLfoPeriods[chip_.shared.lfoRate & 7] : 0;
}

uint32_t OPNX_Emu::lfoPitchChannels() const {
    uint32_t count = 0;
    for (const FmChannel& ch : chip_.channels) count += ch.pms != 0;
    return count;
}

int OPNX_Emu::renderFramed21(int32_t** outputs, uint64_t ticks) {
    return renderFramedEntry(outputs, ticks, 21);
}

int OPNX_Emu::renderFramed9(int32_t** outputs, uint64_t ticks) {
    return renderFramedEntry(outputs, ticks, 9);
}

int OPNX_Emu::renderFramedEntry(int32_t** outputs, uint64_t ticks, uint64_t frameLength) {
    // A phase outside 1..N-1 (0, or one left by the other frame length) is a
    // frame boundary.
    const uint64_t p = framePhase_ >= 1 && framePhase_ < frameLength ? framePhase_ : 0;
    // Example with frameLength 21, framePhase_ 15 and 50 ticks: lead is 6, the new phase is (15 +
    // 8) % 21 = 2, and frames is (50 - 6 + 20) / 21 = 3. These are the frames starting at
    // positions 6, 27 and 48, the last cut after two slots. With 4 ticks the phase becomes 19 and
    // nothing is rendered.
    const uint64_t lead = p ? frameLength - p : 0;
    framePhase_ = (p + ticks % frameLength) % frameLength;
    if (ticks <= lead) return 0;
    const uint64_t frames = (ticks - lead + frameLength - 1) / frameLength;
    return renderFramed(*this, outputs, frames, lead, frameLength);
}
