// The cost of the lists of events that wait while the instrument is busy:
// adding events to a list already full of note-offs that carry note ids (at
// the plug-in's 4,096 places and the engine host's 16,384), in instructions
// per added event; and the blocks after a busy stretch that left range(0)
// note pairs waiting, in blocks of range(1) frames, the worst against the
// median sounding block. Under callgrind the measured calls are
// `addEvents` and `processBlock`, e.g.
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*addEvents*'
//            bench/waiting_bench --benchmark_filter=FullList
#include <benchmark/benchmark.h>

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchInstance.h"
#include "BlockCounter.h"
#include "instrument/ChipWrap.h"
#include "vantor/WaitingEvents.h"

using namespace vantor::EnginePluginSDK;
using vantor::HDMIDIEvent;

namespace {

HDMIDIEvent idNoteOff(int key, int noteId) {
    HDMIDIEvent e{};
    e.kind = HDMIDIEvent::kNoteOff;
    e.id = key;
    e.channel = uint16_t(noteId % 16);
    e.noteId = noteId;
    return e;
}

// The event a busy stretch sends next: note-offs with ids, note-ons,
// controller values and MIDI-byte note-offs in turn.
HDMIDIEvent crowd(int i) {
    switch (i % 4) {
    case 0:
        return idNoteOff(i % 128, 100000 + i);
    case 1:
        return benchinstance::midi(uint8_t(0x90 | (i % 16)), uint8_t(i % 128), 100);
    case 2:
        return benchinstance::midi(uint8_t(0xB0 | (i % 16)), uint8_t(1 + i % 60), uint8_t(i % 128));
    default:
        return benchinstance::midi(uint8_t(0x80 | (i % 16)), uint8_t(i % 128), 0);
    }
}

struct FullList {
    explicit FullList(size_t capacity) {
        list.reserve(capacity);
        for (size_t i = 0; i < capacity; ++i) list.add(idNoteOff(int(i % 128), int(i)));
    }
    vantor::WaitingList list;
};

__attribute__((noinline)) void addEvents(FullList& list, int n) {
    for (int i = 0; i < n; ++i) list.list.add(crowd(i));
}

// 2,048 events added to a list full of note-offs with ids.
void BM_FullList(benchmark::State& state) {
    BlockCounter counter;
    for (auto _ : state) {
        FullList list(size_t(state.range(0)));
        const uint64_t before = counter.now();
        addEvents(list, 2048);
        const uint64_t cost = counter.now() - before;
        state.counters["per_event"] = double(cost) / 2048.0;
        state.SetLabel(counter.unit());
    }
}
BENCHMARK(BM_FullList)->Arg(4096)->Arg(16384)->Iterations(1)->Unit(benchmark::kMillisecond);

// range(0) note pairs (a note-on and its note-off, keys and channels in
// turn) sent while a command holds the mutex, then 40 free blocks with a
// held note sounding; each free block counted.
void BM_Backlog(benchmark::State& state) {
    for (auto _ : state) {
        const uint32_t frames = uint32_t(state.range(1));
        auto w = benchinstance::makeInstance(48000.0, std::max<uint32_t>(frames, 256));
        std::vector<float> left(frames), right(frames);
        float* outputs[2] = {left.data(), right.data()};
        auto in = std::make_unique<EventList>();
        auto run = [&](const std::vector<HDMIDIEvent>& events) {
            in->count = events.size();
            std::copy(events.begin(), events.end(), in->events);
            processBlock(w->getRecord(), outputs, frames, in.get());
        };
        run({benchinstance::midi(0x90, 48, 100)});
        for (int b = 0; b < 200; ++b) run({});
        w->getMutex().lock();
        std::vector<HDMIDIEvent> busy;
        for (int p = 0; p < state.range(0); ++p) {
            const uint8_t channel = uint8_t(1 + p % 15), key = uint8_t(20 + p % 100);
            busy.push_back(benchinstance::midi(0x90 | channel, key, 100));
            busy.push_back(benchinstance::midi(0x80 | channel, key, 0));
            if (busy.size() >= 2000 || p + 1 == state.range(0)) {
                run(busy);
                busy.clear();
            }
        }
        w->getMutex().unlock();
        BlockCounter counter;
        std::vector<uint64_t> costs;
        for (int b = 0; b < 40; ++b) {
            in->count = 0;
            CALLGRIND_ZERO_STATS;
            const uint64_t before = counter.now();
            processBlock(w->getRecord(), outputs, frames, in.get());
            costs.push_back(counter.now() - before);
            CALLGRIND_DUMP_STATS_AT("block");
        }
        const uint64_t worst = *std::max_element(costs.begin(), costs.end());
        std::vector<uint64_t> sorted = costs;
        std::sort(sorted.begin(), sorted.end());
        const double median = double(sorted[sorted.size() / 2]);
        state.counters["worst"] = double(worst);
        state.counters["median"] = median;
        state.counters["worst_x"] = double(worst) / median;
        state.counters["waiting_after"] = double(w->carriedEventCount());
        state.SetLabel(counter.unit());
    }
}
BENCHMARK(BM_Backlog)
    ->Args({2000, 16})
    ->Args({2000, 256})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
