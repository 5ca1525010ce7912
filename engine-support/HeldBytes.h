// What a reader's pieces of memory really cost, and the bound they draw on.
// The C library (glibc on x86-64) sets aside more than a piece asks for: a
// piece carries an 8-byte header and is rounded up to 16 bytes, 32 at the
// least; a piece of 128 KiB or more is mapped on its own in whole pages. A
// file that makes a reader build millions of tiny pieces costs that overhead
// on every one, so a bound on what a reader builds counts held bytes, never
// asked ones.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vantor {

// Pieces at least this large are mapped on their own (the library's first
// threshold; a larger one moves them to the heap, where they cost less).
constexpr uint64_t kMappedPieceBytes = 128 * 1024;
// The most a piece can cost over what it asks for.
constexpr uint64_t kMostPieceOverhead = 4096 + 32;

// The bytes a piece of `asked` bytes holds; 0 for none.
constexpr uint64_t heldBytes(uint64_t asked) {
    if (asked == 0) return 0;
    const uint64_t chunk = std::max<uint64_t>((asked + 8 + 15) & ~uint64_t{15}, 32);
    if (asked < kMappedPieceBytes) return chunk;
    return (chunk + 8 + 4095) & ~uint64_t{4095};
}

// The bytes a reader may hold at once, and those it holds. A piece is taken
// before it is made and given back when it is freed; once a piece does not
// fit the budget is spent, and the reader gives up.
struct ByteBudget {
    uint64_t limit = 0;
    uint64_t used = 0;
    bool spent = false;

    uint64_t room() const { return used <= limit ? limit - used : 0; }
    // Takes `bytes` more; false, and spent, when they do not fit.
    bool take(uint64_t bytes) {
        if (spent || bytes > room()) {
            spent = true;
            return false;
        }
        used += bytes;
        return true;
    }
    void give(uint64_t bytes) { used -= std::min(used, bytes); }
};

} // namespace vantor
