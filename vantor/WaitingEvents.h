// Events that wait while the one they are for is busy (a state load or a
// set-up holds it) and then go in their order, all together, before the next
// block it takes. Both the engine host and "Brevado" keep such a list, in room
// set aside off the audio thread; this is how a full one makes room.
//
// What waits lands at one instant, so a run of waiting events can be merged
// without changing what sounds after it, and nothing that ends a sound is
// ever merged away:
//
// - a value superseded by a later one for the same target goes (a controller,
//   polyphonic or channel pressure, pitch bend or program of one channel, an
//   engine parameter); a pedal pressed and then lifted or pressed again goes
//   too, the later pedal event stays;
// - a note-on whose key (channel and key) a later waiting note-off ends goes:
//   the note would start and stop at once; the note-off stays;
// - of the same MIDI-byte note-off, pedal lift or channel-mode message twice,
//   the earlier goes (nothing of its kind waits between them).
//
// When merging frees less than a quarter of the room, every event that is
// not a release goes as well (note-ons, expressions, values), so that
// releases find room: after merging at most 2,240 MIDI-byte
// releases can differ (16 channels of 128 keys, 4 pedals and 8 mode
// messages); note-offs with note ids count one each. A new event that is not
// a release is left out once the room is full of releases.
#pragma once

#include <cstddef>

#include "vantor/HDMIDIEvent.h"

namespace vantor {

// A note-off (MIDI bytes, velocity-0 note-on or with a note id), a pedal
// lifted (controllers 64, 66, 67 and 69 below 64), a channel-mode message
// (controllers 120-127) or a voice stopped by its id.
bool isReleaseEvent(const HDMIDIEvent& e);

// Merges the `count` waiting events at `list` as above (keeping the order of
// those that stay) and returns how many stay.
size_t mergeWaitingEvents(HDMIDIEvent* list, size_t count);

// Appends `e` to the `count` waiting events at `list` (room for `capacity`),
// merging first when the room is full. False when `e` is left out.
bool addWaitingEvent(HDMIDIEvent* list, size_t& count, size_t capacity, const HDMIDIEvent& e);

} // namespace vantor
