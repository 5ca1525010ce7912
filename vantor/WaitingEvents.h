// Events that wait while the one they are for is busy (a state load or a
// set-up holds it) and then go in their order, a block's share at a time,
// before the events of the block that takes them. Both the engine host and
// "Brevado" keep such a list, in room set aside off the audio thread; this is
// how a full one makes room, at a bounded cost for each event added.
//
// What waits lands at one instant, so a run of waiting events can be merged
// without changing what sounds after it, and nothing that ends a sound is
// ever merged away. A hold pedal (controllers 64, 66 and 69 of any channel:
// a listener may route every channel to one set of voices) keeps a note that
// ends while it is down; value 0 lifts it and any other value presses it.
// The pedals' state from before the list is not known, so:
//
// - a value superseded by a later one for the same target goes (a controller,
//   polyphonic or channel pressure, pitch bend or program of one channel, an
//   engine parameter);
// - a hold pedal pressed goes when the same pedal of the channel is pressed
//   again with only values between, or lifted with only values and note-offs
//   between; a lift goes when the same pedal is lifted again with nothing
//   pressed (no note-on, no hold pedal pressed) between;
// - a note-on whose key (channel and key) a later waiting note-off ends goes
//   only where every hold pedal of every channel is known to be up at that
//   note-off (its last event in the list before it lifted it): the note
//   would start and stop at once; the note-off stays. Where a pedal may be
//   down the note would sound on, and both stay;
// - of the same MIDI-byte note-off twice, the earlier goes when nothing is
//   pressed between them (the later one would find the key up);
// - of the same channel-mode message twice (controllers 120-127), or the
//   same lift of another pedal (67), the earlier goes.
//
// When merging frees less than a quarter of the room, every event that is
// not a release goes as well (note-ons, expressions, values, pedals pressed),
// and merging runs again, so that releases find room: after merging at most
// 2,240 MIDI-byte releases can differ (16 channels of 128 keys, 4 pedals and
// 8 mode messages); note-offs with note ids, and pedal values 1-63 (a
// release to some listeners, a press to others), count one each. When that
// still leaves less than a quarter free, the list keeps to releases until it
// has a quarter free again: a new event that is not a release is left out,
// and a MIDI-byte note-off, pedal lift (value 0) or channel-mode message 120,
// 121 or 123 that repeats one waiting with nothing pressed since merges into
// it. A release is left out only when the room is full of releases that do
// not merge.
//
// Cost: appending is constant; a merge runs at most once for each quarter of
// the room added since the last one; while the list keeps to releases a
// new event costs a constant. `work()` counts the events looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vantor/HDMIDIEvent.h"

namespace vantor {

// A note-off (MIDI bytes, velocity-0 note-on or with a note id), a pedal
// lifted (controllers 64, 66, 67 and 69 below 64), a channel-mode message
// (controllers 120-127) or a voice stopped by its id.
bool isReleaseEvent(const HDMIDIEvent& e);

// Merges the `count` waiting events at `list` as above (keeping the order of
// those that stay) and returns how many stay.
size_t mergeWaitingEvents(HDMIDIEvent* list, size_t count);

// How many waiting events a block of `frames` frames takes (one a frame, at
// least 16): the rest wait, in order, for the blocks after it, so that no
// block pays for a whole backlog.
size_t waitingEventsPerBlock(int32_t frames);

// The waiting events in their order, in a ring of room taken by reserve().
class WaitingList {
public:
    static constexpr size_t kTargets = 4096; // note keys, then controllers of a channel

    // Takes room for `capacity` events (not on the audio thread) and empties
    // the list.
    void reserve(size_t capacity);
    size_t capacity() const { return room; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // Appends `e` at frame 0, making room as above; false when it is left out.
    bool add(const HDMIDIEvent& e);
    // The first waiting events that lie in one piece: their number.
    size_t front(const HDMIDIEvent*& first) const;
    // Removes the first `n` (a block took them).
    void drop(size_t n);
    void clear();
    // Events looked at by adding and merging so far.
    uint64_t work() const { return steps; }

private:
    void makeRoom();
    void unroll();
    void newEpoch();
    void index(const HDMIDIEvent& e);
    bool repeats(const HDMIDIEvent& e) const;

    std::unique_ptr<HDMIDIEvent[]> ring;
    std::unique_ptr<uint32_t[]> stamps; // epoch of each target's last repeatable release
    size_t room = 0, head = 0, count = 0;
    bool releasesOnly = false;
    uint32_t epoch = 1;
    uint64_t steps = 0;
};

} // namespace vantor
