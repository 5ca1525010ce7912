// A song change that does not find its song prepared, as a host meets it
// through the plug-in object: in real time the blocks play silence, without
// allocating, until the preparing thread has built the song, and the first
// block that finds it ready starts it at its first frame; offline the block
// waits for it, so the output is that of a song change that found every
// song ready. The preparing thread is held back and watched through the
// controller's preparation hooks: no verdict here depends on timing.
#include "support/AllocationCounter.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "MediaSongPlayer.h"

SX_COUNTING_OPERATOR_NEW()
SX_COUNTING_MALLOC()

namespace {

using namespace mediatest;
using MediaSongWait = MediaSongFixture;

// A hang guard no loaded machine reaches.
constexpr auto kGuard = std::chrono::seconds(60);

// Holds the preparing thread before it builds song `held` until released.
// Armed, it keeps the thread from looking at the slot until a song change
// holds the slot, and lets the change go on only once the thread has looked
// (the window in which a thread may find the slot taken and go to sleep).
// Slow, it makes every build wait a while first.
struct Gate : ChipController::PreparationHooks {
    std::mutex m;
    std::condition_variable cv;
    int64_t held = -1;
    bool holding = false;
    bool armed = false;
    bool taking = false;
    uint64_t serves = 0;
    std::atomic<bool> timedOut{false};
    std::chrono::milliseconds slow{0};

    template <class Ready> void waitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
        if (!cv.wait_for(lock, kGuard, ready)) timedOut = true;
    }
    void beforeServe() override {
        std::unique_lock<std::mutex> lock(m);
        if (armed) waitFor(lock, [&] { return taking; });
    }
    void beforeBuild(uint64_t index) override {
        std::unique_lock<std::mutex> lock(m);
        if (slow.count() > 0) std::this_thread::sleep_for(slow);
        if (int64_t(index) != held) return;
        holding = true;
        cv.notify_all();
        waitFor(lock, [&] { return held != int64_t(index); });
        holding = false;
    }
    void afterServe() override {
        std::lock_guard<std::mutex> lock(m);
        ++serves;
        cv.notify_all();
    }
    void whileTaking() override {
        std::unique_lock<std::mutex> lock(m);
        if (!armed) return;
        armed = false;
        taking = true;
        const uint64_t before = serves;
        cv.notify_all();
        waitFor(lock, [&] { return serves > before; });
        taking = false;
    }

    void hold(int64_t index) {
        std::lock_guard<std::mutex> lock(m);
        held = index;
    }
    bool waitUntilHolding() {
        std::unique_lock<std::mutex> lock(m);
        waitFor(lock, [&] { return holding; });
        return holding;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        held = -1;
        cv.notify_all();
    }
    void arm() {
        std::lock_guard<std::mutex> lock(m);
        armed = true;
    }
};

// Seconds from `from` to the onset of the sound that starts there.
double onsetAfter(const Player& p, size_t from) {
    const std::vector<double> x(p.left.begin(), p.left.end());
    const double t = double(from) / kRate;
    return onsetOf(x, kRate, t, t + 0.05) - t;
}

} // namespace

// The preparing thread is held before it builds the song wanted next: the
// song change (the first song's end, or the host's selection of the third)
// and every block after it allocate nothing and play silence; once the song
// is built the first block starts it, at its first frame: its sound starts
// as far from that block's start as the first song's did from the block of
// the play event.
TEST_F(MediaSongWait, ASongNotReadyPlaysSilenceUntilItIsThenStartsAtABlock) {
    struct Case {
        const char* what;
        int select; // the song the host selects; -1: the first song ends
    };
    const std::string file = archive(
        kArchives[0],
        {{"a.vgm", sineSong(440.0)}, {"b.vgm", sineSong(660.0)}, {"c.vgm", sineSong(550.0)}});
    for (const Case& c : {Case{"the first song ends", -1}, Case{"the host selects", 2}}) {
        SCOPED_TRACE(c.what);
        const uint64_t wanted = c.select < 0 ? 1 : uint64_t(c.select);
        const double pitch = wanted == 1 ? 660.0 : 550.0;
        Gate gate;
        Player p(true);
        p.controller().setPreparationHooks(&gate);
        gate.hold(int64_t(wanted));
        ASSERT_EQ(p.open(file), 0);
        p.event(ChipController::kPlay, 1.0f);
        if (c.select >= 0) {
            p.block();
            ASSERT_TRUE(p.waitForNextSong());
            p.event(ChipController::kSelectTrack, float(c.select));
        }
        int most = 0;
        for (int i = 0; i < 200 && !p.controller().songWaiting() && p.track() == 0; ++i)
            most = std::max(most, p.block());
        EXPECT_EQ(most, 0) << "the song change block";
        if (!p.controller().songWaiting()) {
            gate.release();
            ADD_FAILURE() << "the song change did not wait for its song";
            continue;
        }
        ASSERT_TRUE(gate.waitUntilHolding());
        const size_t quietFrom = p.left.size() + 30 * kBlock;
        for (int i = 0; i < 40; ++i) most = std::max(most, p.block());
        EXPECT_EQ(most, 0);
        EXPECT_TRUE(p.controller().songWaiting());
        EXPECT_EQ(p.track(), 0u);
        const std::vector<double> quiet(p.left.begin() + ptrdiff_t(quietFrom), p.left.end());
        EXPECT_LT(insttest::peakOf(quiet), 1e-4);

        gate.release();
        size_t startBlock = 0;
        for (int i = 0; i < 20000 && p.controller().songWaiting(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            startBlock = p.left.size();
            most = std::max(most, p.block());
        }
        ASSERT_FALSE(p.controller().songWaiting());
        EXPECT_EQ(most, 0);
        EXPECT_EQ(p.track(), wanted);
        for (int i = 0; i < 12; ++i) p.block();
        const std::vector<double> x(p.left.begin() + ptrdiff_t(startBlock), p.left.end());
        EXPECT_NEAR(pitchOf(x, kRate, 0.01, 0.06), sinePitch(pitch), 3.0);
        EXPECT_NEAR(onsetAfter(p, startBlock), onsetAfter(p, 0), 3.0 / kRate);
        EXPECT_FALSE(gate.timedOut);
    }
}

// The host selects a song out of order while the next one waits prepared;
// the preparing thread, woken by the request, looks at the slot while the
// song change holds it. Once the change lets go, the thread is woken again:
// the selected song is built and starts, and the song after it is prepared
// in turn, every block without allocating.
TEST_F(MediaSongWait, ASongChangeThatLetsTheSlotGoWakesTheThread) {
    const std::string file = archive(kArchives[0], {{"a.vgm", sineSong(440.0)},
                                                    {"b.vgm", sineSong(660.0)},
                                                    {"c.vgm", sineSong(550.0)},
                                                    {"d.vgm", sineSong(330.0)}});
    Gate gate;
    Player p(true);
    p.controller().setPreparationHooks(&gate);
    ASSERT_EQ(p.open(file), 0);
    p.event(ChipController::kPlay, 1.0f);
    p.block();
    ASSERT_TRUE(p.waitForNextSong());
    gate.arm();
    p.event(ChipController::kSelectTrack, 3.0f);
    EXPECT_EQ(p.block(), 0);
    EXPECT_EQ(blocksUntilTheSongWaitedForStarts(p), 0);
    EXPECT_EQ(p.track(), 3u);
    ASSERT_TRUE(p.waitForNextSong());
    EXPECT_EQ(blocksUntilTrackChanges(p), 0);
    EXPECT_EQ(p.track(), 0u);
    EXPECT_FALSE(gate.timedOut);
}

// Offline, with every song built slowly, the song changes (the songs' ends,
// and a host selection out of order) wait for their songs inside the block:
// the output is bit for bit that of songs loaded inside the block, and no
// block ever plays silence for a song that was not ready.
TEST_F(MediaSongWait, OfflineTheSongChangeWaitsForItsSong) {
    struct Case {
        const char* what;
        int select; // the song the host selects at block 4; -1: none
    };
    for (const ArchiveCase& a : {kArchives[0], kArchives[1]})
        for (const Case& c : {Case{"the songs end", -1}, Case{"the host selects", 2}}) {
            SCOPED_TRACE(std::string(a.name) + ", " + c.what);
            const std::string file = archive(a, {{"a.vgm", sineSong(440.0)},
                                                 {"b.vgm", sineSong(660.0)},
                                                 {"c.vgm", sineSong(550.0)}});
            Gate gate;
            gate.slow = std::chrono::milliseconds(20);
            Player slow(true), loaded(false);
            slow.controller().setPreparationHooks(&gate);
            for (Player* p : {&slow, &loaded}) {
                p->setProcessing(true);
                ASSERT_EQ(p->open(file), 0);
                p->event(ChipController::kPlay, 1.0f);
            }
            const int blocks = int(0.45 * kRate / kBlock);
            for (int b = 0; b < blocks; ++b)
                for (Player* p : {&slow, &loaded}) {
                    if (b == 4 && c.select >= 0)
                        p->event(ChipController::kSelectTrack, float(c.select));
                    p->block();
                    EXPECT_FALSE(p->controller().songWaiting());
                }
            EXPECT_GE(slow.controller().preparedSongsTaken, 2u);
            EXPECT_NE(insttest::peakOf(std::vector<double>(slow.left.begin(), slow.left.end())),
                      0.0);
            EXPECT_TRUE(slow.left == loaded.left && slow.right == loaded.right)
                << "the outputs differ";
        }
}

// Offline, the song of a one-song 7z whose member cannot be unpacked is
// asked for again (the same song again, play): the block waits for the
// preparing thread's attempt and comes back with the song unplayable. (A
// block that never came back would hang the render: the guard ends the
// test program.)
TEST_F(MediaSongWait, OfflineASongThatCannotBeUnpackedIsWaitedForOnce) {
    const std::string file = path("one.7z");
    const Bytes bytes = vgmtest::sevenZipBytes({{"empty.vgm", {}}});
    testhome::writeFile(file, std::string(bytes.begin(), bytes.end()));
    Player p(true);
    p.setProcessing(true);
    if (p.open(file) != 0) GTEST_SKIP() << "the archive does not open";
    p.event(ChipController::kSameTrack, 1.0f);
    p.event(ChipController::kPlay, 1.0f);
    std::atomic<bool> done{false};
    std::thread guard([&] {
        const auto until = std::chrono::steady_clock::now() + kGuard;
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            std::fprintf(stderr, "the offline block did not come back\n");
            std::abort();
        }
    });
    for (int i = 0; i < 4; ++i) p.block();
    done = true;
    guard.join();
    EXPECT_FALSE(p.controller().songWaiting());
    EXPECT_FALSE(p.controller().player->selectionSucceeded());
    EXPECT_NE(p.controller().mediaInfoText().find("playable 0\n"), std::string::npos);
}
