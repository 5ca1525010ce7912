// Random host actions between the blocks of a performance (HostActionSequences.h):
// after every set-up the instance plays a probe chord bit for bit as a fresh
// twin given the state saved just before it, and saves, reloads of the
// unchanged state, calls without frames and bypassed blocks change no output
// sample. A minute's worth of seeds here (fewer in the slower sanitizer
// build); host-actions runs any range of seeds by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/EngineHostSupport.h"
#include "support/HostActionSequences.h"

#ifndef SX_HOST_ACTION_SEQUENCES
#define SX_HOST_ACTION_SEQUENCES 200
#endif

using namespace enginehosttest;

namespace {

TEST_F(EngineHostTest, WhatIsHeardIsWhatIsSavedThroughRandomHostActions) {
    const std::string folder = testhome::root() + "/host-actions";
    ::mkdir(folder.c_str(), 0755);
    int failed = 0;
    std::string first;
    for (uint64_t seed = 1; seed <= SX_HOST_ACTION_SEQUENCES; ++seed) {
        const hostactions::Sequence s = hostactions::drawSequence(seed);
        const hostactions::Outcome o = hostactions::check(s, {}, folder);
        if (o.ok) continue;
        ++failed;
        ADD_FAILURE() << "seed " << seed << ", step " << o.step << ": " << o.what;
        // The first failure, cut down to the steps it needs.
        if (first.empty())
            first = hostactions::report(s, hostactions::shrink(s, o, folder), folder);
    }
    EXPECT_EQ(failed, 0) << "the first failing sequence, cut down:\n" << first;
}

} // namespace
