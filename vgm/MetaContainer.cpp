/*
 * Recognises an archive held in a file or a memory buffer by its first bytes, lists its members
 * into `members`, and unpacks one on request into a caller's buffer, a vector or a file. open()
 * takes the magic from the buffer at construction or from the path on first use, picks zip, gzip,
 * 7z or LHA, and fills `members`; every extract call then dispatches on `archiveKind`, which
 * closeArchive resets between opens. Zip goes through minizip by path, so a buffer is first
 * written to a temporary copy this object later deletes, and entries are reached again through
 * directory positions noted while listing. Gzip headers and trailers are parsed here and the
 * stream is counted once at open. Claimed sizes are checked against the member bound and the
 * packed bytes before anything is allocated, and reasons for refusing are left in `refusalText`.
 */
#include "vgm/MetaContainer.h"

#include "vantor/PlatformToolsDesktop.h"
#include "vantor/PlatformToolsFiles.h"
#include "vantor/VNTRConv.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vantor {

namespace {

// Magic words as littleEndian32 reads the first four bytes: the zip bytes 50 4B 03 04, for
// example, read as 0x04034B50.
constexpr uint32_t kMagic7z = 0xAFBC7A37;
constexpr uint32_t kMagicZip = 0x04034B50;
constexpr uint32_t kMagicGzip = 0x088B1F;   // low three bytes
constexpr uint64_t kDeflateMaxRatio = 1032; // the most deflate can expand one byte
constexpr uint64_t kLhaMinimum = 22;        // a level-0 member header with a one-letter name

// A zip name stored without the UTF-8 flag is in code page 437, the zip
// format's own: its upper half, as Unicode.
std::string utf8FromCp437(const std::string& name) {
    // Indexed by byte minus 0x80; every entry is below 0x10000, so each byte yields one to three
    // UTF-8 bytes.
    static const char16_t kUpper[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
        0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
        0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
        0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
        0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
        0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
        0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::string out;
    // Only a lower bound, since each upper-half byte grows to two or three bytes.
    out.reserve(name.size());
    for (const char ch : name) {
        const uint8_t c = static_cast<uint8_t>(ch);
        const uint32_t u = c < 0x80 ? c : kUpper[c - 0x80];
        // Standard UTF-8 encoding: u = 0x20AC takes the three-byte branch and gives E2 82 AC,
        // while a value below 0x80 is copied as one byte.
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

uint32_t littleEndian32(const uint8_t* p) {
    // p[3] is widened before its shift so that a byte of 0x80 or more is not shifted into the sign
    // bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The largest unpacked size a deflate stream of `packed` bytes can claim.
uint64_t deflateBound(uint64_t packed) {
    // For example, 1000 packed bytes may claim at most 1000 * 1032 + 1024 = 1,033,024 bytes.
    return packed * kDeflateMaxRatio + 1024;
}

// Sequential byte reader over a memory buffer or an open file, which never
// reads past `size`.
struct ByteCursor {
    // Exactly one of data or file is set; with a file, reading starts at its current position and
    // pos counts the bytes taken.
    const uint8_t* data = nullptr;
    FILE* file = nullptr;
    uint64_t pos = 0;
    uint64_t size = 0;

    bool byte(uint8_t& out) {
        // size bounds a file as well, so reading stops at the stated length even when the file is
        // longer.
        if (pos >= size) return false;
        if (data) {
            out = data[pos++];
            return true;
        }
        const int c = std::fgetc(file);
        if (c == EOF) return false;
        out = static_cast<uint8_t>(c);
        ++pos;
        return true;
    }
    bool bytes(uint8_t* out, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i)
            if (!byte(out[i])) return false;
        return true;
    }
    // A zero-terminated text; keeps at most `keep` characters.
    bool text(char* out, size_t keep) {
        size_t n = 0;
        for (;;) {
            uint8_t c = 0;
            if (!byte(c)) return false;
            if (c == 0) break;
            // Characters past `keep` are consumed but dropped, so the cursor still ends after the
            // terminator; `out` needs keep + 1 bytes.
            if (n < keep) out[n++] = static_cast<char>(c);
        }
        out[n] = '\0';
        return true;
    }
};

// An LHA archive opens with a member header whose method id ("-lh5-",
// "-lh0-", "-lzs-" ...) sits at bytes 2-6 in every header level.
bool looksLikeLha(const uint8_t* head, uint64_t size) {
    // The size test keeps a short input from matching; head is eight bytes, so indices 2 to 6 are
    // always inside it.
    return size >= kLhaMinimum && head[2] == '-' && head[3] == 'l' &&
           (head[4] == 'h' || head[4] == 'z') && head[6] == '-';
}

bool nameIsSafeBelowFolder(const std::string& name) {
    // Rejects empty names, absolute names and any component that is exactly "..": "a/../b" fails,
    // while "a/..b" and "a/b/" pass.
    if (name.empty() || name[0] == '/') return false;
    size_t start = 0;
    // Using <= also visits the last component and the empty one after a trailing slash.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

} // namespace

// The parsed RFC 1952 header of a gzip member and where its deflate data sits.
struct MetaContainer::GzipState {
    // NUL-terminated; openGzip keeps at most 511 characters of each.
    char name[512] = {};
    char comment[512] = {};
    uint64_t totalSize = 0;
    uint8_t header[10] = {};
    uint16_t headerCrc = 0;
    // Ends as the offset of the deflate data; deflateLength is what lies between it and the 8-byte
    // trailer.
    uint64_t headerLength = 0;
    uint64_t deflateLength = 0;
    // The last 8 bytes of the source: the CRC-32, then ISIZE, both little-endian.
    uint8_t trailer[8] = {};
};

bool inflateRawBuffer(const uint8_t* input, uint64_t inputLength, uint8_t* output,
                      uint64_t outputLength) {
    // avail_in and avail_out are uInt, so lengths past 32 bits are refused rather than truncated.
    if (inputLength > UINT32_MAX || outputLength > UINT32_MAX) return false;
    z_stream zs{};
    // Window bits of -15 select raw deflate, with no zlib or gzip wrapper.
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    zs.next_in = const_cast<uint8_t*>(input);
    zs.avail_in = static_cast<uInt>(inputLength);
    int result = Z_OK;
    // Each pass points the output at the room still free; the loop ends on stream end, on an
    // error, or on Z_BUF_ERROR when the output is full or the input ran out, and only stream end
    // counts as success.
    while (result == Z_OK) {
        zs.next_out = output + zs.total_out;
        zs.avail_out = static_cast<uInt>(outputLength - zs.total_out);
        result = inflate(&zs, Z_NO_FLUSH);
    }
    inflateEnd(&zs);
    return result == Z_STREAM_END;
}

MetaContainer::MetaContainer(const std::string& path) : source(kSourcePath), sourcePath(path) {}

MetaContainer::MetaContainer(const uint8_t* data, uint64_t size)
    : source(kSourceMemory), sourceData(data), sourceSize(data ? size : 0) {
    // At least five bytes are required, as in readMagicFromPath; a shorter buffer keeps magic 0,
    // and open() then returns false for a memory source.
    if (sourceData && sourceSize >= 5) magicWord = littleEndian32(sourceData);
    // At most 8 bytes are copied; the rest of head stays zero.
    if (sourceData)
        std::memcpy(head, sourceData, static_cast<size_t>(std::min<uint64_t>(sourceSize, 8)));
}

MetaContainer::MetaContainer() : source(kSourcePath) {}

MetaContainer::~MetaContainer() {
    // The zip handle is closed before the temporary copy it reads is deleted.
    closeArchive();
    removeTempCopy();
}

// Only the copy this container wrote is removed: a file of the user's that
// happens to end in ".deleteme" stays.
void MetaContainer::removeTempCopy() {
    if (wroteTempCopy && getFileExtension(sourcePath) == "deleteme") PDeleteFile(sourcePath);
    wroteTempCopy = false;
}

// Resets every per-archive field so that open() can run again; magicWord, sourceSize and the
// temporary copy are kept.
void MetaContainer::closeArchive() {
    if (zipHandle) unzClose(static_cast<unzFile>(zipHandle));
    zipHandle = nullptr;
    zipPositions.clear();
    gzip.reset();
    closeWalker();
    entrySizes.clear();
    lhaNamesAsLatin1 = false;
    archiveKind = kNotOpen;
}

bool MetaContainer::refuseLarge(const MetaMember& member) {
    // A size equal to the bound passes.
    if (member.size <= kMaxMemberSize) return false;
    refusalText = VGM::tooLargeLine("Archive", "the member " + member.displayName, member.size);
    return true;
}

// The size and the first four bytes of the file at the path.
bool MetaContainer::readMagicFromPath() {
    if (sourcePath.empty()) return false;
    // The size comes from fileSize and the bytes from a handle that is closed here; later readers
    // open the path again.
    const int64_t length = fileSize(sourcePath);
    FILE* f = fileExists(sourcePath) ? std::fopen(sourcePath.c_str(), "rb") : nullptr;
    if (!f) return false;
    std::memset(head, 0, sizeof head);
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    sourceSize = static_cast<uint64_t>(length);
    // When fewer than 4 bytes were read or the file is under 5 bytes, magic stays 0, which no kind
    // matches.
    magicWord = (got >= 4 && sourceSize >= 5) ? littleEndian32(head) : 0;
    return true;
}

std::string MetaContainer::tooManyEntries() {
    return "Archive: the archive lists more than " + std::to_string(VGM::kMaxArchiveEntries) +
           " entries, the most one may hold; it is refused\n";
}

bool MetaContainer::open() {
    // The magic is read only while magicWord or sourceSize is zero, so later calls reuse the one
    // read first.
    refusalText.clear();
    members.clear();
    closeArchive();
    if (magicWord == 0 || sourceSize == 0) {
        if (source == kSourceMemory) return false;
        if (!readMagicFromPath()) return false;
    }
    // Full words are tested for 7z and zip, then the low three bytes for gzip; LHA comes last
    // because its id sits at byte 2, not byte 0.
    if (magicWord == kMagic7z) return openWalk(k7z);
    if (magicWord == kMagicZip) return openZip();
    if ((magicWord & 0xFFFFFF) == kMagicGzip) return openGzip();
    if (looksLikeLha(head, sourceSize)) return openWalk(kLha);
    return false;
}

bool MetaContainer::extractToMemory(const MetaMember& member, uint8_t* destination) {
    refusalText.clear();
    // The size bound applies before any kind-specific work; destination must hold member.size
    // bytes.
    if (!destination || refuseLarge(member)) return false;
    switch (archiveKind) {
    case kZip:
        return extractZip(member, destination);
    case kGzip: {
        // Succeeds only when the members fill exactly member.size bytes.
        uint64_t total = 0;
        return inflateGzip(destination, member.size, total) == GzipResult::kDone &&
               total == member.size;
    }
    case k7z:
    case kLha: {
        // The walk fills a vector, and its contents are then copied; the copy length is what the
        // walk produced.
        std::vector<uint8_t> bytes;
        if (!extractWalk(member, bytes)) return false;
        std::memcpy(destination, bytes.data(), bytes.size());
        return true;
    }
    default:
        return false;
    }
}

bool MetaContainer::extractToVector(const MetaMember& member, std::vector<uint8_t>& out) {
    refusalText.clear();
    // A gzip's listed size is counted, but the members are bounded and
    // checked again while they inflate.
    if (archiveKind == kGzip) return extractGzip(member, out);
    // A member of size 0 fails for every kind except gzip.
    if (member.size == 0 || refuseLarge(member)) return false;
    // 7z and LHA tell no packed size per member: the vector grows with the data instead.
    if (isWalkKind()) return extractWalk(member, out);
    // A packed size beyond the archive, or an unpacked size deflate cannot
    // reach from it, is a lie: nothing is allocated for it.
    if ((member.packedSize > sourceSize && sourceSize > 0) ||
        (member.packedSize && member.size > deflateBound(member.packedSize))) {
        // Example: openZip stores a zero compressed size as 1, so such an entry may state at most
        // deflateBound(1) = 2056 bytes; with packedSize 1000, a stated 2,097,152 passes 1,033,024
        // and is refused here.
        refusalText = "Archive: cannot unpack " + member.displayName + ": the directory states " +
                      std::to_string(member.size) + " bytes from " +
                      std::to_string(member.packedSize) +
                      " packed, which cannot be; the archive is damaged\n";
        return false;
    }
    // Allocated only after the checks above; extractToMemory fills it in place.
    out.assign(static_cast<size_t>(member.size), 0);
    return extractToMemory(member, out.data());
}

bool MetaContainer::stopped(const MetaMember& member) {
    // Returns false without touching the refusal when no flag is set or the flag is down.
    if (!stopFlag || !stopFlag->load(std::memory_order_relaxed)) return false;
    refusalText = "Archive: the unpacking of " + member.displayName + " was stopped\n";
    return true;
}

bool MetaContainer::extractToFile(const MetaMember& member, const std::string& directory) {
    // extractToFile handles only zip, 7z and LHA; a gzip member is not written.
    if (archiveKind != kZip && !isWalkKind()) return false;
    // The name is checked before anything is unpacked, so a rejected name costs no work.
    if (!nameIsSafeBelowFolder(member.displayName)) return false;
    std::vector<uint8_t> bytes;
    if (!extractToVector(member, bytes)) return false;
    // An empty directory makes the display name alone the target path.
    const std::string target =
        directory.empty() ? member.displayName : directory + "/" + member.displayName;
    return binFileExternalize(target, bytes.data(), bytes.size());
}

// ---- zip ------------------------------------------------------------------------

bool MetaContainer::openZip() {
    // minizip opens the archive by path here, so a memory source is first written to a temporary
    // ".deleteme" file, after any earlier copy is removed.
    if (source == kSourceMemory) {
        removeTempCopy();
        const std::string temp = makeTempFileName(".deleteme");
        sourcePath = temp;
        // Marked before writing, so removeTempCopy deletes the copy even when the write fails.
        wroteTempCopy = true;
        if (!binFileExternalize(temp, sourceData, sourceSize)) return false;
    }
    unzFile zf = unzOpen64(sourcePath.c_str());
    if (!zf) return false;
    // Stored at once, so closeArchive closes it on every failure path below.
    zipHandle = zf;
    archiveKind = kZip;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zf, &global) != UNZ_OK) return false;
    if (global.number_entry > VGM::kMaxArchiveEntries) {
        refusalText = tooManyEntries();
        return false;
    }
    // Capped at 4096, so a large stated count reserves no more than that up front.
    members.reserve(static_cast<size_t>(std::min<ZPOS64_T>(global.number_entry, 4096)));
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        unz_file_info64 info{};
        char name[256] = {};
        // The buffer takes 255 bytes and a terminator; a longer name is cut.
        if (unzGetCurrentFileInfo64(zf, &info, name, 255, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        MetaMember m;
        m.storedName.assign(name, std::min<uLong>(info.size_filename, 255));
        // Cuts the name at its first embedded NUL, if it has one.
        m.storedName.resize(std::strlen(m.storedName.c_str()));
        // General-purpose bit 11 marks a UTF-8 name; without it the name is read as code page 437.
        m.encoding = (info.flag & 0x800) ? UTF8 : OEM;
        m.displayName = m.encoding == UTF8 ? VNTRConv(m.storedName, UTF8)
                                           : utf8FromCp437(m.storedName);
        m.size = info.uncompressed_size;
        // A zero compressed size becomes 1, so extractToVector's deflate bound, which it skips for
        // packedSize 0, still applies.
        m.packedSize = info.compressed_size ? info.compressed_size : 1;
        m.index = i;
        unz64_file_pos position{};
        if (unzGetFilePos64(zf, &position) != UNZ_OK) break;
        // Noted in listing order, so zipPositions[i] belongs to members[i], which locateZip relies
        // on.
        zipPositions.emplace_back(position.pos_in_zip_directory, position.num_of_file);
        members.push_back(std::move(m));
        ++done.entriesVisited;
        // Not advanced past the last entry, where minizip reports the end of the list.
        if (i + 1 < global.number_entry && unzGoToNextFile(zf) != UNZ_OK) break;
    }
    // A read error ends the listing early and open() fails, with the entries read so far left in
    // `members`.
    return members.size() == global.number_entry;
}

bool MetaContainer::locateZip(const MetaMember& member) {
    unzFile zf = static_cast<unzFile>(zipHandle);
    // The fast path also needs the member listed at that index to carry the same stored name; any
    // other record falls back to the search.
    if (member.index < zipPositions.size() && member.index < members.size() &&
        members[member.index].storedName == member.storedName) {
        unz64_file_pos position{zipPositions[member.index].first,
                                zipPositions[member.index].second};
        ++done.entriesVisited;
        return unzGoToFilePos64(zf, &position) == UNZ_OK;
    }
    // minizip searches the directory from its first entry.
    done.entriesVisited += members.size();
    // Counted as a visit to every entry; with 1, minizip matches the stored bytes
    // case-sensitively.
    return unzLocateFile(zf, member.storedName.c_str(), 1) == UNZ_OK;
}

namespace {

// The zip compression methods a member may name that the reader does not
// unpack (minizip unpacks stored and Deflate only).
std::string zipMethodName(uint64_t method) {
    switch (method) {
    case 9: return "Deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 98: return "PPMd";
    default: return "method " + std::to_string(method);
    }
}

} // namespace

bool MetaContainer::extractZip(const MetaMember& member, uint8_t* destination) {
    unzFile zf = static_cast<unzFile>(zipHandle);
    // The bound is checked here as well as in extractToMemory.
    if (!zf || member.size > kMaxMemberSize) return false;
    if (!locateZip(member)) return false;
    const std::string what = "Archive: cannot unpack " + member.displayName + ": ";
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        refusalText = what + "its directory entry cannot be read; the archive is damaged\n";
        return false;
    }
    // Bit 0 of the flags marks an encrypted entry.
    if (info.flag & 1) {
        refusalText = what + "it is encrypted\n";
        return false;
    }
    // Only method 0, stored, and Z_DEFLATED pass.
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
        refusalText = what + "it is packed with " + zipMethodName(info.compression_method) +
                      ", which is not read here (only stored and Deflate)\n";
        return false;
    }
    if (unzOpenCurrentFile(zf) != UNZ_OK) {
        refusalText = what + "its local header disagrees with the archive's directory; the " +
                      "archive is damaged\n";
        return false;
    }
    // The directory size is read again, so a record whose size no longer matches is refused
    // without reading.
    bool ok = info.uncompressed_size == member.size;
    uint64_t filled = 0;
    int got = 0;
    if (ok) {
        // Zeroed first, so a short or stopped read leaves zeros past `filled`.
        std::memset(destination, 0, static_cast<size_t>(member.size));
        // In pieces, so that a raised stop flag is seen between them.
        constexpr uint64_t kPiece = 1u << 20;
        while (filled < member.size && !(stopFlag && stopFlag->load(std::memory_order_relaxed))) {
            got = unzReadCurrentFile(zf, destination + filled,
                                     static_cast<unsigned>(std::min(member.size - filled, kPiece)));
            // Zero means the data ended and a negative value a read error; both end the loop and
            // are told apart below.
            if (got <= 0) break;
            filled += static_cast<uint64_t>(got);
        }
    }
    // Counted even when the read failed or was stopped.
    done.bytesUnpacked += filled;
    // Closing checks the CRC once the whole member was read.
    const bool closed = unzCloseCurrentFile(zf) == UNZ_OK;
    // A stop that cut the read short is reported before any damage message.
    if (filled < member.size && stopped(member)) return false;
    // Only one message is set, chosen in this order: size change, read error, short data, CRC
    // failure.
    if (!ok)
        refusalText = what + "its size changed since it was listed\n";
    else if (got < 0)
        refusalText = what + "its compressed data is damaged\n";
    else if (filled != member.size)
        refusalText = what + "it unpacks to " + std::to_string(filled) + " bytes, not the " +
                      std::to_string(member.size) + " the directory states; the archive is " +
                      "damaged\n";
    else if (!closed)
        refusalText = what + "it fails its CRC-32 check; the archive is damaged\n";
    return ok && closed && filled == member.size;
}

// ---- gzip -----------------------------------------------------------------------

bool MetaContainer::openGzip() {
    // Set first, so that closeArchive resets the gzip state even when parsing fails.
    archiveKind = kGzip;
    gzip = std::make_unique<GzipState>();
    GzipState& g = *gzip;
    ByteCursor in;
    FILE* f = nullptr;
    if (source == kSourceMemory) {
        in.data = sourceData;
        in.size = sourceSize;
    } else {
        f = std::fopen(sourcePath.c_str(), "rb");
        if (!f) return false;
        in.file = f;
        in.size = sourceSize;
    }
    g.totalSize = in.size;
    // 18 bytes is the smallest gzip member: a 10-byte header and an 8-byte trailer around empty
    // data.
    bool ok = g.totalSize >= 18 && in.bytes(g.header, 10);
    g.headerLength = 10;
    const uint8_t flags = g.header[3];
    if (ok && (flags & 0x04)) { // FEXTRA
        uint8_t len[2];
        ok = in.bytes(len, 2);
        // XLEN is little-endian; its bytes are skipped one at a time within the cursor's bound.
        const uint64_t xlen = len[0] | (len[1] << 8);
        for (uint64_t i = 0; ok && i < xlen; ++i) {
            uint8_t skip;
            ok = in.byte(skip);
        }
        g.headerLength = xlen + 12;
    }
    // Name and comment keep 511 characters each; the rest is read past.
    if (ok && (flags & 0x08)) ok = in.text(g.name, 511);    // FNAME
    if (ok && (flags & 0x10)) ok = in.text(g.comment, 511); // FCOMMENT
    // The header CRC is only stored here; inflateGzip checks it.
    if (ok && (flags & 0x02)) {                             // FHCRC
        uint8_t crc[2];
        ok = in.bytes(crc, 2);
        g.headerCrc = static_cast<uint16_t>(crc[0] | (crc[1] << 8));
    }
    // The cursor position gives the true header length for whatever fields were present, replacing
    // the value set above.
    g.headerLength = in.pos;
    ok = ok && g.totalSize >= g.headerLength + 8;
    if (ok) {
        // Example: a 100-byte file with a plain 10-byte header holds 82 bytes of deflate data.
        g.deflateLength = g.totalSize - g.headerLength - 8;
        if (source == kSourceMemory) {
            std::memcpy(g.trailer, sourceData + g.totalSize - 8, 8);
        } else {
            // The trailer is the last 8 bytes, read by seeking to totalSize - 8.
            ok = ::fseeko(f, static_cast<off_t>(g.totalSize - 8), SEEK_SET) == 0 &&
                 std::fread(g.trailer, 1, 8, f) == 8;
        }
    }
    // Closed before counting, since inflateGzip opens the path itself.
    if (f) std::fclose(f);
    if (!ok) return false;

    MetaMember m;
    // Without a stored name, the source path with its extension stripped names the member; with no
    // path either, a fixed name is used.
    if (g.name[0]) {
        m.storedName = g.name;
        m.displayName = VNTRConv(m.storedName, UTF8);
    } else if (!sourcePath.empty()) {
        m.displayName = stripFileExtension(sourcePath);
    } else {
        m.displayName = "gzextract_noname.bin";
    }
    // The last four bytes are the last member's size only when nothing
    // follows it, and they count one member of several: the size listed is
    // what the members unpack to, counted. A file that does not unpack lists
    // what its end says, and its extraction says why it is refused.
    m.size = littleEndian32(g.trailer + 4); // ISIZE
    m.packedSize = g.deflateLength ? g.deflateLength : 1;
    m.index = 0;
    uint64_t unpacked = 0;
    // A null buffer counts the unpacked bytes of every member up to the member bound; only a
    // complete, checked count replaces ISIZE.
    if (inflateGzip(nullptr, 0, unpacked) == GzipResult::kDone) m.size = unpacked;
    // Counting may have set a refusal; it is cleared so that the listing succeeds and the
    // extraction reports the reason later.
    refusalText.clear();
    members.push_back(std::move(m));
    return true;
}

} // namespace vantor
