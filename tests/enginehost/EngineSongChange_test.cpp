// The engine host's hold on "Brevado" told that the host processes offline
// (a DAW's offline bounce: set-up, then resume with the offline flag), with
// the built plug-in playing an archive through its transport: a song change
// that did not find its song prepared waits for it inside the block, so the
// song after a very short one follows it without a gap and the render is the
// same bytes on a quiet and on a busy machine. The song after a 5 ms one
// holds a 4 MiB data block: the audio thread would reach its change long
// before another thread has unpacked and parsed it.
#include "enginehost/EngineDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vgm/support/VgmFixtures.h"

using namespace vantor::EnginePluginSDK;

namespace {

const std::string kProductDir = SX_PRODUCT_DIR;
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

// A PSG tone for `seconds`, after a data block of `pcmBytes` bytes.
vgmtest::Bytes toneSong(double seconds, size_t pcmBytes = 0) {
    vgmtest::VgmFile v;
    v.set32(0x0C, 3579545);
    if (pcmBytes > 0) {
        vgmtest::Bytes pcm(pcmBytes);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 7 + (i >> 12));
        v.block(0x00, pcm);
    }
    v.op({0x50, 0x8E}).op({0x50, 0x0F}).op({0x50, 0x90}).wait(uint16_t(seconds * 44100));
    return v.end().bytes();
}

// The left channel of `seconds` of the archive at `path`, played from its
// first song by an engine host object set up, then resumed offline.
std::vector<float> bounce(const std::string& path, double seconds) {
    morvane::EngineDriver driver;
    std::string error;
    EXPECT_TRUE(driver.open(kProductDir + "/Brevado.so", error)) << error;
    EXPECT_TRUE(driver.start(kRate, kBlock, kProductDir + "/md_profiles.riff"));
    driver.setOffline(true);
    EXPECT_TRUE(driver.loadFile(path.c_str(), 0));
    auto in = std::make_unique<EventList>();
    in->count = 1;
    in->events[0] = {};
    in->events[0].kind = 176;
    in->events[0].id = 384 + 2; // transport play
    in->events[0].value = 1.0f;
    in->events[0].tuning = std::numeric_limits<float>::infinity();
    std::vector<float> left, l(kBlock), r(kBlock);
    float* outputs[2] = {l.data(), r.data()};
    for (size_t done = 0; done < size_t(seconds * kRate); done += kBlock) {
        driver.process(outputs, int32_t(kBlock), in.get(), nullptr, nullptr);
        in->count = 0;
        left.insert(left.end(), l.begin(), l.end());
    }
    return left;
}

} // namespace

TEST(EngineSongChange, AnOfflineBounceWaitsForTheSongAfterAShortOne) {
    const std::string path = ::testing::TempDir() + "sx-offline-songs.zip";
    vgmtest::writeFile(
        path, vgmtest::zipBytes(::testing::TempDir() + "sx-offline-scratch.zip",
                                {{"a.vgm", toneSong(0.005)}, {"b.vgm", toneSong(0.2, 4u << 20)}}));
    const std::vector<float> quiet = bounce(path, 0.15);
    std::atomic<bool> busy{true};
    std::vector<std::thread> burners;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        burners.emplace_back([&] {
            volatile uint64_t x = 0;
            while (busy.load(std::memory_order_relaxed)) x = x + 1;
        });
    const std::vector<float> loaded = bounce(path, 0.15);
    busy = false;
    for (std::thread& t : burners) t.join();
    EXPECT_TRUE(quiet == loaded) << "the bounces differ";
    // The second song's tone fills the 20 ms after the first song's end
    // (5 ms in): no 5 ms window there is quiet.
    const size_t window = size_t(0.005 * kRate);
    float quietest = 1.0f;
    for (size_t from = size_t(0.01 * kRate); from < size_t(0.03 * kRate); from += window) {
        float peak = 0.0f;
        for (size_t i = from; i < from + window && i < quiet.size(); ++i)
            peak = std::max(peak, std::fabs(quiet[i]));
        quietest = std::min(quietest, peak);
    }
    EXPECT_GT(quietest, 0.02f);
    std::remove(path.c_str());
}
