/*
 * Keeps per-layer, per-slot state for kLayers layers, each bound to a part: slot owners, delayed
 * starts, glides, amplitudes and one stored value per modulation target. Voice events (startVoice,
 * retriggerVoice, releaseVoice, endVoice) map a voice to a slot and tell the LayerListener.
 * setLayerField writes the layer record and pushes per-slot targets through ParameterActions,
 * whose changes arrive in onParameterAction. onQuantum advances delays and glides once per tick
 * and returns the samples until the next tick. initLayers must run before the rest, since it sizes
 * every per-slot vector, and the pitch and amplitude getters read the values it and the actions
 * leave.
 */
#include "synth/LayerManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "synth/GenericParam.h"
#include "vantor/PlatformTools.h"

namespace VSX {

namespace {

constexpr float kCentsToOctaves = 0.00083333335f; // 1/1200 as a float
constexpr float kTickSeconds = 0.004166667f;      // 1/240
// The float tick counts down delayed starts; this double one sets how many samples onQuantum asks
// for between ticks.
constexpr double kTickSecondsExact = 0.004166666883975267;
constexpr float kMaxGlideAmount = 100.0f;

// Chooses the generic parameter record whose range and default a target takes: for amp steps, the
// 4-bit record when stepMask is 15, otherwise the 7-bit one; any target not listed falls to the
// fixed-frequency record.
GenericParam::Record targetRecord(size_t target, uint8_t stepMask) {
    switch (target) {
    case LayerManager::kTargetDetune:
        return GenericParam::kDetune;
    case LayerManager::kTargetTranspose:
        return GenericParam::kTranspose;
    case LayerManager::kTargetAmp:
        return GenericParam::kAmplitude;
    case LayerManager::kTargetAmpSteps:
        return stepMask == 15 ? GenericParam::kAmplitude4Bit : GenericParam::kAmplitude7Bit;
    default:
        return GenericParam::kFixedFreq;
    }
}

// Every float-to-integer conversion of a field goes through this helper, so all fields share one
// rounding and range rule.
int32_t integerPart(float v) {
    return PSaturateToInt32(v);
}

} // namespace

// Without a listener every bit is set, so every target counts as present for every layer.
uint32_t LayerManager::layerTargets(uint64_t layer) const {
    return listener ? listener->getLayerTargets(layer) : 0xFFFFFFFFu;
}

// The record's count, capped by what was allocated, and 0 without a record: a record asking for 6
// slots with 4 allocated gives 4.
uint64_t LayerManager::slotCount(uint64_t layer) const {
    const LayerRecord* r = record(layer);
    if (!r) return 0;
    return r->slotCount < allocated(layer) ? r->slotCount : allocated(layer);
}

// A voice below the count gets the slot of its own number and any voice at or past it shares slot
// 0: with 2 slots, voice 3 starts on slot 0. An empty layer or a voice at or past kMaxSlots gets
// -1.
int64_t LayerManager::slotForStart(uint64_t layer, uint64_t voice) const {
    const uint64_t n = slotCount(layer);
    if (n == 0 || voice >= kMaxSlots) return -1;
    return static_cast<int64_t>(voice < n ? voice : 0);
}

// An owned slot wins over the fallback below, so a voice that started on slot 0 from beyond the
// count is found there.
int64_t LayerManager::slotOfVoice(uint64_t layer, uint64_t voice) const {
    if (layer >= kLayers || voice >= kMaxSlots) return -1;
    const LayerSlots& ls = slots[layer];
    for (uint64_t s = 0; s < ls.owner.size(); ++s)
        if (ls.owner[s] == static_cast<int8_t>(voice)) return static_cast<int64_t>(s);
    // A slot nobody took (a layer the note did not reach, or one already
    // released) still hears its own voice, as before any note.
    if (voice < slotCount(layer) && ls.owner[voice] < 0) return static_cast<int64_t>(voice);
    return -1;
}

// Must run before any voice event or field write, since it sizes every per-slot vector the other
// methods index without checks.
void LayerManager::initLayers(LayerListener* target, bool legacyFlag) {
    listener = target;
    legacy = legacyFlag;
    // The layer timer starts afresh with the activation: a fraction of a
    // sample left from the ticks before it would move every later tick, and
    // with them each delayed start, by a sample.
    carry = 0.0;
    // The union of all layers' targets decides which targets get actions at all, for every layer
    // alike.
    targetMask = 0;
    for (uint64_t l = 0; l < kLayers; ++l) targetMask |= layerTargets(l);
    GenericParam& generic = GenericParam::getInstance();
    for (uint64_t l = 0; l < kLayers; ++l) {
        const LayerRecord* r = record(l);
        // Sized for the most slots a layer may have, whatever its count now:
        // the count may rise later without a set-up, and the record (with
        // its count) outlives this activation.
        const uint64_t n = r ? kMaxSlots : 0;
        LayerSlots& ls = slots[l];
        // Every slot starts unowned, silent, with no delay pending and no glide.
        ls.amplitude.assign(n, 0.0f);
        ls.glide.assign(n, GlideState{});
        ls.delay.assign(n, DelayState{});
        ls.owner.assign(n, -1);
        // Each target's values start at its generic default. Actions exist only for targets some
        // layer has; their id keeps the slot in the low 8 bits and the layer above, which
        // onParameterAction and markAmpModulation decode.
        for (size_t t = 0; t < kTargetCount; ++t) {
            vantor::ParameterInfo& desc = generic[targetRecord(t, r ? r->stepMask : 15)];
            ls.values[t].assign(n, desc.defaultValue);
            ls.actions[t] = std::vector<ParameterAction>();
            if (!(targetMask & kTargetBits[t])) continue;
            ls.actions[t] = std::vector<ParameterAction>(n);
            for (uint64_t s = 0; s < n; ++s)
                ls.actions[t][s].init(s | (l << 8), kTargetKinds[t], &desc, this);
        }
    }
    // What the layers play with now: the records' values, but for a slot
    // target the rebuilt slot values (the target's default) where these differ.
    taken = untaken();
    // Where a slot target's first value differs from the record's, taken keeps its untaken() entry
    // instead of the record's value, so a later write of the record's value is compared against
    // that entry and can reach the slots.
    for (uint64_t l = 0; l < kLayers; ++l) {
        if (!record(l)) continue;
        for (uint16_t field = 0; field <= kAmpSteps; ++field) {
            if (!skipsUnchanged(field)) continue;
            const float value = getLayerField(l, field);
            const int64_t t = targetOfField(field);
            if (t >= 0 &&
                !(slots[l].values[size_t(t)].empty() || slots[l].values[size_t(t)][0] == value))
                continue;
            taken[l][field] = value;
        }
    }
}

// Fields whose write is dropped when it equals the last one taken; the others (active, key range,
// slot count, glide mode and so on) apply on every write.
bool LayerManager::skipsUnchanged(uint16_t field) {
    switch (field) {
    case kDelayStart:
    case kTranspose:
    case kDetune:
    case kAmp:
    case kFixedFreq:
    case kGlideAmount:
    case kAmpSteps:
        return true;
    default:
        return false;
    }
}

// The per-slot target a field drives, or -1 for a field that lives only in the record.
int64_t LayerManager::targetOfField(uint16_t field) {
    switch (field) {
    case kTranspose:
        return kTargetTranspose;
    case kDetune:
        return kTargetDetune;
    case kAmp:
        return kTargetAmp;
    case kFixedFreq:
        return kTargetFixedFreq;
    case kAmpSteps:
        return kTargetAmpSteps;
    default:
        return -1;
    }
}

// A key is covered when any active layer with an ordered range holds it; an inverted range covers
// nothing, and keys stop at 127.
void LayerManager::rebuildKeyCoverage() {
    keyCoverage.fill(0);
    for (uint64_t l = 0; l < kLayers; ++l) {
        const LayerRecord* r = record(l);
        if (!r || !r->active || r->keyLow > r->keyHigh) continue;
        for (int k = r->keyLow; k <= r->keyHigh && k < 128; ++k) keyCoverage[k] = 1;
    }
    if (listener) listener->onKeyCoverage(keyCoverage.data());
}

// Silencing comes before the release notice, so the listener sees the zero amplitude first.
// Clearing the delay drops a pending delayed start, which would otherwise fire after the note
// ended.
void LayerManager::releaseSlot(uint64_t layer, uint64_t slot) {
    LayerSlots& ls = slots[layer];
    if (listener) {
        if (layers[layer].flags & kFlagSilenceOutside) {
            ls.amplitude[slot] = 0.0f;
            listener->onLayerVoiceAmplitude(slot, layer);
        }
        listener->onLayerVoiceRelease(slot, layer);
    }
    ls.delay[slot] = DelayState{};
    ls.owner[slot] = -1;
}

// Each action of the target moves its value; with no layer having the target the list is empty and
// nothing happens.
void LayerManager::setTargetValues(uint64_t layer, size_t target, float value) {
    for (ParameterAction& a : slots[layer].actions[target]) a.setValueRelative(value);
}

// An unknown layer, a field past kAmpSteps or a non-finite value is ignored before anything
// changes.
void LayerManager::setLayerField(uint64_t layer, uint16_t field, float value) {
    LayerRecord* r = record(layer);
    if (!r || field > kAmpSteps || !std::isfinite(value)) return;
    if (skipsUnchanged(field)) {
        if (taken[layer][field] == value) return;
        taken[layer][field] = value;
    }
    // The count is read once before the switch and serves the per-slot reports below.
    const uint64_t n = slotCount(layer);
    auto eachSlot = [&](void (LayerListener::*report)(uint64_t, uint64_t)) {
        if (!listener) return;
        for (uint64_t s = 0; s < n; ++s) (listener->*report)(s, layer);
    };
    // A new pitch goes to the slots a voice plays, each with its voice's
    // pitch. A slot no voice owns may still sound the release of the note it
    // played last; the voice whose number it has may play another note (or
    // on another slot), whose pitch it must not take. It gets the new pitch
    // at its next start, with its own voice's. The slot actions report each
    // slot they change: only the owned ones are told meanwhile.
    auto pitchOfOwnedSlots = [&](size_t target, float v) {
        // onParameterAction reads this flag, so pitch reports from the actions skip unowned slots;
        // the loop after reports every owned slot whether an action changed it or not.
        ownedSlotsOnly = true;
        setTargetValues(layer, target, v);
        ownedSlotsOnly = false;
        if (!listener) return;
        for (uint64_t s = 0; s < n; ++s)
            if (slots[layer].owner[s] >= 0) listener->onLayerVoicePitch(s, layer);
    };
    switch (field) {
    // Turning a layer off releases every allocated slot, including those beyond the current count.
    case kActive: {
        const bool on = value > 0.0f;
        if (r->active && !on) {
            for (uint64_t s = 0; s < allocated(layer); ++s) releaseSlot(layer, s);
        }
        r->active = on;
        if (listener) listener->onLayerActive(layer, on);
        rebuildKeyCoverage();
        break;
    }
    case kMonoRetrig:
        r->monoRetrig = value > 0.0f;
        break;
    case kKeyLow:
    case kKeyHigh:
        (field == kKeyLow ? r->keyLow : r->keyHigh) = integerPart(value) & 127;
        rebuildKeyCoverage();
        break;
    case kDelayStart:
        // onQuantum steps delays only while delayStart is positive, so a delay left pending at 0
        // would fire later, when a new delay is set; clearing them stops that.
        r->delayStart = value;
        if (value == 0.0f)
            for (DelayState& d : slots[layer].delay) d = DelayState{};
        break;
    case kTranspose:
    case kDetune: {
        // Clamped to the int8 range before the cast: 200 gives 127, -300 gives -128.
        const int8_t v = static_cast<int8_t>(std::clamp(integerPart(value), -128, 127));
        (field == kTranspose ? r->transpose : r->detune) = v;
        pitchOfOwnedSlots(field == kTranspose ? kTargetTranspose : kTargetDetune, v);
        break;
    }
    case kAmp:
        // The amp target only moves when this layer has it, but every counted slot is told, since
        // the record's amp also enters getSlotAmplitude.
        r->amp = value;
        if (layerTargets(layer) & kTargetBits[kTargetAmp])
            setTargetValues(layer, kTargetAmp, value);
        eachSlot(&LayerListener::onLayerVoiceAmplitude);
        break;
    case kFixedFreq:
        // The record keeps a flag while the slot actions get the raw value; isFixedFreq reads the
        // slots whenever the target exists.
        r->fixedFreq = value > 0.0f;
        pitchOfOwnedSlots(kTargetFixedFreq, value);
        break;
    case kLayerFloat10:
        r->layerFloat10 = value;
        break;
    case kGlideAmount:
        // Above 100 the exponential glide would grow instead of settling.
        r->glideAmount = value > kMaxGlideAmount ? kMaxGlideAmount : value;
        // The test is on the written value, so only an explicit 0 clears the glides; each slot
        // keeps its mode and loses its key, so the next note does not glide.
        if (value == 0.0f)
            for (GlideState& g : slots[layer].glide) g = GlideState{0.0f, g.mode, kNoGlideKey};
        break;
    case kGlideMode:
        // onQuantum moves the cents only in modes 0 and 1; any other mode holds a glide where it
        // is.
        r->glideMode = static_cast<uint64_t>(integerPart(value));
        break;
    case kSlotCount: {
        // The per-slot state is sized for the most slots at set-up.
        const int32_t wanted = integerPart(value);
        const uint64_t count = wanted < 0 ? 0 : static_cast<uint64_t>(wanted);
        r->slotCount = static_cast<uint8_t>(count < allocated(layer) ? count : allocated(layer));
        // Slots beyond the new count are released; a voice beyond it that
        // plays on slot 0 keeps playing there.
        for (uint64_t s = r->slotCount; s < allocated(layer); ++s)
            if (slots[layer].owner[s] >= 0) releaseSlot(layer, s);
        break;
    }
    case kAmpSteps:
        // Masked by the layer's step mask: with mask 15 a value of 20 keeps 4.
        r->ampSteps = static_cast<uint8_t>(integerPart(value)) & r->stepMask;
        if (layerTargets(layer) & kTargetBits[kTargetAmpSteps])
            setTargetValues(layer, kTargetAmpSteps, r->ampSteps);
        eachSlot(&LayerListener::onLayerVoiceAmplitude);
        break;
    default:
        break;
    }
}

// Without a record the defaults stand in: key high 127, amp 1, 15 steps, and 0 for the rest.
float LayerManager::getLayerField(uint64_t layer, uint16_t field) {
    const LayerRecord* r = record(layer);
    if (!r) {
        switch (field) {
        case kKeyHigh:
            return 127.0f;
        case kAmp:
            return 1.0f;
        case kAmpSteps:
            return 15.0f;
        default:
            return 0.0f;
        }
    }
    switch (field) {
    case kActive:
        return r->active ? 1.0f : 0.0f;
    case kMonoRetrig:
        return r->monoRetrig ? 1.0f : 0.0f;
    case kFixedFreq:
        return r->fixedFreq ? 1.0f : 0.0f;
    case kKeyLow:
        return r->keyLow;
    case kKeyHigh:
        return r->keyHigh;
    case kDelayStart:
        return r->delayStart;
    case kTranspose:
        return r->transpose;
    case kDetune:
        return r->detune;
    case kAmp:
        return r->amp;
    case kLayerFloat10:
        return r->layerFloat10;
    case kGlideAmount:
        return r->glideAmount;
    case kGlideMode:
        return static_cast<float>(r->glideMode);
    case kSlotCount:
        return r->slotCount;
    case kAmpSteps:
        return r->ampSteps;
    default:
        return 0.0f;
    }
}

// Each layer owns 16 entries, id = layer * 16 + field; entries for targets a layer lacks are left
// as the resize leaves them. Labels start with the two-digit layer prefix that findLayerTarget
// parses.
void LayerManager::buildLayerParameters(std::vector<vantor::ParameterInfo>& list) {
    using P = vantor::ParameterInfo;
    list.resize(kLayers * 16);
    GenericParam& generic = GenericParam::getInstance();
    for (uint64_t l = 0; l < kLayers; ++l) {
        const LayerRecord* r = record(l);
        const uint32_t targets = layerTargets(l);
        const uint8_t stepMask = r ? r->stepMask : 15;
        const bool hasSlots = r && r->slotCount > 0;
        auto fill = [&](uint16_t k, const P& source, const char* suffix, bool copied) {
            P& p = list[l * 16 + k];
            p = source;
            char name[32];
            std::snprintf(name, sizeof name, "L%02zu %s", static_cast<size_t>(l + 1), suffix);
            p.setLabel(name);
            p.id = static_cast<uint16_t>(l * 16 + k);
            p.flags |= P::kFlagHost1 | P::kFlagHost2;
            // Only the copied target records become per-voice, and only for a layer that has
            // slots.
            if (copied && hasSlots) p.flags |= P::kFlagPerVoice;
        };
        auto switchRecord = [](uint16_t extraMod) {
            P p(nullptr, P::kOnOff, 0, 1, 0, P::kMathReplace, extraMod);
            p.displayMode = 3;
            return p;
        };
        fill(kActive, switchRecord(0), "Active", false);
        fill(kMonoRetrig, switchRecord(0), "Mono Retrig", false);
        fill(kDelayStart, P(nullptr, P::kInteger, 0, 100, 0, P::kMathReplace, 0), "Delay Start",
             false);
        if (targets & kTargetBits[kTargetTranspose])
            fill(kTranspose, generic[GenericParam::kTranspose], "Transpose", true);
        if (targets & kTargetBits[kTargetDetune])
            fill(kDetune, generic[GenericParam::kDetune], "Detune", true);
        if (targets & kTargetBits[kTargetAmp])
            fill(kAmp, generic[GenericParam::kAmplitude], "Amp", true);
        fill(kFixedFreq, switchRecord(0x81), "Fixed Freq", false);
        fill(kGlideAmount, P(nullptr, P::kInteger, 0, 100, 0, P::kMathReplace, 0), "Glide Amount",
             false);
        if (targets & kTargetBits[kTargetAmpSteps])
            fill(kAmpSteps, generic[targetRecord(kTargetAmpSteps, stepMask)], "Amp (steps)", true);
    }
}

// The layer comes from bits 8 to 15 of the id, as in initLayers. Only kinds 7 and 14 mark it, in
// set 0 when which is nonzero and set 1 otherwise; getSlotAmplitude reads both sets. The layer is
// returned even when out of range.
uint64_t LayerManager::markAmpModulation(uint64_t id, uint16_t kind, uint8_t bits, uint8_t which) {
    const uint64_t layer = (id >> 8) & 255;
    if ((kind != 7 && kind != 14) || layer >= kLayers) return layer;
    ampMarks[which ? 0 : 1][layer] |= bits;
    return layer;
}

// The first target of the kind takes the value; it is stored even for a slot beyond the count, so
// it is ready if the count rises.
void LayerManager::onParameterAction(uint64_t id, uint16_t kind, float value, bool report) {
    const uint64_t layer = (id >> 8) & 255;
    const uint64_t slot = id & 255;
    if (layer >= kLayers || slot >= allocated(layer)) return;
    if (report && listener) listener->onLayerParameterModulated(layer, kind, 1);
    LayerSlots& ls = slots[layer];
    for (size_t t = 0; t < kTargetCount; ++t) {
        if (kTargetKinds[t] != kind) continue;
        ls.values[t][slot] = value;
        // A slot beyond the layer's count plays nothing: its value waits.
        if (!listener || slot >= slotCount(layer)) return;
        // Amplitude targets always report; pitch targets skip unowned slots while setLayerField
        // has ownedSlotsOnly set.
        if (t == kTargetAmp || t == kTargetAmpSteps)
            listener->onLayerVoiceAmplitude(slot, layer);
        else if (!ownedSlotsOnly || ls.owner[slot] >= 0)
            listener->onLayerVoicePitch(slot, layer);
        return;
    }
}

// The part's first voice leaves its layers without a key to glide from, so the first note starts
// at its own pitch.
void LayerManager::onFirstVoice(uint64_t part) {
    for (uint64_t l = 0; l < kLayers; ++l) {
        const LayerRecord* r = record(l);
        if (!r || r->part != part) continue;
        for (GlideState& g : slots[l].glide) g = GlideState{0.0f, g.mode, kNoGlideKey};
    }
}

// Velocity is not used. Each layer of the part gets its slot from slotForStart; a layer that the
// key or its active state excludes keeps its owner.
void LayerManager::startVoice(uint64_t part, uint64_t voice, uint8_t key, uint8_t /*velocity*/,
                              uint8_t previousKey) {
    for (uint64_t l = 0; l < kLayers; ++l) {
        const LayerRecord* r = record(l);
        if (!r || r->part != part) continue;
        const int64_t slot = slotForStart(l, voice);
        if (slot < 0) continue;
        LayerSlots& ls = slots[l];
        const int8_t owner = ls.owner[slot];
        if (!r->active || key < r->keyLow || key > r->keyHigh) {
            // Silence the slot only when no other voice plays on it.
            if ((r->flags & kFlagSilenceOutside) && (owner < 0 || owner == int8_t(voice))) {
                ls.amplitude[slot] = 0.0f;
                if (listener) listener->onLayerVoiceAmplitude(slot, l);
            }
            continue;
        }
        // A voice restarted while it still holds another slot of the layer
        // leaves that one first, or its old note would never end.
        const int64_t held = slotOfVoice(l, voice);
        // Only a slot this voice really owns is released, not the fallback slotOfVoice may return.
        if (held >= 0 && held != slot && ls.owner[held] == int8_t(voice)) releaseSlot(l, held);
        ls.owner[slot] = static_cast<int8_t>(voice);
        // delayStart counts hundredths of a second: 50 gives 0.5 s, which onQuantum counts down in
        // about 120 ticks of 1/240 s before the start fires.
        if (r->delayStart > 0.0f) {
            ls.delay[slot] = DelayState{r->delayStart * 0.01f, 1, key};
        } else {
            ls.delay[slot] = DelayState{};
            ls.amplitude[slot] = 1.0f;
            if (listener) listener->startDelayedVoice(slot, l, key);
        }
        // The previous key becomes the glide's origin for the next retriggerVoice on this slot.
        ls.glide[slot].key = previousKey;
    }
}

// Velocity is not used. Layers flagged against updates, inactive or out of the key range are
// skipped.
void LayerManager::retriggerVoice(uint64_t part, uint64_t voice, uint8_t key, uint8_t /*velocity*/,
                                  bool a, uint8_t flag, bool b) {
    for (uint64_t l = 0; l < kLayers; ++l) {
        const LayerRecord* r = record(l);
        if (!r || r->part != part || (r->flags & kFlagNoUpdates) || !r->active) continue;
        if (key < r->keyLow || key > r->keyHigh) continue;
        LayerSlots& ls = slots[l];
        // A restart needs a nonzero flag and either the caller's request or the layer's mono
        // retrigger.
        const bool restarts = flag != 0 && (a || r->monoRetrig);
        int64_t slot = slotOfVoice(l, voice);
        if (slot < 0) {
            slot = slotForStart(l, voice);
            if (slot < 0) continue;
            // Another voice's slot is taken over only by a restart; a legato
            // move must not re-pitch a note it does not own.
            if (ls.owner[slot] >= 0 && ls.owner[slot] != int8_t(voice) && !restarts) continue;
        }
        ls.owner[slot] = static_cast<int8_t>(voice);

        GlideState& g = ls.glide[slot];
        if (r->glideAmount <= 0.0f) {
            g = GlideState{0.0f, g.mode, kNoGlideKey};
        } else {
            // Without a key to come from (the part's first note) there is
            // nothing to glide from.
            if (g.key < kNoGlideKey)
                g.cents = (g.cents / 100.0f + static_cast<float>(g.key) - key) * 100.0f;
            g.mode = r->glideMode;
            g.key = key;
        }
        if (!listener) continue;
        listener->onLayerVoicePitch(slot, l);
        if (flag == 0) continue;
        // The two paths tell the listener differently: retrigger and velocity, or in legacy mode
        // amplitude and then start.
        if (!legacy) {
            if (a || r->monoRetrig) listener->onLayerVoiceRetrigger(slot, l, key);
            if (b) listener->onLayerVoiceVelocity(slot, l);
        } else if (a || r->monoRetrig) {
            listener->onLayerVoiceAmplitude(slot, l);
            listener->onLayerVoiceStart(slot, l, key);
        }
    }
}

// With no listener nothing happens, owners included.
void LayerManager::releaseVoice(uint64_t part, uint64_t voice) {
    if (!listener) return;
    for (uint64_t l = 0; l < kLayers; ++l) {
        const LayerRecord* r = record(l);
        if (!r || r->part != part) continue;
        const int64_t slot = slotOfVoice(l, voice);
        if (slot >= 0) releaseSlot(l, static_cast<uint64_t>(slot));
    }
}

// Unlike releaseSlot, the slot is freed with no report and no silencing.
void LayerManager::endVoice(uint64_t part, uint64_t voice) {
    for (uint64_t l = 0; l < kLayers; ++l) {
        const LayerRecord* r = record(l);
        if (!r || r->part != part) continue;
        const int64_t slot = slotOfVoice(l, voice);
        if (slot < 0) continue;
        slots[l].delay[slot] = DelayState{};
        slots[l].owner[slot] = -1;
    }
}

// Only layers of the part that take updates are visited, and only the slot the voice maps to.
void LayerManager::updateVoicePitch(uint64_t part, uint64_t voice) {
    if (!listener) return;
    for (uint64_t l = 0; l < kLayers; ++l) {
        const LayerRecord* r = record(l);
        if (!r || r->part != part || (r->flags & kFlagNoUpdates)) continue;
        const int64_t slot = slotOfVoice(l, voice);
        if (slot < 0) continue;
        // A slot at a fixed frequency has no pitch of the voice's to take. One
        // that no voice owns gets its pitch at its next start: written now,
        // a PSG tone would run from this write, which a bend or a detune
        // before the instance's last activation would not have made.
        if (slots[l].owner[slot] < 0 && isFixedFreq(l, static_cast<uint64_t>(slot))) continue;
        listener->onLayerVoicePitch(static_cast<uint64_t>(slot), l);
    }
}

// Same walk as updateVoicePitch, reporting amplitude for any slot found.
void LayerManager::updateVoiceAmplitude(uint64_t part, uint64_t voice) {
    if (!listener) return;
    for (uint64_t l = 0; l < kLayers; ++l) {
        const LayerRecord* r = record(l);
        if (!r || r->part != part || (r->flags & kFlagNoUpdates)) continue;
        const int64_t slot = slotOfVoice(l, voice);
        if (slot >= 0) listener->onLayerVoiceAmplitude(static_cast<uint64_t>(slot), l);
    }
}

// Drops both sets of amp marks along with every action's routes, so getSlotAmplitude returns to
// its unmodulated path.
void LayerManager::clearModulation() {
    for (auto& set : ampMarks) set.fill(0);
    for (LayerSlots& ls : slots)
        for (auto& actions : ls.actions) clearActionRoutes(actions);
}

// With no layer records the return asks for no further call within any reachable count.
uint64_t LayerManager::onQuantum(double rate) {
    if (!layers) return static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (uint64_t l = 0; l < kLayers; ++l) {
        const LayerRecord& r = layers[l];
        LayerSlots& ls = slots[l];
        // Delays run only while the layer's delayStart is positive; a due delay clears itself,
        // keeps its key, opens the slot and starts the voice.
        if (r.delayStart > 0.0f) {
            for (uint64_t s = 0; s < ls.delay.size(); ++s) {
                DelayState& d = ls.delay[s];
                if (!d.pending) continue;
                if (d.remaining > 0.0f) {
                    d.remaining -= kTickSeconds;
                    continue;
                }
                d = DelayState{0.0f, 0, d.key};
                ls.amplitude[s] = 1.0f;
                if (listener) listener->startDelayedVoice(s, l, d.key);
            }
        }
        const float g = r.glideAmount;
        // Mode 1 steps toward 0 by 101 - glideAmount cents per tick: with 91, -400 cents settle in
        // 40 ticks. Mode 0 scales by a factor that grows with the amount. Within one cent the
        // offset snaps to 0. Every counted slot is reported on each tick while the amount is
        // positive, settled or not.
        if (g > 0.0f) {
            const uint64_t n = slotCount(l);
            for (uint64_t s = 0; s < n; ++s) {
                GlideState& glide = ls.glide[s];
                float& c = glide.cents;
                if (c > 1.0f) {
                    if (glide.mode == 1) {
                        c -= 101.0f - g;
                        if (c < 0.0f) c = 0.0f;
                    } else if (glide.mode == 0) {
                        c *= g * 0.0098738f;
                    }
                } else if (c < -1.0f) {
                    if (glide.mode == 1) {
                        c += 101.0f - g;
                        if (c > 0.0f) c = 0.0f;
                    } else if (glide.mode == 0) {
                        c *= g * 0.0098738f;
                    }
                } else {
                    c = 0.0f;
                }
                if (listener) listener->onLayerVoicePitch(s, l);
            }
        }
    }
    // The fraction left over carries into the next period, so the ticks average the exact length:
    // at 44100 Hz the periods come out 184, 184, 183 and so on, about 183.75 on average.
    const double period = rate * kTickSecondsExact + carry;
    double n = std::floor(period + 0.5);
    carry = period - n;
    if (n < 1.0) {
        // A rate too low for one sample per tick (the manager's rate not set
        // yet) must not ask to be called again at once, forever.
        n = 1.0;
        carry = 0.0;
    }
    return static_cast<uint64_t>(n);
}

// Transpose in semitones plus detune and glide in cents: transpose 2, detune -5 and no glide give
// 195. A slot beyond the count reads slot 0, where such voices play.
float LayerManager::getSlotPitchCents(uint64_t layer, uint64_t slot) const {
    if (layer >= kLayers || allocated(layer) == 0) return 0.0f;
    if (slot >= slotCount(layer)) slot = 0;
    const LayerSlots& ls = slots[layer];
    return ls.values[kTargetTranspose][slot] * 100.0f + ls.values[kTargetDetune][slot] +
           ls.glide[slot].cents;
}

float LayerManager::getSlotFrequency(uint64_t layer, uint64_t slot, float baseFrequency) const {
    const float cents = getSlotPitchCents(layer, slot);
    // Exactly 0 cents returns the base unchanged; otherwise 1200 cents double it.
    return cents == 0.0f ? baseFrequency : baseFrequency * exp2f(cents * kCentsToOctaves);
}

// Whenever any layer has the fixed-frequency target, the slot's value decides; otherwise the
// record's flag does.
bool LayerManager::isFixedFreq(uint64_t layer, uint64_t slot) const {
    const LayerRecord* r = record(layer);
    if (!r) return false;
    if ((targetMask & kTargetBits[kTargetFixedFreq]) && allocated(layer) > 0) {
        if (slot >= slotCount(layer)) slot = 0;
        return slots[layer].values[kTargetFixedFreq][slot] != 0.0f;
    }
    return r->fixedFreq != 0;
}

// The pair holds the full amplitude and its base. With the silence-outside flag, an inactive layer
// gives 0; with no mark in set 0 the base is the slot's amplitude times the record's amp, returned
// for both when set 1 is unmarked too. Otherwise steps over the mask scale the amp target: 7 of 15
// steps give about 0.47.
LayerManager::SlotAmplitude LayerManager::getSlotAmplitude(uint64_t layer, uint64_t slot) const {
    const LayerRecord* r = record(layer);
    if (!r || allocated(layer) == 0) return {0.0f, 1.0f};
    if (slot >= slotCount(layer)) slot = 0;
    const LayerSlots& ls = slots[layer];
    float base = 1.0f;
    if (r->flags & kFlagSilenceOutside) {
        if (!r->active) return {0.0f, 1.0f};
        if (!ampMarks[0][layer]) {
            base = ls.amplitude[slot] * r->amp;
            if (!ampMarks[1][layer]) return {base, base};
        }
    }
    const float steps = ls.values[kTargetAmpSteps][slot] / static_cast<float>(r->stepMask);
    return {steps * base * ls.values[kTargetAmp][slot], base};
}

// Takes names such as "L03 DETUNE": two digits from 01 to kLayers, any fourth character, then an
// exact, case-sensitive field name. A layer without the named target gives null, as does any other
// form.
std::vector<ParameterAction>* LayerManager::findLayerTarget(const char* name, uint64_t* layer) {
    if (!name || std::strlen(name) < 4 || name[0] != 'L') return nullptr;
    if (name[1] < '0' || name[1] > '9' || name[2] < '0' || name[2] > '9') return nullptr;
    const uint64_t nn = static_cast<uint64_t>((name[1] - '0') * 10 + (name[2] - '0'));
    if (nn < 1 || nn > kLayers) return nullptr;
    const uint64_t l = nn - 1;
    const char* field = name + 4;
    static const struct {
        const char* name;
        Target target;
    } kNames[] = {{"AMP (STEPS)", kTargetAmpSteps},
                  {"AMP", kTargetAmp},
                  {"DETUNE", kTargetDetune},
                  {"TRANSPOSE", kTargetTranspose},
                  {"FIXED FREQ", kTargetFixedFreq}};
    for (const auto& n : kNames) {
        if (std::strcmp(field, n.name) != 0) continue;
        if (!(layerTargets(l) & kTargetBits[n.target])) return nullptr;
        if (layer) *layer = l;
        return &slots[l].actions[n.target];
    }
    return nullptr;
}

} // namespace VSX
