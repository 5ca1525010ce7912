/*
 * Emulates the AY sound generator into caller buffers. The constructor only describes the chip in
 * info_, init builds the tone, noise and envelope generators and the scratch buffers, and write
 * routes each register to the part it drives while keeping a raw mirror. render32 and render16 do
 * nothing until compatReady holds. They split a call into pieces of at most maxFrames_ and add
 * each channel's mixer source into its output, scaled by a fixed level or by the shared envelope.
 * The clock ratio is kept apart from the generators and reapplied whenever init or powerOn
 * rebuilds or rewrites them.
 */
#include "emulators/AYEmu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "emulators/AY_BlockOps.h"
#include "emulators/FrameScale.h"
#include "vantor/PlatformTools.h"

namespace {

// Offered in info_.clocks; the constructor makes entry 4 the initial clock.
constexpr double kClocks[] = {894886.0, 1000000.0, 1500000.0, 1789772.5, 2005311.75, 1250000.0};

// Sums are taken in 16 bits, so overflow wraps modulo 2^16 instead of saturating.
void addFixed16(int16_t* out, const uint32_t* source, uint32_t level, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i)
        out[i] = int16_t(uint16_t(uint16_t(out[i]) + uint16_t(source[i] * level)));
}

// Same wrapping as addFixed16, with a level per frame taken from the envelope.
void addEnvelope16(int16_t* out, const uint32_t* source, const uint32_t* levels, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i)
        out[i] = int16_t(uint16_t(uint16_t(out[i]) + uint16_t(source[i] * levels[i])));
}

} // namespace

// Allocates nothing, so init must run before anything renders; 16 parameter slots are made but
// only slot 0 is described.
AYEmu::AYEmu(uint64_t periodScale, uint8_t monoOutput, uint64_t monoOutputIndex)
    : periodScale_(periodScale), monoOutput_(monoOutput), monoOutputIndex_(monoOutputIndex) {
    info_.firstWord = 1;
    info_.outputCount = 3;
    // Per ChipInfo, the output rate is the chosen clock divided by 8.
    info_.clockDivisor = 8;
    info_.clocks.assign(std::begin(kClocks), std::end(kClocks));
    info_.initialClockIndex = 4;
    std::strcpy(info_.partName, "AY8910");
    std::strcpy(info_.familyName, "AY");
    info_.outputGains[0] = 1.0f / 1024;
    info_.outputGains[1] = 1.0f / 1024;
    info_.outputGains[2] = 1.0f / 1024;
    info_.outputGains[3] = 1.0f / 256;
    info_.parameters.resize(16);
    vantor::ParameterInfo& envType = info_.parameters[0];
    envType =
        vantor::ParameterInfo("env type", vantor::ParameterInfo::kList, 0.0f, 1.0f, 0.0f, 0, 0);
    envType.setList("AY (16 steps)|YM (32 steps)");
}

AYEmu::~AYEmu() = default;

// Each part is released before its replacement is allocated.
bool AYEmu::init(uint32_t maxFrames, const char*, uint32_t) {
    maxFrames_ = 0; // nothing renders until every buffer below exists
    envelope_[0] = nullptr;
    envelope_[0] = std::make_unique<AY_Env>(maxFrames);
    envelope_[0]->periodScale = periodScale_;
    for (auto& tone : tone_) {
        tone = nullptr;
        tone = std::make_unique<AY_Tone>(maxFrames);
    }
    noise_ = nullptr;
    noise_ = std::make_unique<ChipLFSR>(maxFrames);
    // The noise gets its count length here; the tones get theirs after all three exist.
    noise_->configureAYNoise(periodScale_);
    for (auto& tone : tone_) tone->periodScale = periodScale_;
    setOutputMapping(monoOutput_, monoOutputIndex_);
    mixing_ = nullptr;
    // Zeroed scratch that channelSource fills with tone AND noise for mixer mode 0.
    mixing_.reset(new uint32_t[maxFrames]());
    ones_ = nullptr;
    ones_.reset(new uint32_t[maxFrames]());
    // A constant source of 1, so a channel with both tone and noise off outputs its bare level.
    for (uint32_t i = 0; i < maxFrames; ++i) ones_[i] = 1;
    // The ratio outlives init; the new generators would otherwise count at periodScale_ exactly.
    if (clockRatio_ != 1.0) applyClockRatio();
    maxFrames_ = maxFrames;
    return true;
}

void AYEmu::powerOn() {
    // init creates the noise, the envelope and the tones together, so checking two of them covers
    // the tones as well.
    if (!noise_ || !envelope_[0]) return;
    for (auto& tone : tone_) {
        tone->scaledPeriod = 0;
        tone->counter = 0;
        tone->output = 0;
        tone->periodRegister = 1;
        tone->periodScale = periodScale_;
        tone->scaleFraction = 0;
        tone->scaleCarry = 0;
        tone->dutySelector = 0;
    }
    ChipLFSR& noise = *noise_;
    noise.scaledPeriod = 0;
    noise.counter = 0;
    noise.output = 1;
    noise.scaleFraction = 0;
    noise.scaleCarry = 0;
    noise.periodValue = 0;
    noise.configureAYNoise(periodScale_);
    AY_Env& env = *envelope_[0];
    env.periodRegister = 0;
    env.rawPeriod = 1;
    env.scaledPeriod = 2;
    env.counter = 0;
    env.stepIndex = 0;
    env.shape = 0;
    env.finished = 0;
    env.direction = 1;
    env.periodScale = periodScale_;
    env.scaleFraction = 0;
    env.scaleCarry = 0;
    std::fill(std::begin(mixerMode_), std::end(mixerMode_), uint64_t(0));
    std::fill(std::begin(volume_), std::end(volume_), uint64_t(0));
    std::fill(std::begin(mirror_), std::end(mirror_), uint8_t(0));
    // The loops above reset every period scale to periodScale_, so a ratio in force must be
    // applied again.
    if (clockRatio_ != 1.0) applyClockRatio();
}

void AYEmu::setClockRatio(double ratio) {
    // Zero, negative, NaN or infinite ratios fall back to 1.0.
    clockRatio_ = ratio > 0.0 && std::isfinite(ratio) ? ratio : 1.0;
    applyClockRatio();
}

void AYEmu::applyClockRatio() {
    // One count lasts periodScale_ / ratio samples, e.g. 8 / 2 = 4, and is handed over as a whole
    // part and a fraction.
    const FrameScale s = FrameScale::of(double(periodScale_) / clockRatio_);
    for (auto& tone : tone_) {
        if (!tone) continue;
        tone->periodScale = s.whole;
        tone->scaleFraction = s.fraction;
        if (tone->scaledPeriod != 0) tone->rescale(); // a tone never written stays still
    }
    // The null checks let this run before init; init applies the ratio again later.
    if (noise_) noise_->setScale(s.whole, s.fraction);
    if (envelope_[0]) envelope_[0]->setScale(s.whole, s.fraction);
}

// Only the live generators change; periodScale_ stays, so init, powerOn and applyClockRatio go
// back to it, and the envelope is untouched.
void AYEmu::setPeriodScale(uint64_t scale) {
    for (auto& tone : tone_)
        if (tone) tone->periodScale = scale;
    if (noise_) noise_->periodScale = scale;
}

void AYEmu::setOutputMapping(uint8_t mono, uint64_t index) {
    // With mono set, all three channels add into buffer `index`; otherwise channel ch adds into
    // buffer ch.
    for (int ch = 0; ch < kChannels; ++ch) outputIndex_[ch] = mono ? index : uint64_t(ch);
}

void AYEmu::write(uint16_t address, uint8_t data, uint64_t) {
    // Addresses 0 to 5 are fine/coarse pairs: address >> 1 picks the channel and odd addresses are
    // coarse, e.g. 3 is the coarse period of tone 1.
    if (address <= 5) {
        if (AY_Tone* tone = tone_[address >> 1].get()) {
            if (address & 1)
                tone->writeCoarse(data, 0x0F);
            else
                tone->writeFine(data);
        }
    } else if (address == 6) {
        if (noise_) noise_->setPeriod(data & 31);
    } else if (address == 7) {
        writeMixer(data);
    } else if (address <= 10) {
        // Five bits are kept; the renderers use bit 4 to select the envelope instead of a fixed
        // level.
        volume_[address - 8] = data & 31;
    } else if (address <= 13) {
        if (AY_Env* env = envelope_[0].get()) {
            if (address == 11)
                env->writeFine(data);
            else if (address == 12)
                env->writeCoarse(data);
            else
                env->writeShape(data);
        }
    }
    // Every address is mirrored unmasked, including those with no effect; & 15 keeps the index in
    // range, e.g. 17 lands in slot 1.
    mirror_[address & 15] = data;
}

// Per channel: bit ch = tone off, bit ch + 3 = noise off; bits 6 and 7 unused.
void AYEmu::writeMixer(uint8_t data) {
    // E.g. data 0x38 turns noise off on all three channels with tone on, giving mode 2 (tone only)
    // for each.
    for (int ch = 0; ch < kChannels; ++ch)
        mixerMode_[ch] = ((data >> ch) & 1) | (((data >> (ch + 3)) & 1) << 1);
}

void AYEmu::setParameter(uint32_t index, float value) {
    if (index < 3) {
        mute_[index] = value > 0.0f ? 1 : 0;
    } else if (index == 3) {
        // Any nonzero type makes compatFixedLevel use the YM table.
        const uint32_t type = uint32_t(PSaturateToInt32(value));
        levelTableType_ = type;
        // Before init there is no envelope; the one init builds starts at type 0.
        if (envelope_[0]) envelope_[0]->type = type;
    }
}

uint32_t AYEmu::compatFixedLevel(int channel) const {
    const uint64_t volume = volume_[channel];
    // The AY table takes the low 4 bits of the volume, the YM table twice the volume masked to
    // 0..30, e.g. volume 7 gives index 14.
    return levelTableType_ == 0 ? AY_Env::kAYTable[volume & 15]
                                : AY_Env::kYMTable[(2 * volume) & 30];
}

const uint32_t* AYEmu::channelSource(int channel, uint64_t frames) {
    // Reads samples the caller must already have rendered for this piece.
    switch (mixerMode_[channel] & 3) {
    case 0: {
        const uint32_t* tone = tone_[channel]->samples.get();
        const uint32_t* noise = noise_->samples.get();
        ay_ops::andInto(mixing_.get(), tone, noise, frames);
        return mixing_.get();
    }
    case 1:
        return noise_->samples.get();
    case 2:
        return tone_[channel]->samples.get();
    default:
        return ones_.get();
    }
}

void AYEmu::addFixed(int32_t* out, const uint32_t* source, uint32_t level, uint64_t n) {
    // Adding as unsigned gives the 32-bit wrap that signed overflow would not guarantee.
    ay_ops::addScaled(reinterpret_cast<uint32_t*>(out), source, level, n);
}

void AYEmu::addEnvelope(int32_t* out, const uint32_t* source, const uint32_t* levels, uint64_t n) {
    ay_ops::addProduct(reinterpret_cast<uint32_t*>(out), source, levels, n);
}

bool AYEmu::compatReady() const {
    // Only envelope A is required; the others are never built here.
    return maxFrames_ > 0 && envelope_[0] && noise_ && tone_[0] && tone_[1] && tone_[2] &&
           mixing_ && ones_;
}

void AYEmu::renderCompatPiece(int32_t** outputs, uint64_t offset, uint64_t frames) {
    // Noise and envelope are rendered once per piece and shared by all three channels.
    noise_->renderBlock(frames);
    envelope_[0]->renderBlock(frames);
    const uint32_t* envLevels = envelope_[0]->levels.get();
    for (int ch = 0; ch < kChannels; ++ch) {
        // Rendered before the mute check, so a muted channel's tone keeps its phase.
        tone_[ch]->renderBlock(frames);
        const uint32_t* source = channelSource(ch, frames);
        if (mute_[ch]) continue;
        int32_t* out = outputs[outputIndex_[ch]] + offset;
        if (volume_[ch] & 0x10) {
            addEnvelope(out, source, envLevels, frames);
        } else if (const uint32_t level = compatFixedLevel(ch)) {
            addFixed(out, source, level, frames);
        }
    }
}

// Longer calls than the buffers hold are rendered in pieces of maxFrames_.
int AYEmu::render32(int32_t** outputs, uint64_t frames) {
    // Returns 0 whether or not anything rendered.
    if (!compatReady()) return 0;
    for (uint64_t done = 0; done < frames;) {
        // E.g. 1000 frames with maxFrames_ 256 give pieces of 256, 256, 256 and 232.
        const uint64_t n = frames - done < maxFrames_ ? frames - done : maxFrames_;
        renderCompatPiece(outputs, done, n);
        done += n;
    }
    return 0;
}

void AYEmu::renderCompatPiece16(int16_t* output, uint64_t frames) {
    noise_->renderBlock(frames);
    envelope_[0]->renderBlock(frames);
    const uint32_t* envLevels = envelope_[0]->levels.get();
    for (int ch = 0; ch < kChannels; ++ch) {
        tone_[ch]->renderBlock(frames);
        const uint32_t* source = channelSource(ch, frames);
        if (mute_[ch]) continue;
        if (volume_[ch] & 0x10) {
            addEnvelope16(output, source, envLevels, frames);
        } else if (const uint32_t level = compatFixedLevel(ch)) {
            addFixed16(output, source, level, frames);
        }
    }
}

void AYEmu::render16(int16_t* output, uint64_t, uint64_t frames) {
    if (output == nullptr) return;
    // Unlike render32, this overwrites: the buffer is cleared first, so a call before init leaves
    // silence.
    std::memset(output, 0, frames * sizeof(int16_t));
    if (!compatReady()) return;
    for (uint64_t done = 0; done < frames;) {
        const uint64_t n = frames - done < maxFrames_ ? frames - done : maxFrames_;
        renderCompatPiece16(output + done, n);
        done += n;
    }
}
