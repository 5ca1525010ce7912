// Broken VGM files: every size field too large, files cut short at every
// header field, data blocks that claim more than the file holds. Each must
// end in a clear result with a log line, never a crash, a hang or a huge
// allocation. The suite also runs under the sanitizer build.

#include "vgm/VGMX.h"

#include "vgm/support/VgmFixtures.h"

#include <gtest/gtest.h>

using VGM::VGMX;
using vgmtest::Bytes;
using vgmtest::VgmFile;

namespace {

// Returns a copy of b with v written little-endian at offset at; .at() throws if the four bytes
// run past the end.
Bytes with32(Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

// A short PSG song, a clock field and two writes, left without its end so each case can add blocks
// or commands before end().
VgmFile psg() {
    VgmFile f;
    f.set32(0x0C, 3579545).op({0x50, 0x9F, 0x50, 0x80});
    return f;
}

// Compressed-block header fields in order: method, four-byte little-endian unpacked size, the two
// bit counts, the sub-type and two zero bytes.
Bytes compressedHeader(uint8_t method, uint32_t unpacked, uint8_t bitsDec, uint8_t bitsComp,
                       uint8_t subType) {
    return {method,
            static_cast<uint8_t>(unpacked),
            static_cast<uint8_t>(unpacked >> 8),
            static_cast<uint8_t>(unpacked >> 16),
            static_cast<uint8_t>(unpacked >> 24),
            bitsDec,
            bitsComp,
            subType,
            0,
            0};
}

// One case: its bytes, whether parseVgmBuffer must succeed, and a text the log must contain, or
// null to skip that check.
struct Broken {
    const char* what;
    Bytes bytes;
    bool ok;
    const char* logLine; // expected in the log text, or null
};

std::vector<Broken> brokenFiles() {
    const Bytes good = psg().end().bytes();
    // A table of two values, used where compressed codes index past it.
    const Bytes smallTable = {0x00, 0x00, 8, 2, 2, 0, 10, 20};
    const Bytes twoBitCodes = compressedHeader(0, 4, 8, 2, 2);
    Bytes tableCodes = compressedHeader(0, 4, 8, 2, 2);
    tableCodes.resize(11, 0x1B); // codes 0, 1, 2, 3: the last two past a table of two
    return {
        {"end-of-file offset too large", with32(good, 0x04, 0xFFFFFFF0), true, nullptr},
        {"GD3 offset too large", with32(good, 0x14, 0xFFFFFFF0), true, nullptr},
        {"GD3 length too large",
         [&] {
             Bytes b = psg().end().gd3({u"Title"}).bytes();
             // The GD3 offset is relative to its own field at 0x14; only its low two bytes are
             // read, which is enough for this small file.
             const size_t tag = 0x14 + (b[0x14] | (b[0x15] << 8));
             // The tag's length field, 8 bytes past the tag's start, is set far beyond the file.
             return with32(b, tag + 8, 0x7FFFFFF0);
         }(),
         true, "VGM: GD3 tag runs past the end of the file\n"},
        {"loop offset too large", with32(with32(good, 0x1C, 0xFFFFFFF0), 0x20, 1), true, nullptr},
        {"data offset too large", with32(good, 0x34, 0xFFFFFFF0), false, "no chips used?\n"},
        {"data offset inside the header", with32(good, 0x34, 4), true, nullptr},
        {"data block larger than the file", psg().block(0x00, {1, 2, 3}).bytes(), true, nullptr},
        {"data block claims more than the file",
         [&] {
             VgmFile f = psg();
             // A hand-written block header claiming 0x7FFFFFFF bytes while only three follow, with
             // no end command.
             f.op({0x67, 0x66, 0x00}).u32(0x7FFFFFFF).op({1, 2, 3});
             return f.bytes();
         }(),
         false, "data block busting protection\n"},
        {"data block not framed", psg().op({0x67, 0x00, 0x00}).u32(1).end().bytes(), false,
         "data block not at end\n"},
        {"RAM write not framed", psg().op({0x68, 0x00}).end().bytes(), false,
         "pcm ram block not at end\n"},
        {"ROM block shorter than its header", psg().block(0x80, {1, 2, 3, 4}).end().bytes(), false,
         "ROM data block shorter than its header\n"},
        {"RAM block shorter than its address", psg().block(0xC0, {1}).end().bytes(), false,
         "RAM data block shorter than its address\n"},
        {"32-bit RAM block shorter than its address", psg().block(0xE0, {1, 2, 3}).end().bytes(),
         false, "RAM data block shorter than its address\n"},
        {"compression header cut short", psg().block(0x40, {0, 4, 0, 0}).end().bytes(), false,
         "compressed data block shorter than its header\n"},
        {"compressed size past the data",
         psg().block(0x40, compressedHeader(0, 0xFFFFFFFF, 16, 8, 0)).end().bytes(), false,
         "compressed data block runs past its data\n"},
        {"compressed bit counts too wide",
         psg().block(0x40, compressedHeader(0, 4, 32, 8, 0)).end().bytes(), false,
         "compressed data block with a bad header\n"},
        {"compression method unknown",
         psg().block(0x40, compressedHeader(7, 4, 8, 8, 0)).end().bytes(), false,
         "compressed data block with a bad header\n"},
        {"table lookup without a table", psg().block(0x40, tableCodes).end().bytes(), false,
         "compressed data block without a matching table\n"},
        {"table index past the table",
         psg().block(0x7F, smallTable).block(0x40, tableCodes).end().bytes(), false,
         "compressed data block indexes past its table\n"},
        {"table claims more values than it holds",
         psg().block(0x7F, {0, 0, 8, 2, 0xFF, 0xFF, 1}).end().bytes(), false,
         "decompression table shorter than it claims\n"},
        {"table too short", psg().block(0x7F, {0, 0, 8}).end().bytes(), false,
         "decompression table too short\n"},
        {"song longer than 2^32 ticks",
         [&] {
             VgmFile f = psg();
             // 65540 waits of 0xFFFF total 65540 × 65535 = 4,295,163,900 ticks, just past 2^32 =
             // 4,294,967,296.
             for (int i = 0; i < 65540; ++i) f.wait(0xFFFF);
             return f.end().bytes();
         }(),
         false, "VGM: song longer than 2^32 samples\n"},
        {"second chip named as such", VgmFile().set32(0x2C, 7670453 | 0x40000000).op({0x52, 0x28, 0}).end().bytes(),
         false, "have fewer (YM2612 1, second YM2612 0)"},
        {"opcode operands cut off at the end", psg().op({0xE1, 0x00}).bytes(), true, nullptr},
        {"wait cut off at the end", psg().op({0x61, 0x10}).bytes(), true, nullptr},
    };
}

TEST(VgmBrokenFiles, EachEndsWithAClearResult) {
    for (const Broken& c : brokenFiles()) {
        SCOPED_TRACE(c.what);
        VGMX vgm;
        // A fresh VGMX per case; the result must match, with the log shown on failure.
        EXPECT_EQ(vgm.parseVgmBuffer(c.bytes.data(), c.bytes.size()), c.ok) << vgm.logText();
        if (c.logLine) {
            EXPECT_NE(vgm.logText().find(c.logLine), std::string::npos) << vgm.logText();
        }
        // playable must follow the parse result in every case, broken or not.
        EXPECT_EQ(vgm.track().playable, c.ok);
        // Even a broken file must keep the log within its bound.
        EXPECT_LE(vgm.logText().size(), VGMX::kMaxLogText + VGMX::kMaxLogTail + 64);
    }
}

// A rich file cut at every byte of its header and at every point of its
// commands: shorter than 128 bytes fails with its line; everything else reads
// what is present.
TEST(VgmBrokenFiles, CutAtEveryPoint) {
    // A 0x410-byte zero image with three bytes set in its sixth eight-byte entry, wrapped behind
    // an eight-byte header into the 0x8B block.
    Bytes rom(0x410, 0);
    rom[5 * 8 + 1] = 0x04;
    rom[5 * 8 + 4] = 0x04;
    rom[5 * 8 + 5] = 0x0F;
    Bytes okiBlock = {0x00, 0x00, 0x04, 0x00, 0, 0, 0, 0};
    for (uint8_t x : rom) okiBlock.push_back(x);
    VgmFile f;
    f.set32(0x0C, 3579545).set32(0x2C, 7670453).set32(0x38, 4000000).set32(0x70, 23011361);
    f.set32(0x98, 1000000);
    // One of each block kind the reader handles, raw, ROM, table and compressed, so every block
    // path is cut somewhere.
    f.block(0x00, {1, 2, 3, 4}).block(0x8B, okiBlock).block(0x7F, {0, 0, 8, 2, 4, 0, 1, 2, 3, 4});
    f.block(0x40, {0, 4, 0, 0, 0, 8, 2, 2, 0, 0, 0x1B});
    // loopHere marks the loop point after the first writes, so cuts also fall before and after it.
    f.op({0x50, 0x9F, 0x52, 0x2B, 0x80}).loopHere().op({0x80, 0x81, 0xE0}).u32(0);
    f.op({0x90, 0, 2, 0, 0x2A, 0x91, 0, 0, 1, 0, 0x92, 0, 0x44, 0xAC, 0, 0});
    f.op({0x93, 0, 0, 0, 0, 0, 1, 4, 0, 0, 0, 0x95, 0, 1, 0, 0, 0x94, 0xFF});
    f.op({0xC0, 0x06, 0x00, 0xFF, 0xC0, 0x86, 0x00, 0x00, 0xB8, 0x00, 0x85, 0xB8, 0x00, 0x40});
    f.op({0xB2, 0x14, 0x1F}).wait(1000).op({0x50, 0x80}).end().gd3({u"Title", u"", u"Game"});
    const Bytes whole = f.bytes();
    {
        VGMX vgm;
        // The whole file must parse, so any failure of a prefix below comes from the cut alone.
        ASSERT_TRUE(vgm.parseVgmBuffer(whole.data(), whole.size())) << vgm.logText();
    }
    // Tries every prefix length from 0 to one byte short of the file.
    for (size_t keep = 0; keep < whole.size(); ++keep) {
        SCOPED_TRACE(keep);
        const Bytes cut(whole.begin(), whole.begin() + keep);
        VGMX vgm;
        const bool ok = vgm.parseVgmBuffer(cut.data(), cut.size());
        // Cuts inside the 128-byte header must fail: under 5 bytes with the too-short line,
        // otherwise with some line starting with VGM:.
        if (keep < 128) {
            EXPECT_FALSE(ok);
            EXPECT_NE(vgm.logText().find(keep < 5 ? "VGM: File too short\n" : "VGM:"),
                      std::string::npos);
        }
        // Longer cuts may pass or fail, but a failure must always leave a log.
        if (!ok) {
            EXPECT_FALSE(vgm.logText().empty());
        }
    }
}

} // namespace
