// What an instance played before a set-up must not reach the sound after it:
// a layer whose start is delayed starts on the same sample as on a fresh
// instance given the state saved before the set-up, however long the
// instance ran before, and a chord after the set-up sounds bit for bit as on
// that fresh instance whatever notes, bends and ramps came before it.
#include <gtest/gtest.h>

#include <string>

#include "support/EngineHostSupport.h"
#include "support/HostActionSequences.h"

using namespace enginehosttest;
using hostactions::Player;

namespace {

TEST_F(EngineHostTest, ADelayedLayerStartsAsOnAFreshInstanceAfterASetUp) {
    const std::string folder = testhome::root() + "/set-up-history";
    ::mkdir(folder.c_str(), 0755);
    // Frames the instance ran before its set-up: the layer timer's ticks
    // fall on fractions of a sample at every rate.
    const std::vector<int32_t> histories[] = {{}, {100}, {210, 256}, {1001}, {441, 441, 441}};
    for (const std::vector<int32_t>& blocks : histories) {
        SCOPED_TRACE(std::to_string(blocks.size()) + " blocks before the set-up");
        Player instance(folder);
        ASSERT_TRUE(instance.start());
        std::vector<float> before;
        for (int32_t frames : blocks) ASSERT_TRUE(instance.process(frames, {}, before));
        // L08 (a square layer) on, its start delayed.
        ASSERT_TRUE(instance.bridge.setAutomatableParameterValue(227, 0.1785f, true));
        ASSERT_TRUE(instance.bridge.setAutomatableParameterValue(226, 0.15f, true));
        const std::vector<uint8_t> saved = instance.save();
        ASSERT_TRUE(instance.buses(2));
        int32_t noteId = 1;
        const std::vector<float> heard = instance.probe(noteId);

        Player twin(folder);
        ASSERT_TRUE(twin.start());
        ASSERT_TRUE(twin.load(saved));
        ASSERT_TRUE(twin.buses(2));
        noteId = 1;
        const std::vector<float> fresh = twin.probe(noteId);
        EXPECT_EQ(hostactions::compareProbes(heard, fresh), "");
    }
}

hostactions::Step block(int32_t frames, std::vector<vantor::HDMIDIEvent> events = {}) {
    hostactions::Step s;
    s.frames = frames;
    s.events = std::move(events);
    return s;
}

hostactions::Step setUp(int32_t rate, int32_t frames) {
    hostactions::Step s;
    s.kind = hostactions::Kind::SetUp;
    s.rate = rate;
    s.block = frames;
    return s;
}

hostactions::Step loadDefaults(std::vector<hostactions::Setting> settings) {
    hostactions::Step s;
    s.kind = hostactions::Kind::LoadState;
    s.fromDefault = true;
    s.settings = std::move(settings);
    return s;
}

hostactions::Step parameter(uint32_t hostId, float value) {
    hostactions::Step s;
    s.kind = hostactions::Kind::Parameter;
    s.hostId = hostId;
    s.value = value;
    return s;
}

// An audible TFI patch: algorithm 4, every operator loud, some key scaling.
hostactions::Step patch() {
    hostactions::Step s;
    s.kind = hostactions::Kind::LoadPatch;
    s.tfi = {4, 5};
    for (int op = 0; op < 4; ++op) {
        const uint8_t fields[] = {1, 3, 10, 2, 31, 12, 4, 7, 3, 0};
        s.tfi.insert(s.tfi.end(), std::begin(fields), std::end(fields));
    }
    return s;
}

TEST_F(EngineHostTest, AChordAfterASetUpSoundsAsOnAFreshInstanceWhateverWasPlayedBefore) {
    const std::string folder = testhome::root() + "/set-up-history";
    ::mkdir(folder.c_str(), 0755);
    using hostactions::noteEvent;
    // L03 (channel 3) on, in the mode where timer A keys it.
    const std::vector<hostactions::Setting> timerKeyed = {{544, 1.0f, false}, {927, 0.9459f, true}};
    const auto bend = hostactions::midiBytes(0xE0, 124, 102, 149);
    struct Case {
        const char* what;
        std::vector<hostactions::Step> steps;
    };
    const Case cases[] = {
        {"a timer-keyed channel-3 note held at a set-up to an odd rate",
         {setUp(22050, 1024), loadDefaults(timerKeyed),
          block(293, {noteEvent(true, 52, 0.99f, 6, 22), bend}), setUp(117752, 8192)}},
        {"the same at 44.1 kHz, without a bend",
         {loadDefaults(timerKeyed), block(293, {noteEvent(true, 52, 0.99f, 6, 22)}),
          setUp(44100, 1024)}},
        {"a note held at a set-up, with a bend",
         {patch(), block(500, {noteEvent(true, 47, 0.7f, 1, 3), bend}), setUp(96000, 441)}},
        {"a delay-start ramp on a detuned patch before a set-up",
         {loadDefaults({{259, 25.0f, false}}), patch(), parameter(192, 0.91f), block(37),
          parameter(192, 0.74f), block(90), parameter(192, 0.58f), block(141),
          parameter(192, 0.41f), block(200), setUp(22050, 100)}},
        // L09 (a square layer) on, its start delayed, at its fixed frequency
        // (transposed): no note plays it when the bend comes.
        {"a bend before a set-up, on a delayed square layer at a fixed frequency",
         {loadDefaults({{640, 1.0f, false}, {644, 4.0f, false}, {648, 1.0f, false}}),
          block(150, {bend}), setUp(44100, 1024)}},
        {"the same, transposed",
         {loadDefaults(
              {{640, 1.0f, false}, {644, 4.0f, false}, {645, -21.0f, false}, {648, 1.0f, false}}),
          block(150, {bend}), setUp(44100, 1024)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hostactions::Sequence s;
        s.steps = c.steps;
        const hostactions::Outcome o = hostactions::run(s, {}, false, true, folder);
        EXPECT_TRUE(o.ok) << o.what;
    }
}

} // namespace
