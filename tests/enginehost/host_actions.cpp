// host-actions FIRST [COUNT]: checks the random host-action sequences of
// COUNT seeds from FIRST (support/HostActionSequences.h) against the built
// engine host and "Brevado", in a private home. Prints each failing seed cut
// down to the steps it needs; exit status 1 when any fails.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "support/BuildProduct.h"
#include "support/HostActionSequences.h"
#include "vantor/support/PrivateHome.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: host-actions FIRST [COUNT]\n");
        return 2;
    }
    const uint64_t first = std::strtoull(argv[1], nullptr, 10);
    const uint64_t count = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1;
    testhome::Environment home;
    home.SetUp();
    if (testhome::root().empty() || !testsupport::registerBuildProduct()) {
        std::fprintf(stderr, "host-actions: the build's product folder could not be registered\n");
        return 2;
    }
    const std::string folder = testhome::root() + "/host-actions";
    ::mkdir(folder.c_str(), 0755);
    uint64_t failed = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        const hostactions::Sequence s = hostactions::drawSequence(seed);
        const hostactions::Outcome o = hostactions::check(s, {}, folder);
        if (o.ok) continue;
        ++failed;
        std::printf("FAIL %s",
                    hostactions::report(s, hostactions::shrink(s, o, folder), folder).c_str());
        std::fflush(stdout);
    }
    std::printf("%llu of %llu sequences fail\n", (unsigned long long)failed,
                (unsigned long long)count);
    home.TearDown();
    return failed ? 1 : 0;
}
