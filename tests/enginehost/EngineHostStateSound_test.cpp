// What an instance plays after a host's actions is what its saved state
// plays: the engine host driven as the VST3 plug-in drives it (state loads,
// set-ups, patch loads, held notes), then a probe chord on the instance
// against the same chord on a fresh instance given the state saved just
// before. Levels are measured (RMS in dB), never compared with stored samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "enginehost/EngineStateChunk.h"
#include "support/EngineHostSupport.h"

using namespace vantor;
using namespace enginehosttest;
using morvane::EngineStateChunk;

namespace {

using Bytes = std::vector<uint8_t>;

// Engine ids of the settings the cases touch.
constexpr uint16_t layerField(int layer, int field) {
    return static_cast<uint16_t>(512 + 16 * layer + field);
}
constexpr int kActive = 0, kVoices = 13;
constexpr uint16_t layerInstrument(int layer) {
    return static_cast<uint16_t>(768 + 144 + layer);
}

Bytes save(ZEFAWrapper& bridge) {
    const void* chunk = nullptr;
    std::shared_ptr<const void> keep;
    const int32_t size = bridge.getChunk(chunk, keep);
    EXPECT_GT(size, 0);
    if (size <= 0 || !chunk) return {};
    const auto* b = static_cast<const uint8_t*>(chunk);
    return Bytes(b, b + size);
}

EngineStateChunk parse(const Bytes& state) {
    EngineStateChunk chunk;
    std::string error;
    const auto anyRecord = [](uint32_t, uint64_t) { return std::numeric_limits<size_t>::max(); };
    EXPECT_TRUE(chunk.read(state.data(), state.size(), 1792, anyRecord, error)) << error;
    return chunk;
}

// `state` with some of its settings changed.
Bytes withSettings(const Bytes& state, std::initializer_list<EngineStateChunk::Parameter> changes) {
    EngineStateChunk chunk = parse(state);
    for (const auto& c : changes) {
        bool found = false;
        for (auto& p : chunk.parameters)
            if (p.engineId == c.engineId) p.value = c.value, found = true;
        EXPECT_TRUE(found) << c.engineId;
    }
    return chunk.write();
}

float settingOf(const Bytes& state, uint16_t id) {
    for (const auto& p : parse(state).parameters)
        if (p.engineId == id) return p.value;
    ADD_FAILURE() << "no setting " << id;
    return std::nanf("");
}

bool load(ZEFAWrapper& bridge, const Bytes& state) {
    return bridge.setChunk(state.data(), state.size()) == 0;
}

// A host set-up as the VST3 plug-in sends it (setupProcessing, and a bus
// arrangement on a running engine).
bool setUp(ZEFAWrapper& bridge, int rate, int block = 1024) {
    return bridge.setSettings(uint64_t(rate), uint64_t(block), 2, 2);
}

// A fresh instance at `rate` given `state`.
std::unique_ptr<ZEFAWrapper> twinOf(const Bytes& state, int rate = 44100) {
    auto twin = std::make_unique<ZEFAWrapper>(ZEFAWrapper::kFormatVST3, kZefaInterfaceVersion,
                                              SamplerPluginConfig.parameterCount);
    EXPECT_TRUE(twin->init(44100, 1024, &SamplerPluginConfig, false));
    if (rate != 44100) {
        EXPECT_TRUE(setUp(*twin, rate));
    }
    EXPECT_TRUE(load(*twin, state));
    return twin;
}

HDMIDIEvent noteEvent(int32_t kind, int32_t key, float velocity) {
    HDMIDIEvent e{};
    e.kind = kind;
    e.id = key;
    e.value = velocity;
    e.noteId = key;
    return e;
}

HDMIDIEvent controlChange(uint8_t number, uint8_t value) {
    HDMIDIEvent e{};
    e.status = 0xB0, e.data1 = number, e.data2 = value, e.valid = 1;
    return e;
}

// One block of 256 frames with `events` at its start; both channels.
std::vector<float> play(ZEFAWrapper& bridge, std::initializer_list<HDMIDIEvent> events = {}) {
    Block block;
    for (const HDMIDIEvent& e : events) block.events->events[block.events->count++] = e;
    EXPECT_TRUE(bridge.process(&block.record));
    return block.samples;
}

double rms(const std::vector<float>& s) {
    double sum = 0.0;
    for (float v : s) sum += double(v) * v;
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}

// A C-E-G chord held for 40 blocks: the RMS of blocks 4 to 40. The notes end
// and the instance rings out before it returns.
double chordLevel(ZEFAWrapper& bridge, std::initializer_list<int> keys = {60, 64, 67}) {
    std::vector<float> held;
    for (int b = 0; b < 40; ++b) {
        std::vector<float> out;
        if (b == 0) {
            Block block;
            for (int k : keys)
                block.events->events[block.events->count++] =
                    noteEvent(HDMIDIEvent::kNoteOn, k, 0.8f);
            EXPECT_TRUE(bridge.process(&block.record));
            out = block.samples;
        } else {
            out = play(bridge);
        }
        if (b >= 4) held.insert(held.end(), out.begin(), out.end());
    }
    Block release;
    for (int k : keys)
        release.events->events[release.events->count++] = noteEvent(HDMIDIEvent::kNoteOff, k, 0.f);
    EXPECT_TRUE(bridge.process(&release.record));
    for (int b = 0; b < 120; ++b) play(bridge);
    return rms(held);
}

// A TFI patch file (algorithm, feedback, four operators of ten bytes) from
// its hex text, written below the private home.
std::string writePatch(const std::string& name, const char* hex) {
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    EXPECT_EQ(bytes.size(), 42u);
    const std::string path = testhome::root() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
constexpr const char* kPatchA =
    "02004fe31664168beb05f341d160113f1d1c5407295370e8160a1b39cd0a02f63ac900841e6add0cebbe";
constexpr const char* kPatchB =
    "04011c7f040617391e096ec2fcd311521f32800b48eca91b252219fd110c662049e3107d1d08c10dfaba";

double dB(double a, double b) {
    return 20.0 * std::log10(a / b);
}

// ---- Layers switched on by a state ---------------------------------------------------------

// Square layers switched on by a loaded state, having played a chord, play
// the same chord after a set-up (at the same rate or another) as they did
// before it and as a fresh instance given the state does.
TEST_F(EngineHostTest, SquareLayersOfALoadedStateSurviveASetUp) {
    const Bytes defaults = save(bridge);
    const struct {
        const char* what;
        Bytes state;
        int rate;
    } cases[] = {
        {"L07 alone",
         withSettings(defaults, {{layerField(0, kActive), 0}, {layerField(6, kActive), 1}}), 44100},
        {"L01 and L08", withSettings(defaults, {{layerField(7, kActive), 1}}), 44100},
        {"L09 alone, another rate",
         withSettings(defaults, {{layerField(0, kActive), 0}, {layerField(8, kActive), 1}}), 48000},
    };
    for (const auto& c : cases) {
        ZEFAWrapper engine(ZEFAWrapper::kFormatVST3, kZefaInterfaceVersion,
                           SamplerPluginConfig.parameterCount);
        ASSERT_TRUE(engine.init(44100, 1024, &SamplerPluginConfig, false));
        ASSERT_TRUE(load(engine, c.state)) << c.what;
        const double loaded = chordLevel(engine);
        ASSERT_TRUE(setUp(engine, c.rate)) << c.what;
        const Bytes saved = save(engine);
        EXPECT_EQ(saved, c.state) << c.what;
        const double level = chordLevel(engine);
        const double twin = chordLevel(*twinOf(saved, c.rate));
        ASSERT_GT(twin, 0.001) << c.what;
        EXPECT_NEAR(dB(level, twin), 0.0, 0.1) << c.what << ": " << level << " against " << twin;
        EXPECT_NEAR(dB(level, loaded), 0.0, 0.5) << c.what << ": " << level << " before " << loaded;
    }
}

// ---- Layer voice counts ------------------------------------------------------------------

// A layer's voice count that was low at a set-up lifts again with a state
// that raises it: the chord plays all its notes, as on a fresh instance.
TEST_F(EngineHostTest, ALowVoiceCountAtASetUpDoesNotCapTheLayer) {
    const Bytes defaults = save(bridge);
    ASSERT_EQ(settingOf(defaults, layerField(0, kVoices)), 6.0f);
    const double twin = chordLevel(*twinOf(defaults));
    ASSERT_GT(twin, 0.01);
    for (float low : {0.0f, 2.0f}) {
        ZEFAWrapper engine(ZEFAWrapper::kFormatVST3, kZefaInterfaceVersion,
                           SamplerPluginConfig.parameterCount);
        ASSERT_TRUE(engine.init(44100, 1024, &SamplerPluginConfig, false));
        ASSERT_TRUE(load(engine, withSettings(defaults, {{layerField(0, kVoices), low}})));
        ASSERT_TRUE(setUp(engine, 48000));
        ASSERT_TRUE(load(engine, defaults));
        ASSERT_TRUE(setUp(engine, 44100)); // another set-up with the count at 6
        EXPECT_EQ(save(engine), defaults) << low;
        const double level = chordLevel(engine);
        EXPECT_NEAR(dB(level, twin), 0.0, 0.1) << low << ": " << level << " against " << twin;
    }
}

// ---- Patch loads ---------------------------------------------------------------------------

// A patch loaded through the load-file extension is in the state saved right
// after the load, and a set-up before the next block keeps it.
TEST_F(EngineHostTest, ALoadedPatchIsSavedAndKeptBeforeTheNextBlock) {
    const std::string patch = writePatch("a.tfi", kPatchA);
    // The reference: an instance that plays a block after the load.
    ZEFAWrapper settled(ZEFAWrapper::kFormatVST3, kZefaInterfaceVersion,
                        SamplerPluginConfig.parameterCount);
    ASSERT_TRUE(settled.init(44100, 1024, &SamplerPluginConfig, false));
    ASSERT_TRUE(settled.importFile(patch, 0));
    play(settled);
    const Bytes withPatch = save(settled);
    const double reference = chordLevel(settled);

    const Bytes before = save(bridge);
    ASSERT_FALSE(before == withPatch);
    ASSERT_TRUE(bridge.importFile(patch, 0));
    EXPECT_TRUE(save(bridge) == withPatch) << "saved right after the load";
    ASSERT_TRUE(setUp(bridge, 44100)); // before any block
    EXPECT_TRUE(save(bridge) == withPatch) << "saved after the set-up";
    const double level = chordLevel(bridge);
    const double twin = chordLevel(*twinOf(withPatch));
    const double defaults = chordLevel(*twinOf(before));
    ASSERT_GT(std::fabs(dB(reference, defaults)), 1.0) << "the patch sounds unlike the default";
    EXPECT_NEAR(dB(level, reference), 0.0, 0.1) << level << " against " << reference;
    EXPECT_NEAR(dB(twin, reference), 0.0, 0.1) << twin << " against " << reference;
}

// A patch loaded into slot 0 (instrument A) while a layer plays one of the
// instruments C to P, which this host plays as instrument A (it attaches no
// block for them): the instance plays the chord as a fresh instance given its
// state. (The patches ring for long after a release, so each instance plays
// one chord only.)
TEST_F(EngineHostTest, APatchInSlot0LeavesLayersOnOtherInstrumentsAsTheStateSays) {
    const Bytes defaults = save(bridge);
    const struct {
        const char* what;
        Bytes state;
        const char* patch;
    } cases[] = {
        {"L06 on instrument 13",
         withSettings(defaults, {{layerField(5, kActive), 1}, {layerInstrument(5), 13}}), kPatchA},
        {"L01 on instrument 11", withSettings(defaults, {{layerInstrument(0), 11}}), kPatchB},
    };
    for (const auto& c : cases) {
        ZEFAWrapper engine(ZEFAWrapper::kFormatVST3, kZefaInterfaceVersion,
                           SamplerPluginConfig.parameterCount);
        ASSERT_TRUE(engine.init(44100, 1024, &SamplerPluginConfig, false));
        ASSERT_TRUE(load(engine, c.state)) << c.what;
        ASSERT_TRUE(engine.importFile(writePatch("p.tfi", c.patch), 0)) << c.what;
        play(engine);
        const Bytes saved = save(engine);
        const double level = chordLevel(engine);
        const double twin = chordLevel(*twinOf(saved));
        ASSERT_GT(twin, 0.001) << c.what;
        EXPECT_NEAR(dB(level, twin), 0.0, 0.25)
            << c.what << ": " << level << " against " << twin;
    }
}

// ---- Held notes through a state load -----------------------------------------------------

// Notes under the sustain pedal and a volume expression on one of them,
// through 50 blocks; with `reload`, the unchanged state is loaded again
// before block 10. The output from block 10 on.
struct HeldNotes {
    const char* what;
    std::vector<int> keys;  // one note on per block, from block 0
    int expressed;          // the key with the expression
    int expressionBlock;    // the block it comes in
    int restruck = -1;      // a key released in block 7 and struck again in block 8
};

std::vector<float> playHeld(const HeldNotes& c, bool reload) {
    ZEFAWrapper engine(ZEFAWrapper::kFormatVST3, kZefaInterfaceVersion,
                       SamplerPluginConfig.parameterCount);
    EXPECT_TRUE(engine.init(44100, 1024, &SamplerPluginConfig, false));
    HDMIDIEvent expression{};
    expression.kind = HDMIDIEvent::kNoteExpression;
    expression.id = 0; // volume
    expression.noteId = c.expressed;
    expression.value = 0.2f;
    std::vector<float> out;
    for (int b = 0; b < 50; ++b) {
        Block block;
        auto add = [&](const HDMIDIEvent& e) { block.events->events[block.events->count++] = e; };
        if (b == 0) add(controlChange(64, 127));
        if (b < int(c.keys.size())) add(noteEvent(HDMIDIEvent::kNoteOn, c.keys[b], 0.8f));
        if (b == c.expressionBlock) add(expression);
        if (b == 7 && c.restruck >= 0) add(noteEvent(HDMIDIEvent::kNoteOff, c.restruck, 0.0f));
        if (b == 8 && c.restruck >= 0) add(noteEvent(HDMIDIEvent::kNoteOn, c.restruck, 0.8f));
        if (b == 10 && reload) {
            EXPECT_TRUE(load(engine, save(engine)));
        }
        EXPECT_TRUE(engine.process(&block.record));
        if (b >= 10) out.insert(out.end(), block.samples.begin(), block.samples.end());
    }
    return out;
}

// A reload of the unchanged state while notes sound under the pedal changes
// nothing: the output is the one without the reload, bit for bit. A voice
// that another note takes over (the seventh note of six voices, a key struck
// again) plays that note at its own level, without the old note's expression,
// whether or not a state load follows.
TEST_F(EngineHostTest, AStateLoadKeepsTheExpressionOfHeldNotes) {
    const std::vector<int> seven = {48, 52, 55, 60, 64, 67, 72};
    std::vector<HeldNotes> cases = {
        {"two notes", {48, 52}, 52, 3},
        {"a key struck again", {48, 52, 55}, 52, 3, 52},
        {"another key struck again", {48, 52, 55}, 52, 3, 55},
    };
    // Six voices: the seventh note takes the oldest but the lowest.
    for (int key : seven)
        for (int block : {3, 6, 8}) cases.push_back({"seven notes", seven, key, block});
    for (const HeldNotes& c : cases) {
        const std::vector<float> plain = playHeld(c, false);
        const std::vector<float> reloaded = playHeld(c, true);
        ASSERT_GT(rms(plain), 0.01) << c.what;
        EXPECT_TRUE(reloaded == plain)
            << c.what << ", expression on key " << c.expressed << " in block "
            << c.expressionBlock << ": " << rms(reloaded) << " against " << rms(plain);
    }
}

// ---- Reloads of the unchanged state under sounding notes -----------------------------------

// A performance of 40 blocks on an instance given `state`: the events of
// each block at its start. With `neutral`, before block `neutralAt` the
// unchanged state is loaded again, or a call without frames is made. Before
// block `patchAt` (if any) patch A goes into slot 0; before block
// `parameterAt` (if any) the host writes VST3 parameter `hostId`. The output
// from block `neutralAt` on.
struct Performance {
    const char* what;
    Bytes state;
    std::vector<std::pair<int, HDMIDIEvent>> events; // block, event
    int neutralAt;
    bool noFrames = false; // the neutral action: a call without frames, not a reload
    int patchAt = -1;
    int parameterAt = -1;
    int32_t hostId = 0;
    float normalised = 0.0f;
    std::vector<int32_t> lengths = {256}; // block lengths in frames, the last repeated
};

std::vector<float> perform(const Performance& c, bool neutral) {
    ZEFAWrapper engine(ZEFAWrapper::kFormatVST3, kZefaInterfaceVersion,
                       SamplerPluginConfig.parameterCount);
    EXPECT_TRUE(engine.init(44100, 1024, &SamplerPluginConfig, false));
    EXPECT_TRUE(load(engine, c.state));
    const std::string patch = c.patchAt >= 0 ? writePatch("reload.tfi", kPatchA) : "";
    std::vector<float> out;
    for (int b = 0; b < 40; ++b) {
        Block block;
        const int32_t frames = c.lengths[std::min<size_t>(size_t(b), c.lengths.size() - 1)];
        std::vector<float> samples(2 * size_t(frames), 1.0f);
        float* channels[2] = {samples.data(), samples.data() + frames};
        block.record.frames = frames;
        block.record.outputs = channels;
        for (const auto& [at, e] : c.events)
            if (at == b) block.events->events[block.events->count++] = e;
        if (b == c.parameterAt) {
            EXPECT_TRUE(engine.setAutomatableParameterValue(c.hostId, c.normalised, true));
        }
        if (neutral && b == c.neutralAt) {
            if (c.noFrames) {
                Block none;
                none.record.frames = 0;
                none.record.outputs = nullptr;
                EXPECT_TRUE(engine.process(&none.record));
            } else {
                EXPECT_TRUE(load(engine, save(engine)));
            }
        }
        if (b == c.patchAt) {
            EXPECT_TRUE(engine.importFile(patch, 0));
        }
        EXPECT_TRUE(engine.process(&block.record));
        if (b >= c.neutralAt) out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}

HDMIDIEvent on(int key) {
    return noteEvent(HDMIDIEvent::kNoteOn, key, 0.8f);
}
HDMIDIEvent off(int key) {
    return noteEvent(HDMIDIEvent::kNoteOff, key, 0.0f);
}
HDMIDIEvent at(HDMIDIEvent e, int32_t frame) {
    e.frameOffset = frame;
    return e;
}

// A reload of the unchanged state re-sends every setting and record, and a
// call without frames may come between a host's write and its block; neither
// may touch what sounds: the output is the one without them, bit for bit.
// The noise layer's generator runs on (its control byte is not written
// again); a square layer's slot that no voice owns keeps its pitch (neither the layer
// fields nor the modulation matrix are applied again, which re-pitched every
// slot) so the next note on it starts in the same phase; a patch loaded
// between blocks lands on the chip sample of the next block's first frame,
// however far the reload or the call without frames rendered the chips.
TEST_F(EngineHostTest, ReloadsAndCallsWithoutFramesLeaveSoundingNotesAlone) {
    const Bytes defaults = save(bridge);
    const std::vector<Performance> cases = {
        {"noise layer, a held note",
         withSettings(defaults, {{layerField(0, kActive), 0}, {layerField(9, kActive), 1}}),
         {{0, on(60)}},
         10},
        {"square layer on one slot, a released note's slot",
         withSettings(defaults, {{layerField(0, kActive), 0},
                                 {layerField(6, kActive), 1},
                                 {layerField(6, kVoices), 1}}),
         {{0, on(60)}, {2, on(67)}, {4, off(67)}, {8, on(64)}},
         6},
        // Notes within a block: the chips are rendered up to each.
        {"a patch loaded after a reload",
         defaults,
         {{0, at(on(64), 142)}, {0, at(on(63), 190)}},
         1,
         false,
         2,
         -1,
         0,
         0.0f,
         {329, 807, 790}},
        // L08 Delay Start written before the call without frames.
        {"a patch loaded after a call without frames",
         defaults,
         {{0, at(on(42), 159)}},
         1,
         true,
         1,
         1,
         227,
         0.38f,
         {164, 369}},
        // A parameter of instrument A written before the patch: it follows the
        // patch, at the next block, and the call without frames leaves it so.
        {"an instrument parameter written before a call without frames and a patch",
         defaults,
         {{0, on(60)}},
         1,
         true,
         1,
         1,
         44,
         0.795f},
    };
    for (const Performance& c : cases) {
        const std::vector<float> plain = perform(c, false);
        const std::vector<float> reloaded = perform(c, true);
        ASSERT_GT(rms(plain), 0.001) << c.what;
        size_t first = 0;
        while (first < plain.size() && plain[first] == reloaded[first]) ++first;
        EXPECT_EQ(first, plain.size()) << c.what << ": differs from sample " << first << ", RMS "
                                       << rms(reloaded) << " against " << rms(plain);
    }
}

} // namespace
