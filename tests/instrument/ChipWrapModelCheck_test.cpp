// The resampler's model of speexdsp's counting is checked against the
// library when the instrument sets it up. Made to disagree, the instrument
// counts nothing instead of converting it: the chain never skips a silence,
// and the output with the shortcuts on is still the output without them.
#include <gtest/gtest.h>

#include <vector>

#include "ShortcutCases.h"
#include "instrument/SpeexProvider.h"
#include "vantor/support/PrivateHome.h"

using namespace shortcutcases;

namespace {

class ChipWrapModelCheck : public testhome::Scratch {
protected:
    void TearDown() override { SpeexProvider::skewModelForTests(0); }
};

TEST_F(ChipWrapModelCheck, AModelThatDisagreesTurnsTheSkippingOffAndChangesNoSample) {
    // A note, a rest of two seconds the chain settles in, the note again.
    const Case c = phraseAfterLongRest();
    for (int64_t skew : {0, 1}) {
        SCOPED_TRACE(skew);
        SpeexProvider::skewModelForTests(skew);
        for (uint32_t block : {64u, 1000u}) {
            const Output fast = render(c.seconds, c.actions, c.rate, block, true);
            const Output full = render(c.seconds, c.actions, c.rate, block, false);
            expectSameSounding(fast, full);
            EXPECT_EQ(fast.settled, skew == 0) << "the silence is skipped where the model agrees";
        }
    }
}

} // namespace
