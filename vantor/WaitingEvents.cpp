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
    uint8_t value = 0;  // a controller's value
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
            return {release ? kRelease : kValue, kController, channel * 128 + data1, true,
                    uint8_t(data2)};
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

// The hold pedals: 64, 66 and 69 are 0, 1 and 2; -1 for any other controller.
int holdPedal(int controller) {
    return controller == 64 ? 0 : controller == 66 ? 1 : controller == 69 ? 2 : -1;
}

// Later events seen by the backward pass, by target.
struct Seen {
    std::bitset<2048> noteOffUp;    // a note-off of the key with every hold pedal up
    std::bitset<2048> bytesNoteOff; // a MIDI-byte note-off of the key, nothing pressed since
    std::bitset<2048> poly;
    std::bitset<2048> controller;          // any message of the controller
    std::bitset<2048> controllerRelease;   // a lift of pedal 67 or a mode message
    std::bitset<2048> holdLift;            // a lift of the hold pedal, nothing pressed since
    std::bitset<2048> holdAfterValues;     // the hold pedal, only values since
    std::bitset<2048> holdLiftAfterKeyUps; // its lift, only values and note-offs since
    std::bitset<48> channelWide;
    std::bitset<65536> parameter;

    // A note-on or a hold pedal pressed stays.
    void pressed() {
        bytesNoteOff.reset();
        holdLift.reset();
    }
};

// Keeps the events `keep` says yes to, in order; returns how many stay.
template <typename Keep> size_t keepOnly(HDMIDIEvent* list, size_t count, const Keep& keep) {
    size_t out = 0;
    for (size_t i = 0; i < count; ++i)
        if (keep(i)) list[out++] = list[i];
    return out;
}

// Marks, in the frame offset, the events at which every hold pedal of every
// channel is known to be up: 1 there, 0 elsewhere.
void markPedalsUp(HDMIDIEvent* list, size_t count) {
    std::bitset<48> up;
    for (size_t i = 0; i < count; ++i) {
        const Part p = partOf(list[i]);
        if (p.space == kController && holdPedal(int(p.index % 128)) >= 0) {
            const size_t bit = p.index / 128 * 3 + size_t(holdPedal(int(p.index % 128)));
            up[bit] = p.value == 0;
        }
        list[i].frameOffset = up.all() ? 1 : 0;
    }
}

} // namespace

bool isReleaseEvent(const HDMIDIEvent& e) {
    return partOf(e).role == kRelease;
}

size_t mergeWaitingEvents(HDMIDIEvent* list, size_t count) {
    if (!list || count == 0) return 0;
    markPedalsUp(list, count);
    // Marks what goes in a backward pass (the frame offset's sign bit: every
    // waiting event lands at frame 0), then closes the gaps. Each event is
    // weighed against what stays after it.
    Seen seen;
    for (size_t i = count; i-- > 0;) {
        HDMIDIEvent& e = list[i];
        const bool pedalsUp = e.frameOffset == 1;
        e.frameOffset = 0;
        const Part p = partOf(e);
        bool goes = false;
        switch (p.space) {
        case kNoteKey:
            if (p.role == kNoteOn) {
                goes = seen.noteOffUp[p.index];
                if (!goes) {
                    seen.pressed();
                    seen.holdAfterValues.reset();
                    seen.holdLiftAfterKeyUps.reset();
                }
            } else {
                goes = p.bytes && seen.bytesNoteOff[p.index];
                if (pedalsUp) seen.noteOffUp[p.index] = true;
                if (p.bytes) seen.bytesNoteOff[p.index] = true;
                if (!goes) seen.holdAfterValues.reset();
            }
            break;
        case kPolyKey:
            goes = seen.poly[p.index];
            seen.poly[p.index] = true;
            break;
        case kController:
            if (holdPedal(int(p.index % 128)) >= 0) {
                goes = p.value == 0
                           ? bool(seen.holdLift[p.index])
                           : seen.holdAfterValues[p.index] || seen.holdLiftAfterKeyUps[p.index];
                if (goes) break;
                if (p.value != 0) seen.pressed();
                // The pedals act on each other's notes: one pedal's events
                // do not merge across another's.
                seen.holdAfterValues.reset();
                seen.holdLiftAfterKeyUps.reset();
                seen.holdAfterValues[p.index] = true;
                if (p.value == 0) {
                    seen.holdLiftAfterKeyUps[p.index] = true;
                    seen.holdLift[p.index] = true;
                }
                break;
            }
            goes = p.role == kRelease ? seen.controllerRelease[p.index] : seen.controller[p.index];
            seen.controller[p.index] = true;
            if (p.role == kRelease) seen.controllerRelease[p.index] = true;
            if (!goes && p.index % 128 >= 120) {
                seen.holdAfterValues.reset();
                seen.holdLiftAfterKeyUps.reset();
            }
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
            if (p.role == kRelease) { // a voice stopped by its id
                seen.holdAfterValues.reset();
                seen.holdLiftAfterKeyUps.reset();
            }
            break;
        }
        if (goes) e.frameOffset = -1;
    }
    return keepOnly(list, count, [&](size_t i) { return list[i].frameOffset == 0; });
}

size_t waitingEventsPerBlock(int32_t frames) {
    return std::max<size_t>(16, frames > 0 ? size_t(frames) : 0);
}

namespace {

// The target a release that may repeat acts on (a MIDI-byte note-off, a
// pedal lift of value 0, mode message 120, 121 or 123), or -1. A repeat
// with nothing pressed since finds nothing left to end.
int repeatTarget(const Part& p) {
    if (p.role != kRelease || !p.bytes) return -1;
    if (p.space == kNoteKey) return int(p.index);
    if (p.space != kController) return -1;
    const uint32_t controller = p.index % 128;
    if (isPedal(int(controller)) && p.value != 0) return -1;
    if (controller >= 120 && controller != 120 && controller != 121 && controller != 123) return -1;
    return int(2048 + p.index);
}

// A note-on or a hold pedal pressed (any value but 0).
bool presses(const Part& p) {
    return p.role == kNoteOn ||
           (p.space == kController && holdPedal(int(p.index % 128)) >= 0 && p.value != 0);
}

} // namespace

void WaitingList::reserve(size_t capacity) {
    ring.reset(new HDMIDIEvent[capacity]);
    stamps.reset(new uint32_t[kTargets]());
    room = capacity;
    epoch = 1;
    clear();
}

void WaitingList::clear() {
    head = count = 0;
    releasesOnly = false;
    newEpoch();
}

void WaitingList::newEpoch() {
    if (!stamps) return;
    if (++epoch == 0) { // wrapped: no stamp may match by chance
        std::fill(stamps.get(), stamps.get() + kTargets, 0u);
        epoch = 1;
    }
}

void WaitingList::index(const HDMIDIEvent& e) {
    const Part p = partOf(e);
    if (presses(p)) {
        newEpoch();
        return;
    }
    const int target = repeatTarget(p);
    if (target >= 0) stamps[size_t(target)] = epoch;
}

bool WaitingList::repeats(const HDMIDIEvent& e) const {
    const int target = repeatTarget(partOf(e));
    return target >= 0 && stamps[size_t(target)] == epoch;
}

size_t WaitingList::front(const HDMIDIEvent*& first) const {
    first = ring.get() + head;
    return std::min(count, room - head);
}

void WaitingList::drop(size_t n) {
    n = std::min(n, count);
    if (n == 0) return;
    head = (head + n) % room;
    count -= n;
    if (count == 0) head = 0;
    if (count <= room - room / 4) releasesOnly = false;
    // What a block took has been heard: nothing waiting repeats it now.
    newEpoch();
}

void WaitingList::unroll() {
    if (head == 0) return;
    std::rotate(ring.get(), ring.get() + head, ring.get() + room);
    steps += room;
    head = 0;
}

void WaitingList::makeRoom() {
    unroll();
    HDMIDIEvent* list = ring.get();
    steps += count;
    count = mergeWaitingEvents(list, count);
    if (count <= room - room / 4) return;
    // Merging that frees little would run again soon: make room for
    // releases for good instead.
    steps += 2 * count;
    count = keepOnly(list, count, [&](size_t i) { return isReleaseEvent(list[i]); });
    count = mergeWaitingEvents(list, count);
    releasesOnly = count > room - room / 4;
    if (!releasesOnly) return;
    steps += count;
    newEpoch();
    for (size_t i = 0; i < count; ++i) index(list[i]);
}

bool WaitingList::add(const HDMIDIEvent& in) {
    ++steps;
    if (room == 0) return false;
    HDMIDIEvent e = in;
    e.frameOffset = 0; // late: at the start of the block that takes it
    if (!releasesOnly && count == room) makeRoom();
    if (releasesOnly) {
        if (!isReleaseEvent(e)) return false;
        if (repeats(e)) return true; // merged into the one waiting
    }
    if (count == room) return false;
    ring[(head + count) % room] = e;
    ++count;
    if (releasesOnly) index(e);
    return true;
}

} // namespace vantor
