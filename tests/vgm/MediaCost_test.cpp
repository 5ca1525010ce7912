// What a media file costs to open is bounded by what it holds: a file that
// unpacks to N bytes, accepted or refused, takes at most 2 N + 64 MB of
// memory. Each file of the hostile table (vgm/support/HostileMedia.h) is
// opened in a child process whose address space is capped at the bound over
// what it already has, and whose peak resident size is checked too; most
// files are small, and the rows whose fault shows only at a larger size
// (one long attribute, a long title, a list past half the budget) have a
// size of their own. CPU time is not checked here: on a shared machine any
// allowance loose enough never to fail by chance is too loose to catch a
// reader that multiplies its input; bench/media_cost_bench states it per
// row. Under the sanitizers, which reserve far more address space and keep
// freed memory in quarantine, only the outcome is checked.
#include "vantor/support/PrivateHome.h"
#include "vgm/support/HostileMedia.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint64_t kMB = 1ull << 20;
constexpr uint64_t kSize = 16 * kMB; // the unpacked size of most rows
constexpr uint64_t kAllowance = 64 * kMB;
constexpr uint64_t kSlack = 16 * kMB; // malloc arenas, the log, the test's own work

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class MediaCostTest : public testhome::Scratch {};

TEST_F(MediaCostTest, EveryFileCostsAtMostTwiceWhatItUnpacksToPlus64MB) {
    for (const vgmtest::HostileRow& r : vgmtest::hostileRows()) {
        SCOPED_TRACE(r.what);
        const std::string file = path(r.name);
        uint64_t unpacked = 0;
        {
            const vgmtest::HostileFile made = r.make(kSize);
            vgmtest::writeFile(file, made.bytes);
            unpacked = made.unpacked;
        }
        vgmtest::OpenCost c;
        const uint64_t cap = kSanitized ? 0 : 2 * unpacked + kAllowance + kSlack;
        if (!vgmtest::openInChild(file, cap, r.line, c)) {
            ADD_FAILURE() << "the child did not report: it crashed or passed the memory bound";
            std::remove(file.c_str());
            continue;
        }
        EXPECT_EQ(c.opened, r.line == nullptr) << c.log;
        EXPECT_TRUE(c.said) << c.log;
        if (!kSanitized) {
            EXPECT_LE(c.grown, 2 * unpacked + kAllowance) << c.grown / kMB << " MB";
        }
        // A listener shows at most 32,255 bytes of a title.
        EXPECT_LE(c.titleBytes, 256u * 1024) << "the whole tag was converted";
        std::remove(file.c_str());
    }
}

} // namespace
