// A full list of waiting events makes room by merging what lands at one
// instant anyway, and never loses a note-off or a pedal lift: a table of
// waiting runs with what stays of each (a held pedal keeping what it holds),
// lists filled far past their room with releases among the crowd, the work
// an event costs a full list, and a list taken a block's share at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vantor/WaitingEvents.h"

using vantor::HDMIDIEvent;

namespace {

HDMIDIEvent bytes(int status, int data1, int data2) {
    HDMIDIEvent e{};
    e.status = static_cast<uint8_t>(status);
    e.data1 = static_cast<uint8_t>(data1);
    e.data2 = static_cast<uint8_t>(data2);
    e.valid = 1;
    e.frameOffset = 17;
    return e;
}

HDMIDIEvent note(int32_t kind, int key, int32_t noteId) {
    HDMIDIEvent e{};
    e.kind = kind;
    e.id = key;
    e.value = 0.5f;
    e.noteId = noteId;
    return e;
}

HDMIDIEvent parameter(int id, float value) {
    HDMIDIEvent e{};
    e.kind = 176;
    e.id = id;
    e.value = value;
    e.tuning = std::numeric_limits<float>::infinity();
    return e;
}

// Everything the list holds, in order; the list is empty after.
std::vector<HDMIDIEvent> drain(vantor::WaitingList& list) {
    std::vector<HDMIDIEvent> out;
    while (!list.empty()) {
        const HDMIDIEvent* first = nullptr;
        const size_t n = list.front(first);
        out.insert(out.end(), first, first + n);
        list.drop(n);
    }
    return out;
}

// Every hold pedal of every channel lifted.
std::vector<HDMIDIEvent> pedalsUp() {
    std::vector<HDMIDIEvent> lifts;
    for (int channel = 0; channel < 16; ++channel)
        for (int pedal : {64, 66, 69}) lifts.push_back(bytes(0xB0 | channel, pedal, 0));
    return lifts;
}

// An event as a short word: "on60", "off60", "cc64=0", "bend", "p5=0.5" ...
std::string word(const HDMIDIEvent& e) {
    if (e.valid) {
        const int s = e.status & 0xF0;
        if (s == 0x90) return (e.data2 ? "on" : "off") + std::to_string(e.data1);
        if (s == 0x80) return "off" + std::to_string(e.data1);
        if (s == 0xB0) return "cc" + std::to_string(e.data1) + "=" + std::to_string(e.data2);
        if (s == 0xE0) return "bend" + std::to_string(e.data2);
        return "bytes";
    }
    if (e.kind == HDMIDIEvent::kNoteOn) return "id-on" + std::to_string(e.id);
    if (e.kind == HDMIDIEvent::kNoteOff) return "id-off" + std::to_string(e.id);
    return "p" + std::to_string(e.id) + "=" + std::to_string(int(e.value * 10));
}

std::string words(const std::vector<HDMIDIEvent>& list) {
    std::string out;
    for (const HDMIDIEvent& e : list) out += (out.empty() ? "" : " ") + word(e);
    return out;
}

TEST(WaitingEvents, MergingKeepsWhatSoundsAfterTheInstant) {
    const struct {
        const char* name;
        bool afterLifts; // every hold pedal lifted first (these lifts stay, not shown)
        std::vector<HDMIDIEvent> waiting;
        const char* stays;
    } cases[] = {
        {"values: the last of each target",
         false,
         {bytes(0xB0, 7, 10), bytes(0xB1, 7, 20), bytes(0xB0, 7, 30), bytes(0xE0, 0, 1),
          bytes(0xE0, 0, 2), parameter(5, 0.1f), parameter(6, 0.2f), parameter(5, 0.3f)},
         "cc7=20 cc7=30 bend2 p6=2 p5=3"},
        {"pedals up: a note started and ended, the note-off alone",
         true,
         {bytes(0x90, 60, 100), bytes(0x90, 62, 100), bytes(0x80, 60, 0)},
         "on62 off60"},
        {"pedals up: a velocity-0 note-on ends a note too",
         true,
         {bytes(0x90, 60, 100), bytes(0x90, 60, 0)},
         "off60"},
        {"a note struck again after its note-off stays",
         false,
         {bytes(0x80, 60, 0), bytes(0x90, 60, 100)},
         "off60 on60"},
        {"pedals up: the same note-off twice, the later",
         true,
         {bytes(0x80, 60, 0), bytes(0x90, 60, 90), bytes(0x80, 60, 0)},
         "off60"},
        {"pedals up: a note-off of another note id on the key still ends the note-on",
         true,
         {note(HDMIDIEvent::kNoteOn, 60, 7), note(HDMIDIEvent::kNoteOff, 60, 3),
          note(HDMIDIEvent::kNoteOff, 60, 7)},
         "id-off60 id-off60"},
        {"a pedal pressed then lifted: the lift",
         false,
         {bytes(0xB0, 64, 127), bytes(0x80, 60, 0), bytes(0xB0, 64, 0)},
         "off60 cc64=0"},
        {"a pedal lifted then pressed again: both",
         false,
         {bytes(0xB0, 64, 0), bytes(0x90, 61, 100), bytes(0xB0, 64, 127)},
         "cc64=0 on61 cc64=127"},
        {"lifted twice with a press between: the last lift",
         false,
         {bytes(0xB0, 64, 0), bytes(0xB0, 64, 127), bytes(0xB0, 64, 0)},
         "cc64=0"},
        {"all notes off stays",
         false,
         {bytes(0xB0, 123, 0), bytes(0xB0, 7, 1), bytes(0xB0, 7, 2)},
         "cc123=0 cc7=2"},
        // A hold pedal keeps what it holds.
        {"sustain held: the note rings on",
         false,
         {bytes(0xB0, 64, 127), bytes(0x90, 60, 100), bytes(0x80, 60, 0)},
         "cc64=127 on60 off60"},
        {"sostenuto held: the note may ring on",
         false,
         {bytes(0xB0, 66, 127), bytes(0x90, 60, 100), bytes(0x80, 60, 0)},
         "cc66=127 on60 off60"},
        {"pedals unknown from before: the note may ring on",
         false,
         {bytes(0x90, 60, 100), bytes(0x80, 60, 0)},
         "on60 off60"},
        {"one channel's pedal lifted: another channel's may hold",
         false,
         {bytes(0xB0, 64, 0), bytes(0xB0, 66, 0), bytes(0x90, 60, 100), bytes(0x80, 60, 0)},
         "cc64=0 cc66=0 on60 off60"},
        {"pedals up, then pressed: the note rings on",
         true,
         {bytes(0xB3, 64, 1), bytes(0x90, 60, 100), bytes(0x80, 60, 0)},
         "cc64=1 on60 off60"},
        {"pedals up, pressed and lifted again before the note-off: the note-off alone",
         true,
         {bytes(0x90, 60, 100), bytes(0xB3, 64, 127), bytes(0xB3, 64, 0), bytes(0x80, 60, 0)},
         "cc64=0 off60"},
        {"pressed twice with a note-off between: the note-off is held",
         false,
         {bytes(0xB0, 64, 127), bytes(0x80, 60, 0), bytes(0xB0, 64, 127)},
         "cc64=127 off60 cc64=127"},
        {"the same note-off twice with a pedal pressed between: both",
         false,
         {bytes(0x80, 60, 0), bytes(0xB0, 64, 127), bytes(0x80, 60, 0)},
         "off60 cc64=127 off60"},
        {"the same note-off twice with a note struck between: both",
         false,
         {bytes(0x80, 60, 0), bytes(0x90, 61, 100), bytes(0x80, 60, 0)},
         "off60 on61 off60"},
        {"sustain handed to sostenuto: the press stays",
         false,
         {bytes(0xB0, 64, 127), bytes(0x80, 60, 0), bytes(0xB0, 66, 127), bytes(0xB0, 64, 0)},
         "cc64=127 off60 cc66=127 cc64=0"},
    };
    const size_t lifts = pedalsUp().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HDMIDIEvent> list = c.afterLifts ? pedalsUp() : std::vector<HDMIDIEvent>{};
        list.insert(list.end(), c.waiting.begin(), c.waiting.end());
        list.resize(vantor::mergeWaitingEvents(list.data(), list.size()));
        for (const HDMIDIEvent& e : list) EXPECT_EQ(e.frameOffset, 0);
        if (c.afterLifts) {
            // The lifts stay in their order (one may give way to a later lift).
            size_t k = 0;
            for (const HDMIDIEvent& lift : pedalsUp())
                if (k < list.size() && list[k].status == lift.status &&
                    list[k].data1 == lift.data1 && list[k].data2 == lift.data2)
                    ++k;
            EXPECT_GE(k, lifts - 1);
            list.erase(list.begin(), list.begin() + long(k));
        }
        EXPECT_EQ(words(list), c.stays);
    }
}

// Far more events than the room, one block's worth at a time: every
// note-off and pedal lift is kept, in order, and the room is never passed.
TEST(WaitingEvents, AFullListKeepsEveryRelease) {
    constexpr size_t kRoom = 4096;
    const struct {
        const char* name;
        HDMIDIEvent (*crowd)(int i);
    } cases[] = {
        {"controllers", [](int i) { return bytes(0xB0 | (i % 16), 1 + i % 60, i % 128); }},
        {"notes struck", [](int i) { return bytes(0x90 | (i % 16), i % 128, 1 + i % 100); }},
        {"expressions",
         [](int i) {
             HDMIDIEvent e = note(HDMIDIEvent::kNoteExpression, 1, i);
             e.tuning = std::numeric_limits<float>::infinity();
             return e;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vantor::WaitingList list;
        list.reserve(kRoom);
        std::vector<std::string> releases;
        for (int i = 0; i < 40000; ++i) {
            HDMIDIEvent e = c.crowd(i);
            if (i % 1000 == 999) e = bytes(0x80 | (i % 16), (i / 1000) % 128, 0);
            if (i % 7919 == 7918) e = bytes(0xB0 | (i % 16), 64, 0);
            if (vantor::isReleaseEvent(e))
                releases.push_back(word(e) + "/" + std::to_string(i % 16));
            const bool added = list.add(e);
            ASSERT_LE(list.size(), kRoom);
            if (vantor::isReleaseEvent(e)) {
                ASSERT_TRUE(added) << i;
            }
        }
        std::vector<std::string> kept;
        for (const HDMIDIEvent& e : drain(list))
            if (vantor::isReleaseEvent(e))
                kept.push_back(word(e) + "/" + std::to_string(e.status & 15));
        EXPECT_EQ(kept, releases);
    }
}

// A list full of what cannot merge (note-offs with ids), of notes struck,
// of values or of note pairs, at either list's room, takes a long busy
// stretch more: the events looked at stay within a constant for each event
// added (a merge over the whole room at most once for each quarter of it
// added), never a pass over the room for each event.
TEST(WaitingEvents, AnEventCostsAFullListABoundedAmount) {
    const struct {
        const char* name;
        HDMIDIEvent (*fill)(int i);
    } fills[] = {
        {"note-offs with ids", [](int i) { return note(HDMIDIEvent::kNoteOff, i % 128, i); }},
        {"notes struck", [](int i) { return bytes(0x90 | (i % 16), i % 128, 1 + i % 100); }},
        {"values", [](int i) { return parameter(i % 60000, 0.5f); }},
        {"note pairs",
         [](int i) { return bytes((i % 2 ? 0x80 : 0x90) | (i / 2 % 16), i / 2 % 128, 9); }},
    };
    // A busy stretch: note-offs with ids, note-ons, values and note-offs in turn.
    const auto crowd = [](int i) {
        switch (i % 4) {
        case 0:
            return note(HDMIDIEvent::kNoteOff, i % 128, 100000 + i);
        case 1:
            return bytes(0x90 | (i % 16), i % 128, 100);
        case 2:
            return bytes(0xB0 | (i % 16), 1 + i % 60, i % 128);
        default:
            return bytes(0x80 | (i % 16), i % 128, 0);
        }
    };
    for (size_t room : {size_t(4096), size_t(16384)}) {
        for (const auto& f : fills) {
            SCOPED_TRACE(std::string(f.name) + " in " + std::to_string(room));
            vantor::WaitingList list;
            list.reserve(room);
            for (int i = 0; i < int(room); ++i) list.add(f.fill(i));
            ASSERT_EQ(list.size(), room);
            const uint64_t before = list.work();
            constexpr int kAdded = 8192;
            for (int i = 0; i < kAdded; ++i) list.add(crowd(i));
            EXPECT_LE(list.work() - before, uint64_t(kAdded) * 25 + 6 * room);
        }
    }
}

// The ring a list keeps its events in: taken a block's share at a time while
// more arrive, and merged with its start anywhere in the room, the events
// come out in the order they went in.
TEST(WaitingEvents, TakenAShareAtATimeTheEventsKeepTheirOrder) {
    vantor::WaitingList list;
    list.reserve(64);
    std::vector<int> in, out;
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const int id = int(in.size());
            in.push_back(id);
            ASSERT_TRUE(list.add(note(HDMIDIEvent::kNoteOff, id % 128, id)));
        }
    };
    auto take = [&](size_t share) {
        while (share > 0 && !list.empty()) {
            const HDMIDIEvent* first = nullptr;
            const size_t n = std::min(list.front(first), share);
            ASSERT_GT(n, 0u);
            for (size_t i = 0; i < n; ++i) out.push_back(first[i].noteId);
            list.drop(n);
            share -= n;
        }
    };
    add(48);
    take(vantor::waitingEventsPerBlock(40));
    add(50); // round the end of the room
    take(vantor::waitingEventsPerBlock(16));
    add(22);
    EXPECT_EQ(list.size(), 64u);
    // Full: merged with its start mid-room; nothing merges, so a note-off
    // with an id is left out.
    EXPECT_FALSE(list.add(note(HDMIDIEvent::kNoteOff, 1, 1000)));
    EXPECT_EQ(list.size(), 64u);
    take(1000);
    EXPECT_EQ(out, in);
    EXPECT_EQ(vantor::waitingEventsPerBlock(0), 16u);
    EXPECT_EQ(vantor::waitingEventsPerBlock(-5), 16u);
    EXPECT_EQ(vantor::waitingEventsPerBlock(256), 256u);
}

} // namespace
