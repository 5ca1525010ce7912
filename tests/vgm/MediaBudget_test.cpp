// The budget on what a reader builds counts what is really held: a list that
// grows in place may take all of it, the C library's overhead on every piece
// is counted, and a GD3 tag is counted like any list, with only the part of
// a title that a listener shows converted.
#include "vgm/MediaFile.h"
#include "vgm/Reader.h"
#include "vgm/VGMX.h"

#include "vgm/support/VgmFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using VGM::MediaBudget;

TEST(MediaBudget, AListThatGrowsInPlaceMayTakeAlmostAllOfIt) {
    MediaBudget budget;
    budget.start(0); // the allowance alone: 48 MB
    VGM::GrowList<VGM::MediaCommand> list;
    const uint64_t wanted = (MediaBudget::kBuildAllowance * 9 / 10) / sizeof(VGM::MediaCommand);
    while (list.size() < wanted) {
        ASSERT_TRUE(budget.makeRoom(list, 4096)) << list.size() << " commands";
        list.resize(list.size() + 4096);
    }
    EXPECT_FALSE(budget.spent);
    EXPECT_LE(budget.used, budget.limit);
    // A list that moves holds its old room beside the new while it moves.
    MediaBudget second;
    second.start(0);
    std::vector<uint8_t> moving;
    ASSERT_TRUE(second.makeRoom(moving, 30u << 20));
    moving.resize(30u << 20);
    EXPECT_FALSE(second.makeRoom(moving, 1)); // 30 MB old and 31 MB new do not fit in 48
    EXPECT_TRUE(second.spent);
}

TEST(MediaBudget, TinyPiecesCountWhatTheLibraryHolds) {
    MediaBudget budget;
    budget.start(0);
    std::vector<std::vector<uint8_t>> pieces(100000);
    for (auto& p : pieces) ASSERT_TRUE(budget.makeRoom(p, 1));
    EXPECT_EQ(budget.used, pieces.size() * vantor::heldBytes(1));
    EXPECT_EQ(vantor::heldBytes(1), 32u);
}

TEST(MediaBudget, TheGd3TagIsCountedAndTheTitleConvertedOnlyAsFarAsShown) {
    const std::u16string title(1u << 20, u'\u6F2C');
    const vgmtest::Bytes song = vgmtest::titledSong(title);
    VGM::VGMX vgm;
    ASSERT_TRUE(vgm.parseVgmBuffer(song.data(), song.size())) << vgm.logText();
    EXPECT_EQ(vgm.track().tags[VGM::kTagTrackName], title);
    EXPECT_GE(vgm.budget().used, 2 * title.size()) << "the tag was not counted";
    const std::string shown = VGM::trackTitle(vgm.track(), true);
    EXPECT_GE(shown.size(), 32255u); // as much as a listener shows
    EXPECT_LE(shown.size(), 3u * 32768 + 16);
}

// A GD3 text is counted at what the C library holds for it, however short:
// each of the eleven texts of n units against the room its string really has.
TEST(MediaBudget, Gd3TextsOfEveryLengthAreCountedAtWhatTheyHold) {
    auto parsed = [](size_t units, VGM::VGMX& vgm) {
        const std::vector<std::u16string> texts(VGM::kTagCount, std::u16string(units, u'a'));
        vgmtest::VgmFile f;
        f.set32(0x0C, 3579545);
        f.op({0x50, 0x9F}).op({0x50, 0xBF}).op({0x50, 0xDF}).waitFrame().end();
        const vgmtest::Bytes song = f.gd3(texts).bytes();
        EXPECT_TRUE(vgm.parseVgmBuffer(song.data(), song.size())) << vgm.logText();
        return vgm.budget().used;
    };
    VGM::VGMX bare;
    const uint64_t base = parsed(0, bare);
    for (size_t units = 1; units <= 40; ++units) {
        SCOPED_TRACE(units);
        VGM::VGMX vgm;
        const uint64_t counted = parsed(units, vgm) - base;
        uint64_t held = 0;
        for (const std::u16string& text : vgm.track().tags) {
            ASSERT_EQ(text.size(), units);
            // Beyond its own room of 7 units a string holds a piece of its room + 1.
            if (text.capacity() > 7) held += vantor::heldBytes(2 * (text.capacity() + 1));
        }
        EXPECT_EQ(counted, held);
    }
}

} // namespace
