// The instrument object's frame as the host reaches it through its C record:
// the information words, activation for the host's rate and block, the
// parameter map and descriptions, the output check, and every opcode that may
// arrive before the first activation.
#include "ChipWrapTestSupport.h"
#include "emulators/MD_Emu.h"
#include "instrument/ChipWrap.h"
#include "instrument/EnginePluginRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vantor::EnginePluginSDK;
using acme::ChipWrap;

namespace {

// Sends an opcode with no input and returns what the object wrote to the output slot. The slot
// starts at 0xEEEEEEEE, so an opcode that writes nothing shows that pattern and not a 0 that could
// pass for an answer.
uint32_t word(ChipWrap& w, uint32_t opcode) {
    uint32_t value = 0xEEEEEEEE;
    dispatchEntry(w.getRecord(), opcode, nullptr, &value);
    return value;
}

// Starts from a zeroed ProcessingInfo so only rate, integer rate and block are set. The integer
// rate is the double truncated, for example 44100.0 gives 44100.
void setProcessing(ChipWrap& w, double rate, uint32_t block) {
    ProcessingInfo info = {};
    info.sampleRate = rate;
    info.sampleRateInt = static_cast<uint32_t>(rate);
    info.maxBlockFrames = block;
    dispatchEntry(w.getRecord(), PLUGIN_OP_SET_PROCESSING_INFO, &info, nullptr);
}

// The unit count and the information words come from a freshly built "MD" object with no
// activation first.
TEST(ChipWrap, InformationWordsComeFromTheConsoleUnit) {
    ChipWrap w(nullptr, "MD");
    EXPECT_EQ(w.unitCount(), 7u);
    EXPECT_EQ(word(w, 7), 4u);
    EXPECT_EQ(word(w, 3), 0u); // the console unit takes no audio input
    EXPECT_EQ(word(w, 4), 2u); // stereo
    EXPECT_EQ(word(w, 5), 1u);
    EXPECT_EQ(word(w, 6), 1u);
    // Its other three words are prefilled with 0xEE so the check proves the opcode writes zeros
    // into the two it fills. done must come back as 1; the first word is not checked.
    LatencyRecord latency = {2123, 0xEE, 0xEE, 0xEE};
    uint32_t done = 0;
    dispatchEntry(w.getRecord(), PLUGIN_OP_GET_LATENCY, &latency, &done);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(latency.word4, 0u);
    EXPECT_EQ(latency.word8, 0u);
}

// Any name but "MD" builds no units. Word 4 then reads 1 instead of the console unit's 2, and
// activation still reports success with nothing to render.
TEST(ChipWrap, OtherNamesBuildNoUnitsAndReadNone) {
    ChipWrap w(nullptr, "DUMMY");
    EXPECT_EQ(w.unitCount(), 0u);
    EXPECT_EQ(word(w, 3), 0u);
    EXPECT_EQ(word(w, 4), 1u);
    EXPECT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
}

TEST(ChipWrap, ProcessingInformationSizesTheRenderPieces) {
    // Four blocks' worth of chip samples at the 4.8 MHz reference, at most
    // 8192: memory per instance does not grow with the block length.
    const struct {
        // A worked case: 16 frames at 48000 Hz are 1600 reference samples, or 6400 for four
        // blocks, and the expected 6416 lies 16 above that. At 96000 Hz with 4 frames, 200 per
        // block gives 800 and 816 is expected. 256 frames at 48000 would be 102400 and is capped
        // at 8192.
        double rate;
        uint32_t block;
        uint32_t samples;
    } cases[] = {
        {48000.0, 16, 6416},
        {96000.0, 4, 816},
        {48000.0, 256, 8192},
        {44100.0, 8192, 8192},
    };
    // A fresh object per case, so no earlier sizing carries over into the next expectation.
    for (const auto& c : cases) {
        ChipWrap w(nullptr, "MD");
        setProcessing(w, c.rate, c.block);
        EXPECT_EQ(w.maxChipSamples(), c.samples) << c.rate << " " << c.block;
    }
}

TEST(ChipWrap, UnusableProcessingInformationKeepsThePreviousValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case sets a usable 48000 Hz / 128 frame pair, then a refused one: a zero, negative or
    // NaN rate, 7999 or 400000 Hz, or 0 or 65537 frames. The whole pair is kept when either half
    // is bad.
    const struct {
        double rate;
        uint32_t block;
    } cases[] = {{0.0, 256},      {-48000.0, 256}, {nan, 256},      {7999.0, 256},
                 {400000.0, 256}, {48000.0, 0},    {48000.0, 65537}};
    for (const auto& c : cases) {
        ChipWrap w(nullptr, "MD");
        setProcessing(w, 48000.0, 128);
        setProcessing(w, c.rate, c.block); // before the first activation, too
        EXPECT_EQ(w.getProcessingInfo().sampleRate, 48000.0) << c.rate << " " << c.block;
        EXPECT_EQ(w.getProcessingInfo().maxBlockFrames, 128u) << c.rate << " " << c.block;
        // The activation must still succeed on the kept pair and build the resampler, and a later
        // refused pair must not tear it down.
        EXPECT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
        EXPECT_TRUE(w.isResamplerReady());
        setProcessing(w, c.rate, c.block); // and after it
        EXPECT_TRUE(w.isResamplerReady());
    }
}

// The plain opcode activates without a version, so it reads 0. The record form below takes the
// profile path and version through an ActivationRecord and answers in its result field.
TEST(ChipWrap, ActivatesThroughBothOpcodes) {
    ChipWrap plain(nullptr, "MD");
    EXPECT_EQ(dispatchEntry(plain.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
    EXPECT_TRUE(plain.isActive());
    EXPECT_EQ(plain.getVersion(), 0u);

    // The record form hands over the model-profile file and a version.
    const std::string profiles = SX_PRODUCT_DIR "/md_profiles.riff";
    ChipWrap w(nullptr, "MD");
    ActivationRecord record = {};
    // The path goes over as an integer address of the string's buffer, so `profiles` must stay
    // alive until the dispatch returns.
    record.context = reinterpret_cast<uintptr_t>(profiles.c_str());
    record.version = 2114;
    dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE_RECORD, &record, nullptr);
    EXPECT_EQ(record.result, 1u);
    EXPECT_EQ(w.getVersion(), 2114u);
}

TEST(ChipWrap, ParameterMapAndDescriptionsCoverEveryEngineId) {
    ChipWrap w(nullptr, "MD");
    auto map = std::make_unique<EventList>();
    // Filling with 0xEE shows which bytes the opcode writes: the count, one entry per engine id,
    // and the 8192 bytes after the last entry, which must come back zeroed rather than left as
    // they were.
    std::memset(map.get(), 0xEE, sizeof *map);
    dispatchEntry(w.getRecord(), PLUGIN_OP_GET_PARAMETER_MAP, map.get(), nullptr);
    EXPECT_EQ(map->count, 1792u);
    for (uint32_t id = 0; id < 1792; ++id) {
        ASSERT_EQ(map->events[id].kind, 176) << id;
        ASSERT_EQ(map->events[id].id, static_cast<int32_t>(id));
        ASSERT_EQ(map->events[id].frameOffset, 0);
    }
    const auto* rest = reinterpret_cast<const unsigned char*>(&map->events[1792]);
    EXPECT_TRUE(std::all_of(rest, rest + 32 * 256, [](unsigned char b) { return b == 0; }));

    uint32_t count = 0;
    vantor::ParameterInfo* table = nullptr;
    dispatchEntry(w.getRecord(), PLUGIN_OP_GET_PARAMETER_INFO, &table, &count);
    ASSERT_EQ(count, 1792u);
    ASSERT_NE(table, nullptr);
    // Both ends of the 1792-record table carry the description magic 2121. The last record's id of
    // 0xFFFF is the mark used elsewhere here for an id not offered to the host.
    EXPECT_EQ(table[0].magic, 2121u);
    EXPECT_EQ(table[1791].magic, 2121u);
    EXPECT_EQ(table[1791].id, 0xFFFF);
}

// The engine host reads the descriptions without a lock while the host
// re-activates the object at other rates: the table it was handed stays
// where it is, record for record, label for label.
TEST(ChipWrap, ReActivationLeavesTheDescriptionTableAsItWasHandedOut) {
    ChipWrap w(nullptr, "MD");
    setProcessing(w, 48000.0, 512);
    ASSERT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
    uint32_t count = 0;
    vantor::ParameterInfo* table = nullptr;
    dispatchEntry(w.getRecord(), PLUGIN_OP_GET_PARAMETER_INFO, &table, &count);
    ASSERT_EQ(count, 1792u);
    // The snapshot keeps the label pointer and a copy of its text. Comparing pointers catches a
    // table that was rebuilt; comparing text afterwards catches one overwritten in place.
    struct Seen {
        float min, max;
        const char* label;
        std::string text;
    };
    std::vector<Seen> handed;
    for (uint32_t id = 0; id < count; ++id)
        handed.push_back({table[id].minValue, table[id].maxValue, table[id].label,
                          table[id].label ? table[id].label : ""});
    ASSERT_EQ(handed[768].text, "A:OP4 Level"); // a range of 0..127 that must not blink

    // Both flags are atomic so the reader thread and this thread can share them while the table
    // itself is read without a lock.
    std::atomic<bool> done{false};
    std::atomic<int> changed{0};
    std::thread reader([&] {
        while (!done.load()) {
            for (uint32_t id = 0; id < count; ++id) {
                const vantor::ParameterInfo& r = table[id];
                if (r.minValue != handed[id].min || r.maxValue != handed[id].max ||
                    r.label != handed[id].label)
                    changed.fetch_add(1);
            }
        }
    });
    // Five re-activations, including a move to 192000 Hz and back to 48000 Hz. Any record whose
    // range or label pointer differs during them counts as a change.
    for (double rate : {44100.0, 96000.0, 48000.0, 192000.0, 48000.0}) {
        setProcessing(w, rate, 256);
        EXPECT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
    }
    done = true;
    reader.join();
    EXPECT_EQ(changed.load(), 0);
    // The description opcode must also hand back the same table address as before, not a new table
    // with equal contents.
    vantor::ParameterInfo* again = nullptr;
    dispatchEntry(w.getRecord(), PLUGIN_OP_GET_PARAMETER_INFO, &again, &count);
    EXPECT_EQ(again, table);
    for (uint32_t id = 0; id < count; ++id) {
        ASSERT_EQ(table[id].label, handed[id].label) << id;
        ASSERT_EQ(table[id].label ? std::string(table[id].label) : "", handed[id].text) << id;
    }
}

// The construction describes the parameters before the activation does, in
// a table of its own: kept only when a reader was handed it, whose
// descriptions then stay as they were.
TEST(ChipWrap, OnlyDescriptionTablesHandedOutAreKept) {
    // Pass one never asks for the construction's table, so only one table should exist after
    // activation. Pass two reads it first, so that table must be kept and stay readable alongside
    // the one the activation builds.
    for (bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "read before the activation" : "read after it");
        ChipWrap w(nullptr, "MD");
        uint32_t count = 0;
        vantor::ParameterInfo* early = nullptr;
        std::vector<uint32_t> magics;
        if (readFirst) {
            dispatchEntry(w.getRecord(), PLUGIN_OP_GET_PARAMETER_INFO, &early, &count);
            ASSERT_NE(early, nullptr);
            for (uint32_t id = 0; id < count; ++id) magics.push_back(early[id].magic);
        }
        setProcessing(w, 48000.0, 512);
        ASSERT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
        vantor::ParameterInfo* table = nullptr;
        dispatchEntry(w.getRecord(), PLUGIN_OP_GET_PARAMETER_INFO, &table, &count);
        ASSERT_EQ(count, 1792u);
        EXPECT_EQ(table[768].magic, 2121u);
        // Two tables exist only when the early one was handed out and the activation returned a
        // different address; in every other case there is one.
        EXPECT_EQ(w.parameterTableCount(), readFirst && early != table ? 2u : 1u);
        for (uint32_t id = 0; id < magics.size(); ++id) ASSERT_EQ(early[id].magic, magics[id]);
    }
}

TEST(ChipWrap, OutputConfigMustMatchTheChannelCount) {
    ChipWrap w(nullptr, "MD");
    const struct {
        bool given;
        uint32_t channels;
        uint32_t ok;
    } cases[] = {{true, 2, 1}, {true, 1, 0}, {true, 4, 0}, {false, 2, 0}};
    // Only a given config with exactly 2 channels answers 1. One or 4 channels, or no config at
    // all, answer 0 in the prefilled result slot.
    for (const auto& c : cases) {
        OutputConfig config = {0, c.channels};
        uint32_t ok = 0xEE;
        dispatchEntry(w.getRecord(), PLUGIN_OP_CHECK_OUTPUTS, c.given ? &config : nullptr, &ok);
        EXPECT_EQ(ok, c.ok) << c.given << " " << c.channels;
    }
    // A real config with no result slot must not be written through.
    OutputConfig config = {0, 2};
    dispatchEntry(w.getRecord(), PLUGIN_OP_CHECK_OUTPUTS, &config, nullptr);
}

TEST(ChipWrap, EveryOpcodeBeforeActivationIsSafe) {
    ChipWrap w(nullptr, "MD");
    alignas(8) unsigned char slotA[128] = {}, slotB[128] = {};
    auto map = std::make_unique<EventList>();
    // Every opcode from 0 to 30 runs on an object that was never activated, first with both
    // pointers null, then with an output buffer. The two activation opcodes are skipped so the
    // object stays inactive.
    for (uint32_t op = 0; op <= 30; ++op) {
        if (op == PLUGIN_OP_ACTIVATE || op == PLUGIN_OP_ACTIVATE_RECORD) continue;
        dispatchEntry(w.getRecord(), op, nullptr, nullptr);
        dispatchEntry(w.getRecord(), op, nullptr, slotB);
    }
    // The opcodes that read an input are also sent real, zeroed buffers, so they run past a null
    // check.
    ExtensionCommand command = {};
    int32_t result = 0;
    dispatchEntry(w.getRecord(), PLUGIN_OP_EXTENSION, &command, &result);
    dispatchEntry(w.getRecord(), PLUGIN_OP_GET_PARAMETER_MAP, map.get(), nullptr);
    dispatchEntry(w.getRecord(), PLUGIN_OP_MASTER_SETTING, slotA, nullptr);

    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    float* outputs[2] = {left.data(), right.data()};
    // One raw MIDI note-on marked valid, then a copy turned into an engine note-on event marked
    // not valid. Neither may make an inactive object leave its state.
    auto notes = std::make_unique<EventList>();
    notes->count = 2;
    notes->events[0] = {};
    notes->events[0].status = 0x90, notes->events[0].data1 = 60, notes->events[0].data2 = 100;
    notes->events[0].valid = 1;
    notes->events[1] = notes->events[0];
    notes->events[1].kind = vantor::HDMIDIEvent::kNoteOn;
    notes->events[1].valid = 0;
    notes->events[1].id = 64;
    notes->events[1].value = 0.5f;
    // Only the 48 frames asked for are written. Before activation they are silence, and frames 48
    // to 63 keep their 0.5 fill.
    w.getRecord()->process(w.getRecord(), outputs, 48, notes.get(), nullptr, nullptr);
    EXPECT_FALSE(w.isActive());
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(left[i], i < 48 ? 0.0f : 0.5f) << i;
        EXPECT_EQ(right[i], i < 48 ? 0.0f : 0.5f) << i;
    }
}

TEST(ChipWrap, ProcessToleratesMissingBuffersAndEmptyBlocks) {
    ChipWrap w(nullptr, "MD");
    ASSERT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
    std::vector<float> left(8, 0.5f);
    float* oneMissing[2] = {left.data(), nullptr};
    PluginRecord* r = w.getRecord();
    // A null output array, a zero frame count and a negative one must all leave the buffers alone,
    // which the left channel's unchanged 0.5 shows.
    r->process(r, nullptr, 8, nullptr, nullptr, nullptr);
    r->process(r, oneMissing, 0, nullptr, nullptr, nullptr);
    r->process(r, oneMissing, -4, nullptr, nullptr, nullptr);
    EXPECT_EQ(left[0], 0.5f);
    // With the right buffer null and 8 frames, the left channel is still rendered; with no notes
    // it holds silence.
    r->process(r, oneMissing, 8, nullptr, nullptr, nullptr);
    EXPECT_EQ(left[7], 0.0f);
}

} // namespace

namespace {

// Sends one wrapper setting as a host parameter event; returns the chip-rate
// reports (engine id 262) queued by it.
int settingReports(ChipWrap& w, uint32_t k, float value, int32_t frames = 8) {
    // Input and output lists come from the heap, one per call.
    auto in = std::make_unique<EventList>();
    auto out = std::make_unique<EventList>();
    in->count = 1;
    in->events[0] = {};
    in->events[0].kind = 176;
    in->events[0].id = static_cast<int32_t>(256 + k);
    in->events[0].value = value;
    // Every host parameter event built in these tests sets tuning to infinity.
    in->events[0].tuning = std::numeric_limits<float>::infinity();
    float l[8], r[8];
    float* outputs[2] = {l, r};
    PluginRecord* rec = w.getRecord();
    // With frames 0 this is a block of no frames, the form in which a state load's settings
    // arrive. The second call has no input and collects what the first queued into the same output
    // list.
    rec->process(rec, outputs, frames, in.get(), out.get(), nullptr); // the setting
    rec->process(rec, outputs, 8, nullptr, out.get(), nullptr);  // what it queued
    int n = 0;
    // Counts the id-262 entries present in the output list after both calls.
    for (uint64_t i = 0; i < out->count; ++i) n += out->events[i].id == 262;
    return n;
}

// The value is truncated to an index, so 3.7 gives 3. Index 4, huge values, negatives, NaN and
// both infinities fall back to index 0, and the chip rate always equals the clock list's entry at
// the chosen index.
TEST(ChipWrap, ClockIndexMustLieInsideTheClockList) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        uint64_t index;
    } cases[] = {{1.0, 1}, {3.7, 3},  {-1.0, 0},
                 {4.0, 0}, {1e30, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
                 {inf, 0}, {-inf, 0}};
    for (const auto& c : cases) {
        ChipWrap w(nullptr, "MD");
        ASSERT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
        w.applyWrapperSetting(0, c.value);
        EXPECT_EQ(w.getClockIndex(), c.index) << c.value;
        EXPECT_EQ(w.getChipRate(), w.unit(0)->getInfo()->clocks[c.index]) << c.value;
    }
}

// ±100000 cents clamps to ±2400, which is two octaves, so the rate becomes the base clock times
// 2^(2400/1200) = 4, or times 0.25.
TEST(ChipWrap, ClockDetuneIsClampedAndTheChainStillRenders) {
    for (double cents : {100000.0, -100000.0}) {
        ChipWrap w(nullptr, "MD");
        ASSERT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
        const double clock = w.unit(0)->getInfo()->clocks[0];
        w.applyWrapperSetting(3, cents);
        EXPECT_EQ(w.getDetuneCents(), cents > 0 ? 2400.0 : -2400.0);
        EXPECT_DOUBLE_EQ(w.getChipRate(), clock * (cents > 0 ? 4.0 : 0.25));
        EXPECT_TRUE(w.isResamplerReady());
        // A block of 8192 frames at those extremes must run through the chain with its resampler
        // ready.
        std::vector<float> l(8192), r(8192);
        float* outputs[2] = {l.data(), r.data()};
        w.getRecord()->process(w.getRecord(), outputs, 8192, nullptr, nullptr, nullptr);
    }
}

TEST(ChipWrap, WrapperSettings) {
    ChipWrap w(nullptr, "MD");
    ASSERT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
    settingReports(w, 2, 0.0f); // drains the activation's report
    // High-pass cutoff: a value, or the default for a negative one.
    settingReports(w, 1, 30.0f);
    // The cutoff reaches at least channel 3. A negative value then restores 7.5 on all four
    // channels.
    EXPECT_EQ(w.getHighPassCutoff(3), 30.0);
    settingReports(w, 1, -1.0f);
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(w.getHighPassCutoff(ch), 7.5);
    // Clock: a re-rate when the frequency changes, none for the same one.
    EXPECT_EQ(settingReports(w, 0, 1.0f), 1);
    EXPECT_EQ(settingReports(w, 0, 1.0f), 0);
    // Quality: a re-rate only when it changes; values speexdsp does not
    // know are refused. One the resampler is not sized for waits, inside an
    // audio block, for a block of no frames (a state load's settings).
    EXPECT_EQ(settingReports(w, 5, 0.2f), 0);
    // In a block with frames, quality 3 is stored but the resampler stays at 0 and nothing is
    // reported.
    EXPECT_EQ(settingReports(w, 5, 3.0f), 0);
    EXPECT_EQ(w.getQuality(), 3);
    EXPECT_EQ(w.getResamplerQuality(), 0);
    // The same value in a block of no frames is applied: the resampler moves to 3 and one report
    // is queued.
    EXPECT_EQ(settingReports(w, 5, 3.0f, 0), 1);
    EXPECT_EQ(w.getResamplerQuality(), 3);
    EXPECT_EQ(settingReports(w, 5, 2.0f), 1);
    // 11 is refused even in a block of no frames: no report, and the stored quality stays 2.
    EXPECT_EQ(settingReports(w, 5, 11.0f, 0), 0);
    EXPECT_EQ(w.getQuality(), 2);
    EXPECT_EQ(settingReports(w, 5, 3.0f, 0), 1);
    EXPECT_TRUE(w.isResamplerReady());
}

} // namespace

namespace {

// Engine ids from 1024 hold 16 parameters per unit slot: id = 1024 + 16 × slot + parameter. For
// example 1024 + 16 × 7 + 10 = 1146 is slot 7's parameter 10, which sets the FM choice on all
// seven units.
TEST(ChipWrap, ChipUnitParametersAreRoutedToTheirUnits) {
    // What each unit holds after one host parameter event: parameter 30 (FM
    // chip choice), 7 (DAC curve), FM mute 1 and solo 2.
    struct Seen {
        uint64_t fmSelect;
        uint32_t dacCurveMode;
        uint8_t mute1, solo2;
        // The defaulted equality lets EXPECT_EQ compare all four fields at once.
        bool operator==(const Seen&) const = default;
    };
    const Seen none{0, 0, 0, 0};
    const struct {
        int32_t id;
        float value;
        Seen changed; // on the units listed
        std::vector<size_t> units;
    } cases[] = {
        {1024 + 16 * 7 + 10, 1.0f, {1, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6}}, // unit 7, 10: all, 30
        {1024 + 16 * 0 + 7, -1.0f, {0, 1, 0, 0}, {0, 1, 2, 3, 4, 5, 6}}, // global via unit 0
        {1024 + 16 * 3 + 7, -1.0f, none, {}},                            // global via unit 3
        {1024 + 16 * 3 + 6, 2.0f, none, {}},
        {1024 + 16 * 2 + 1, 1.0f, {0, 0, 1, 0}, {2}},
        {1024 + 16 * 7 + 2, 1.0f, {0, 0, 0, 1}, {6}}, // unit 7 is the media unit, + 20
        {1024 + 16 * 9 + 1, 1.0f, none, {}},          // no such unit
    };
    for (const auto& c : cases) {
        ChipWrap w(nullptr, "MD");
        ASSERT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
        // The filter index of unit 3 is recorded before each event; no case may change it, not
        // even the one that sends parameter 6 to slot 3.
        const int filterBefore = static_cast<MD_Emu*>(w.unit(3))->filterIndex;
        auto in = std::make_unique<EventList>();
        in->count = 1;
        in->events[0] = {};
        in->events[0].kind = 176;
        in->events[0].id = c.id;
        in->events[0].value = c.value;
        in->events[0].tuning = std::numeric_limits<float>::infinity();
        float l[4], r[4];
        float* outputs[2] = {l, r};
        w.getRecord()->process(w.getRecord(), outputs, 4, in.get(), nullptr, nullptr);
        // Every unit is checked: the listed ones must hold the case's change and all others must
        // be untouched.
        for (size_t u = 0; u < 7; ++u) {
            auto* md = static_cast<MD_Emu*>(w.unit(u));
            const Seen seen{md->fmSelect, md->dacCurveMode, md->fmMutes[1], md->solos[2]};
            const bool listed = std::find(c.units.begin(), c.units.end(), u) != c.units.end();
            EXPECT_EQ(seen, listed ? c.changed : none) << c.id << " unit " << u;
        }
        EXPECT_EQ(static_cast<MD_Emu*>(w.unit(3))->filterIndex, filterBefore) << c.id;
    }
}

} // namespace

namespace {

// Controller parameter k maps to engine id 768 + k, so parameter 3 appears at 771 with its default
// of 0.25 as the map value. Its description keeps the label, and its id is rewritten to 771.
TEST(ChipWrap, ParameterMapCarriesTheControllersValuesAndDescriptions) {
    ChipWrap w(nullptr, "MD", wraptest::NoteController::make);
    auto& params = static_cast<wraptest::NoteController*>(w.getController())->parameters;
    params[3] = vantor::ParameterInfo("Detune", vantor::ParameterInfo::kContinuous, -1.0f, 1.0f,
                                      0.25f, 0, 0);
    params[3].id = 3;
    params[4].id = 0xFFFF; // not offered to the host
    ASSERT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
    auto map = std::make_unique<EventList>();
    dispatchEntry(w.getRecord(), PLUGIN_OP_GET_PARAMETER_MAP, map.get(), nullptr);
    EXPECT_EQ(map->events[771].value, 0.25f);
    // Ids 256 to 258 carry the wrapper settings' current values after activation.
    EXPECT_EQ(map->events[256].value, 0.0f); // the initial clock index
    EXPECT_EQ(map->events[257].value, 7.5f); // high-pass cutoff
    EXPECT_EQ(map->events[258].value, 100.0f);
    uint32_t count = 0;
    vantor::ParameterInfo* table = nullptr;
    dispatchEntry(w.getRecord(), PLUGIN_OP_GET_PARAMETER_INFO, &table, &count);
    ASSERT_EQ(count, 1792u);
    EXPECT_STREQ(table[771].label, "Detune");
    EXPECT_EQ(table[771].id, 771);
    // A parameter whose id is 0xFFFF keeps that id in the table and gets no label.
    EXPECT_EQ(table[772].id, 0xFFFF);
    EXPECT_EQ(table[772].label, nullptr);
}

} // namespace
