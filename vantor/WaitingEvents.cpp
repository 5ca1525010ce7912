// Making room in a list of waiting events (see WaitingEvents.h).
#include "vantor/WaitingEvents.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>

namespace vantor {

namespace {

enum Role { kOther, kRelease, kNoteOn, kValue };
enum Space { kNoSpace, kNoteKey, kPolyKey, kController, kChannelWide, kParameter };

// What an event does to the merge: its role and the target it acts on.
struct Part {
    Role role = kOther;
    Space space = kNoSpace;
    uint32_t index = 0;
    bool bytes = false; // a MIDI-byte message
};

bool isPedal(int controller) {
    return controller == 64 || controller == 66 || controller == 67 || controller == 69;
}

// The three MIDI bytes an event stands for, read as the engine reads them:
// the bytes themselves, or for kinds that carry a status in their low byte,
// that status with the id and the value scaled to 0..127.
bool midiBytes(const HDMIDIEvent& e, int& status, int& data1, int& data2) {
    if (e.tuning != std::numeric_limits<float>::infinity() && (e.valid & 3) != 0) {
        status = e.status;
        data1 = e.data1 & 0x7F;
        data2 = e.data2 & 0x7F;
        return true;
    }
    const bool parameter = (e.kind & 0xFF) == 176 || (e.kind >= 256 && e.kind <= 511);
    if (parameter || e.kind == 0 || e.kind == HDMIDIEvent::kNoteOn ||
        e.kind == HDMIDIEvent::kNoteOff || e.kind == HDMIDIEvent::kNoteExpression || e.kind == 512)
        return false;
    status = e.kind & 0xFF;
    data1 = e.id & 0x7F;
    const double scaled = std::isfinite(e.value) ? std::floor(double(e.value) * 127.0 + 0.5) : 0.0;
    data2 = static_cast<int>(std::clamp(scaled, -1.0e6, 1.0e6)) & 0x7F;
    return true;
}

Part partOf(const HDMIDIEvent& e) {
    Part p;
    int status = 0, data1 = 0, data2 = 0;
    if (midiBytes(e, status, data1, data2)) {
        p.bytes = true;
        const uint32_t channel = status & 0x0F;
        switch (status & 0xF0) {
        case 0x80:
            return {kRelease, kNoteKey, channel * 128 + data1, true};
        case 0x90:
            return {data2 == 0 ? kRelease : kNoteOn, kNoteKey, channel * 128 + data1, true};
        case 0xA0:
            return {kValue, kPolyKey, channel * 128 + data1, true};
        case 0xB0: {
            const bool release = data1 >= 120 || (isPedal(data1) && data2 < 64);
            return {release ? kRelease : kValue, kController, channel * 128 + data1, true};
        }
        case 0xC0:
        case 0xD0:
        case 0xE0:
            return {kValue, kChannelWide, channel * 3 + ((status >> 4) - 0xC), true};
        default:
            return p;
        }
    }
    if ((e.kind & 0xFF) == 176 || (e.kind >= 256 && e.kind <= 511)) {
        if (e.id >= 0 && e.id <= 0xFFFF) return {kValue, kParameter, uint32_t(e.id), false};
        return p;
    }
    const uint32_t key = (uint32_t(e.channel) & 15) * 128 + (uint32_t(e.id) & 127);
    switch (e.kind) {
    case HDMIDIEvent::kNoteOn:
        return {kNoteOn, kNoteKey, key, false};
    case HDMIDIEvent::kNoteOff:
        return {kRelease, kNoteKey, key, false};
    case 512: // a voice stopped by its id
        p.role = kRelease;
        return p;
    default:
        return p;
    }
}

// Later events seen by the backward pass, by target.
struct Seen {
    std::bitset<2048> noteOff;      // any note-off of the key
    std::bitset<2048> bytesNoteOff; // a MIDI-byte note-off of the key
    std::bitset<2048> poly;
    std::bitset<2048> controller;        // any message of the controller
    std::bitset<2048> controllerRelease; // a pedal lift or mode message
    std::bitset<48> channelWide;
    std::bitset<65536> parameter;
};

// Keeps the events `keep` says yes to, in order; returns how many stay.
template <typename Keep> size_t keepOnly(HDMIDIEvent* list, size_t count, const Keep& keep) {
    size_t out = 0;
    for (size_t i = 0; i < count; ++i)
        if (keep(i)) list[out++] = list[i];
    return out;
}

} // namespace

bool isReleaseEvent(const HDMIDIEvent& e) {
    return partOf(e).role == kRelease;
}

size_t mergeWaitingEvents(HDMIDIEvent* list, size_t count) {
    if (!list || count == 0) return 0;
    // Marks what goes in a backward pass (the frame offset's sign bit: every
    // waiting event lands at frame 0), then closes the gaps.
    Seen seen;
    for (size_t i = count; i-- > 0;) {
        HDMIDIEvent& e = list[i];
        e.frameOffset = 0;
        const Part p = partOf(e);
        bool goes = false;
        switch (p.space) {
        case kNoteKey:
            if (p.role == kNoteOn) {
                goes = seen.noteOff[p.index];
            } else {
                goes = p.bytes && seen.bytesNoteOff[p.index];
                seen.noteOff[p.index] = true;
                if (p.bytes) seen.bytesNoteOff[p.index] = true;
            }
            break;
        case kPolyKey:
            goes = seen.poly[p.index];
            seen.poly[p.index] = true;
            break;
        case kController:
            goes = p.role == kRelease ? seen.controllerRelease[p.index] : seen.controller[p.index];
            seen.controller[p.index] = true;
            if (p.role == kRelease) seen.controllerRelease[p.index] = true;
            break;
        case kChannelWide:
            goes = seen.channelWide[p.index];
            seen.channelWide[p.index] = true;
            break;
        case kParameter:
            goes = seen.parameter[p.index];
            seen.parameter[p.index] = true;
            break;
        case kNoSpace:
            break;
        }
        if (goes) e.frameOffset = -1;
    }
    return keepOnly(list, count, [&](size_t i) { return list[i].frameOffset == 0; });
}

bool addWaitingEvent(HDMIDIEvent* list, size_t& count, size_t capacity, const HDMIDIEvent& e) {
    if (!list || capacity == 0) return false;
    if (count >= capacity) {
        count = mergeWaitingEvents(list, count);
        // Merging that frees little would run again at the next event: make
        // room for releases for good instead.
        if (count > capacity - capacity / 4)
            count = keepOnly(list, count, [&](size_t i) { return isReleaseEvent(list[i]); });
    }
    if (count >= capacity) return false;
    list[count] = e;
    list[count++].frameOffset = 0;
    return true;
}

} // namespace vantor
