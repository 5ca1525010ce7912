// A full list of waiting events makes room by merging what lands at one
// instant anyway, and never loses a note-off or a pedal lift: a table of
// waiting runs with what stays of each, and lists filled far past their room
// with releases among the crowd.
#include <gtest/gtest.h>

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
        std::vector<HDMIDIEvent> waiting;
        const char* stays;
    } cases[] = {
        {"values: the last of each target",
         {bytes(0xB0, 7, 10), bytes(0xB1, 7, 20), bytes(0xB0, 7, 30), bytes(0xE0, 0, 1),
          bytes(0xE0, 0, 2), parameter(5, 0.1f), parameter(6, 0.2f), parameter(5, 0.3f)},
         "cc7=20 cc7=30 bend2 p6=2 p5=3"},
        {"a note started and ended: the note-off alone",
         {bytes(0x90, 60, 100), bytes(0x90, 62, 100), bytes(0x80, 60, 0)}, "on62 off60"},
        {"a velocity-0 note-on ends a note too",
         {bytes(0x90, 60, 100), bytes(0x90, 60, 0)}, "off60"},
        {"a note struck again after its note-off stays",
         {bytes(0x80, 60, 0), bytes(0x90, 60, 100)}, "off60 on60"},
        {"the same note-off twice: the later",
         {bytes(0x80, 60, 0), bytes(0x90, 60, 90), bytes(0x80, 60, 0)}, "off60"},
        {"note ids: a note-off of another note id on the key still ends the note-on",
         {note(HDMIDIEvent::kNoteOn, 60, 7), note(HDMIDIEvent::kNoteOff, 60, 3),
          note(HDMIDIEvent::kNoteOff, 60, 7)},
         "id-off60 id-off60"},
        {"a pedal pressed then lifted: the lift",
         {bytes(0xB0, 64, 127), bytes(0x80, 60, 0), bytes(0xB0, 64, 0)}, "off60 cc64=0"},
        {"a pedal lifted then pressed again: both",
         {bytes(0xB0, 64, 0), bytes(0x90, 61, 100), bytes(0xB0, 64, 127)},
         "cc64=0 on61 cc64=127"},
        {"lifted twice with a press between: the last lift",
         {bytes(0xB0, 64, 0), bytes(0xB0, 64, 127), bytes(0xB0, 64, 0)}, "cc64=0"},
        {"all notes off stays",
         {bytes(0xB0, 123, 0), bytes(0xB0, 7, 1), bytes(0xB0, 7, 2)}, "cc123=0 cc7=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HDMIDIEvent> list = c.waiting;
        list.resize(vantor::mergeWaitingEvents(list.data(), list.size()));
        EXPECT_EQ(words(list), c.stays);
        for (const HDMIDIEvent& e : list) EXPECT_EQ(e.frameOffset, 0);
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
        {"expressions", [](int i) {
             HDMIDIEvent e = note(HDMIDIEvent::kNoteExpression, 1, i);
             e.tuning = std::numeric_limits<float>::infinity();
             return e;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HDMIDIEvent> list(kRoom);
        size_t count = 0;
        std::vector<std::string> releases;
        for (int i = 0; i < 40000; ++i) {
            HDMIDIEvent e = c.crowd(i);
            if (i % 1000 == 999) e = bytes(0x80 | (i % 16), (i / 1000) % 128, 0);
            if (i % 7919 == 7918) e = bytes(0xB0 | (i % 16), 64, 0);
            if (vantor::isReleaseEvent(e)) releases.push_back(word(e) + "/" + std::to_string(i % 16));
            const bool added = vantor::addWaitingEvent(list.data(), count, kRoom, e);
            ASSERT_LE(count, kRoom);
            if (vantor::isReleaseEvent(e)) {
                ASSERT_TRUE(added) << i;
            }
        }
        std::vector<std::string> kept;
        for (size_t i = 0; i < count; ++i)
            if (vantor::isReleaseEvent(list[i]))
                kept.push_back(word(list[i]) + "/" + std::to_string(list[i].status & 15));
        EXPECT_EQ(kept, releases);
    }
}

} // namespace
