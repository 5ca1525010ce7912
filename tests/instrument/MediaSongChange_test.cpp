// The song change inside an archive as a host meets it: the engine plug-in
// object loads a zip or a 7z of short songs through its load-file extension,
// plays it by a transport event and renders block after block through its C
// record. While a song plays, the next one is prepared off the audio thread;
// the block in which the song ends takes it over at its sample without
// allocating, and its output (sound, report, display) is that of the same
// archive with the preparation switched off (the next song then loaded
// inside the block), bit for bit. A member that cannot be played stops the
// music with its reason told, and the host's own selections still play.
#include "support/AllocationCounter.h"

#include "MediaSongPlayer.h"

SX_COUNTING_OPERATOR_NEW()
SX_COUNTING_MALLOC()

namespace {

using namespace mediatest;
using MediaSongChange = MediaSongFixture;

// sineSong tagged with a game and a track name of `letters` CJK letters.
Bytes longTitledSong(double hz, size_t letters) {
    VgmFile v = consoleVgm();
    sineChannel(v, 0, hz);
    fm(v, 0x28, 0xF0);
    v.wait(kSongTicks);
    fm(v, 0x28, 0x00);
    const std::u16string name(letters, u'\u4E00');
    return v.end().gd3({name, u"", name}).bytes();
}

} // namespace

// Three songs, each a tenth of a second of its own pitch: every song change
// allocates nothing on the audio thread, happens where the song ends, and
// gives the samples the change gives when it loads the next song in the
// block (switch off), with the same report to the host.
TEST_F(MediaSongChange, TheNextSongIsTakenAtItsSampleWithoutAllocating) {
    for (const ArchiveCase& c : kArchives) {
        SCOPED_TRACE(c.name);
        const std::string file = archive(
            c, {{"a.vgm", sineSong(440.0)}, {"b.vgm", sineSong(660.0)}, {"c.vgm", sineSong(550.0)}});
        Player on(true, c.display), off(false, c.display);
        for (Player* p : {&on, &off}) {
            ASSERT_EQ(p->open(file), 0);
            p->event(ChipController::kPlay, 1.0f);
        }
        std::vector<std::string> onReports, offReports;
        for (int change = 0; change < 3; ++change) {
            SCOPED_TRACE(change);
            ASSERT_TRUE(on.waitForNextSong());
            const uint64_t taken = on.controller().preparedSongsTaken;
            EXPECT_EQ(blocksUntilTrackChanges(on), 0);
            EXPECT_EQ(on.controller().preparedSongsTaken, taken + 1);
            blocksUntilTrackChanges(off);
            EXPECT_EQ(on.track(), (change + 1) % 3u);
            EXPECT_EQ(off.track(), on.track());
            onReports.push_back(on.controller().mediaInfoText());
            offReports.push_back(off.controller().mediaInfoText());
        }
        EXPECT_EQ(off.controller().preparedSongsTaken, 0u);
        EXPECT_EQ(onReports, offReports);
        if (c.display) { // the display shows the same page
            EXPECT_EQ(std::memcmp(on.canvas->pixels, off.canvas->pixels, sizeof on.canvas->pixels),
                      0);
            EXPECT_NE(std::count_if(std::begin(on.canvas->pixels), std::end(on.canvas->pixels),
                                    [](uint8_t x) { return x != 0; }),
                      0);
        }
        // The same number of blocks on both: the changes fell in the same blocks.
        ASSERT_EQ(on.left.size(), off.left.size());
        EXPECT_TRUE(on.left == off.left && on.right == off.right) << "the outputs differ";
        // Each song sounds at its pitch, starting a tenth of a second after the last.
        const double song = kSongTicks / 44100.0;
        std::vector<double> x(on.left.begin(), on.left.end());
        const double pitches[3] = {440.0, 660.0, 550.0};
        for (int s = 0; s < 3; ++s)
            EXPECT_NEAR(pitchOf(x, kRate, s * song + 0.02, (s + 1) * song - 0.01),
                        sinePitch(pitches[s]), 3.0)
                << s;
    }
}

// The middle member is not a song: when the first ends, the music stops with
// the reason told to the host, nothing allocated, and nothing hangs; the host
// then selects the third member, which plays.
TEST_F(MediaSongChange, AMemberThatCannotPlayStopsTheMusicWithItsReason) {
    for (const ArchiveCase& c : kArchives) {
        SCOPED_TRACE(c.name);
        const Bytes broken = {'V', 'g', 'm', ' ', 1, 2, 3};
        const std::string file = archive(
            c, {{"a.vgm", sineSong(440.0)}, {"b.vgm", broken}, {"c.vgm", sineSong(550.0)}});
        Player p(true);
        ASSERT_EQ(p.open(file), 0);
        p.event(ChipController::kPlay, 1.0f);
        ASSERT_TRUE(p.waitForNextSong());
        EXPECT_EQ(blocksUntilTrackChanges(p), 0);
        EXPECT_EQ(p.track(), 1u);
        EXPECT_FALSE(p.controller().player->selectionSucceeded());
        const std::string report = p.controller().mediaInfoText();
        EXPECT_NE(report.find("playable 0\n"), std::string::npos) << report;
        EXPECT_NE(report.find("why "), std::string::npos) << report;
        // Stopped: silence, and no further change.
        const size_t from = p.left.size();
        for (int i = 0; i < 40; ++i) EXPECT_EQ(p.block(), 0);
        std::vector<double> rest(p.left.begin() + ptrdiff_t(from) + 4800, p.left.end());
        EXPECT_LT(insttest::peakOf(rest), 1e-4);
        EXPECT_EQ(p.track(), 1u);
        // The host selects the third song (prepared, as the song after).
        ASSERT_TRUE(p.waitForNextSong());
        p.event(ChipController::kSelectTrack, 2.0f);
        p.event(ChipController::kPlay, 1.0f);
        const size_t at = p.left.size();
        for (int i = 0; i < 16; ++i) p.block();
        EXPECT_EQ(p.track(), 2u);
        std::vector<double> x(p.left.begin() + ptrdiff_t(at), p.left.end());
        EXPECT_NEAR(pitchOf(x, kRate, 0.02, 0.08), sinePitch(550.0), 3.0);
    }
}

// The host's own moves while a prepared song waits: its "next" takes the
// prepared song (without allocating), a song it selects out of order is
// loaded in the block and the song after that is prepared in turn, a close
// and a new load drop what waits for the old file, and an instance goes away
// while its next song is being prepared.
TEST_F(MediaSongChange, TheHostsSelectionsStillPlay) {
    const std::string file =
        archive(kArchives[0], {{"a.vgm", sineSong(440.0)}, {"b.vgm", sineSong(660.0)},
                               {"c.vgm", sineSong(550.0)}, {"d.vgm", sineSong(330.0)}});
    Player p(true);
    ASSERT_EQ(p.open(file), 0);
    p.event(ChipController::kPlay, 1.0f);
    p.block();
    ASSERT_TRUE(p.waitForNextSong());
    p.event(ChipController::kNextTrack, 1.0f);
    EXPECT_EQ(p.block(), 0);
    EXPECT_EQ(p.track(), 1u);
    EXPECT_EQ(p.controller().preparedSongsTaken, 1u);
    // Out of order: track 3, prepared off the audio thread while the blocks
    // play silence and taken by the first block that finds it ready; then
    // the one after it (0) is prepared.
    p.event(ChipController::kSelectTrack, 3.0f);
    EXPECT_EQ(p.block(), 0);
    EXPECT_EQ(blocksUntilTheSongWaitedForStarts(p), 0);
    EXPECT_EQ(p.track(), 3u);
    EXPECT_EQ(p.controller().preparedSongsTaken, 2u);
    ASSERT_TRUE(p.waitForNextSong());
    const size_t at = p.left.size();
    for (int i = 0; i < 12; ++i) p.block();
    std::vector<double> x(p.left.begin() + ptrdiff_t(at), p.left.end());
    EXPECT_NEAR(pitchOf(x, kRate, 0.01, 0.06), sinePitch(330.0), 3.0);
    EXPECT_EQ(blocksUntilTrackChanges(p), 0); // to the first song, prepared
    EXPECT_EQ(p.track(), 0u);
    EXPECT_EQ(p.controller().preparedSongsTaken, 3u);
    // Closed while the next song waits; then another archive.
    ASSERT_TRUE(p.waitForNextSong());
    p.event(ChipController::kClose, 1.0f);
    p.block();
    EXPECT_FALSE(p.controller().nextSongPrepared());
    const std::string other =
        archive(kArchives[1], {{"x.vgm", sineSong(880.0)}, {"y.vgm", sineSong(440.0)}});
    ASSERT_EQ(p.open(other), 0);
    p.event(ChipController::kPlay, 1.0f);
    ASSERT_TRUE(p.waitForNextSong());
    EXPECT_EQ(blocksUntilTrackChanges(p), 0);
    EXPECT_EQ(p.track(), 1u);
    EXPECT_EQ(p.controller().preparedSongsTaken, 4u);
    // Gone while preparing: the next song is asked for by this change.
    Player q(true);
    ASSERT_EQ(q.open(file), 0);
}

// A song with titles longer than a listener is shown holds the same title
// whether it is prepared ahead and taken at the song change or selected as
// the load's first song: the part that can be shown, once.
TEST_F(MediaSongChange, APreparedSongHoldsTheTitleASelectionHolds) {
    constexpr size_t kLetters = 100000; // three bytes each in UTF-8
    const std::string file = archive(
        kArchives[0], {{"a.vgm", sineSong(440.0)}, {"b.vgm", longTitledSong(660.0, kLetters)}});
    Player changed(true), selected(true);
    ASSERT_EQ(changed.open(file), 0);
    changed.event(ChipController::kPlay, 1.0f);
    ASSERT_TRUE(changed.waitForNextSong());
    blocksUntilTrackChanges(changed);
    ASSERT_EQ(changed.track(), 1u);
    ASSERT_EQ(changed.controller().preparedSongsTaken, 1u);
    ASSERT_EQ(selected.open(file, 2), 0);
    ASSERT_EQ(selected.track(), 1u);
    const std::string afterChange = changed.controller().player->getTitle();
    const std::string afterSelection = selected.controller().player->getTitle();
    EXPECT_EQ(afterChange.size(), afterSelection.size());
    EXPECT_LT(afterChange.size(), 2 * 3 * 32768 + 8);
}

// The host selects a song past the last of a five-song archive: the index is
// refused, the first song plays on and the report still names it.
TEST_F(MediaSongChange, ASelectionPastTheLastSongIsRefused) {
    std::vector<std::pair<std::string, Bytes>> songs;
    for (const char* name : {"a.vgm", "b.vgm", "c.vgm", "d.vgm", "e.vgm"})
        songs.push_back({name, sineSong(440.0)});
    const std::string file = archive(kArchives[0], songs);
    for (float index : {5.0f, 7.0f}) {
        SCOPED_TRACE(index);
        Player p(true);
        ASSERT_EQ(p.open(file), 0);
        p.event(ChipController::kPlay, 1.0f);
        p.block();
        const std::string report = p.controller().mediaInfoText();
        p.event(ChipController::kSelectTrack, index);
        const size_t at = p.left.size();
        for (int i = 0; i < 12; ++i) p.block();
        EXPECT_EQ(p.track(), 0u);
        EXPECT_EQ(p.controller().mediaInfoText(), report);
        std::vector<double> x(p.left.begin() + ptrdiff_t(at), p.left.end());
        EXPECT_NEAR(pitchOf(x, kRate, 0.0, 0.06), sinePitch(440.0), 3.0);
    }
}

// A patch file loaded while a song plays is taken as the patch it is, and the
// song plays on; so does it after a file that is no media at all.
TEST_F(MediaSongChange, AFileThatIsNoMediaLeavesTheSongPlaying) {
    const std::string file =
        archive(kArchives[0], {{"a.vgm", sineSong(440.0)}, {"b.vgm", sineSong(660.0)}});
    const std::string patch = path("voice.tfi");
    testhome::writeFile(patch, std::string(42, '\x01'));
    const std::string text = path("notes.txt");
    testhome::writeFile(text, "not a song");
    struct Case {
        const char* what;
        const std::string* path;
        int32_t result;
    };
    for (const Case& c : {Case{"a patch", &patch, 0}, Case{"a text", &text, -1}}) {
        SCOPED_TRACE(c.what);
        Player p(true);
        ASSERT_EQ(p.open(file), 0);
        p.event(ChipController::kPlay, 1.0f);
        p.block();
        const std::string report = p.controller().mediaInfoText();
        EXPECT_EQ(p.open(*c.path), c.result);
        const size_t at = p.left.size();
        for (int i = 0; i < 12; ++i) p.block();
        ASSERT_NE(p.controller().player, nullptr);
        EXPECT_EQ(p.track(), 0u);
        EXPECT_EQ(p.controller().mediaInfoText(), report);
        std::vector<double> x(p.left.begin() + ptrdiff_t(at), p.left.end());
        EXPECT_NEAR(pitchOf(x, kRate, 0.0, 0.06), sinePitch(440.0), 3.0);
    }
}

// Neither a song change nor a close releases a song on the audio thread:
// what the player held is freed by the thread that prepares songs.
TEST_F(MediaSongChange, NoBlockFreesASong) {
    const std::string file =
        archive(kArchives[0], {{"a.vgm", sineSong(440.0)}, {"b.vgm", sineSong(660.0)}});
    Player p(true);
    ASSERT_EQ(p.open(file), 0);
    p.event(ChipController::kPlay, 1.0f);
    ASSERT_TRUE(p.waitForNextSong());
    int most = 0;
    const size_t from = p.track();
    for (int i = 0; i < 200 && p.track() == from; ++i) {
        p.block();
        most = std::max(most, p.releases);
    }
    ASSERT_EQ(p.track(), 1u);
    EXPECT_EQ(most, 0) << "the song change";
    p.event(ChipController::kClose, 1.0f);
    EXPECT_EQ(p.block(), 0);
    EXPECT_EQ(p.releases, 0) << "the close";
    EXPECT_FALSE(p.controller().trackShown());
}
