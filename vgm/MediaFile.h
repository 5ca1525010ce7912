// How large a media file may be, and the bounded whole-file read the readers
// share. No real song comes near the bound: the largest VGM files, arcade rips
// that carry their sample ROMs in data blocks, stay well below 64 MB unpacked.
// A file, or an archive member once unpacked, that is larger is refused before
// it is read, so a hostile file costs bounded time and memory.
#pragma once

#include "engine-support/HeldBytes.h"
#include "vgm/GrowList.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace VGM {

constexpr uint64_t kMaxMediaBytes = 128ull << 20;

enum class MediaRead {
    kRead,      // `bytes` holds the whole file
    kMissing,   // not a regular file, or unreadable
    kWrongTag,  // the file does not start with the tag (or is shorter than it)
    kTooLarge,  // the file is larger than kMaxMediaBytes
};

// Reads the whole regular file at `path` into `bytes`, but only once its first
// bytes are `tag` (when one is given) and its size is at most kMaxMediaBytes.
// `size` is the file's size whenever the file could be opened.
MediaRead readMediaFile(const std::string& path, const std::string& tag,
                        std::vector<uint8_t>& bytes, uint64_t& size);

// The most one archive may list; the render command takes members 1-65535.
constexpr uint64_t kMaxArchiveEntries = 65535;

// A list that grows where it lies (GrowList: its room is resized with
// realloc, which remaps the pages of a large list) holds only its new room
// once it has grown; any other list is copied into new room, and holds its
// old room beside the new one while it moves.
template <class List> struct GrowsInPlace : std::false_type {};
template <class T> struct GrowsInPlace<GrowList<T>> : std::true_type {};

// What a reader may build from one file: command lists, kept and decoded
// sample data, data-block records, tags, and the XML reader's tokens and
// attributes. While a file is read its own unpacked bytes are held too, so a
// file of N bytes, accepted or refused, costs at most twice N plus 64 MB: the
// budget is N plus kBuildAllowance, the rest of the 64 MB is left to the
// reader's fixed state. Every piece is counted as the bytes the C library
// holds for it (vantor::heldBytes), its overhead included. Lists grow through
// makeRoom, which counts their room, not their size: a list that grows in
// place may take its own room and all the budget left, one that moves needs
// its new room beside everything held.
struct MediaBudget : vantor::ByteBudget {
    static constexpr uint64_t kBuildAllowance = 48ull << 20;

    MediaBudget() { limit = kBuildAllowance; }

    void start(uint64_t fileBytes) {
        limit = fileBytes + kBuildAllowance;
        used = 0;
        spent = false;
    }
    // Makes room for `extra` more items in `list`, doubling its room while
    // that fits; false, and spent, when even the room needed does not fit.
    template <class List>
    bool makeRoom(List& list, uint64_t extra) {
        using T = typename List::value_type;
        const uint64_t have = list.capacity();
        const uint64_t need = list.size() + extra;
        if (need <= have) return true;
        if (spent) return false;
        const auto cost = [](uint64_t items) { return vantor::heldBytes(items * sizeof(T)); };
        const uint64_t held = cost(have);
        const uint64_t mayHold = room() + (GrowsInPlace<List>::value ? held : 0);
        uint64_t grow = std::max<uint64_t>(need, have * 2);
        if (cost(grow) > mayHold) {
            const uint64_t fits = mayHold > vantor::kMostPieceOverhead
                                      ? (mayHold - vantor::kMostPieceOverhead) / sizeof(T)
                                      : 0;
            grow = std::max(need, fits);
        }
        if (need > (uint64_t{1} << 40) || cost(grow) > mayHold) {
            spent = true;
            return false;
        }
        list.reserve(static_cast<size_t>(grow));
        give(held);
        used += cost(list.capacity());
        return true;
    }
};

// "<reader>: the song needs more than N MB to hold, the most a file of M MB
// may build; it is refused\n"
std::string budgetLine(const std::string& reader, const MediaBudget& budget);

// Whole megabytes, rounded up.
uint64_t megabytes(uint64_t bytes);

// "<reader>: the file holds N MB, more than the 128 MB a media file may hold;
// it is refused\n"
std::string tooLargeLine(const std::string& reader, const std::string& what, uint64_t size);

} // namespace VGM
