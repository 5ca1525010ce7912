// The cost of the worst host block against the median sounding block of the
// same material, per frame, at 48 kHz: a note after a silence the chain
// settled in (the resampler's catch-up and the units' owed work paid in the
// first sounding blocks) at qualities 0, 5, 8 and 10; a note held with the
// LFO at rate 7 and vibrato, and one with the LFO off in every unit, in 16-
// and 256-frame blocks; and the release tail of a note with flush-to-zero
// off in the caller. Each block is counted
// in user-space instructions (perf's counter; CPU cycles from the time-stamp
// counter where it is not available, as under valgrind). "worst_x" is the
// worst block over the median sounding block; the aim is at most 3. Under
// callgrind every measured block is dumped on its own ("sounding" or
// "silent" in the dump's trigger), e.g.
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*processBlock*'
//            bench/worst_block_bench --benchmark_filter=AfterSilence/10
#include <benchmark/benchmark.h>

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "BenchInstance.h"
#include "BlockCounter.h"
#include "instrument/ChipWrap.h"

using namespace vantor::EnginePluginSDK;

namespace {

constexpr double kRate = 48000.0;

// Renders blocks of one instance, counting each; keeps the cost of the
// blocks that are measured and whether they sounded.
struct Player {
    explicit Player(uint32_t block) : block(block), w(benchinstance::makeInstance(kRate, block)) {
        left.resize(block);
        right.resize(block);
        in = std::make_unique<EventList>();
    }
    // `blocks` blocks with `events` in the first.
    void play(int blocks, std::vector<vantor::HDMIDIEvent> events = {}, bool measure = true) {
        for (int b = 0; b < blocks; ++b) {
            in->count = 0;
            for (const auto& e : events) in->events[in->count++] = e;
            events.clear();
            float* outputs[2] = {left.data(), right.data()};
            if (measure) CALLGRIND_ZERO_STATS;
            const uint64_t before = counter.now();
            processBlock(w->getRecord(), outputs, block, in.get());
            const uint64_t cost = counter.now() - before;
            if (!measure) continue;
            bool sounds = false;
            for (uint32_t i = 0; i < block && !sounds; ++i) sounds = left[i] != 0.0f;
            // Under callgrind each measured block is a dump of its own,
            // named after whether it sounded.
            CALLGRIND_DUMP_STATS_AT(sounds ? "sounding" : "silent");
            costs.push_back(cost);
            sounding.push_back(sounds);
        }
    }
    // A call without frames carrying `events`, as a host hands over a change
    // of set-up (the instrument takes a new quality only in such a call).
    void apply(const std::vector<vantor::HDMIDIEvent>& events) {
        in->count = 0;
        for (const auto& e : events) in->events[in->count++] = e;
        float* outputs[2] = {left.data(), right.data()};
        processBlock(w->getRecord(), outputs, 0, in.get());
    }
    // Blocks until the chain has settled (at most `most`), unmeasured.
    void settle(int most) {
        for (int b = 0; b < most && !w->isSettled(); ++b) play(1, {}, false);
    }
    // The median of the sounding blocks measured since `from`, the worst of
    // all of them.
    void report(benchmark::State& state, size_t from = 0) {
        std::vector<uint64_t> heard;
        uint64_t worst = 0;
        for (size_t i = from; i < costs.size(); ++i) {
            worst = std::max(worst, costs[i]);
            if (sounding[i]) heard.push_back(costs[i]);
        }
        if (heard.empty()) {
            state.SkipWithError("nothing sounded");
            return;
        }
        std::nth_element(heard.begin(), heard.begin() + long(heard.size() / 2), heard.end());
        const double median = double(heard[heard.size() / 2]);
        state.counters["median_per_frame"] = median / block;
        state.counters["worst_per_frame"] = double(worst) / block;
        state.counters["worst_x"] = double(worst) / median;
        state.SetLabel(counter.unit());
    }

    uint32_t block;
    std::unique_ptr<acme::ChipWrap> w;
    std::vector<float> left, right;
    std::unique_ptr<EventList> in;
    BlockCounter counter;
    std::vector<uint64_t> costs;
    std::vector<bool> sounding;
};

vantor::HDMIDIEvent quality(float q) {
    vantor::HDMIDIEvent e{};
    e.kind = 176;
    e.id = 261;
    e.value = q;
    e.tuning = std::numeric_limits<float>::infinity();
    return e;
}

// A note, a silence the chain settles in, and the note again: the blocks of
// the second note (its attack, held part and release) at quality range(0).
void BM_AfterSilence(benchmark::State& state) {
    for (auto _ : state) {
        Player p(256);
        p.apply({quality(float(state.range(0)))});
        p.play(2, {}, false);
        p.play(40, {benchinstance::midi(0x90, 60, 100)}, false);
        p.play(1, {benchinstance::midi(0x80, 60, 0)}, false);
        p.settle(2000);
        p.play(60, {benchinstance::midi(0x90, 67, 100)});
        p.play(20, {benchinstance::midi(0x80, 67, 0)});
        p.report(state);
    }
}
BENCHMARK(BM_AfterSilence)
    ->Arg(0)
    ->Arg(5)
    ->Arg(8)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A note on unit 0's FM channel 1 held with the LFO at its fastest and the
// vibrato and tremolo at their deepest, for a little over a second, in
// blocks of range(0) frames.
void BM_HeldNoteFastLfo(benchmark::State& state) {
    for (auto _ : state) {
        const uint32_t block = uint32_t(state.range(0));
        Player p(block);
        ChipEmu* u = p.w->unit(0);
        u->write(0x22, 0x0F, 0); // LFO on, rate 7
        for (uint8_t slot : {0, 4, 8, 12}) {
            u->write(0x30 + slot, 0x02, 0);
            u->write(0x40 + slot, slot == 4 || slot == 12 ? 0x00 : 0x20, 0);
            u->write(0x50 + slot, 0x1F, 0);
            u->write(0x60 + slot, 0x85, 0);
            u->write(0x70 + slot, 0x00, 0);
            u->write(0x80 + slot, 0x0F, 0);
            u->write(0x90 + slot, 0x00, 0);
        }
        u->write(0xB0, 0x04, 0);
        u->write(0xB4, 0xF7, 0); // both sides, AMS and PMS at their most
        u->write(0xA4, 0x22, 0);
        u->write(0xA0, 0x69, 0);
        u->write(0x28, 0xF0, 0);
        p.play(int(kRate / 4 / block), {}, false);
        p.play(int(1.2 * kRate / block));
        p.report(state);
    }
}
BENCHMARK(BM_HeldNoteFastLfo)->Arg(16)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

// A note held on unit 0 with the LFO off in every unit, for a little over a
// second, in blocks of range(0) frames: the silent units owe their frames
// with nothing that costs per LFO tick.
void BM_HeldNoteLfoOff(benchmark::State& state) {
    for (auto _ : state) {
        const uint32_t block = uint32_t(state.range(0));
        Player p(block);
        for (uint32_t u = 0; p.w->unit(u); ++u) p.w->unit(u)->write(0x22, 0x00, 0);
        p.play(int(kRate / 4 / block), {benchinstance::midi(0x90, 60, 100)}, false);
        p.play(int(1.2 * kRate / block));
        p.report(state);
    }
}
BENCHMARK(BM_HeldNoteLfoOff)->Arg(16)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

// A note and its release until the chain has settled, with flush-to-zero
// and denormals-are-zero off in the caller: the blocks of the release
// against the median of the held note's.
void BM_ReleaseTail(benchmark::State& state) {
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(saved & ~uint32_t(0x8040));
    for (auto _ : state) {
        Player p(256);
        p.play(40, {benchinstance::midi(0x90, 60, 100)});
        p.play(1, {benchinstance::midi(0x80, 60, 0)});
        for (int b = 0; b < 2000 && !p.w->isSettled(); ++b) p.play(1);
        p.report(state);
    }
    _mm_setcsr(saved);
}
BENCHMARK(BM_ReleaseTail)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
