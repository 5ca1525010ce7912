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
    if (rate != 44100) EXPECT_TRUE(setUp(*twin, rate));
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
        {"L07 alone", withSettings(defaults, {{layerField(0, kActive), 0}, {layerField(6, kActive), 1}}),
         44100},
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

} // namespace
