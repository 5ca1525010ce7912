// The exact shortcuts of the audio path at the edges of a silence: a unit
// that falls silent right after a block that cut a chip sample (its rest
// carried past the block) and is then left out of the render for a while.
// Rendered with the shortcuts on and off, the output is the same bit for
// bit. (A release that reaches full attenuation inside the FM samples
// computed ahead of the output is among ChipWrapDifferential's fixed cases.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ShortcutRender.h"
#include "vantor/support/PrivateHome.h"

using namespace shortcuttest;

namespace {

class ChipWrapSilenceEdges : public testhome::Scratch {
protected:
    static void expectSame(const char* name, double seconds, const std::vector<Action>& actions,
                           double rate, uint32_t block) {
        SCOPED_TRACE(std::string(name) + ", block " + std::to_string(block) + " at " +
                     std::to_string(int(rate)));
        const Output fast = render(seconds, actions, rate, block, true);
        const Output full = render(seconds, actions, rate, block, false);
        expectSameSounding(fast, full);
    }
};

} // namespace

// DAC bytes on unit 4 stop at a time that cuts a chip sample; a little later
// the controller's voice mask leaves the unit out of the render, before
// anything else reaches it, and takes it back a little after that.
TEST_F(ChipWrapSilenceEdges, AUnitDroppedRightAfterFallingSilentChangesNoSample) {
    const auto mask = [](uint8_t on) {
        return [on](ChipWrap& w) { w.getController()->unitEnabled[4] = on; };
    };
    for (uint32_t block : {16u, 37u, 64u, 100u, 256u, 1024u}) {
        for (double stop : {0.0301, 0.03037, 0.03053, 0.03071, 0.03089, 0.03101}) {
            const std::vector<Action> actions = {
                {0.0, {}, writes(4, {{1, 0xB6, 0xC0}, {0, 0x2B, 0x80}, {0, 0x2A, 0xF0}})},
                {stop, {}, writes(4, {{0, 0x2A, 0x80}, {0, 0x2B, 0x00}})},
                {stop + 0.012, {}, mask(0)},
                {stop + 0.02, {}, mask(1)}};
            expectSame(("DAC stopped at " + std::to_string(stop)).c_str(), 0.08, actions, 48000.0,
                       block);
        }
    }
}
