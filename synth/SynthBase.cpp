/*
 * Turns mod-matrix text into modulation routes on parameter actions, keeps each part's bank of
 * MIDI-fed modulators, and runs step-sequencer mod actions on the quantum timer. setModMatrixText
 * calls parseModMatrix, which clears every route and then sends each parsed entry through
 * addModRoute. addModRoute resolves the destination with findParameter or a step lane, and
 * installModRoute attaches a source found by resolveModSource, or a per-part ModAction that plays
 * a step block. Each mod action's voices are scheduled on the QuantumManager under the cookie slot
 * | part << 8. The note, gate and MIDI methods below publish values into these banks and restart,
 * gate or retime the scheduled voices.
 */
#include "synth/SynthBase.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine-support/QuantumManager.h"
#include "synth/ModAction.h"
#include "synth/ModMatrix.h"

namespace VSX {

// Only the label is upper-cased, so a match needs the name already in upper case. The first
// matching record is returned, and index stays 0xFFFF when none matches. With label "Cutoff", the
// name "CUTOFF" and length 6 match. "CUT" with length 3 does not, because label[3] is not the
// terminator.
vantor::ParameterInfo* SynthParams::findParameter(const char* name, size_t length,
                                                  uint16_t* index) {
    if (index) *index = 0xFFFF;
    // A null name is read only when length is nonzero. With length 0, only an empty label can
    // match.
    if (!name && length > 0) return nullptr;
    // Only the first 0xFFFF records are searched, so every index found fits in uint16_t and never
    // collides with the 0xFFFF not-found value.
    const size_t count = parameters.size() < 0xFFFF ? parameters.size() : 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        const char* label = parameters[i].label;
        if (!label) continue;
        // Compare up to the label's end: a shorter label never matches, and
        // nothing past its terminator is read.
        size_t k = 0;
        while (k < length && label[k] &&
               static_cast<char>(std::toupper(static_cast<unsigned char>(label[k]))) == name[k])
            ++k;
        if (k != length || label[k] != '\0') continue;
        if (index) *index = static_cast<uint16_t>(i);
        return &parameters[i];
    }
    return nullptr;
}

PartModBank::PartModBank() = default;
PartModBank::~PartModBank() = default;

// Each bank records its own part number.
SynthBase::SynthBase() {
    for (size_t p = 0; p < kParts; ++p) banks[p].part = p;
}

SynthBase::~SynthBase() {
    // Actions leave their modulators before the banks and the mod actions
    // go. The timer queue may be gone already: no unscheduling here.
    paramActions.clear();
    for (AutomSlot& slot : automSlots) slot.clearLaneRoutes();
    deleteModActions(false);
}

// Returns false only when the destination is neither a parameter label nor a name starting with
// "STEP". A parameter that is found but has no actions still counts as handled.
bool SynthBase::addModRoute(const ModMatrixEntry& entry) {
    const std::string& name = entry.destination;
    uint16_t index = 0xFFFF;
    // Parameters whose math is flagged special bypass the action routing.
    if (vantor::ParameterInfo* record = findParameter(name.data(), name.size(), &index)) {
        if (record->mathFlags & vantor::ParameterInfo::kMathSpecial) {
            addSpecialModRoute(entry);
            return true;
        }
        onModTargetResolved(0, 0, index);
        if (index >= paramActions.size() || paramActions[index].empty()) return true;
        std::vector<ParameterAction>& actions = paramActions[index];
        // The entry's zone mask applies only to parameters flagged for zone routes; otherwise all
        // zones pass. Either way the result is limited by the parameter's layer mask. For example,
        // zoneMask 0x5 with layerMask 0x3 gives 0x1, so only part 0 is routed.
        const uint16_t zones =
            (record->flags & vantor::ParameterInfo::kFlagZoneRoutes) ? entry.zoneMask : 0xFFFF;
        const uint16_t mask = zones & record->layerMask;
        // Modes 1 and 2 route part 0 only. Modes 3 and 4 route every part in the mask. Mode 5 maps
        // each masked part through layerTarget and skips targets out of range. Any other mode
        // installs nothing but still returns true.
        switch (voiceMode) {
        case 1:
        case 2:
            installModRoute(0, actions, entry);
            break;
        case 3:
        case 4:
            for (uint64_t k = 0; k < kParts; ++k)
                if (mask & (1u << k)) installModRoute(k, actions, entry);
            break;
        case 5:
            for (uint64_t k = 0; k < kParts; ++k)
                if ((mask & (1u << k)) && layerTarget[k] < kParts)
                    installModRoute(layerTarget[k], actions, entry);
            break;
        default:
            break;
        }
        return true;
    }
    if (name.compare(0, 4, "STEP") != 0) return false;
    // Every slot and lane is searched, and the lane index serves as the part number for the route.
    for (uint64_t n = 0; n < kAutomSlots; ++n) {
        for (uint64_t k = 0; k < AutomSlot::kLanes; ++k) {
            std::vector<ParameterAction>* actions =
                automSlots[n].findLaneActions(k, name.data(), name.size());
            if (!actions || actions->empty()) continue;
            onModTargetResolved(1, n, actions->front().index);
            installModRoute(k, *actions, entry);
        }
    }
    return true;
}

// A route goes to every voice's action only when there are at least two actions and the parameter
// is flagged per voice, capped at PartModBank::kVoices. Otherwise only the first action receives
// it.
void SynthBase::installModRoute(uint64_t part, std::vector<ParameterAction>& actions,
                                const ModMatrixEntry& entry) {
    if (part >= kParts || actions.empty() || !actions.front().record) return;
    const vantor::ParameterInfo& record = *actions.front().record;
    const bool perVoice =
        actions.size() >= 2 && (record.flags & vantor::ParameterInfo::kFlagPerVoice);
    const size_t n = perVoice ? std::min(actions.size(), PartModBank::kVoices) : 1;

    ModSourceSlots controls{};
    // A control that is named but fails to resolve leaves all routes without a control, rather
    // than applying a partial set.
    if (!entry.control.empty() && !resolveModSource(*this, part, entry.control, perVoice, controls))
        controls.fill(nullptr);
    // The entry's math is set on each action that receives a route. The route itself is appended,
    // so later entries add to earlier ones instead of replacing them.
    auto route = [&](Modulator* source, size_t i, uint8_t retrigger) {
        ModRoute r;
        r.source = source;
        r.control = controls[i];
        r.offset = entry.offset;
        r.amount = entry.amount;
        r.min = entry.min;
        r.max = entry.max;
        r.sourceCurve = entry.sourceCurve;
        r.controlCurve = entry.controlCurve;
        r.part = part;
        r.retrigger = retrigger;
        actions[i].setMath(entry.math);
        actions[i].addRoute(r);
    };

    ModSourceSlots sources{};
    if (resolveModSource(*this, part, entry.source, perVoice, sources)) {
        // Voices for which the source resolved to null get no route.
        for (size_t i = 0; i < n; ++i)
            if (sources[i]) route(sources[i], i, 0);
        return;
    }
    // "STEP" m plays data block m; only the fifteen slots have mod actions.
    uint64_t m = 0;
    if (!stepSourceIndex(entry.source, m) || m >= stepBlocks.size() || m >= kAutomSlots) return;
    DataBlockEntry& blockEntry = stepBlocks[m];
    // Marking the block used stops setModMatrixText from resetting its data. The mark is set even
    // when the entry has no block.
    blockEntry.used = 1;
    if (!blockEntry.block) return;
    // A reference into the bank, so a newly created action is stored there. Later routes from the
    // same step source on this part reuse it. Its voice count comes from the first destination
    // that creates it.
    ModAction*& action = banks[part].modActions[m];
    if (!action) {
        const size_t voices = std::min(actions.size(), PartModBank::kVoices);
        action = new ModAction(&automSlots[m], &automSlots[m].lanes[part],
                               static_cast<uint8_t*>(blockEntry.block),
                               blockSize(blockEntry, StepBlock::kSize), part, voices,
                               record.minValue < 0.0f, syncProvider, this);
    }
    if (action->voiceCount() == 0) return;
    for (size_t i = 0; i < n; ++i) {
        ModActionVoice* voice = action->getVoice(i);
        // A step voice retriggers only when the parameter asks for it, the voice reports raw
        // output and the route does not accumulate.
        const bool retrigger = (record.flags & vantor::ParameterInfo::kFlagStepRetrigger) &&
                               voice->getKind() == Modulator::kRaw &&
                               entry.math != ParameterAction::kAccum;
        route(voice, i, retrigger ? 1 : 0);
    }
}

void SynthBase::setModMatrixText(const char* text, int32_t arg) {
    // The matrix it has already changes nothing: parsing it anew would
    // restart every modulator and put every routed value back to its base
    // under the notes that sound.
    const bool empty = !text || !*text;
    // An empty text counts as unchanged when nothing is stored, and its arg is then ignored. A
    // non-empty text also needs the same arg to count as unchanged.
    const bool same = empty ? modMatrixText.empty() : modMatrixText == text && modMatrixArg == arg;
    if (!same) {
        modMatrixText.clear();
        beforeModMatrixReset();
        if (!empty) {
            modMatrixText = text;
            modMatrixArg = arg;
        }
        parseModMatrix();
    }
    // Blocks that no parsed route used are reset even when the text is unchanged. The used marks
    // come from the last parse.
    for (DataBlockEntry& e : stepBlocks)
        if (!e.used) resetStepBlock(static_cast<uint8_t*>(e.block), blockSize(e, StepBlock::kSize));
    for (DataBlockEntry& e : curveBlocks)
        if (!e.used)
            resetCurveBlock(static_cast<uint8_t*>(e.block), blockSize(e, CurveBlock::kSize));
}

void SynthBase::parseModMatrix() {
    // Routes are cleared first, so parsing never adds to the routes of an earlier matrix.
    clearModRoutes();
    if (modMatrixText.empty()) return;
    for (const ModMatrixEntry& entry : parseModMatrixText(modMatrixText)) addModRoute(entry);
    // Room on the timer queue for every sequencer voice, so that switching a
    // slot on while audio runs does not allocate.
    size_t timers = 0;
    for (PartModBank& b : banks)
        for (ModAction* action : b.modActions)
            if (action) timers += action->voiceCount();
    // Reserves one queue entry per voice of every action, including actions on inactive slots.
    if (quantumManager) quantumManager->queue.reserve(quantumManager->queue.size() + timers);
    for (uint64_t p = 0; p < kParts; ++p) {
        for (uint64_t n = 0; n < kAutomSlots; ++n) {
            ModAction* action = banks[p].modActions[n];
            if (!action || !automSlots[n].active) continue;
            action->setActive(true);
            if (!quantumManager) continue;
            // The cookie packs slot and part; slot 3 of part 2 gives 3 | 512 = 515. Only actions
            // on active slots are switched on and scheduled here.
            for (auto& voice : action->voices) quantumManager->schedule(voice.get(), n | (p << 8));
        }
    }
}

// A nonzero reserved size overrides the layout's size.
size_t SynthBase::blockSize(const DataBlockEntry& entry, size_t layoutSize) const {
    return entry.reserved ? entry.reserved : layoutSize;
}

// The destructor passes false, so it never touches the timer queue.
void SynthBase::deleteModActions(bool unschedule) {
    for (PartModBank& b : banks) {
        for (ModAction*& action : b.modActions) {
            if (!action) continue;
            if (unschedule && quantumManager)
                for (auto& voice : action->voices) quantumManager->unschedule(voice.get());
            delete action;
            action = nullptr;
        }
    }
}

void SynthBase::setAutomSlotActive(uint64_t n, bool on) {
    if (n >= kAutomSlots) return;
    AutomSlot& slot = automSlots[n];
    // Returns early when the state is already the requested one. Without a QuantumManager, the
    // actions are neither switched nor scheduled, but the slot's own flag still changes.
    if ((slot.active != 0) == on) return;
    for (uint64_t p = 0; p < kParts && quantumManager; ++p) {
        ModAction* action = banks[p].modActions[n];
        if (!action) continue;
        action->setActive(on);
        for (auto& voice : action->voices) {
            if (on)
                quantumManager->schedule(voice.get(), n | (p << 8));
            else
                quantumManager->unschedule(voice.get());
        }
    }
    slot.setActive(on ? 1 : 0);
}

void SynthBase::initAutomSlotParams(uint64_t slot, uint64_t n, AutomSlotListener* listener) {
    if (slot < kAutomSlots) automSlots[slot].initAutomSlotParams(n, listener);
}

void SynthBase::setAutomSlotParam(uint64_t n, uint16_t field, float value) {
    if (n < kAutomSlots) automSlots[n].setAutomSlotParam(field, value);
}

float SynthBase::getAutomSlotParam(uint64_t n, uint16_t field) {
    return n < kAutomSlots ? automSlots[n].getAutomSlotParam(field) : 0.0f;
}

void SynthBase::triggerAutomSlots(uint64_t part, uint64_t voice) {
    if (!quantumManager || part >= kParts) return;
    for (uint64_t n = 0; n < kAutomSlots; ++n) {
        ModAction* action = banks[part].modActions[n];
        if (!action || !automSlots[n].active) continue;
        const uint64_t cookie = n | (part << 8);
        action->setVoiceGate(voice, true);
        int32_t mode = automSlots[n].triggerMode;
        // Trigger mode 1 acts as mode 2 only when exactly one key is held on the part; otherwise
        // it only opens the gate.
        if (mode == 1) mode = getHeldKeyCount(part) == 1 ? 2 : -1;
        switch (mode) {
        case 0: {
            // A single-voice action always restarts voice 0. Retiming to 0 makes the timer fire at
            // once.
            const uint64_t i = action->voiceCount() == 1 ? 0 : voice;
            action->restartVoice(i);
            if (ModActionVoice* v = action->getVoice(i)) quantumManager->retimeByTimer(v, 0);
            break;
        }
        case 2:
            // Mode 2 restarts every voice and retimes all of them through the shared cookie.
            action->restartAllVoices();
            quantumManager->retimeByCookie(cookie, 0);
            break;
        case 3:
            quantumManager->retimeByCookie(
                cookie, action->computeSyncStartDelay(quantumManager->rate, voice));
            break;
        default: // the gate only
            break;
        }
    }
}

void SynthBase::releaseAutomSlots(uint64_t part, uint64_t voice) {
    if (part >= kParts) return;
    for (uint64_t n = 0; n < kAutomSlots; ++n) {
        ModAction* action = banks[part].modActions[n];
        if (!action || !automSlots[n].active) continue;
        // A polyphonic action closes the voice's gate at once. A single-voice action closes it
        // only when the part has no active voices left.
        if (action->voiceCount() >= 2 || getActiveVoiceCount(part) == 0)
            action->setVoiceGate(voice, false);
    }
}

// Unschedules every voice, then schedules only the first min(voiceCount, action voices) of them.
void SynthBase::rescheduleAutomSlots(uint64_t part, uint64_t voiceCount) {
    if (!quantumManager || part >= kParts) return;
    for (uint64_t n = 0; n < kAutomSlots; ++n) {
        ModAction* action = banks[part].modActions[n];
        if (!action || !automSlots[n].active) continue;
        for (auto& voice : action->voices) quantumManager->unschedule(voice.get());
        const size_t count = std::min<uint64_t>(voiceCount, action->voiceCount());
        for (size_t i = 0; i < count; ++i)
            quantumManager->schedule(action->voices[i].get(), n | (part << 8));
    }
}

void SynthBase::collectAutomSlotParameters(std::vector<vantor::ParameterInfo>& list) const {
    for (const AutomSlot& slot : automSlots) slot.collectAutomSlotParameters(list);
}

void SynthBase::clearModRoutes() {
    clearAllActionRoutes(paramActions);
    for (size_t p = 0; p < kParts; ++p) resetPartBank(p);
    for (AutomSlot& slot : automSlots) slot.clearLaneRoutes();
    for (DataBlockEntry& e : stepBlocks) e.used = 0;
    for (DataBlockEntry& e : curveBlocks) e.used = 0;
    // Mod actions are deleted after lane routes are cleared, and are unscheduled from the timer
    // first.
    deleteModActions(true);
    for (PitchBendModulator& m : mpePitchBend) m.setActive(0);
    for (MIDI7Modulator& m : mpeModulators) m.setActive(0);
}

// altToggle flips on every note, so the alternating source reads 1, 0, 1 over successive notes.
// The poly and mono copies receive the same values.
void SynthBase::noteOnModulators(uint64_t part, uint64_t voice, uint8_t key, uint8_t velocity) {
    if (part >= kParts || voice >= PartModBank::kVoices) return;
    PartModBank& b = banks[part];
    key &= 127;
    b.altToggle ^= 1;
    const float alt = b.altToggle ? 1.0f : 0.0f;
    b.polyAlt[voice].publish(alt);
    b.polyKeyTrack[voice].setKey(key);
    b.polyVelocity[voice].publish(static_cast<float>(velocity) * kMidi7);
    b.polyKey[voice].publish(key);
    b.polyRandom[voice].reroll();
    b.monoAlt.publish(alt);
    b.monoKeyTrack.setKey(key);
    b.monoVelocity.publish(static_cast<float>(velocity) * kMidi7);
    b.monoKey.publish(key);
    b.monoRandom.reroll();
}

// Bend is also split into two non-negative halves. A bend of -0.5 publishes 0 on the positive
// source and 0.5 on the negative one.
void SynthBase::setPitchBend(uint64_t part, float bend) {
    if (part >= kParts) return;
    PartModBank& b = banks[part];
    b.pitchBend.publish(bend);
    b.pitchBendPos.publish(bend > 0.0f ? bend : 0.0f);
    b.pitchBendNeg.publish(bend < 0.0f ? -bend : 0.0f);
}

// Only controllers made by useControllerModulator receive values. A value of 127 publishes 1.0.
void SynthBase::setControllerValue(uint64_t part, uint8_t controller, uint8_t value) {
    if (part >= kParts || controller > 127) return;
    MIDI7Modulator* m = banks[part].cc[controller].get();
    if (m) m->publish(static_cast<float>(value & 127) / 127.0f);
}

void SynthBase::setChannelPressure(uint64_t part, uint8_t value) {
    if (part < kParts)
        banks[part].channelPressure.publish(static_cast<float>(value & 127) * kMidi7);
}

void SynthBase::setProgram(uint64_t part, uint8_t program) {
    if (part < kParts) banks[part].programChange.publish(static_cast<float>(program & 127));
}

void SynthBase::setPolyAftertouch(uint64_t part, uint64_t voice, uint8_t value) {
    if (part >= kParts || voice >= PartModBank::kVoices) return;
    banks[part].polyAftertouch[voice].publish(static_cast<float>(value & 127) * kMidi7);
}

void SynthBase::setExpression(uint64_t part, uint64_t voice, uint32_t kind, float value) {
    if (part >= kParts || voice >= PartModBank::kVoices || kind >= PartModBank::kExpressions)
        return;
    banks[part].expression[kind][voice].publish(value);
}

// Pitch bend modulators are laid out part by part. The first kMpeParts * kMpeVoices entries of
// mpeModulators hold pressure and the rest hold timbre, each at index part * kMpeVoices + voice.
PitchBendModulator* SynthBase::mpePitchBendModulator(uint64_t part, uint64_t voice) {
    if (part >= kMpeParts || voice >= kMpeVoices) return nullptr;
    return &mpePitchBend[part * kMpeVoices + voice];
}

MIDI7Modulator* SynthBase::mpePressureModulator(uint64_t part, uint64_t voice) {
    if (part >= kMpeParts || voice >= kMpeVoices) return nullptr;
    return &mpeModulators[part * kMpeVoices + voice];
}

MIDI7Modulator* SynthBase::mpeTimbreModulator(uint64_t part, uint64_t voice) {
    if (part >= kMpeParts || voice >= kMpeVoices) return nullptr;
    return &mpeModulators[kMpeParts * kMpeVoices + part * kMpeVoices + voice];
}

void SynthBase::setMpePressure(uint64_t part, uint64_t voice, uint8_t value) {
    if (MIDI7Modulator* m = mpePressureModulator(part, voice))
        m->publish(static_cast<float>(value & 127) * kMidi7);
}

void SynthBase::setMpeTimbre(uint64_t part, uint64_t voice, uint8_t value) {
    if (MIDI7Modulator* m = mpeTimbreModulator(part, voice))
        m->publish(static_cast<float>(value & 127) * kMidi7);
}

// A controller modulator is created on first use. An existing one is reactivated only when its
// value is nonzero.
MIDI7Modulator* SynthBase::useControllerModulator(uint64_t part, uint8_t controller) {
    if (part >= kParts || controller > 127) return nullptr;
    std::unique_ptr<MIDI7Modulator>& m = banks[part].cc[controller];
    if (!m) {
        m = std::make_unique<MIDI7Modulator>();
    } else if (m->value != 0.0f) {
        m->setActive(1);
    }
    return m.get();
}

// Deactivates the part's modulators without freeing them, so later routes can still point at the
// same objects.
void SynthBase::resetPartBank(uint64_t part) {
    if (part >= kParts) return;
    PartModBank& b = banks[part];
    for (auto& m : b.cc)
        if (m) m->setActive(0);
    auto off = [](auto& modulators) {
        for (auto& m : modulators) m.setActive(0);
    };
    off(b.polyKeyTrack);
    off(b.polyKey);
    off(b.polyVelocity);
    off(b.polyRandom);
    off(b.polyAftertouch);
    for (auto& kind : b.expression) off(kind);
    for (Modulator* m : std::initializer_list<Modulator*>{
             &b.monoKeyTrack, &b.monoVelocity, &b.monoKey, &b.monoRandom, &b.channelPressure,
             &b.programChange, &b.pitchBend, &b.pitchBendPos, &b.pitchBendNeg})
        m->setActive(0);
}

} // namespace VSX
