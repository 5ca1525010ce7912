// A patch's sound after settings that re-rate the chain (clock detune,
// resampler quality), at host rates up to 192 kHz: the same level whatever
// the host rate, and the same sound whether the rate, the setting and the
// patch arrived in one order or another. The patches have SSG-EG operators,
// whose attack hangs on the chips' own envelope counter at key-on: any shift
// of the chips' time against the host's is heard as a change of level.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/EngineHostSupport.h"
#include "support/HostActionSequences.h"

using namespace enginehosttest;
using hostactions::Player;

namespace {

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

double rms(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(e / double(x.size()));
}

TEST_F(EngineHostTest, APatchPlaysAlikeWhateverTheRateAndTheOrderOfItsSettings) {
    const std::string folder = testhome::root() + "/rate-order";
    ::mkdir(folder.c_str(), 0755);
    const struct {
        const char* what;
        const char* tfi;
        uint16_t engineId;
        float value;
    } cases[] = {
        {"detune 0.1 cent",
         "02004fe31664168beb05f341d160113f1d1c5407295370e8160a1b39cd0a02f63ac900841e6add0cebbe",
         259, 0.1f},
        {"resampler quality 1",
         "04011c7f040617391e096ec2fcd311521f32800b48eca91b252219fd110c662049e3107d1d08c10dfaba",
         261, 1.0f},
    };
    for (const auto& c : cases) {
        double reference = 0.0;
        for (int32_t rate : {48000, 44100, 88200, 96000, 192000}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(rate) + " Hz");
            // The instance: set up, then the setting, then the patch.
            Player instance(folder);
            ASSERT_TRUE(instance.start());
            ASSERT_TRUE(instance.setUp(rate, 512));
            ASSERT_TRUE(
                instance.load(instance.changed(instance.save(), {{c.engineId, c.value, false}})));
            ASSERT_TRUE(instance.loadPatch(0, fromHex(c.tfi)));
            int32_t noteId = 1;
            const std::vector<float> heard = instance.probe(noteId);
            // A fresh instance given the state, then set up the same way.
            Player twin(folder);
            ASSERT_TRUE(twin.start());
            ASSERT_TRUE(twin.load(instance.save()));
            ASSERT_TRUE(twin.setUp(rate, 512));
            noteId = 1;
            const std::vector<float> fresh = twin.probe(noteId);
            const double level = rms(fresh);
            ASSERT_GT(level, 0.01);
            if (reference == 0.0) reference = level;
            EXPECT_NEAR(20.0 * std::log10(rms(heard) / level), 0.0, 0.1);
            EXPECT_NEAR(20.0 * std::log10(level / reference), 0.0, 0.5);
        }
    }
}

} // namespace
