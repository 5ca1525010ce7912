// Converting the VST3 side's events into the engine's list: the velocity
// rule, the kinds that pass and those dropped, frame offsets kept inside the
// block and in order, the list's capacity, reading the values the engine
// reports back, and the list of events that wait while the engine is busy.
#include "enginehost/EventLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using morvane::EngineEventList;
using vantor::HDMIDIEvent;

namespace {

// Builds a note record with fixed channel 3, note id 41 and tuning 0.25, so the velocity test can
// check that these fields come through the conversion unchanged. The key goes into id and the
// velocity into value.
HDMIDIEvent note(int32_t kind, int32_t key, float velocity, int32_t offset = 0) {
    HDMIDIEvent e{};
    e.kind = kind;
    e.id = key;
    e.value = velocity;
    e.channel = 3;
    e.noteId = 41;
    e.tuning = 0.25f;
    e.frameOffset = offset;
    return e;
}

// Builds a raw-byte record. valid defaults to 1; passing 0 shows that bytes without the valid flag
// are refused.
HDMIDIEvent midi(uint8_t status, uint8_t data1, uint8_t data2, uint8_t valid = 1) {
    HDMIDIEvent e{};
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.valid = valid;
    return e;
}

// The expected values fit rounding value × 127 to the nearest whole number, then clamping. Kind
// 912 is clamped to 1..127, so 0, negatives and NaN still give 1. Kind 1152 is clamped to 0..127,
// and NaN gives 0. Examples: 0.5 × 127 = 63.5 gives 64, and 0.8 × 127 = 101.6 gives 102. For 1152,
// 0.003 × 127 = 0.38 gives 0 while 0.004 × 127 = 0.51 gives 1.
TEST(EventLists, NoteVelocitiesBecomeMidiVelocities) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32_t kind;
        float in;
        float out;
    } cases[] = {
        {912, 0.0f, 1.0f},    {912, 0.001f, 1.0f},  {912, 0.5f, 64.0f},   {912, 0.8f, 102.0f},
        {912, 1.0f, 127.0f},  {912, 1.5f, 127.0f},  {912, -0.2f, 1.0f},   {912, nan, 1.0f},
        {1152, 0.0f, 0.0f},   {1152, 0.003f, 0.0f}, {1152, 0.004f, 1.0f}, {1152, 0.5f, 64.0f},
        {1152, 1.0f, 127.0f}, {1152, nan, 0.0f},
    };
    for (const auto& c : cases) {
        HDMIDIEvent out;
        ASSERT_TRUE(morvane::toEngineEvent(note(c.kind, 60, c.in), out)) << c.kind << " " << c.in;
        EXPECT_EQ(out.value, c.out) << c.kind << " " << c.in;
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.id, 60);
        EXPECT_EQ(out.channel, 3);
        EXPECT_EQ(out.noteId, 41);
        EXPECT_EQ(out.tuning, 0.25f);
    }
}

// A case marked false must make toEngineEvent return false. Keys outside 0..127 are refused, as
// are byte records without the valid flag, a status below 0x80, 0xF0, and the two parameter-like
// kinds 176 and 512.
TEST(EventLists, OnlyTheKindsTheVst3SideSendsPass) {
    HDMIDIEvent expression{};
    expression.kind = HDMIDIEvent::kNoteExpression;
    expression.id = 2;
    expression.value = -30.0f;
    expression.noteId = 9;
    HDMIDIEvent parameter{};
    parameter.kind = 176;
    parameter.id = 768;
    HDMIDIEvent perNote{};
    perNote.kind = 512;
    HDMIDIEvent infiniteTuning = note(912, 60, 0.5f);
    infiniteTuning.tuning = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        HDMIDIEvent in;
        bool passes;
    } cases[] = {
        {"note-on", note(912, 127, 0.5f), true},
        {"note-off", note(1152, 0, 0.5f), true},
        {"note expression", expression, true},
        {"control change", midi(0xB2, 7, 100), true},
        {"pitch bend", midi(0xE0, 0, 64), true},
        {"program change", midi(0xC1, 5, 0), true},
        {"note-on without valid bytes", midi(0x90, 60, 100, 0), false},
        {"system exclusive", midi(0xF0, 1, 2), false},
        {"a data byte as status", midi(0x40, 1, 2), false},
        {"key 128", note(912, 128, 0.5f), false},
        {"key -1", note(1152, -1, 0.5f), false},
        {"an engine parameter", parameter, false},
        {"a per-note parameter", perNote, false},
    };
    for (const auto& c : cases) {
        HDMIDIEvent out;
        EXPECT_EQ(morvane::toEngineEvent(c.in, out), c.passes) << c.what;
    }
    HDMIDIEvent out;
    // Data bytes keep only their low seven bits while the record still passes: 0xFF becomes 0x7F
    // and 0x80 becomes 0x00.
    ASSERT_TRUE(morvane::toEngineEvent(midi(0xB2, 0xFF, 0x80), out));
    EXPECT_EQ(out.data1, 0x7F);
    EXPECT_EQ(out.data2, 0x00);
    ASSERT_TRUE(morvane::toEngineEvent(infiniteTuning, out));
    EXPECT_EQ(out.tuning, 0.0f) << "+infinity would mark a note as a record without bytes";
    // A note expression keeps its value as given (-30 here) with no velocity scaling or clamping,
    // and it keeps its id.
    ASSERT_TRUE(morvane::toEngineEvent(expression, out));
    EXPECT_EQ(out.value, -30.0f);
    EXPECT_EQ(out.id, 2);
}

// The expected offsets follow two rules. Each is first clamped into 0..frames-1, or to 0 when the
// block has no frames. It is then raised to at least the offset before it, so the list never goes
// back in time. With 64 frames, -3 becomes 0, and 64 and 1000 become 63. In the third case, 10
// follows 20 and becomes 20, and 5 follows 30 and becomes 30.
TEST(EventLists, OffsetsStayInsideTheBlockAndInOrder) {
    const struct {
        int32_t frames;
        int32_t in[4];
        int32_t out[4];
    } cases[] = {
        {64, {0, 5, 5, 63}, {0, 5, 5, 63}},
        {64, {-3, 10, 64, 1000}, {0, 10, 63, 63}},
        {64, {20, 10, 30, 5}, {20, 20, 30, 30}},
        {0, {0, 7, -1, 3}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        HDMIDIEvent in[4];
        for (int i = 0; i < 4; ++i) in[i] = note(912, 60 + i, 0.5f, c.in[i]);
        auto list = std::make_unique<EngineEventList>();
        // appendToEngineList adds after the events already counted, so the list is set empty
        // before appending.
        list->count = 0;
        // All four notes pass conversion, so the return value, the number of events appended, is
        // 4.
        EXPECT_EQ(morvane::appendToEngineList(in, 4, c.frames, *list), 4u);
        ASSERT_EQ(list->count, 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(list->events[i].frameOffset, c.out[i]) << c.frames << " event " << i;
    }
}

TEST(EventLists, AppendingKeepsToTheListsCapacityAndCountsWhatPassed) {
    // Even places hold a 0xF8 byte record, which conversion drops, and odd places hold a note. So
    // exactly half of a full input can pass.
    auto in = std::make_unique<vantor::MIDIEvents>();
    for (uint32_t i = 0; i < vantor::kEventListCapacity; ++i)
        in->events[i] = i % 2 ? note(912, 60, 0.5f) : midi(0xF8, 0, 0);
    auto list = std::make_unique<EngineEventList>();
    list->count = 0;
    // One parameter event goes in first, which leaves capacity - 1 places for the notes.
    ASSERT_TRUE(morvane::appendParameterEvent(768, 0.5f, *list));
    EXPECT_EQ(morvane::appendToEngineList(in->events, vantor::kEventListCapacity, 16, *list),
              vantor::kEventListCapacity / 2);
    EXPECT_EQ(list->count, 1 + vantor::kEventListCapacity / 2);
    // The same input is given again with a count far beyond it. Only capacity/2 - 1 places remain,
    // so appending stops once the list is full and returns just what it added.
    EXPECT_EQ(morvane::appendToEngineList(in->events, 5000, 16, *list),
              vantor::kEventListCapacity / 2 - 1);
    EXPECT_EQ(list->count, vantor::kEventListCapacity);
    // A full list refuses a parameter event by returning false.
    EXPECT_FALSE(morvane::appendParameterEvent(768, 0.5f, *list));
    // A null input array adds nothing and returns 0, whatever count is given.
    EXPECT_EQ(morvane::appendToEngineList(nullptr, 3, 16, *list), 0u);
}

// Only the four kinds marked true are read; the note kinds, kind 0 and kind 512 are not. The id
// must also fit the uint16_t out-parameter, which -1 and 70000 do not. A NaN value is refused even
// for an accepted kind.
TEST(EventLists, ParameterValuesAreReadFromTheEnginesOutList) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32_t kind;
        int32_t id;
        float value;
        bool read;
    } cases[] = {
        {176, 768, 0.25f, true}, {300, 512, 3.0f, true},  {511, 1791, 1.0f, true},
        {432, 256, 2.0f, true},  {912, 60, 1.0f, false},  {1152, 60, 0.0f, false},
        {0, 7, 1.0f, false},     {176, -1, 1.0f, false},  {176, 70000, 1.0f, false},
        {176, 768, nan, false},  {512, 768, 1.0f, false},
    };
    for (const auto& c : cases) {
        HDMIDIEvent e{};
        e.kind = c.kind;
        e.id = c.id;
        e.value = c.value;
        uint16_t id = 0;
        float value = 0.0f;
        EXPECT_EQ(morvane::readParameterValue(e, id, value), c.read) << c.kind << " " << c.id;
        if (c.read) {
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(value, c.value);
        }
    }
}

// The events of busy blocks wait converted, at frame 0 and in order; a list
// full of note-offs with ids (which never merge) takes block after block
// more at a bounded cost for each event, never a pass over its 16,384
// places for each.
TEST(EventLists, WaitingEventsKeepTheirOrderAndAFullListCostsLittleMore) {
    morvane::WaitingEventList waiting;
    // reserve() is called before any add.
    waiting.reserve();
    auto in = std::make_unique<vantor::MIDIEvents>();
    // This note has offset 7 and velocity 0.5, and reads back with offset 0 and velocity 64,
    // because waiting events are stored already converted.
    in->events[0] = note(912, 60, 0.5f, 7);
    in->events[1] = midi(0xF8, 0, 0); // dropped: the engine does not take it
    in->events[2] = midi(0x80, 60, 0);
    // Three records go in and two are stored, because the 0xF8 record is dropped at conversion.
    // add is expected to return 0 here.
    EXPECT_EQ(waiting.add(in->events, 3), 0u);
    ASSERT_EQ(waiting.size(), 2u);
    const HDMIDIEvent* first = nullptr;
    // front hands out a pointer to the oldest stored events and returns how many follow it in one
    // run; here that is both.
    ASSERT_EQ(waiting.front(first), 2u);
    EXPECT_EQ(first[0].kind, 912);
    EXPECT_EQ(first[0].value, 64.0f);
    EXPECT_EQ(first[0].frameOffset, 0);
    EXPECT_EQ(first[1].status, 0x80);
    // drop removes events from the front, leaving only the 0x80 record.
    waiting.drop(1);
    EXPECT_EQ(waiting.size(), 1u);
    waiting.clear();

    for (uint32_t i = 0; i < vantor::kEventListCapacity; ++i) {
        // Keys cycle through 0..127 while every note id differs, so no two events are alike.
        in->events[i] = note(1152, int32_t(i % 128), 0.0f);
        in->events[i].noteId = int32_t(i);
    }
    // kCapacity / kEventListCapacity full blocks fill the waiting list exactly, as the next assert
    // checks.
    for (size_t b = 0; b < morvane::WaitingEventList::kCapacity / vantor::kEventListCapacity; ++b)
        EXPECT_EQ(waiting.add(in->events, vantor::kEventListCapacity), 0u);
    ASSERT_EQ(waiting.size(), morvane::WaitingEventList::kCapacity);
    // work() is read as a running count of the list's effort. The bound below allows 25 units per
    // event added plus 6 × kCapacity. A scan of the whole full list for each new event would
    // exceed it.
    const uint64_t before = waiting.work();
    constexpr int kBlocks = 4;
    for (int b = 0; b < kBlocks; ++b) waiting.add(in->events, vantor::kEventListCapacity);
    // Adding to a full list leaves its size at kCapacity.
    EXPECT_EQ(waiting.size(), morvane::WaitingEventList::kCapacity);
    EXPECT_LE(waiting.work() - before, uint64_t(kBlocks) * vantor::kEventListCapacity * 25 +
                                           6 * morvane::WaitingEventList::kCapacity);
}

// A block takes its share of the waiting events in order, behind what its
// list already holds, handing on a full list first; the rest wait for the
// blocks after it.
TEST(EventLists, ABlockTakesItsShareOfTheWaitingEventsInOrder) {
    // Each case sets how many events one block may take, and how many parameter events the block's
    // list already holds before it takes them.
    const struct {
        size_t share;
        uint32_t alreadyInList;
    } cases[] = {{256, 0}, {16, 3}, {4096, 0}, {4096, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        morvane::WaitingEventList waiting;
        waiting.reserve();
        auto in = std::make_unique<vantor::MIDIEvents>();
        constexpr int kWaiting = 6000;
        // b runs 0, 1, 2. Three batches of 2000 make 6000 waiting notes whose note ids run 0..5999
        // in the order they were added.
        for (int b = 0; b * 2000 < kWaiting; ++b) {
            for (int i = 0; i < 2000; ++i) {
                in->events[i] = note(912, (b * 2000 + i) % 128, 0.5f);
                in->events[i].noteId = b * 2000 + i;
            }
            ASSERT_EQ(waiting.add(in->events, 2000), 0u);
        }
        auto list = std::make_unique<EngineEventList>();
        std::vector<int32_t> heard;
        // handOn stands for the engine taking the list. It records the note ids of the 912 events,
        // skipping the parameter events, then empties the list. takeShare calls it when the list
        // fills, and the loop calls it after each block.
        auto handOn = [&] {
            for (uint64_t i = 0; i < list->count; ++i)
                if (list->events[i].kind == 912) heard.push_back(list->events[i].noteId);
            list->count = 0;
        };
        while (waiting.size() > 0) {
            list->count = 0;
            for (uint32_t i = 0; i < c.alreadyInList; ++i)
                ASSERT_TRUE(morvane::appendParameterEvent(768, 0.5f, *list));
            const size_t before = waiting.size();
            // Each block moves min(waiting, share) events, so the loop ends after ceil(6000 /
            // share) blocks; a share of 256 takes 24 blocks.
            const size_t moved = waiting.takeShare(c.share, *list, handOn);
            EXPECT_EQ(moved, std::min(before, c.share));
            EXPECT_EQ(waiting.size(), before - moved);
            handOn();
        }
        ASSERT_EQ(heard.size(), size_t(kWaiting));
        // The heard ids must run 0..5999 in sequence. Neither a hand-on in the middle of a share
        // nor a block boundary may reorder or lose events.
        for (int i = 0; i < kWaiting; ++i) ASSERT_EQ(heard[size_t(i)], i);
    }
}

} // namespace
