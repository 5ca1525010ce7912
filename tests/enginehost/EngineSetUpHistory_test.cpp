// What an instance played before a set-up must not reach the sound after it:
// a layer whose start is delayed starts on the same sample as on a fresh
// instance given the state saved before the set-up, however long the
// instance ran before.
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

} // namespace
