/*
 * Assigns a fixed pool of voices to MIDI keys for one part and keeps their pitch and level up to
 * date. noteOn tries a voice already carrying the note id, then the free voice with the smallest
 * stamp, then a voice on the same key, and otherwise steals one under the protect and steal
 * policies. noteOff, the pedal paths and controllers release voices, or in a one-voice part return
 * to the latest key still down. Per-key state (velocity, press stamp, pedal state) and the
 * counters heldKeys and busyCount are shared by all these paths. A voice's frequency is its key
 * frequency shifted by the sum of global, bend, per-voice bend, detune and transpose cents, and
 * every change reaches the listener that initParameters installs.
 */
#include "synth/VoiceManager.h"

#include <cmath>
#include <cstring>

#include "synth/GenericParam.h"
#include "synth/PedalMachine.h"
#include "vantor/PMIDI.h"

namespace VSX {

namespace {

constexpr float kCentsToOctaves = 0.00083333335f; // 1/1200 as a float

// 12-tone equal temperament, A4 (key 69) = 440 Hz.
const std::array<float, 128>& equalTemperament() {
    // The table is built once, on the first call; for example key 81 gives 880 Hz and key 57 gives
    // 220 Hz.
    static const std::array<float, 128> table = [] {
        std::array<float, 128> t{};
        for (int k = 0; k < 128; ++k) t[k] = static_cast<float>(440.0 * std::exp2((k - 69) / 12.0));
        return t;
    }();
    return table;
}

// The velocity a note-on is counted with: 1..127. A velocity below 1 would
// store "not held" for a key that is down, and its note could never be
// released; one above 127 would wrap to 0 when masked to 7 bits.
uint8_t noteOnVelocity(int velocity) {
    if (velocity < 1) return 1;
    if (velocity > 127) return 127;
    return static_cast<uint8_t>(velocity);
}

// floor(velocity) as an int; NaN and out-of-range values end up outside 1..127.
int floorVelocity(float velocity) {
    // A NaN fails the comparison and becomes 0, which noteOnVelocity then raises to 1; 2.9 floors
    // to 2.
    if (!(velocity >= 0.0f)) return 0;
    if (velocity >= 1000.0f) return 1000;
    return static_cast<int>(std::floor(velocity));
}

} // namespace

VoiceManager::VoiceManager() {
    // All kMaxVoices slots are reset, not only the first voiceCount.
    for (uint64_t v = 0; v < kMaxVoices; ++v) resetVoice(v);
}

float VoiceManager::getKeyFrequency(uint8_t key) const {
    // The mask keeps the table index in range for any input; a tuning source, when set, replaces
    // the table and its double result is narrowed to float.
    key &= 127;
    if (tuningSource) return static_cast<float>(tuningSource->getNoteFrequency(key));
    return equalTemperament()[key];
}

void VoiceManager::updateFrequency(uint64_t v) {
    if (v >= kMaxVoices) return;
    Voice& voice = voices[v];
    const float cents = getVoicePitchCents(v);
    // A zero offset yields baseFrequency exactly; otherwise cents become octaves, e.g. 440 Hz at
    // 100 cents gives 440·2^(1/12) ≈ 466.16 Hz.
    voice.frequency =
        cents == 0.0f ? voice.baseFrequency : voice.baseFrequency * exp2f(cents * kCentsToOctaves);
}

float VoiceManager::getVoicePitchCents(uint64_t v) const {
    if (v >= kMaxVoices) return 0.0f;
    const Voice& voice = voices[v];
    // Transpose is in semitones, so transpose 2 with a 50-cent bend gives 250 cents.
    return voice.transpose * 100.0f + (globalCents + bendCents + voice.voiceBend + voice.detune);
}

void VoiceManager::reportPitch(uint64_t v) {
    updateFrequency(v);
    // The frequency is recomputed before the listener is told, so the listener reads the new
    // value.
    if (listener) listener->onVoicePitch(part, v);
}

void VoiceManager::resetVoice(uint64_t v) {
    if (v < kMaxVoices) voices[v] = Voice{};
}

void VoiceManager::freeVoice(uint64_t v) {
    if (v >= kMaxVoices) return;
    Voice& voice = voices[v];
    // busyCount drops only on a busy-to-free transition, so freeing the same voice twice counts
    // once.
    if (!voice.free && busyCount > 0) --busyCount;
    voice.free = 1;
    voice.isProtected = 0;
}

// v is not range-checked here; every caller passes an index below voiceCount. The stamp takes
// noteOnCounter, so later assignments carry larger stamps.
void VoiceManager::assignVoice(uint64_t v, uint8_t key, uint8_t velocity, uint64_t id, int mode) {
    Voice& voice = voices[v];
    const bool sounding = !voice.free;
    const float amplitudeBefore = voice.amplitude;
    // In MPE and note-id modes the voice takes the new id and starts with no per-voice bend and
    // full amplitude; MPE also records the voice in member slot id & 15.
    if (mode == kModeMpe || mode == kModeNoteId) {
        voice.id = id;
        voice.voiceBend = 0.0f;
        voice.amplitude = 1.0f;
        if (mode == kModeMpe) members[id & 15].voice = static_cast<int64_t>(v);
    }
    voice.baseFrequency = getKeyFrequency(key);
    voice.key = key & 127;
    voice.velocity = velocity & 127;
    voice.stamp = noteOnCounter;
    if (voice.free) {
        ++busyCount;
        voice.free = 0;
    }
    updateFrequency(v);
    lastVoice = static_cast<int64_t>(v);
    // A sounding voice taken by another note leaves the old note's
    // expression behind: its level is applied again before the new note
    // goes on (a free voice gets its level when it starts).
    if (sounding && voice.amplitude != amplitudeBefore && listener)
        listener->onVoiceAmplitude(part, v);
}

void VoiceManager::protectVoices() {
    // Policy 0 clears all protection; 2 protects the lowest key and 3 the highest, with ties kept
    // on the earliest voice because the comparison is strict. For keys 60, 48, 72 under policy 2,
    // voice 1 is protected. Other values leave the flags as they are.
    switch (protectPolicy) {
    case 0:
        for (uint64_t v = 0; v < voiceCount; ++v) voices[v].isProtected = 0;
        break;
    case 2:
    case 3: {
        int64_t chosen = -1;
        for (uint64_t v = 0; v < voiceCount; ++v) {
            voices[v].isProtected = 0;
            if (chosen < 0) {
                chosen = static_cast<int64_t>(v);
                continue;
            }
            const uint8_t best = voices[chosen].key;
            if (protectPolicy == 2 ? voices[v].key < best : voices[v].key > best)
                chosen = static_cast<int64_t>(v);
        }
        if (chosen >= 0) voices[chosen].isProtected = 1;
        break;
    }
    default:
        break;
    }
}

// Policy 0 takes the first unprotected voice, 2 the smallest stamp and 3 the largest nonzero
// stamp; any other policy returns -1 at the first unprotected voice. If every voice is protected,
// or policy 3 sees only zero stamps, the result is -1.
int64_t VoiceManager::chooseStolenVoice() const {
    int64_t chosen = -1;
    for (uint64_t v = 0; v < voiceCount; ++v) {
        const Voice& voice = voices[v];
        if (voice.isProtected) continue;
        switch (stealPolicy) {
        case 0:
            return static_cast<int64_t>(v);
        case 2:
            if (chosen < 0 || voice.stamp < voices[chosen].stamp) chosen = static_cast<int64_t>(v);
            break;
        case 3:
            if (voice.stamp > 0 && (chosen < 0 || voice.stamp > voices[chosen].stamp))
                chosen = static_cast<int64_t>(v);
            break;
        default:
            return -1;
        }
    }
    return chosen;
}

void VoiceManager::noteOn(uint8_t key, int velocityIn, uint64_t id, int mode) {
    key &= 127;
    const uint8_t velocity = noteOnVelocity(velocityIn);
    KeyState& ks = keys[key];
    // The key is counted as down before any voice search, so it stays held even when no voice is
    // assigned. heldKeys rises only when the key was not already held.
    pedalStep(ks.pedalState, kKeyDown);
    if (ks.velocity == 0) ++heldKeys;
    ++noteOnCounter;
    ks.velocity = velocity;
    ks.pressStamp = noteOnCounter;

    // A voice that already carries this note id is reused and reported as a fresh start.
    if (mode == kModeNoteId && id != kNoId) {
        for (uint64_t v = 0; v < voiceCount; ++v) {
            if (voices[v].id != id) continue;
            assignVoice(v, key, velocity, id, mode);
            if (listener) listener->onVoiceStart(part, v, key, velocity);
            return;
        }
    }
    if (voiceCount == 0) return; // nothing to assign, whatever the policies

    int64_t freeVoice = -1;
    // Among free voices the smallest stamp wins: free voices with stamps 3 and 7 give the one
    // stamped 3.
    for (uint64_t v = 0; v < voiceCount; ++v) {
        if (voices[v].free && (freeVoice < 0 || voices[v].stamp < voices[freeVoice].stamp))
            freeVoice = static_cast<int64_t>(v);
    }
    if (freeVoice >= 0) {
        assignVoice(static_cast<uint64_t>(freeVoice), key, velocity, id, mode);
        if (listener) listener->onVoiceStart(part, static_cast<uint64_t>(freeVoice), key, velocity);
        return;
    }

    if (voiceCount == 1) {
        // With one voice there is no same-key or protection step; clearing the flag keeps voice 0
        // from being skipped by the steal below.
        voices[0].isProtected = 0;
    } else {
        // A key that is already sounding is retriggered in place instead of taking a second voice.
        for (uint64_t v = 0; v < voiceCount; ++v) {
            if (voices[v].key != key) continue;
            assignVoice(v, key, velocity, id, mode);
            if (listener) listener->onVoiceRetrigger(part, v, key, velocity, 1);
            return;
        }
        if (protectPolicy == 1) return; // refused; the key stays held
        protectVoices();
    }

    const int64_t stolen = chooseStolenVoice();
    if (stolen < 0) return;
    Voice& victim = voices[stolen];
    // The victim's member slot is cleared before assignVoice, so a later bend on the old member no
    // longer moves this voice; assignVoice then records the new member.
    if (mode == kModeMpe && victim.id != kNoId) members[victim.id & 15] = MemberState{};
    assignVoice(static_cast<uint64_t>(stolen), key, velocity, id, mode);
    if (listener) listener->onVoiceRetrigger(part, static_cast<uint64_t>(stolen), key, velocity, 1);
}

void VoiceManager::noteOnWithIdFloat(uint8_t key, uint64_t id, float velocity) {
    noteOn(key & 127, floorVelocity(velocity), id, kModeNoteId);
}

void VoiceManager::noteOff(uint8_t key, int velocityIn, uint64_t id, int mode) {
    key &= 127;
    // Note-off velocity is masked to 7 bits, not clamped.
    const uint8_t velocity = static_cast<uint8_t>(velocityIn & 127);
    KeyState& ks = keys[key];
    if (ks.velocity != 0 && heldKeys > 0) --heldKeys;
    ks.velocity = 0;
    ++noteOffCounter;

    // With other keys still down, voice 0 moves to the most recently pressed one with retrigger
    // flag 0, and the released key's voices are not released.
    if (voiceCount == 1 && heldKeys > 0) {
        // A one-voice part returns to the latest key still down.
        int held = -1;
        // The scan runs from the highest key down with a strict comparison, so on equal press
        // stamps the higher key is kept.
        for (int k = 127; k >= 0; --k) {
            if (keys[k].velocity == 0) continue;
            if (held < 0 || keys[k].pressStamp > keys[held].pressStamp) held = k;
        }
        if (held >= 0) {
            const uint8_t heldVelocity = keys[held].velocity;
            assignVoice(0, static_cast<uint8_t>(held), heldVelocity, id, mode);
            if (listener)
                listener->onVoiceRetrigger(part, 0, static_cast<uint8_t>(held), heldVelocity & 127,
                                           0);
            return;
        }
        // The count said a key was held but none is: release as usual
        // instead of leaving the note hanging.
        heldKeys = 0;
    }
    releaseKey(key, velocity);
}

void VoiceManager::releaseKey(uint8_t key, uint8_t velocity) {
    // Every voice on the key is released and stamped with noteOffCounter, which the free-voice
    // search in noteOn then compares. onVoicesIdle fires whenever busyCount is zero afterwards,
    // even if no voice matched.
    for (uint64_t v = 0; v < voiceCount; ++v) {
        Voice& voice = voices[v];
        if (voice.key != key) continue;
        if (!voice.free) {
            if (busyCount > 0) --busyCount;
            voice.free = 1;
        }
        voice.stamp = noteOffCounter;
        if (listener) listener->onVoiceRelease(part, v, key, velocity);
    }
    if (busyCount == 0 && listener) listener->onVoicesIdle(part);
}

void VoiceManager::noteOffPedal(uint8_t key, int velocity, uint64_t id, int mode) {
    key &= 127;
    // Only a kPedalRelease result for the key's pedal state passes the key-up on to noteOff;
    // otherwise heldKeys and the key's velocity stay as they are.
    if (pedalStep(keys[key].pedalState, kKeyUp) == kPedalRelease) noteOff(key, velocity, id, mode);
}

void VoiceManager::noteOffWithId(uint8_t key, uint64_t id, float velocity) {
    noteOffPedal(key & 127, floorVelocity(velocity), id, kModeNoteId);
}

void VoiceManager::applyPedal(uint8_t input) {
    // Each key's pedal state takes the pedal input, and keys whose step yields a release get a
    // note-off with velocity 0, no id and MIDI mode.
    for (int k = 0; k < 128; ++k) {
        if (pedalStep(keys[k].pedalState, input) == kPedalRelease)
            noteOff(static_cast<uint8_t>(k), 0, kNoId, kModeMidi);
    }
}

void VoiceManager::setSustain(bool down) {
    applyPedal(down ? kSustainDown : kSustainUp);
}

void VoiceManager::setSostenuto(bool down) {
    applyPedal(down ? kSostenutoDown : kSostenutoUp);
}

void VoiceManager::controlChange(uint8_t controller, uint8_t value) {
    // Controllers 120 and 123 both release everything. For 64 and 66 any nonzero value counts as
    // down. Other controllers are ignored.
    switch (controller) {
    case 120:
    case 123:
        releaseAllVoices();
        break;
    case 64:
        setSustain(value != 0);
        break;
    case 66:
        setSostenuto(value != 0);
        break;
    default:
        break;
    }
}

void VoiceManager::releaseAllVoices() {
    // Every slot up to kMaxVoices gets a kill callback, free ones included. Stamps, ids and
    // frequencies survive, and key press stamps are left unchanged.
    for (uint64_t v = 0; v < kMaxVoices; ++v) {
        Voice& voice = voices[v];
        if (listener) listener->onVoiceKill(part, v, voice.key);
        voice.key = kNoKey;
        voice.isProtected = 0;
        voice.free = 1;
    }
    for (KeyState& ks : keys) {
        ks.pedalState = 0;
        ks.velocity = 0;
    }
    busyCount = 0;
    lastVoice = -1;
    heldKeys = 0;
}

void VoiceManager::reset() {
    releaseAllVoices();
    // After the release, reset also returns every voice to its default fields.
    for (uint64_t v = 0; v < kMaxVoices; ++v) resetVoice(v);
}

void VoiceManager::setVoiceCount(uint64_t n) {
    // Counts above kMaxVoices or equal to the current count are ignored; otherwise all voices are
    // killed and reset, so no voice beyond the new count stays busy.
    if (n > kMaxVoices || n == voiceCount) return;
    releaseAllVoices();
    for (uint64_t v = 0; v < kMaxVoices; ++v) resetVoice(v);
    voiceCount = n;
}

void VoiceManager::setPitchBend(float bend) {
    // A bend of 0.5 with a range of 200 gives 100 cents; non-finite or unchanged results return
    // early without notifying.
    const float cents = bend * pitchBendRange;
    if (!std::isfinite(cents) || cents == bendCents) return;
    bendCents = cents;
    for (uint64_t v = 0; v < voiceCount; ++v) reportPitch(v);
}

void VoiceManager::setPitchBend14(uint8_t lsb, uint8_t msb) {
    // The combined 14-bit value is centred at 8192: 8192 gives 0, and 16383 gives about 0.99988.
    setPitchBend(static_cast<float>(PMIDICombineBytes(lsb & 127, msb & 127) - 8192) / 8192.0f);
}

void VoiceManager::setGlobalCents(float cents) {
    if (!std::isfinite(cents)) return;
    globalCents = cents;
    for (uint64_t v = 0; v < voiceCount; ++v) reportPitch(v);
}

void VoiceManager::setMemberBend(uint64_t member, float bend) {
    // The raw bend is kept as pendingBend even when the member has no voice; the voice receives
    // the bend already scaled to cents.
    const float cents = bend * perNoteBendRange;
    if (!std::isfinite(cents)) return;
    MemberState& m = members[member & 15];
    m.pendingBend = bend;
    if (m.voice < 0 || static_cast<uint64_t>(m.voice) >= kMaxVoices) return;
    Voice& voice = voices[m.voice];
    if (voice.voiceBend == cents) return;
    voice.voiceBend = cents;
    reportPitch(static_cast<uint64_t>(m.voice));
}

int64_t VoiceManager::setVoiceExpression(uint32_t kind, uint64_t id, float value) {
    const int64_t found = findVoiceById(id);
    if (found < 0) return -1;
    const uint64_t v = static_cast<uint64_t>(found);
    // Kinds 0 and 2 ignore non-finite values but still return the found index. Kind 2 stores the
    // value directly as cents, unlike setMemberBend.
    if ((kind == 0 || kind == 2) && !std::isfinite(value)) return found;
    switch (kind) {
    case 0:
        voices[v].amplitude = value;
        if (listener) listener->onVoiceAmplitude(part, v);
        break;
    case 1:
        if (listener) listener->onVoiceExpression(part, v, 1);
        break;
    case 2:
        voices[v].voiceBend = value;
        reportPitch(v);
        break;
    default:
        break;
    }
    return found;
}

int64_t VoiceManager::findVoiceByKey(uint8_t key) const {
    // Released voices keep their key until releaseAllVoices, so a free voice can be returned here.
    for (uint64_t v = 0; v < voiceCount; ++v)
        if (voices[v].key == key) return static_cast<int64_t>(v);
    return -1;
}

int64_t VoiceManager::findVoiceById(uint64_t id) const {
    // kNoId never matches, and the first voice with the id wins.
    if (id == kNoId) return -1;
    for (uint64_t v = 0; v < voiceCount; ++v)
        if (voices[v].id == id) return static_cast<int64_t>(v);
    return -1;
}

float VoiceManager::getVoiceFrequency(uint64_t v) const {
    return v < kMaxVoices ? voices[v].frequency : 0.0f;
}

float VoiceManager::getVoiceAmplitude(uint64_t v) const {
    return v < kMaxVoices ? voices[v].gainFactor * voices[v].amplitude : 0.0f;
}

float VoiceManager::getVelocityGain(uint64_t v) const {
    if (v >= kMaxVoices) return 0.0f;
    // The product is velocity/127 scaled by the sensitivity, then 1 − sensitivity is added. At
    // sensitivity 1, velocity 127 gives 1.0 and 64 gives about 0.504; at sensitivity 0 the gain is
    // always 1.
    const double gain = (voices[v].velocity & 127) * 0.007874015748031496 * velocitySensitivity;
    return static_cast<float>(gain + (1.0f - velocitySensitivity));
}

void VoiceManager::onParameterAction(float value, uint64_t v, uint16_t id, bool /*modulated*/) {
    if (v >= kMaxVoices) return;
    Voice& voice = voices[v];
    switch (id) {
    case kAmp7Bit:
    case kAmp4Bit:
        // 7-bit values are divided by 127 and 4-bit values by 15, so the top value of either gives
        // a factor of 1.0.
        voice.gainFactor = value * (id == kAmp7Bit ? 1.0f / 127.0f : 0.06666667f);
        if (listener) listener->onVoiceAmplitude(part, v);
        break;
    case kDetuneId:
    case kTransposeId:
        (id == kDetuneId ? voice.detune : voice.transpose) = value;
        updateFrequency(v);
        if (listener) listener->onVoicePitch(part, v);
        break;
    default:
        break;
    }
}

// Each of the three targets gets one action per voice, sized to the voiceCount in force at this
// call. It also gets a copy of its shared parameter record, with both host flags set and a new
// label.
void VoiceManager::initParameters(VoiceListener* target, uint32_t amplitudeBits) {
    listener = target;
    GenericParam& generic = GenericParam::getInstance();
    const bool fourBit = amplitudeBits == 4;
    struct Target {
        vantor::ParameterInfo* record;
        uint16_t id;
        const char* label;
    };
    const Target targets[3] = {
        {&generic[fourBit ? GenericParam::kAmplitude4Bit : GenericParam::kAmplitude7Bit],
         static_cast<uint16_t>(fourBit ? kAmp4Bit : kAmp7Bit), "Voice Amplitude"},
        {&generic[GenericParam::kDetune], kDetuneId, "Voice Detune"},
        {&generic[GenericParam::kTranspose], kTransposeId, "Voice Transpose"},
    };
    for (size_t t = 0; t < 3; ++t) {
        voiceActions[t] = std::vector<ParameterAction>(voiceCount);
        for (uint64_t v = 0; v < voiceCount; ++v)
            voiceActions[t][v].init(v, targets[t].id, targets[t].record, this);
        voiceParams[t] = *targets[t].record;
        voiceParams[t].flags |=
            vantor::ParameterInfo::kFlagHost1 | vantor::ParameterInfo::kFlagHost2;
        voiceParams[t].setLabel(targets[t].label);
    }
}

std::vector<ParameterAction>* VoiceManager::findVoiceParameter(const char* name) {
    // Names must match exactly in upper case; null or unknown names give nullptr. The pointer
    // refers to a member list.
    if (!name) return nullptr;
    if (!std::strcmp(name, "VOICE AMPLITUDE")) return &voiceActions[kAmplitudeList];
    if (!std::strcmp(name, "VOICE DETUNE")) return &voiceActions[kDetuneList];
    if (!std::strcmp(name, "VOICE TRANSPOSE")) return &voiceActions[kTransposeList];
    return nullptr;
}

void VoiceManager::collectParameters(std::vector<vantor::ParameterInfo>& out) const {
    // The three parameter copies are appended without clearing out.
    for (const vantor::ParameterInfo& p : voiceParams) out.push_back(p);
}

} // namespace VSX
