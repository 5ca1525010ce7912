// A plain per-sample model of the YM2612 channel arithmetic, written for the
// tests: one chip sample at a time, every channel computed in full (no silent
// path, no chunks), operator outputs straight from kWaveforms and kExpTable.
// The block renderers must match it sample for sample and leave the same chip
// state. Also: a field-by-field comparison of two chip states.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include "emulators/FmChipState.h"
#include "emulators/FmEnvelope.h"
#include "emulators/FmPhase.h"
#include "emulators/FmRegisters.h"
#include "emulators/FmTables.h"

namespace fmref {

// Reads the waveform entry at the low 10 bits of the phase; its low 15 bits are a log value and
// bit 15 is the sign. Attenuation, capped at 1022 and times 4, is added to that log value. The low
// 8 bits of the sum pick a kExpTable entry, scaled by 4 and offset by 4096, and the high bits give
// the right shift. The sign is applied last.
inline int32_t operatorOutput(int32_t phase, uint32_t attenuation) {
    const uint32_t q = kWaveforms[phase & 1023];
    const uint32_t a = 4 * std::min<uint32_t>(attenuation, 1022);
    const uint32_t l = a + (q & 0x7FFF);
    const int32_t m = static_cast<int32_t>(((kExpTable[l & 255] * 4) + 4096) >> (l >> 8));
    return (q & 0x8000) ? -m : m;
}

inline int32_t clampTo(int32_t v, int32_t lo, int32_t hi) {
    return std::max(lo, std::min(hi, v));
}

// Operator outputs of one channel sample.
struct Ops {
    int32_t s1, s2, s3, s4;
    int32_t s1m1, s2m1, s4m1; // S1, S2, S4 of the previous sample
};

// Steps the channel's envelopes and phases once and evaluates its algorithm.
inline Ops evaluate(FmChannel& ch, const FmSharedState& s, bool withAm) {
    int32_t p[4];
    uint32_t e[4];
    for (int k = 0; k < 4; ++k) {
        FmOperator& op = ch.operators[k];
        bool reset = false;
        // egStep advances the envelope and sets `reset` when the phase must restart; that sample
        // then reads the accumulator as 0.
        uint32_t x = egStep(op.eg, s.egCounter, reset);
        // Total level adds 8 attenuation units per step, except while the SSG key-off latch is
        // set.
        if (!op.eg.ssgKeyOffLatch) x += 8u * op.totalLevel;
        // Inverts the level around 1024 in unsigned arithmetic, kept below 4096. For example, 100
        // becomes 924.
        if (op.eg.ssgAttackPending) x = (1024u - x) % 4096u;
        if (op.amOn && withAm) {
            // S1 takes this tick's AM value and S2-S4 take the previous one. Values of ams other
            // than 1-3 add nothing.
            const uint32_t am = k == kOpS1 ? s.lfoAm : s.lfoPrevAm;
            if (ch.ams == 1) x += am >> 2;
            if (ch.ams == 2) x += am;
            if (ch.ams == 3) x += am * 2;
        }
        e[k] = x;
        const uint32_t acc = reset ? 0 : op.phase;
        // The accumulator is 21 bits wide and the operator sees its top 10 bits; it is then
        // advanced by phaseInc modulo 2^21.
        p[k] = static_cast<int32_t>(acc >> 11);
        op.phase = (acc + op.phaseInc) % (1u << 21);
    }
    int32_t* o = ch.outputs;
    Ops r{};
    // Slot meaning: o[0] and o[1] hold the last two S1 values for feedback, o[2] and o[3] hold the
    // same pair for modulation, o[4] holds the previous S2 and o[5] the previous S4.
    r.s1m1 = o[2];
    r.s2m1 = o[4];
    r.s4m1 = o[5];
    // Feedback 0 disables self-modulation. Otherwise the sum of the last two S1 outputs is shifted
    // by 10 - feedback; feedback 7 shifts by 3.
    const int32_t fb = ch.feedback ? (o[0] + o[1]) >> (10 - ch.feedback) : 0;
    r.s1 = operatorOutput(p[kOpS1] + fb, e[kOpS1]);
    // These are captured before the history is overwritten, so the algorithms below see the
    // previous samples.
    const int32_t s1m1 = o[2], s1m2 = o[3], s2m1 = o[4];
    o[1] = o[0];
    o[0] = r.s1;
    o[3] = o[2];
    o[2] = r.s1;
    auto op = [&](int rec, int32_t mod) { return operatorOutput(p[rec] + mod, e[rec]); };
    int32_t& s2 = r.s2;
    int32_t& s3 = r.s3;
    int32_t& s4 = r.s4;
    // Statement order inside each case matters: an operator that feeds another is computed first,
    // as S3 is before S4. S1 and S2 modulate with previous-sample values (s1m1, s1m2, s2m1), while
    // S3 feeds S4 within the same sample.
    switch (ch.algorithm & 7) {
    case 0:
        s2 = op(kOpS2, s1m1 >> 1);
        s3 = op(kOpS3, s2m1 >> 1);
        s4 = op(kOpS4, s3 >> 1);
        break;
    case 1:
        s3 = op(kOpS3, (s1m2 + s2m1) >> 1);
        s2 = op(kOpS2, 0);
        s4 = op(kOpS4, s3 >> 1);
        break;
    case 2:
        s3 = op(kOpS3, s2m1 >> 1);
        s2 = op(kOpS2, 0);
        s4 = op(kOpS4, (s1m1 + s3) >> 1);
        break;
    case 3:
        s2 = op(kOpS2, s1m1 >> 1);
        s3 = op(kOpS3, 0);
        s4 = op(kOpS4, (s2m1 + s3) >> 1);
        break;
    case 4:
        s2 = op(kOpS2, s1m1 >> 1);
        s3 = op(kOpS3, 0);
        s4 = op(kOpS4, s3 >> 1);
        break;
    case 5:
        s2 = op(kOpS2, s1m1 >> 1);
        s4 = op(kOpS4, s1m1 >> 1);
        s3 = op(kOpS3, s1m2 >> 1);
        break;
    case 6:
        s2 = op(kOpS2, s1m1 >> 1);
        s3 = op(kOpS3, 0);
        s4 = op(kOpS4, 0);
        break;
    default:
        s2 = op(kOpS2, 0);
        s3 = op(kOpS3, 0);
        s4 = op(kOpS4, 0);
        break;
    }
    // Saved as next sample's s2m1 and s4m1.
    o[4] = s2;
    o[5] = s4;
    return r;
}

// Channel value of the block renderers (modes 0/1: the 9-bit output stage).
inline int32_t channelValue(FmChannel& ch, const FmSharedState& s, bool truncated) {
    const Ops r = evaluate(ch, s, true);
    const int alg = ch.algorithm & 7;
    // Algorithms 0-3 have only S4 as carrier, returned halved with no clamp or truncation.
    if (alg < 4) return r.s4 >> 1;
    // Carriers in the order they are added.
    int32_t c[4];
    int count = 0;
    if (alg == 4) {
        c[0] = r.s4, c[1] = r.s2, count = 2;
    } else if (alg < 7) {
        c[0] = r.s2, c[1] = r.s3, c[2] = r.s4, count = 3;
    } else {
        // Algorithm 7 adds the previous sample's S1, not this one.
        c[0] = r.s3, c[1] = r.s1m1, c[2] = r.s2, c[3] = r.s4, count = 4;
    }
    // In truncated mode each carrier loses its low 5 bits, and the running sum is clamped to
    // -8192..8191 and re-truncated before the next carrier is added. Example with algorithm 4,
    // s4=8000 and s2=500: 8000 + 480 = 8480, clamped to 8191, halved to 4095, low 4 bits cleared
    // to 4080. Untruncated, the same carriers give 4095.
    int32_t sum = truncated ? c[0] & ~31 : c[0];
    for (int i = 1; i < count; ++i) {
        if (truncated) {
            sum = clampTo(sum, -8192, 8191) & ~31;
            sum += c[i] & ~31;
        } else {
            sum = clampTo(sum + c[i], -8192, 8191);
        }
    }
    if (truncated) return (clampTo(sum, -8192, 8191) >> 1) & ~15;
    return sum >> 1;
}

// Channel values of the per-sample chip loops: carriers at their full value;
// FullCh6 takes S1 of the previous sample.
enum class SampleKind { Full, FullCh6, Mono };

inline int32_t sampleValue(FmChannel& ch, const FmSharedState& s, SampleKind kind) {
    // AM is skipped only for Mono.
    const Ops r = evaluate(ch, s, kind != SampleKind::Mono);
    const int alg = ch.algorithm & 7;
    // Mono uses no clamp and no halving; the table is indexed by algorithm.
    if (kind == SampleKind::Mono) {
        // S1, S2, S4 of the previous sample, S3 of this one.
        const int32_t terms[8] = {r.s4m1,
                                  r.s4m1,
                                  r.s4m1,
                                  r.s4m1,
                                  r.s2m1 + r.s4m1,
                                  r.s2m1 + r.s3 + r.s4m1,
                                  r.s2m1 + r.s3 + r.s4m1,
                                  r.s1m1 + r.s2m1 + r.s3 + r.s4m1};
        return terms[alg];
    }
    // Full and FullCh6 differ only in the S1 used by algorithm 7.
    const int32_t s1 = kind == SampleKind::FullCh6 ? r.s1m1 : r.s1;
    if (alg < 4) return r.s4;
    if (alg == 4) return r.s2 + r.s4;
    if (alg < 7) return r.s2 + r.s3 + r.s4;
    return s1 + r.s2 + r.s3 + r.s4;
}

// One sample of the per-sample chip loop of variants 0-3, before the sample
// voices and the output stage: the left and right sums of the FM channels.
inline void sampleLoopChannels(FmChipState& chip, int32_t& left, int32_t& right) {
    // Timers advance before any channel is evaluated.
    fmTimerStep(chip);
    const FmChannelRecords& used = fmChannelRecords(chip.shared.variant);
    FmChannel* ch = chip.channels;
    left = right = 0;
    // Three-record variants write only `left`; `right` stays 0. The third channel's full value is
    // added one sample late through delayedCh3, and muting it stores 0 for the next sample.
    if (used.count == 3) {
        const int32_t a = sampleValue(ch[0], chip.shared, SampleKind::Mono);
        const int32_t b = sampleValue(ch[1], chip.shared, SampleKind::Mono);
        left = (ch[0].muted ? 0 : a) + (ch[1].muted ? 0 : b) + chip.delayedCh3;
        const int32_t c = sampleValue(ch[2], chip.shared, SampleKind::Full);
        chip.delayedCh3 = ch[2].muted ? 0 : c;
        return;
    }
    // The last used record takes FullCh6. Pan bit 1 routes to left and bit 0 to right.
    for (int j = 0; j < used.count; ++j) {
        FmChannel& c = ch[used.records[j]];
        const int32_t v = sampleValue(c, chip.shared,
                                      j == used.count - 1 ? SampleKind::FullCh6 : SampleKind::Full);
        if (c.pan & 2) left += v;
        if (c.pan & 1) right += v;
    }
}

inline int32_t mapValue(uint32_t mode, int32_t s, const int16_t* curve) {
    switch (mode) {
    case 0:
        // channelValue returns at most -4096..4095, so s >> 4 spans -256..255 and the index spans
        // 0..511.
        return curve[(s >> 4) + 256];
    case 1:
        // Mode 1 scales by 4 and clears the low 6 bits; 1000 becomes 3968.
        return (s * 4) & ~63;
    case 2:
        return s * 4;
    default:
        return s;
    }
}

inline int32_t dacValue(uint32_t mode, uint8_t d, const int16_t* curve) {
    switch (mode) {
    case 0:
        // Mode 0 reads only even curve entries, 0..510.
        return curve[2 * d];
    case 1:
    case 2:
        // Maps d=0 to -16384 and d=255 to 16256. The default case maps the same range to
        // -4096..4064.
        return d * 128 - 16384;
    default:
        return d * 32 - 4096;
    }
}

// One LFO tick: returns whether the phase increments change.
inline bool blockLfoTick(FmSharedState& s) {
    const uint32_t period = kLfoPeriods[s.lfoRate & 7];
    if (s.lfoOn) {
        bool changed = false;
        // The counter restarts at 1 after a step, then may reach `period` again in the same tick
        // and cause a second step.
        if (s.lfoSubCounter >= period) {
            s.lfoStep++;
            s.lfoSubCounter = 1;
            changed = true;
        } else {
            s.lfoSubCounter++;
        }
        const uint8_t old = s.lfoPrevStep;
        s.lfoPrevStep = s.lfoStep;
        if (s.lfoSubCounter == period) {
            s.lfoSubCounter = 0;
            s.lfoStep++;
            changed = true;
        }
        // AM: a triangle that starts at its top (63) at step 0 and reaches 0
        // at step 64.
        s.lfoPrevAm = s.lfoAm;
        // For example, step 10 gives 53 and step 70 gives 6.
        s.lfoAm = (s.lfoStep & 64) ? (s.lfoStep & 63) : 63 - (s.lfoStep & 63);
        return changed || old != s.lfoStep;
    }
    // With the LFO off and already at step 0, only AM is zeroed and no frequency update is
    // requested.
    if (s.lfoStep == 0 && s.lfoPrevStep == 0) {
        s.lfoPrevAm = s.lfoAm;
        s.lfoSubCounter = 0;
        s.lfoAm = 0;
        return false;
    }
    // Switching off returns true once so that frequencies are recomputed from step 0.
    s.lfoPrevStep = s.lfoStep;
    s.lfoPrevAm = s.lfoAm;
    s.lfoStep = 0;
    s.lfoSubCounter = 0;
    s.lfoAm = 0;
    return true;
}

// What each channel record adds in one sample.
struct Sample {
    int32_t left[6];
    int32_t right[6];
};

// One YM2612 chip sample in output mode `mode`.
inline Sample step(FmChipState& chip, uint32_t mode, const int16_t* curve) {
    FmSharedState& s = chip.shared;
    // Timer A counts only while a timer or CSM flag is active. Bit 10 (count 1024) marks the
    // overflow that fmCsmStep acts on for channel index 2.
    if (s.timerARunning || s.timerAOverflow || s.csmKeyOnPending || s.csmS1KeyOffPending ||
        s.csmKeyOnActive) {
        if (s.timerARunning) {
            s.timerACounter++;
            if (s.timerACounter & 0x400) s.timerAOverflow = 1;
        }
        fmCsmStep(s, chip.channels[2]);
    }
    Sample out{};
    for (int c = 0; c < 6; ++c) {
        FmChannel& ch = chip.channels[c];
        // Truncation applies in modes 0 and 1 only.
        int32_t v = mapValue(mode, channelValue(ch, s, mode < 2), curve);
        // The DAC replaces channel 6's value, but channelValue still ran, so its operator state
        // keeps advancing.
        if (c == 5 && chip.dacEnabled) v = dacValue(mode, chip.dacData, curve);
        out.left[c] = (ch.pan & 2) ? v : 0;
        out.right[c] = (ch.pan & 1) ? v : 0;
    }
    // The envelope counter and LFO advance only after the outputs are taken, so this sample used
    // the old LFO values; phase increments are rebuilt only when the tick reports a change.
    s.egCounter = egAdvanceCounter(s.egCounter);
    if (blockLfoTick(s))
        for (FmChannel& ch : chip.channels) updateFrequencies(ch, s.lfoStep, s.lfoPrevStep);
    return out;
}

// First difference between two chip states, empty when they agree.
inline std::string diffState(const FmChipState& a, const FmChipState& b) {
    std::ostringstream d;
// The first mismatch is reported and the function returns. Unary + prints 8-bit fields as numbers.
#define FMREF_CMP(name, x, y)                                                                      \
    if ((x) != (y)) {                                                                              \
        d << name << ": " << +(x) << " vs " << +(y);                                               \
        return d.str();                                                                            \
    }
    const FmSharedState& s = a.shared;
    const FmSharedState& t = b.shared;
    FMREF_CMP("egCounter", s.egCounter, t.egCounter);
    FMREF_CMP("timerAReload", s.timerAReload, t.timerAReload);
    FMREF_CMP("timerACounter", s.timerACounter, t.timerACounter);
    FMREF_CMP("timerARunning", s.timerARunning, t.timerARunning);
    FMREF_CMP("timerAOverflow", s.timerAOverflow, t.timerAOverflow);
    FMREF_CMP("csmKeyOnPending", s.csmKeyOnPending, t.csmKeyOnPending);
    FMREF_CMP("csmS1KeyOffPending", s.csmS1KeyOffPending, t.csmS1KeyOffPending);
    FMREF_CMP("csmKeyOnActive", s.csmKeyOnActive, t.csmKeyOnActive);
    FMREF_CMP("csmMode", s.csmMode, t.csmMode);
    FMREF_CMP("lfoOn", s.lfoOn, t.lfoOn);
    FMREF_CMP("lfoRate", s.lfoRate, t.lfoRate);
    FMREF_CMP("lfoStep", s.lfoStep, t.lfoStep);
    FMREF_CMP("lfoPrevStep", s.lfoPrevStep, t.lfoPrevStep);
    FMREF_CMP("lfoSubCounter", s.lfoSubCounter, t.lfoSubCounter);
    FMREF_CMP("lfoAm", s.lfoAm, t.lfoAm);
    FMREF_CMP("lfoPrevAm", s.lfoPrevAm, t.lfoPrevAm);
    for (int c = 0; c < 6; ++c) {
        const FmChannel& x = a.channels[c];
        const FmChannel& y = b.channels[c];
        // The channel and operator prefixes are written ahead of the comparisons so that a
        // mismatch message carries them; d.str("") clears them once a channel matches.
        d << "channel " << c << " ";
        for (int i = 0; i < 6; ++i) FMREF_CMP("outputs", x.outputs[i], y.outputs[i]);
        for (int i = 0; i < 4; ++i) {
            FMREF_CMP("fnum", x.fnum[i], y.fnum[i]);
            FMREF_CMP("block", x.block[i], y.block[i]);
        }
        FMREF_CMP("pan", x.pan, y.pan);
        FMREF_CMP("algorithm", x.algorithm, y.algorithm);
        for (int k = 0; k < 4; ++k) {
            const FmOperator& o = x.operators[k];
            const FmOperator& p = y.operators[k];
            d << "op " << k << " ";
            FMREF_CMP("phase", o.phase, p.phase);
            FMREF_CMP("phaseInc", o.phaseInc, p.phaseInc);
            FMREF_CMP("keyCode", o.keyCode, p.keyCode);
            FMREF_CMP("regKeyOn", o.regKeyOn, p.regKeyOn);
            FMREF_CMP("csmKeyOn", o.csmKeyOn, p.csmKeyOn);
            FMREF_CMP("pgKeyOn", o.pgKeyOn, p.pgKeyOn);
            FMREF_CMP("egState", o.eg.egState, p.eg.egState);
            FMREF_CMP("egLevel", o.eg.egLevel, p.eg.egLevel);
            FMREF_CMP("egKeyOn", o.eg.egKeyOn, p.eg.egKeyOn);
            FMREF_CMP("egStateCounter", o.eg.egStateCounter, p.eg.egStateCounter);
            FMREF_CMP("ssgInverted", o.eg.ssgInverted, p.eg.ssgInverted);
            FMREF_CMP("ssgKeyOffLatch", o.eg.ssgKeyOffLatch, p.eg.ssgKeyOffLatch);
            FMREF_CMP("ssgAttackPending", o.eg.ssgAttackPending, p.eg.ssgAttackPending);
            FMREF_CMP("arRate", o.eg.arRate, p.eg.arRate);
            FMREF_CMP("rrRate", o.eg.rrRate, p.eg.rrRate);
        }
        d.str("");
    }
#undef FMREF_CMP
    return {};
}

} // namespace fmref
