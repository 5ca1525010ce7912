/*
 * Drives VGMX end to end through files in a scratch home. openFile chooses a reader by extension
 * and by content, unpacks gzip, zip and 7z input into a list of song members, and keeps other
 * members as text, playlist and picture buffers. Each test writes bytes with the fixture helpers,
 * opens them on a fresh VGMX, and checks the returned flag, track().playable and the log text. Two
 * helpers build or patch 7z archives so the archive reader meets a Deflate64 coder or an encrypted
 * member list. The model tests call the append methods directly, and the log test checks that the
 * log stays bounded while its last line survives the cut.
 */
#include "vgm/VGMX.h"

#include "vantor/support/PrivateHome.h"
#include "vgm/support/VgmFixtures.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>

using VGM::VGMX;
using vgmtest::Bytes;
using vgmtest::titledSong;
using vgmtest::VgmFile;

namespace {

// Gives each test the path() helper of testhome::Scratch, which places the files it writes.
class VGMXTest : public testhome::Scratch {};

TEST_F(VGMXTest, OpensByExtension) {
    const Bytes song = vgmtest::minimalSong();
    const Bytes packed = vgmtest::gzipBytes(song, "song.vgm");
    const Bytes rar = {'R', 'a', 'r', '!', 0x1A, 7, 0, 0};
    // Two gzip members, the first holding the song's first 200 bytes and the second the rest, so a
    // reader that stopped after one member would see a cut song.
    Bytes twoMembers = vgmtest::gzipBytes(Bytes(song.begin(), song.begin() + 200), "song.vgm");
    const Bytes rest = vgmtest::gzipBytes(Bytes(song.begin() + 200, song.end()), "");
    twoMembers.insert(twoMembers.end(), rest.begin(), rest.end());
    // One file per row: its name (and so its extension), its bytes, whether openFile must succeed,
    // and a text the log must contain, or null to skip that check.
    struct Case {
        const char* name;
        Bytes bytes;
        bool opens;
        const char* logLine;
    };
    const Case cases[] = {
        {"song.VGZ", packed, true, nullptr},   // extension compared in lower case
        {"x.gz", packed, true, nullptr},       // a gzip file is a compressed VGM
        {"x.vgm", song, true, nullptr},        // read whole
        {"plain.vgz", song, true, nullptr},    // a .vgz that was never compressed
        {"packed.vgm", packed, true, nullptr}, // and the other way round
        {"parts.vgz", twoMembers, true, nullptr}, // gzip members unpack as one
        {"x.rar", rar, false, "Archive:"},     // reaches the archive opener, which knows no rar
        {"x.vgmx", song, false, "VGMX: the file is not a document: it holds a zero byte"},
        {"empty.vgmx", {}, false, "VGMX: the file is empty"}, // no bytes to look through
        {"empty.vgx", {}, false, "VGMX: the file is empty"},
        {"x.dro", song, false, nullptr},                                  // no DRO tag
        {"x.ym", song, false, nullptr},                                   // not packed
        {"x.txt", song, false, nullptr},
        {"noextension", song, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        vgmtest::writeFile(file, c.bytes);
        // A fresh VGMX per case, so no log or track carries over from the previous row.
        VGMX vgm;
        EXPECT_EQ(vgm.openFile(file), c.opens) << vgm.logText();
        // A failed open must also leave track().playable false, not a half-built track.
        EXPECT_EQ(vgm.track().playable, c.opens);
        if (c.logLine) {
            EXPECT_NE(vgm.logText().find(c.logLine), std::string::npos) << vgm.logText();
        }
        if (c.opens) {
            // Every opened row holds the same minimal song, so the first chip must describe
            // identically however the bytes were wrapped.
            EXPECT_EQ(vgmtest::describe(vgm.track().chips.at(0)), "S0 W0:00=9F W735:00=80 E0");
        }
    }
    // A path with no file behind it must make openFile return false.
    VGMX missing;
    EXPECT_FALSE(missing.openFile(path("absent.vgm")));
}

TEST_F(VGMXTest, ZipArchiveKeepsSongsTextPlaylistAndPicture) {
    const Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 1};
    const std::string zip = path("pack.zip");
    // Songs come in .vgm, .vgz and .gz form beside a text, a picture and a playlist; the test
    // expects three tracks, titled First, Second and Third in member order.
    vgmtest::writeZip(zip, {{"01 first.vgm", titledSong(u"First")},
                            {"notes.txt", {'h', 'i'}},
                            {"02 second.vgz", vgmtest::gzipBytes(titledSong(u"Second"), "")},
                            {"cover.png", png},
                            {"SHOUT.VGZ", titledSong(u"Upper")},
                            {"list.m3u", {'a'}},
                            {"03 third.gz", vgmtest::gzipBytes(titledSong(u"Third"), "x.vgm")}});
    VGMX vgm;
    ASSERT_TRUE(vgm.openFile(zip));
    EXPECT_EQ(vgm.getTrackCount(), 3u);
    EXPECT_EQ(vgm.pictureBuffer(), png);
    EXPECT_EQ(vgm.pictureSize(), png.size());
    // The text and playlist buffers come back with a zero byte after the member's bytes, while the
    // picture buffer and its size are the member's bytes unchanged.
    EXPECT_EQ(vgm.textBuffer(), (Bytes{'h', 'i', 0}));
    EXPECT_EQ(vgm.playlistBuffer(), (Bytes{'a', 0}));
    const std::u16string titles[] = {u"First", u"Second", u"Third"};
    // Loading the members out of order checks that loadMember(i) selects by index, not by the
    // order of earlier calls.
    for (uint64_t i : {2u, 0u, 1u}) {
        const VGM::MediaTrack& track = vgm.loadMember(i);
        EXPECT_TRUE(track.playable) << i << vgm.logText();
        EXPECT_EQ(track.tags[VGM::kTagTrackName], titles[i]);
    }
    // Out of range: nothing happens.
    EXPECT_EQ(vgm.loadMember(3).tags[VGM::kTagTrackName], u"Second");
}

TEST_F(VGMXTest, SevenZipArchiveLoadsItsMembers) {
    const std::string file = path("pack.vgm7z");
    // The fixture builds a 7z under a .vgm7z name; the two .vgm members become tracks and the text
    // member fills the text buffer.
    vgmtest::writeFile(file, vgmtest::sevenZipBytes({{"a.vgm", titledSong(u"A")},
                                                     {"b.vgm", titledSong(u"B")},
                                                     {"readme.txt", {'x'}}}));
    VGMX vgm;
    ASSERT_TRUE(vgm.openFile(file));
    ASSERT_EQ(vgm.getTrackCount(), 2u);
    // Member 1 is loaded before member 0, so each load must find its own member.
    EXPECT_EQ(vgm.loadMember(1).tags[VGM::kTagTrackName], u"B");
    EXPECT_EQ(vgm.loadMember(0).tags[VGM::kTagTrackName], u"A");
    EXPECT_EQ(vgm.textBuffer(), (Bytes{'x', 0}));
}

TEST_F(VGMXTest, ArchiveWithoutSongsOrWithBrokenSongs) {
    const std::string noSongs = path("art.zip");
    // An archive of only a text and a picture: openFile fails, yet the picture is still collected,
    // and the log holds exactly one line naming the accepted song extensions.
    vgmtest::writeZip(noSongs, {{"readme.txt", {'x'}}, {"cover.png", {1, 2}}});
    VGMX empty;
    EXPECT_FALSE(empty.openFile(noSongs));
    EXPECT_EQ(empty.pictureBuffer(), (Bytes{1, 2}));
    EXPECT_EQ(empty.logText(), "Archive: the archive holds no song (no .vgm, .vgz or .gz member)\n");

    Bytes broken = titledSong(u"Broken");
    // Overwriting the first byte spoils the file's marker, so this member fails with the VGM
    // reader's marker message when it is loaded.
    broken[0] = 'X';
    const std::string mixed = path("mixed.zip");
    vgmtest::writeZip(mixed, {{"bad.vgm", broken}, {"good.vgm", titledSong(u"Good")}});
    VGMX vgm;
    // The archive opens even though its first member cannot be parsed, because another member is a
    // good song.
    ASSERT_TRUE(vgm.openFile(mixed));
    EXPECT_TRUE(vgm.loadMember(1).playable);
    // Loading the broken member after the good one yields an unplayable track, and the marker
    // failure is then found in the log.
    EXPECT_FALSE(vgm.loadMember(0).playable);
    EXPECT_NE(vgm.logText().find("VGM: marker not found\n"), std::string::npos);
}

TEST_F(VGMXTest, TrackCountAndCopy) {
    VGMX fresh;
    // A VGMX that has opened nothing still reports one track.
    EXPECT_EQ(fresh.getTrackCount(), 1u);
    const std::string file = path("a.vgm");
    vgmtest::writeFile(file, titledSong(u"Copied"));
    ASSERT_TRUE(fresh.openFile(file));
    // The copy keeps the track with its tags and chips, but not the path it was opened from.
    const VGMX copy(fresh);
    EXPECT_EQ(copy.track().tags[VGM::kTagTrackName], u"Copied");
    EXPECT_EQ(copy.track().chips.size(), 1u);
    EXPECT_TRUE(copy.path().empty());
}

TEST(VGMXModel, AppendOperationsKeepTotalsAndFlags) {
    VGMX vgm;
    VGM::MediaChipRecord r;
    r.type = VGM::kChipYM2612;
    vgm.addChipRecord(r, true);
    VGM::PendingWaits waits;
    // PendingWaits holds time not yet charged; the next YM2612 append is stamped with the 10
    // gathered so far.
    waits.advance(10);
    vgm.appendToChip(VGM::kChipYM2612, waits, 0x80, 0, 0x2B, 'W');
    waits.advance(5);
    // The SN76489 write is stamped 15, the sum of both advances, so pending time is charged per
    // chip since that chip's own last append.
    vgm.appendToChip(VGM::kChipSN76489, waits, 0x9F, 0, 0, 'W'); // made when missing
    // appendToChipDirect takes its wait of 7 as given rather than from PendingWaits; its port
    // argument of 1 shows in the description as @1.
    vgm.appendToChipDirect(VGM::kChipYM2612, 7, 0x01, 1, 0, 'W');
    // closeAll ends each chip with the time pending since its last appendToChip: 5 for the YM2612,
    // whose direct write did not consume it, and 0 for the SN76489.
    vgm.closeAll(waits, VGM::kCommandEnd);
    const auto& fm = vgm.track().chips.at(VGM::kChipYM2612);
    EXPECT_EQ(vgmtest::describe(fm), "S0 W10:2B=80 W7:00=01@1 E5");
    // totalLength sums the waits of the chip's commands: 10 + 7 + 5 = 22.
    EXPECT_EQ(fm.totalLength, 22u);
    EXPECT_TRUE(fm.hasRegister);
    EXPECT_TRUE(fm.hasPort);
    const auto& psg = vgm.track().chips.at(VGM::kChipSN76489);
    EXPECT_EQ(vgmtest::describe(psg), "W15:00=9F E0");
    // The SN76489 was written only at register 0, so hasRegister stays false for it, while the
    // YM2612's nonzero register and port set both flags.
    EXPECT_FALSE(psg.hasRegister);
    // The appends leave track().playable false while playable() reports true, so these calls do
    // not set the flag on the track.
    EXPECT_FALSE(vgm.track().playable);
    EXPECT_TRUE(vgm.playable());
}

TEST(VGMXModel, ChipNamesAreMatchedExactly) {
    // Matching is case-sensitive: "ym2612" and the empty name both give 100, unlike "YM2612" with
    // 5, while aliases share a type, as SID, VIC1 and 6581 all give 77.
    const std::pair<const char*, VGM::MediaChipType> cases[] = {
        {"YM2612", 5},  {"OPN2", 5},  {"ym2612", 100}, {"", 100},     {"SID", 77},
        {"VIC1", 77},   {"6581", 77}, {"CIA", 102},    {"6526", 102}, {"DAC", 84},
        {"YM2420", 30}, {"PSG", 31},  {"DCSG", 0},     {"L431C", 83}};
    for (const auto& [name, type] : cases) EXPECT_EQ(VGM::chipTypeForName(name), type) << name;
}

// A 7z of one member packed with Deflate, whose coder id is then made that
// of Deflate64 (04 01 08 -> 04 01 09), the header's CRCs set to match.
Bytes sevenZipDeflate64(const std::string& name, const Bytes& data) {
    // The buffer is the data plus 4096 bytes of headroom for the archive's headers, and out is cut
    // to used once the archive is written.
    Bytes out(data.size() + 4096);
    size_t used = 0;
    struct archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    // Deflate is chosen because its coder id differs from Deflate64's only in the last byte, which
    // is patched below.
    archive_write_set_format_option(a, "7zip", "compression", "deflate");
    archive_write_open_memory(a, out.data(), out.size(), &used);
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(data.size()));
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    // Reads n bytes starting at `at` as a little-endian number.
    auto le = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | out[at + i];
        return v;
    };
    // The start header holds the next header's offset at 12, counted from byte 32, and its size at
    // 20, each eight bytes long.
    const size_t next = 32 + size_t(le(12, 8)), size = size_t(le(20, 8));
    // An empty result stops the case at its ASSERT_FALSE(c.bytes.empty()) instead of testing a
    // wrongly built file.
    if (out.size() < next + size) return {};
    const uint8_t deflate[] = {0x04, 0x01, 0x08};
    // The coder id is searched for only inside the next header, so packed bytes that happen to
    // match are left alone.
    auto at = std::search(out.begin() + long(next), out.begin() + long(next + size), deflate, deflate + 3);
    if (at == out.begin() + long(next + size)) return {};
    at[2] = 0x09;
    auto put = [&](size_t where, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[where + i] = uint8_t(v >> (8 * i));
    };
    // The next header's CRC at 28 is recomputed over the patched bytes first, then the start
    // header's CRC at 8 over the 20 bytes from 12, which include the new value.
    put(28, uint32_t(crc32(0, out.data() + next, uInt(size))));
    put(8, uint32_t(crc32(0, out.data() + 12, 20)));
    return out;
}

// A song member that cannot be unpacked is refused with the reason.
TEST_F(VGMXTest, ArchiveMembersThatCannotBeUnpackedSayWhy) {
    const Bytes song = vgmtest::minimalSong();
    const Bytes zip = vgmtest::zipBytes(path("scratch.zip"), {{"song.vgm", song}});
    const uint8_t central[] = {'P', 'K', 1, 2};
    // dir is the offset of the first central directory record, found by its four-byte signature.
    const size_t dir = size_t(std::search(zip.begin(), zip.end(), central, central + 4) - zip.begin());
    // Local header: flags at 6, method at 8, packed size at 18; directory entry: 8, 10, 20.
    auto patched = [&](size_t local, size_t entry, uint8_t value) {
        Bytes b = zip;
        // Each patch changes one byte in a copy of the archive; an offset of 0 leaves that record
        // alone, which works because no patch targets a record's first byte.
        if (local != 0) b[local] = value;
        if (entry != 0) b[dir + entry] = value;
        return b;
    };
    struct Case {
        const char* what;
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    // One reason each, in the reader's own words.
    const Case cases[] = {
        {"local and directory sizes disagree", "sizes.zip", patched(18, 0, uint8_t(zip[18] + 1)),
         "Archive: cannot unpack song.vgm: its local header disagrees with the archive's "
         "directory; the archive is damaged"},
        {"bzip2 member", "bzip2.zip", patched(8, 10, 12),
         "Archive: cannot unpack song.vgm: it is packed with bzip2, which is not read here (only "
         "stored and Deflate)"},
        {"LZMA member", "lzma.zip", patched(8, 10, 14),
         "Archive: cannot unpack song.vgm: it is packed with LZMA, which is not read here (only "
         "stored and Deflate)"},
        {"encrypted zip member", "secret.zip", patched(6, 8, 1),
         "Archive: cannot unpack song.vgm: it is encrypted"},
        {"7z member packed with Deflate64", "deflate64.7z", sevenZipDeflate64("song.vgm", song),
         "Archive: cannot unpack song.vgm: it is packed with Deflate64, which the archive reader "
         "cannot unpack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stops a case whose builder returned no bytes because it found nothing to patch.
        ASSERT_FALSE(c.bytes.empty());
        const std::string file = path(c.name);
        vgmtest::writeFile(file, c.bytes);
        VGMX vgm;
        // openFile still succeeds because the archive lists the song; the failure shows only in
        // the unplayable track and the last log line.
        EXPECT_TRUE(vgm.openFile(file, 0)) << vgm.logText();
        EXPECT_FALSE(vgm.track().playable);
        // lastLogLine gives the final line without its newline, compared whole with the reader's
        // reason.
        EXPECT_EQ(vgm.lastLogLine(), c.reason) << vgm.logText();
    }
}

// A 7z whose list of members (its next header) is encoded with AES
// (coder 06 F1 07 01): 48 bytes standing for the encrypted list, then the
// encoded header that names them, the start header's CRCs set to match.
Bytes sevenZipEncryptedHeader() {
    const Bytes packed(48, 0x5A);
    Bytes header = {0x17,                                   // encoded header
                    0x06, 0x00, 0x01, 0x09, 48,   0x00,     // pack info: one stream of 48
                    0x07, 0x0B, 0x01, 0x00,                 // unpack info: one folder
                    0x01, 0x24, 0x06, 0xF1, 0x07, 0x01, 34, // one coder, AES, 34 property bytes
                    0xD3, 0x0F};
    header.resize(header.size() + 32, 0);                // salt and IV
    header.insert(header.end(), {0x0C, 40, 0x00, 0x00}); // unpacked size 40; ends
    // The 20-byte start header: the next header's offset, 48 because the packed stream comes
    // first, then the header's size and its CRC.
    Bytes start(20, 0);
    auto put = [](Bytes& b, size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(start, 0, packed.size(), 8);
    put(start, 8, header.size(), 8);
    put(start, 16, crc32(0, header.data(), uInt(header.size())), 4);
    Bytes out = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4, 0, 0, 0, 0};
    put(out, 8, crc32(0, start.data(), uInt(start.size())), 4);
    out.insert(out.end(), start.begin(), start.end());
    // Layout after the 32-byte prefix: the packed stream, then the encoded header that points back
    // to it.
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), header.begin(), header.end());
    return out;
}

// An archive whose list of members is encrypted is refused as encrypted,
// not as something that is no archive.
TEST_F(VGMXTest, AnArchiveWithAnEncryptedListSaysSo) {
    const std::string file = path("locked.7z");
    vgmtest::writeFile(file, sevenZipEncryptedHeader());
    VGMX vgm;
    EXPECT_FALSE(vgm.openFile(file, 0));
    EXPECT_EQ(vgm.lastLogLine(),
              "Archive: its list of members is encrypted; it cannot be read without its password")
        << vgm.logText();
}

// A file that logs more than the log keeps (a line per ROM block) and is
// then refused: the refusal is the log's last line, whole, after the mark
// where the log was cut; the log stays bounded.
TEST(VGMXLog, TheRefusalReasonIsShownPastTheCut) {
    VgmFile f;
    f.set32(0x0C, 3579545);
    // Enough blocks to push the log past kMaxLogText, so the cut mark comes before the refusal.
    for (int i = 0; i < 3000; ++i) f.block(0x80, Bytes(9, 0));
    f.block(0x40, {2, 0, 0, 0, 0, 8, 8, 0, 0, 0}); // a compression method that does not exist
    const Bytes bytes = f.op({0x50, 0x9F}).end().bytes();
    VGMX vgm;
    EXPECT_FALSE(vgm.parseVgmBuffer(bytes.data(), bytes.size()));
    const std::string& log = vgm.logText();
    EXPECT_NE(log.find("(log text cut here)\n"), std::string::npos);
    // On failure only the log's last 300 bytes are printed.
    EXPECT_EQ(vgm.lastLogLine(), "compressed data block with a bad header") << log.substr(log.size() - 300);
    // The bound is the kept head plus the tail plus a small margin, whatever the file logged.
    EXPECT_LE(log.size(), VGMX::kMaxLogText + VGMX::kMaxLogTail + 64);

    // Past the cut a line longer than the tail keeps its start; later lines push out older ones.
    VGMX lines;
    // 4000 short lines fill the head, so every later line goes to the tail.
    for (int i = 0; i < 4000; ++i) lines.appendLog("line " + std::to_string(i) + " of the log\n");
    lines.appendLog(std::string(10000, 'x') + "\n");
    // A line longer than kMaxLogTail keeps only its first kMaxLogTail bytes.
    EXPECT_EQ(lines.lastLogLine(), std::string(VGMX::kMaxLogTail, 'x'));
    lines.appendLog("the reason\n");
    EXPECT_EQ(lines.lastLogLine(), "the reason");
    // The newest line pushes out the long one, while the first lines stay kept in the head before
    // the cut.
    EXPECT_NE(lines.logText().find("line 0 of the log"), std::string::npos);
    EXPECT_LE(lines.logText().size(), VGMX::kMaxLogText + VGMX::kMaxLogTail + 64);
}

} // namespace
