// What the per-block benchmarks share: a counter of the instructions a block
// retires (cycles where the kernel refuses the counter), and the one call
// callgrind collects (--toggle-collect='*processBlock*') so that each block
// can be a dump of its own.
#pragma once

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdint>

#include "instrument/EnginePluginRecords.h"

// Instructions retired in user space, or cycles when the counter is refused.
class BlockCounter {
public:
    BlockCounter() {
        perf_event_attr a = {};
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof a;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        fd = int(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
        if (fd >= 0) ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
    }
    ~BlockCounter() {
        if (fd >= 0) close(fd);
    }
    BlockCounter(const BlockCounter&) = delete;
    BlockCounter& operator=(const BlockCounter&) = delete;
    uint64_t now() const {
        uint64_t v = 0;
        if (fd >= 0 && read(fd, &v, sizeof v) == sizeof v) return v;
        return __rdtsc();
    }
    const char* unit() const { return fd >= 0 ? "instructions" : "cycles"; }

private:
    int fd = -1;
};

// One host block through the plug-in object's process entry.
__attribute__((noinline)) inline void processBlock(vantor::EnginePluginSDK::PluginRecord* r,
                                                   float** outputs, uint32_t frames,
                                                   vantor::EnginePluginSDK::EventList* in) {
    r->process(r, outputs, int32_t(frames), in, nullptr, nullptr);
}
