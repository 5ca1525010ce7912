// Merging waiting events never changes what sounds after them: random runs of
// notes, note ids, hold pedals (any value), values and all-notes-off, played
// whole and merged into a listener that holds notes the way the instrument
// does (an eleven-state sustain and sostenuto machine per key, every voice of
// a key released together), from a random state left by earlier events. The
// listener either takes every channel into one set of voices or gives each
// channel its own; after the run the sounding voices and every key's state
// must be the same. So too for a list that keeps to releases, where a
// release that repeats one waiting merges into it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vantor/WaitingEvents.h"

using vantor::HDMIDIEvent;

namespace {

// The per-key machine. Inputs: 0 key down, 1 key up, 2 sustain up, 3 sustain
// down, 4 sostenuto up, 5 sostenuto down. {next state, release now}; -1 keeps
// the state.
struct Step {
    int next;
    bool release;
};
constexpr Step kKeep = {-1, false};
constexpr Step kMachine[11][6] = {
    {{1, 0}, kKeep, kKeep, {2, 0}, kKeep, kKeep},   {kKeep, {0, 1}, kKeep, {8, 0}, kKeep, {6, 0}},
    {{8, 0}, kKeep, {0, 0}, kKeep, kKeep, {4, 0}},  {{6, 0}, kKeep, kKeep, {4, 0}, {0, 0}, kKeep},
    {{7, 0}, kKeep, {3, 0}, kKeep, {2, 0}, kKeep},  {{6, 0}, kKeep, kKeep, {9, 0}, {0, 1}, kKeep},
    {kKeep, {5, 0}, kKeep, {7, 0}, {1, 0}, kKeep},  {kKeep, {9, 0}, {6, 0}, kKeep, {8, 0}, kKeep},
    {kKeep, {10, 0}, {1, 0}, kKeep, kKeep, {7, 0}}, {{7, 0}, kKeep, {5, 0}, kKeep, {10, 0}, kKeep},
    {{8, 0}, kKeep, {0, 1}, kKeep, kKeep, {9, 0}},
};

// One set of voices: each key's machine state and how many voices sound it.
struct Voices {
    std::array<uint8_t, 128> state{};
    std::array<int, 128> sounding{};
    bool operator==(const Voices& o) const { return state == o.state && sounding == o.sounding; }
    void input(int key, int in) {
        const Step s = kMachine[state[key]][in];
        if (s.next >= 0) state[key] = uint8_t(s.next);
        if (s.release) sounding[key] = 0;
    }
    void keyDown(int key) {
        input(key, 0);
        ++sounding[key]; // a note-on always takes a voice
    }
    void pedal(int controller, int value) {
        const int in = controller == 64 ? (value ? 3 : 2) : (value ? 5 : 4);
        for (int key = 0; key < 128; ++key) input(key, in);
    }
    void releaseAll() {
        state.fill(0);
        sounding.fill(0);
    }
};

struct Listener {
    bool ownVoicesPerChannel = false;
    std::array<Voices, 16> parts;
    Voices& part(int channel) { return parts[ownVoicesPerChannel ? channel : 0]; }
    bool operator==(const Listener& o) const { return parts == o.parts; }
    void play(const HDMIDIEvent& e) {
        if (e.kind == HDMIDIEvent::kNoteOn) return part(e.channel).keyDown(e.id);
        if (e.kind == HDMIDIEvent::kNoteOff) return part(e.channel).input(e.id, 1);
        const int channel = e.status & 15, d1 = e.data1, d2 = e.data2;
        switch (e.status & 0xF0) {
        case 0x90:
            if (d2 > 0) return part(channel).keyDown(d1);
            [[fallthrough]];
        case 0x80:
            return part(channel).input(d1, 1);
        case 0xB0:
            if (d1 == 64 || d1 == 66) part(channel).pedal(d1, d2);
            if (d1 == 120 || d1 == 123) part(channel).releaseAll();
            return;
        default:
            return;
        }
    }
};

HDMIDIEvent bytes(int status, int data1, int data2) {
    HDMIDIEvent e{};
    e.status = uint8_t(status);
    e.data1 = uint8_t(data1);
    e.data2 = uint8_t(data2);
    e.valid = 1;
    return e;
}

HDMIDIEvent withId(int32_t kind, int channel, int key) {
    HDMIDIEvent e{};
    e.kind = kind;
    e.id = key;
    e.channel = uint16_t(channel);
    e.noteId = key * 16 + channel;
    e.value = 0.5f;
    return e;
}

// A random event on two channels and three keys, so that they meet often.
HDMIDIEvent randomEvent(std::mt19937& rng) {
    const int channel = int(rng() % 2), key = 60 + int(rng() % 3);
    const int pedalValues[] = {0, 0, 1, 127};
    switch (rng() % 12) {
    case 0:
    case 1:
        return bytes(0x90 | channel, key, 100);
    case 2:
    case 3:
        return bytes(0x80 | channel, key, 0);
    case 4:
        return bytes(0x90 | channel, key, 0);
    case 5:
        return withId(HDMIDIEvent::kNoteOn, channel, key);
    case 6:
        return withId(HDMIDIEvent::kNoteOff, channel, key);
    case 7:
    case 8:
        return bytes(0xB0 | channel, rng() % 2 ? 64 : 66, pedalValues[rng() % 4]);
    case 9:
        return bytes(0xB0 | channel, 69, pedalValues[rng() % 4]);
    case 10:
        return bytes(0xB0 | channel, rng() % 8 ? 7 : 123, int(rng() % 128));
    default:
        return bytes(0xE0 | channel, 0, int(rng() % 128));
    }
}

std::string describe(const std::vector<HDMIDIEvent>& run) {
    std::string out;
    for (const HDMIDIEvent& e : run) {
        char word[32];
        if (e.valid)
            std::snprintf(word, sizeof word, "%02X %d %d, ", e.status, e.data1, e.data2);
        else
            std::snprintf(word, sizeof word, "%s ch%d %d, ",
                          e.kind == HDMIDIEvent::kNoteOn ? "id-on" : "id-off", e.channel, e.id);
        out += word;
    }
    return out;
}

TEST(WaitingEventsMerge, AMergedRunLeavesTheSameNotesSounding) {
    std::mt19937 rng(20261212);
    int merged = 0;
    for (bool ownVoices : {false, true}) {
        for (int run = 0; run < 20000; ++run) {
            Listener before;
            before.ownVoicesPerChannel = ownVoices;
            for (int i = int(rng() % 12); i > 0; --i) before.play(randomEvent(rng));
            std::vector<HDMIDIEvent> waiting;
            for (int i = 2 + int(rng() % 14); i > 0; --i) {
                // Now and then every hold pedal of every channel lifted.
                if (rng() % 10 == 0)
                    for (int c = 0; c < 16; ++c)
                        for (int pedal : {64, 66, 69}) waiting.push_back(bytes(0xB0 | c, pedal, 0));
                waiting.push_back(randomEvent(rng));
            }
            std::vector<HDMIDIEvent> kept = waiting;
            kept.resize(vantor::mergeWaitingEvents(kept.data(), kept.size()));
            merged += kept.size() < waiting.size();
            Listener whole = before, merge = before;
            for (const HDMIDIEvent& e : waiting) whole.play(e);
            for (const HDMIDIEvent& e : kept) merge.play(e);
            ASSERT_TRUE(whole == merge) << (ownVoices ? "voices per channel: " : "one set: ")
                                        << describe(waiting) << " merged to " << describe(kept);
        }
    }
    EXPECT_GT(merged, 10000) << "the runs should merge often";
}

// A random release on two channels and three keys.
HDMIDIEvent randomRelease(std::mt19937& rng) {
    const int channel = int(rng() % 2), key = 60 + int(rng() % 3);
    switch (rng() % 7) {
    case 0:
    case 1:
        return bytes(0x80 | channel, key, int(rng() % 2));
    case 2:
        return bytes(0x90 | channel, key, 0);
    case 3:
        return withId(HDMIDIEvent::kNoteOff, channel, key);
    case 4:
        return bytes(0xB0 | channel, rng() % 2 ? 64 : 66, rng() % 3 ? 0 : 1 + int(rng() % 63));
    case 5:
        return bytes(0xB0 | channel, rng() % 2 ? 120 : 123, 0);
    default:
        return bytes(0xB0 | channel, 69, 0);
    }
}

TEST(WaitingEventsMerge, AListKeepingToReleasesMergesRepeatsWithoutChangingWhatSounds) {
    std::mt19937 rng(1212);
    int repeats = 0;
    for (bool ownVoices : {false, true}) {
        for (int run = 0; run < 5000; ++run) {
            Listener before;
            before.ownVoicesPerChannel = ownVoices;
            for (int i = int(rng() % 12); i > 0; --i) before.play(randomEvent(rng));
            // 50 note-offs with ids and 14 pitch bends fill the room; the next
            // event leaves the releases alone in it, which keep to releases.
            vantor::WaitingList list;
            list.reserve(64);
            std::vector<HDMIDIEvent> offered;
            for (int i = 0; i < 64; ++i) {
                offered.push_back(i < 50 ? withId(HDMIDIEvent::kNoteOff, i % 2, 20 + i)
                                         : bytes(0xE0, 0, i));
                ASSERT_TRUE(list.add(offered.back()));
            }
            for (int i = 0; i < 12; ++i) {
                offered.push_back(randomRelease(rng));
                ASSERT_TRUE(list.add(offered.back())) << i;
            }
            EXPECT_FALSE(list.add(bytes(0x90, 60, 100))) << "only releases now";
            repeats += int(list.size()) < 50 + 12;
            std::vector<HDMIDIEvent> kept;
            while (!list.empty()) {
                const HDMIDIEvent* first = nullptr;
                const size_t n = list.front(first);
                kept.insert(kept.end(), first, first + n);
                list.drop(n);
            }
            Listener whole = before, merge = before;
            for (const HDMIDIEvent& e : offered) whole.play(e);
            for (const HDMIDIEvent& e : kept) merge.play(e);
            ASSERT_TRUE(whole == merge) << describe(offered) << " kept as " << describe(kept);
        }
    }
    EXPECT_GT(repeats, 1000) << "repeats should merge often";
}

} // namespace
