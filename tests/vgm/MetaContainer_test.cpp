/*
 * Checks the archive reader that opens zip, 7z, LHA and gzip data from a path or from a memory
 * buffer, lists its members and unpacks them to a vector, a raw buffer or a folder. Each test
 * builds archive bytes with the fixture helpers, often damages chosen bytes, constructs a
 * MetaContainer, calls open() and only then reads members and calls an extract method. It then
 * compares the bytes or searches refusal() for the expected text. Files live under the Scratch
 * fixture's path(), and no test depends on another. The last test calls the raw inflate helper on
 * its own.
 */
#include "vgm/MetaContainer.h"

#include "vantor/support/PrivateHome.h"
#include "vgm/support/VgmFixtures.h"
#include "vgm/support/YmFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <zlib.h>

using vantor::MetaContainer;
using vantor::MetaMember;
using vgmtest::Bytes;

namespace {

// Each byte is seed + 7i plus one for every full 32 bytes before it, so the run does not repeat
// every 256 bytes and different seeds give different members. With seed 1: i=0 gives 1, i=1 gives
// 8, i=32 gives 1+224+1 = 226.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 5));
    return b;
}

// Display names in listing order, so a listing is compared as one vector and a wrong order or a
// missing member fails.
std::vector<std::string> names(const MetaContainer& box) {
    std::vector<std::string> out;
    for (const MetaMember& m : box.members) out.push_back(m.displayName);
    return out;
}

// Entries whose names start with '.' are skipped, which leaves out "." and "..". A folder that
// cannot be opened counts as 0.
size_t countEntries(const std::string& dir) {
    size_t n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// Scratch supplies path(), which every test uses to place the archives and outputs it writes.
class MetaContainerTest : public testhome::Scratch {};

// Every archive kind, from a path and from memory: listing, then each member
// unpacked to its exact bytes.
TEST_F(MetaContainerTest, ListsAndUnpacksEveryKindFromPathAndMemory) {
    // Three members from 10 to 70000 bytes; the ".vgz" name is only a name, and its bytes are
    // compared like any other.
    const std::vector<std::pair<std::string, Bytes>> members = {
        {"a.vgm", pattern(3000, 1)}, {"b.txt", pattern(10, 2)}, {"c.vgz", pattern(70000, 3)}};
    struct Case {
        const char* name;
        Bytes bytes;
        MetaContainer::Kind kind;
        std::vector<std::pair<std::string, Bytes>> expected;
    };
    // The 7z case adds an entry with an empty name and no data between the members, yet expects
    // the same three members. The gzip case expects a single member named from its header.
    const Case cases[] = {
        {"zip", vgmtest::zipBytes(path("scratch.zip"), members), MetaContainer::kZip, members},
        {"7z", vgmtest::sevenZipBytes({members[0], {"", {}}, members[1], members[2]}),
         MetaContainer::k7z, members},
        {"lha", vgmtest::lhaStored(members), MetaContainer::kLha, members},
        {"gzip",
         vgmtest::gzipBytes(members[2].second, "song.vgm"),
         MetaContainer::kGzip,
         {{"song.vgm", members[2].second}}},
    };
    for (const Case& c : cases) {
        // Written once per case so that both constructors read the same bytes.
        const std::string file = path(std::string("archive.") + c.name);
        vgmtest::writeFile(file, c.bytes);
        for (bool fromMemory : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fromMemory ? " memory" : " path"));
            // Held through a pointer because the two constructors take different sources.
            auto box = fromMemory ? std::make_unique<MetaContainer>(c.bytes.data(), c.bytes.size())
                                  : std::make_unique<MetaContainer>(file);
            ASSERT_TRUE(box->open());
            EXPECT_EQ(box->kind(), c.kind);
            ASSERT_EQ(box->members.size(), c.expected.size());
            // Walk backwards so the 7z reader has to start over for each member.
            for (size_t i = c.expected.size(); i-- > 0;) {
                EXPECT_EQ(box->members[i].displayName, c.expected[i].first);
                EXPECT_EQ(box->members[i].size, c.expected[i].second.size());
                Bytes out;
                ASSERT_TRUE(box->extractToVector(box->members[i], out)) << i;
                EXPECT_EQ(out, c.expected[i].second) << i;
                // Four guard bytes of 0xEE follow the member's room. For a 10-byte member the
                // buffer is 14 bytes, and the last one must still be 0xEE after the unpack.
                Bytes raw(out.size() + 4, 0xEE);
                ASSERT_TRUE(box->extractToMemory(box->members[i], raw.data()));
                EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin()));
                EXPECT_EQ(raw.back(), 0xEE); // nothing written past the member
            }
        }
    }
}

// Members named beyond ASCII are listed, with their names in UTF-8, in a
// process that never set its locale, and every member keeps its number: a 7z
// stores its names in UTF-16, an LHA in bytes whose character set it does
// not say.
TEST_F(MetaContainerTest, MemberNamesBeyondAsciiAreListed) {
    // A name whose non-ASCII characters are written as their UTF-8 bytes.
    const std::string name = "Caf\xC3\xA9 \xE3\x83\x86.vgm";
    const std::vector<std::pair<std::string, Bytes>> members = {{name, pattern(9, 1)},
                                                                {"plain.vgm", pattern(9, 2)}};
    // The same two members packed as 7z and as LHA, each read from memory.
    for (const Bytes& archive : {vgmtest::sevenZipBytes(members), vgmtest::lhaStored(members)}) {
        MetaContainer box(archive.data(), archive.size());
        ASSERT_TRUE(box.open());
        EXPECT_EQ(names(box), (std::vector<std::string>{name, "plain.vgm"}));
        Bytes out;
        // Unpacking the second member checks that the listing's order matches the stored data.
        ASSERT_TRUE(box.extractToVector(box.members[1], out));
        EXPECT_EQ(out, pattern(9, 2));
    }
    // A zip name without the UTF-8 flag is in code page 437.
    const Bytes zip = vgmtest::zipBytes(path("437.zip"), {{"\x81" "ber \xE1\xB0.vgm", pattern(9, 1)}});
    MetaContainer zipBox(zip.data(), zip.size());
    ASSERT_TRUE(zipBox.open());
    // The ASCII part passes unchanged, and each byte above 0x7F becomes a multibyte UTF-8
    // sequence.
    EXPECT_EQ(names(zipBox), std::vector<std::string>{"\xC3\xBC" "ber \xC3\x9F\xE2\x96\x91.vgm"});
    // Names in another character set (Latin-1 here, Shift JIS the same) are
    // read byte for byte as Latin-1.
    const Bytes latin1 = vgmtest::lhaStored({{"Caf\xE9.vgm", pattern(9, 1)},
                                             {"\x82\xA0.vgm", pattern(9, 2)}});
    // Byte for byte as Latin-1, each byte above 0x7F becomes two UTF-8 bytes: 0xE9 becomes C3 A9,
    // and 0x82 and 0xA0 become C2 82 and C2 A0.
    MetaContainer box(latin1.data(), latin1.size());
    ASSERT_TRUE(box.open());
    EXPECT_EQ(names(box), (std::vector<std::string>{"Caf\xC3\xA9.vgm", "\xC2\x82\xC2\xA0.vgm"}));
    Bytes out;
    ASSERT_TRUE(box.extractToVector(box.members[1], out));
    EXPECT_EQ(out, pattern(9, 2));
}

// The name comes from the header's FNAME field when there is one. Without it, a file's path minus
// ".vgz" is used ("song.vgz" gives path("song")). From memory, with no path, a fixed fallback name
// is used.
TEST_F(MetaContainerTest, GzipMemberNameComesFromHeaderPathOrFallback) {
    const Bytes song = pattern(500, 9);
    const std::string named = path("named.vgz");
    const std::string bare = path("song.vgz");
    vgmtest::writeFile(named, vgmtest::gzipBytes(song, "song.vgm"));
    const Bytes anonymous = vgmtest::gzipBytes(song, "");
    vgmtest::writeFile(bare, anonymous);

    MetaContainer fromName(named);
    ASSERT_TRUE(fromName.open());
    EXPECT_EQ(names(fromName), std::vector<std::string>{"song.vgm"});
    // The listed size equals the unpacked length.
    EXPECT_EQ(fromName.members[0].size, 500u);

    MetaContainer fromPath(bare);
    ASSERT_TRUE(fromPath.open());
    EXPECT_EQ(names(fromPath), std::vector<std::string>{path("song")});

    MetaContainer fromMemory(anonymous.data(), anonymous.size());
    ASSERT_TRUE(fromMemory.open());
    EXPECT_EQ(names(fromMemory), std::vector<std::string>{"gzextract_noname.bin"});
}

// Headers with every optional field, and streams that lie about themselves.
TEST_F(MetaContainerTest, GzipHeaderFieldsAndBrokenStreams) {
    const Bytes song = pattern(2000, 4);
    // With no name the header is the bare 10 bytes, so the deflate data runs from byte 10 up to
    // the last 8, which are the CRC-32 and the ISIZE.
    const Bytes good = vgmtest::gzipBytes(song, "");
    const Bytes deflate(good.begin() + 10, good.end() - 8);
    const Bytes trailer(good.end() - 8, good.end());

    // FEXTRA, FNAME, FCOMMENT and FHCRC together.
    Bytes full = {0x1F, 0x8B, 0x08, 0x1E, 0, 0, 0, 0, 0, 3, 3, 0, 'x', 'y', 'z'};
    // Flag byte 0x1E sets FHCRC, FEXTRA, FNAME and FCOMMENT. XLEN 3 (little-endian) is followed by
    // three extra bytes. The name and the comment each end with a zero byte.
    for (char c : std::string("in.vgm")) full.push_back(static_cast<uint8_t>(c));
    full.push_back(0);
    for (char c : std::string("comment")) full.push_back(static_cast<uint8_t>(c));
    full.push_back(0);
    // The header CRC-16 is the low 16 bits of the CRC-32 over every header byte before it, stored
    // little-endian, so only two bytes are pushed.
    const uLong headerCrc = crc32(0L, full.data(), static_cast<uInt>(full.size()));
    full.push_back(static_cast<uint8_t>(headerCrc));
    full.push_back(static_cast<uint8_t>(headerCrc >> 8));
    // The first CRC byte, flipped below to damage only the header check.
    const size_t crcAt = full.size() - 2;
    full.insert(full.end(), deflate.begin(), deflate.end());
    full.insert(full.end(), trailer.begin(), trailer.end());
    MetaContainer fullBox(full.data(), full.size());
    ASSERT_TRUE(fullBox.open());
    EXPECT_EQ(names(fullBox), std::vector<std::string>{"in.vgm"});
    Bytes out;
    ASSERT_TRUE(fullBox.extractToVector(fullBox.members[0], out));
    EXPECT_EQ(out, song);
    // A header that fails its CRC-16 is damaged, as gzip itself says.
    Bytes wrongCrc = full;
    // Open still succeeds; the damage is reported when the member is unpacked, and refusal() names
    // it.
    wrongCrc[crcAt] ^= 0x01;
    MetaContainer wrongBox(wrongCrc.data(), wrongCrc.size());
    ASSERT_TRUE(wrongBox.open());
    EXPECT_FALSE(wrongBox.extractToVector(wrongBox.members[0], out));
    EXPECT_EQ(wrongBox.refusal(),
              "Gzip: the header of member 1 fails its CRC-16 check; the file is damaged\n");

    struct Broken {
        const char* what;
        Bytes bytes;
        bool opens;
    };
    // The first half of the file with the real trailer attached: the trailer is whole but the data
    // ends early.
    Bytes cutShort(good.begin(), good.begin() + good.size() / 2);
    cutShort.insert(cutShort.end(), trailer.begin(), trailer.end());
    Bytes hugeSize = good;
    // The last byte is the top byte of the little-endian ISIZE, so the stated size is at least
    // 0xFF000000.
    hugeSize[hugeSize.size() - 1] = 0xFF; // ISIZE near 4 GiB
    Bytes smallSize = good;
    // 2000 is 0x07D0, so its upper two bytes are already zero; setting the low two to 10 and 0
    // makes ISIZE state 10.
    smallSize[smallSize.size() - 4] = 10;
    smallSize[smallSize.size() - 3] = 0;
    Bytes zeroSize = good;
    std::fill(zeroSize.end() - 4, zeroSize.end(), 0);
    // The 10-byte header plus two bytes of deflate data.
    const Bytes headerOnly(good.begin(), good.begin() + 12);
    // FNAME (0x08) is set, but the name has no terminating zero before the end.
    const Bytes nameRunsOff = {0x1F, 0x8B, 0x08, 0x08, 0,   0,   0,   0,   0,  3,
                               'a',  'b',  'c',  'd',  'e', 'f', 'g', 'h', 'i'};
    // FEXTRA (0x04) with XLEN 0xFFFF = 65535, followed by only 8 bytes.
    const Bytes extraRunsOff = {0x1F, 0x8B, 0x08, 0x04, 0, 0, 0, 0, 0, 3,
                                0xFF, 0xFF, 1,    2,    3, 4, 5, 6, 7, 8};
    // Damage to the header makes open() fail; damage to the data or the trailer lets it open and
    // makes the unpack fail.
    const Broken cases[] = {
        {"stream ends early", cutShort, true},
        {"ISIZE too large", hugeSize, true},
        {"ISIZE too small", smallSize, true},
        {"ISIZE zero", zeroSize, true},
        {"header only", headerOnly, false},
        {"name runs off the end", nameRunsOff, false},
        {"extra runs off the end", extraRunsOff, false},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool fromMemory : {false, true}) {
            // The file is rewritten on each pass with the same bytes so that both constructors see
            // this case.
            const std::string file = path("broken.gz");
            vgmtest::writeFile(file, c.bytes);
            auto box = fromMemory ? std::make_unique<MetaContainer>(c.bytes.data(), c.bytes.size())
                                  : std::make_unique<MetaContainer>(file);
            ASSERT_EQ(box->open(), c.opens);
            if (!c.opens) continue;
            Bytes bytes;
            EXPECT_FALSE(box->extractToVector(box->members[0], bytes));
        }
    }
}

// A gzip file may hold several members, which unpack one after the other
// into one file; each is checked against its trailer's CRC-32 and size, and
// the whole is bounded while it unpacks, whatever the trailers claim.
TEST_F(MetaContainerTest, GzipMembersUnpackAsOneAndEachIsChecked) {
    // 3000 and 700 bytes, which unpack as one 3700-byte file when joined.
    const Bytes head = pattern(3000, 1), tail = pattern(700, 2);
    Bytes whole = head;
    whole.insert(whole.end(), tail.begin(), tail.end());
    const Bytes first = vgmtest::gzipBytes(head, "song.vgm");
    const Bytes second = vgmtest::gzipBytes(tail, "");
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    Bytes badCrc = join({first, second});
    // The sum of both sizes minus 8 is the start of the second member's trailer, the first byte of
    // its CRC-32.
    badCrc[first.size() + second.size() - 8] ^= 0x01; // the second member's CRC-32
    Bytes shortStream = first;
    // 3000 is 0x0BB8; its low byte 0xB8 becomes 0xB9 with no carry, so the trailer states 3001.
    shortStream[shortStream.size() - 4] += 1; // ISIZE one more than the stream gives
    // Three bytes short: only 5 of the 8 trailer bytes remain.
    const Bytes cut(first.begin(), first.end() - 3);
    // The second member's compressed data ends halfway.
    Bytes cutData = join({first, Bytes(second.begin(), second.begin() + second.size() / 2)});
    // A megabyte of zeros deflates to about a kilobyte: 129 of those members
    // unpack past the bound, though every trailer tells of one megabyte.
    const Bytes megabyte = vgmtest::gzipBytes(Bytes(1u << 20, 0), "");
    Bytes bomb;
    // 129 members of one megabyte each unpack to 129 MB, one past the 128 MB bound.
    for (int i = 0; i < 129; ++i) bomb.insert(bomb.end(), megabyte.begin(), megabyte.end());

    struct Case {
        const char* what;
        Bytes file;
        Bytes unpacked;      // when it unpacks
        const char* refusal; // else the refusal text holds this
    };
    // In "one member and trailing bytes", the last four bytes read little-endian give 0x4000 =
    // 16384, far more than the 3000 bytes the member holds.
    const Case cases[] = {
        {"two members", join({first, second}), whole, nullptr},
        {"two members and trailing zeros", join({first, second, Bytes(16, 0)}), whole, nullptr},
        // The last four bytes, taken for the size, tell of more than there is.
        {"one member and trailing bytes", join({first, Bytes{0, 0, 0, 0, 0x00, 0x40, 0, 0}}), head,
         nullptr},
        {"CRC-32 of the second member wrong", badCrc, {},
         "Gzip: the data of member 2 fails its CRC-32 check; the file is damaged\n"},
        {"stated size larger than the stream", shortStream, {},
         "Gzip: member 1 unpacks to 3000 bytes, not the 3001 its trailer states"},
        {"trailer cut", cut, {}, "Gzip: the file ends inside the trailer of member 1"},
        {"second member cut", cutData, {},
         "Gzip: the file ends inside the compressed data of member 2; it is cut short"},
        {"bomb of many members", bomb, {},
         "Gzip: the data unpacks past 128 MB, the most a media file may hold; it is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("members.vgz");
        vgmtest::writeFile(file, c.file);
        for (bool fromMemory : {false, true}) {
            SCOPED_TRACE(fromMemory ? "memory" : "file");
            auto box = fromMemory ? std::make_unique<MetaContainer>(c.file.data(), c.file.size())
                                  : std::make_unique<MetaContainer>(file);
            ASSERT_TRUE(box->open());
            ASSERT_EQ(box->members.size(), 1u);
            Bytes out;
            const bool ok = box->extractToVector(box->members[0], out);
            if (!c.refusal) {
                EXPECT_TRUE(ok) << box->refusal();
                EXPECT_EQ(out, c.unpacked);
                // After unpacking, the listed size must equal everything unpacked, for two members
                // 3000 + 700 = 3700, rather than any one trailer's figure.
                EXPECT_EQ(box->members[0].size, c.unpacked.size()) << "the size listed";
            } else {
                EXPECT_FALSE(ok);
                // Only a part of the refusal text is matched, so the whole text may hold more.
                EXPECT_NE(box->refusal().find(c.refusal), std::string::npos) << box->refusal();
            }
        }
    }
}

TEST_F(MetaContainerTest, UnrecognisedDataIsRefused) {
    // A zip local-header signature and nothing more.
    const Bytes fourBytes = {'P', 'K', 3, 4};
    const std::string shortZip = path("short.zip");
    vgmtest::writeFile(shortZip, fourBytes);
    EXPECT_FALSE(MetaContainer(shortZip).open());
    EXPECT_FALSE(MetaContainer(fourBytes.data(), fourBytes.size()).open());
    // A RAR signature, a kind the reader does not open.
    const Bytes rar = {'R', 'a', 'r', '!', 0x1A, 7, 0, 0};
    EXPECT_FALSE(MetaContainer(rar.data(), rar.size()).open());
    EXPECT_FALSE(MetaContainer(path("missing.zip")).open());
    // A container with no source at all must refuse to open.
    EXPECT_FALSE(MetaContainer().open());
}

// The central directory promises three entries but the second is damaged.
TEST_F(MetaContainerTest, ZipWithUnreadableEntryListsWhatPrecedesIt) {
    Bytes zip = vgmtest::zipBytes(path("s.zip"), {{"one.vgm", pattern(100, 1)},
                                                  {"two.vgm", pattern(100, 2)},
                                                  {"three.vgm", pattern(100, 3)}});
    // The central directory signature; the second match is the second entry.
    const uint8_t central[] = {'P', 'K', 1, 2};
    auto first = std::search(zip.begin(), zip.end(), central, central + 4);
    auto second = std::search(first + 4, zip.end(), central, central + 4);
    ASSERT_NE(second, zip.end());
    // Changing the third byte breaks that entry's signature.
    second[2] = 9;
    MetaContainer box(zip.data(), zip.size());
    EXPECT_FALSE(box.open());
    // Although open() fails, the entry read before the damage stays listed.
    EXPECT_EQ(names(box), std::vector<std::string>{"one.vgm"});
}

TEST_F(MetaContainerTest, ZipMemberWithBadCrcOrLyingSizeFails) {
    const Bytes data = pattern(4000, 5);
    Bytes zip = vgmtest::zipBytes(path("s.zip"), {{"a.vgm", data}});
    Bytes badCrc = zip;
    // Offset 14 of the local header is its CRC-32 field (4 signature bytes, then 2 bytes each for
    // version, flags, method, time and date).
    badCrc[14] ^= 0xFF; // CRC in the local header
    const uint8_t central[] = {'P', 'K', 1, 2};
    auto dir = std::search(badCrc.begin(), badCrc.end(), central, central + 4);
    // Offset 16 is the CRC-32 in the central entry, which has two more leading bytes, so both
    // copies disagree with the data.
    dir[16] ^= 0xFF; // and in the directory entry
    MetaContainer crcBox(badCrc.data(), badCrc.size());
    ASSERT_TRUE(crcBox.open());
    Bytes out;
    EXPECT_FALSE(crcBox.extractToVector(crcBox.members[0], out));

    Bytes huge = zip;
    dir = std::search(huge.begin(), huge.end(), central, central + 4);
    dir[24] = 0xFF; // uncompressed size in the directory: 0xFF......
    // Offset 24 is the uncompressed size. With its top byte 0x7F the size stated is at least
    // 0x7F000000, about 2 GB.
    dir[27] = 0x7F;
    MetaContainer hugeBox(huge.data(), huge.size());
    ASSERT_TRUE(hugeBox.open());
    EXPECT_FALSE(hugeBox.extractToVector(hugeBox.members[0], out));
    // The output never grows near the stated size: under 1 MB of room is taken before the unpack
    // fails.
    EXPECT_LT(out.capacity(), 1u << 20);
}

TEST_F(MetaContainerTest, ZipInMemoryLeavesNoTemporaryFile) {
    // A zip from memory adds one entry to this folder while the container lives.
    const std::string temp = testhome::root() + "/tmp";
    const size_t before = countEntries(temp);
    const Bytes zip = vgmtest::zipBytes(path("s.zip"), {{"a.vgm", pattern(10, 1)}});
    {
        MetaContainer box(zip.data(), zip.size());
        ASSERT_TRUE(box.open());
        // Opening a second time must reuse the one copy.
        ASSERT_TRUE(box.open()); // opened again: still one copy
        EXPECT_EQ(countEntries(temp), before + 1);
    }
    // The copy is gone once the container is destroyed.
    EXPECT_EQ(countEntries(temp), before);

    // A file of the user's that merely ends in ".deleteme" is left alone.
    const std::string own = path("mine.deleteme");
    // The user's own file is opened by path, and its contents must survive the container's
    // destruction unchanged.
    vgmtest::writeFile(own, zip);
    { ASSERT_TRUE(MetaContainer(own).open()); }
    EXPECT_EQ(vgmtest::readFile(own), zip);
}

TEST_F(MetaContainerTest, SevenZipEmptyMemberCannotBeUnpacked) {
    const Bytes archive = vgmtest::sevenZipBytes({{"empty.vgm", {}}, {"full.vgm", pattern(9, 1)}});
    MetaContainer box(archive.data(), archive.size());
    ASSERT_TRUE(box.open());
    ASSERT_EQ(box.members.size(), 2u);
    for (const MetaMember& m : box.members) {
        Bytes out;
        // Unpacking succeeds only for the member with a nonzero size.
        EXPECT_EQ(box.extractToVector(m, out), m.size != 0) << m.displayName;
    }
}

TEST_F(MetaContainerTest, SevenZipCutShortGivesNoMembersOrFailedUnpacking) {
    const Bytes archive = vgmtest::sevenZipBytes({{"a.vgm", pattern(5000, 1)}});
    // At 40 bytes, at half and one byte short, either open() fails or the unpack of the first
    // member fails.
    for (size_t keep : {size_t{40}, archive.size() / 2, archive.size() - 1}) {
        const Bytes cut(archive.begin(), archive.begin() + keep);
        MetaContainer box(cut.data(), cut.size());
        if (!box.open()) continue;
        Bytes out;
        EXPECT_FALSE(box.extractToVector(box.members[0], out)) << keep;
    }
}

// LHA is recognised by the method id of its first header, and its data is
// checked against the header's CRC and sizes.
TEST_F(MetaContainerTest, LhaCutShortOrCorruptGivesNoMembersOrFailedUnpacking) {
    const Bytes data = pattern(600, 4);
    const Bytes archive = vgmtest::lhaStored({{"a.ym", data}});
    Bytes badCrc = archive;
    // One bit flipped in the data, so the sizes still agree and only the CRC check can catch it.
    badCrc[archive.size() - 2] ^= 0x01; // the last data byte
    Bytes noMethod = archive;
    noMethod[4] = 'x'; // "-lx0-" is no LHA method
    EXPECT_FALSE(MetaContainer(noMethod.data(), noMethod.size()).open());

    std::vector<Bytes> broken = {badCrc};
    // Lengths from a partial header to two bytes short of the end.
    for (size_t keep : {size_t{22}, size_t{40}, archive.size() / 2, archive.size() - 2})
        broken.emplace_back(archive.begin(), archive.begin() + keep);
    for (const Bytes& b : broken) {
        MetaContainer box(b.data(), b.size());
        if (!box.open()) continue;
        ASSERT_EQ(box.members.size(), 1u);
        Bytes out;
        EXPECT_FALSE(box.extractToVector(box.members[0], out)) << b.size();
    }
}

TEST_F(MetaContainerTest, ExtractToFileStaysInsideTheFolder) {
    const Bytes zip = vgmtest::zipBytes(
        path("s.zip"), {{"ok.vgm", pattern(5, 1)}, {"../escape.vgm", pattern(5, 2)}});
    MetaContainer box(zip.data(), zip.size());
    ASSERT_TRUE(box.open());
    ASSERT_EQ(box.members.size(), 2u);
    const std::string out = path("out");
    // The output folder must exist before extractToFile is called.
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    EXPECT_TRUE(box.extractToFile(box.members[0], out));
    EXPECT_EQ(vgmtest::readFile(out + "/ok.vgm"), pattern(5, 1));
    // A member whose name climbs out with "../" is refused.
    EXPECT_FALSE(box.extractToFile(box.members[1], out));
    // Nothing was written outside the output folder.
    EXPECT_TRUE(vgmtest::readFile(dir + "/escape.vgm").empty());
}

// A raised stop flag stops an unpack before its next chunk, the walk to a
// 7z member through the one before it included, and says so; lowered
// again, the same container unpacks the member whole.
TEST_F(MetaContainerTest, ARaisedStopFlagStopsAnUnpack) {
    // Members of 4 MB each, so an unpack that goes on past the stop would pass the 1 MB check
    // below.
    const std::vector<std::pair<std::string, Bytes>> members = {{"a.vgm", pattern(4u << 20, 1)},
                                                                {"b.vgm", pattern(4u << 20, 2)}};
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {{"zip", vgmtest::zipBytes(path("scratch.zip"), members)},
                 {"7z", vgmtest::sevenZipBytes(members)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string("songs.") + c.name);
        testhome::writeFile(file, std::string(c.bytes.begin(), c.bytes.end()));
        MetaContainer box(file);
        ASSERT_TRUE(box.open());
        ASSERT_EQ(box.members.size(), 2u);
        // Raised before the unpack begins.
        std::atomic<bool> stop{true};
        box.setStopFlag(&stop);
        Bytes out;
        EXPECT_FALSE(box.extractToVector(box.members[1], out));
        EXPECT_NE(box.refusal().find("b.vgm was stopped"), std::string::npos) << box.refusal();
        // Fewer than 1 MB unpacked in all, counting the walk through a.vgm that 7z needs before it
        // reaches b.vgm.
        EXPECT_LT(box.work().bytesUnpacked, 1u << 20);
        // The same box, with the flag lowered, must unpack the member whole.
        stop = false;
        ASSERT_TRUE(box.extractToVector(box.members[1], out));
        EXPECT_EQ(out, members[1].second);
    }
}

// The output must hold the whole stream: 999 bytes for a 1000-byte stream fail, and so does half
// of the compressed input.
TEST(InflateRawBuffer, NeedsTheWholeStreamInsideTheOutput) {
    const Bytes data = pattern(1000, 3);
    const Bytes gz = vgmtest::gzipBytes(data, "");
    const Bytes deflate(gz.begin() + 10, gz.end() - 8);
    Bytes out(1000);
    EXPECT_TRUE(vantor::inflateRawBuffer(deflate.data(), deflate.size(), out.data(), out.size()));
    EXPECT_EQ(out, data);
    Bytes small(999);
    EXPECT_FALSE(
        vantor::inflateRawBuffer(deflate.data(), deflate.size(), small.data(), small.size()));
    EXPECT_FALSE(
        vantor::inflateRawBuffer(deflate.data(), deflate.size() / 2, out.data(), out.size()));
}

} // namespace
