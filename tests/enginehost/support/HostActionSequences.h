// Random sequences of what a host does to the instrument while it plays, and
// the two promises the instrument keeps through them:
//
// - what is heard is what is saved: right after a set-up (a new rate or block
//   length, or a new bus arrangement), a probe chord on the instance sounds
//   bit for bit like the same chord on a fresh instance that was given the
//   state saved just before the set-up and then set up the same way. Both
//   were just activated, so neither keeps voices, filter or resampler
//   history from before: any difference is a setting the instance hears but
//   the state does not carry, or one the state carries but is heard only
//   after some other history;
// - the neutral actions change nothing: a save, a reload of the unchanged
//   state, a call without frames and a bypassed block (which hands the engine
//   a call without frames, as the VST3 processor does) leave every later
//   output sample as it is in the same run without them.
//
// A sequence is drawn from its seed alone: blocks of notes, sustain pedal,
// pitch bend, controllers and note expression, with host actions between
// them (loads of random valid states, reloads, saves, set-ups at rates from
// 22.05 to 192 kHz and block lengths up to beyond the engine's largest,
// bus arrangements, parameter changes of every host id, TFI patches loaded
// into slots 0 and 1, songs loaded with the load-file command). Some steps
// come in the orders that hid faults before: a set-up at an odd rate right
// after notes and a pitch bend on a layer whose start is delayed; a host
// write, a reload and a patch load one after the other; a song loaded and
// then a patch load or a set-up. The engine host is driven through the VST3
// side's engine bridge with the calls the VST3 processor makes; it has no
// transport, so a loaded song stays where it is.
//
// What a set-up leaves of the performance: an activation ends every note and
// lifts the sustain pedal, and keeps the pitch bend and the other
// controllers where they were (as a keyboard's wheels stay where they are).
// The twin is handed those positions before its probe, not the pedal, and
// loads the song the instance holds, if any. A probe that differs is
// reported with its level, peak and zero crossings (its pitch).
//
// A failing sequence is cut down to the fewest steps that still fail; the
// report names the seed, the kept step numbers and each step.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "enginehost/EngineStateChunk.h"
#include "vst3/PlugProcessor.h"
#include "vst3/SamplerPluginConfig.h"
#include "vst3/ZEFAWrapper.h"
#include "vst3base/MemoryStream.h"

namespace hostactions {

using vantor::HDMIDIEvent;

// splitmix64: the same draws on every platform and standard library.
struct Draw {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(next() % n) : 0; }
    int32_t range(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(below(uint32_t(hi - lo + 1)));
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
};

enum class Kind {
    Block,      // frames with events
    Save,       // neutral: the state read
    Reload,     // neutral: the state read and loaded back
    ZeroFrames, // neutral: a call without frames or events
    Bypass,     // neutral: a bypassed block, a call without frames
    SetUp,      // a new rate and block length (opcodes 11 and 13)
    Buses,      // a new channel count (the settings record)
    Parameter,  // a host parameter change by VST3 id, normalised
    LoadState,  // a random valid state: the saved or the default one, changed
    LoadPatch,  // a TFI file into slot 0 or 1 (the load-file extension)
    LoadSong,   // a VGM file into slot 0 (the load-file extension)
    Mutated,    // the saved state with a few bytes changed, offered to both sides
};

// Where a drawn song keeps the high byte of its F-number (see drawSong).
inline constexpr size_t songFnumAt = 0x100 + 10 + 3 * 20 + 2;

// One setting of a random state. Ids the host describes take a normalised
// value unpacked through their description when the step runs.
struct Setting {
    uint16_t engineId;
    float value;
    bool normalised;
};

struct Step {
    Kind kind = Kind::Block;
    int32_t frames = 0;
    std::vector<HDMIDIEvent> events;
    int32_t rate = 0, block = 0; // SetUp
    int32_t channels = 2;        // Buses
    uint32_t hostId = 0;         // Parameter
    float value = 0.0f;
    bool fromDefault = false; // LoadState
    std::vector<Setting> settings;
    int32_t slot = 0; // LoadPatch
    std::vector<uint8_t> tfi;
    std::vector<uint8_t> song; // LoadSong: the file's bytes
    // Mutated: what changes in the saved state (see Player::mutated).
    uint32_t mutation = 0, where = 0, what = 0;

    bool neutral() const {
        return kind == Kind::Save || kind == Kind::Reload || kind == Kind::ZeroFrames ||
               kind == Kind::Bypass;
    }
    bool setUp() const { return kind == Kind::SetUp || kind == Kind::Buses; }

    std::string describe() const {
        char text[160];
        switch (kind) {
        case Kind::Block: {
            std::string s = "block " + std::to_string(frames) + " frames:";
            for (const HDMIDIEvent& e : events) {
                if (e.kind == HDMIDIEvent::kNoteOn || e.kind == HDMIDIEvent::kNoteOff)
                    std::snprintf(text, sizeof text, " %s %d v%.2f #%d @%d",
                                  e.kind == HDMIDIEvent::kNoteOn ? "on" : "off", e.id,
                                  double(e.value), e.noteId, e.frameOffset);
                else if (e.kind == HDMIDIEvent::kNoteExpression)
                    std::snprintf(text, sizeof text, " expr%d=%.3f #%d @%d", e.id, double(e.value),
                                  e.noteId, e.frameOffset);
                else
                    std::snprintf(text, sizeof text, " midi %02X %d %d @%d", e.status, e.data1,
                                  e.data2, e.frameOffset);
                s += text;
            }
            return s;
        }
        case Kind::Save:
            return "save";
        case Kind::Reload:
            return "reload the unchanged state";
        case Kind::ZeroFrames:
            return "call without frames";
        case Kind::Bypass:
            return "bypassed block";
        case Kind::SetUp:
            return "set-up at " + std::to_string(rate) + " Hz, block " + std::to_string(block);
        case Kind::Buses:
            return "bus arrangement of " + std::to_string(channels) + " channel(s)";
        case Kind::Parameter:
            std::snprintf(text, sizeof text, "parameter %u = %.4f (normalised)", hostId,
                          double(value));
            return text;
        case Kind::LoadState: {
            std::string s =
                fromDefault ? "load the default state with" : "load the saved state with";
            for (const Setting& p : settings) {
                std::snprintf(text, sizeof text, " %u=%.4f%s", p.engineId, double(p.value),
                              p.normalised ? "n" : "");
                s += text;
            }
            return s;
        }
        case Kind::Mutated:
            return "the saved state mutated (kind " + std::to_string(mutation) + ", at " +
                   std::to_string(where) + ", value " + std::to_string(what) + ")";
        case Kind::LoadSong:
            std::snprintf(text, sizeof text, "song (PSG period %u, FM F-number %u%s) into slot 0",
                          unsigned(song[0x100 + 1] & 15) | unsigned(song[0x100 + 3]) << 4,
                          unsigned(song[songFnumAt] & 7) << 8 | song[songFnumAt + 3],
                          song[0x100 + 5] == 0xE4 ? ", noise" : "");
            return text;
        case Kind::LoadPatch: {
            std::string s = "TFI into slot " + std::to_string(slot) + ": ";
            for (uint8_t b : tfi) {
                std::snprintf(text, sizeof text, "%02x", b);
                s += text;
            }
            return s;
        }
        }
        return "?";
    }
};

struct Sequence {
    uint64_t seed = 0;
    std::vector<Step> steps;
};

// ---- Drawing ------------------------------------------------------------------------------

inline HDMIDIEvent midiBytes(uint8_t status, int data1, int data2, int32_t at) {
    HDMIDIEvent e{};
    e.kind = HDMIDIEvent::kMIDIBytes;
    e.status = status;
    e.data1 = static_cast<uint8_t>(data1 & 0x7F);
    e.data2 = static_cast<uint8_t>(data2 & 0x7F);
    e.valid = 1;
    e.frameOffset = at;
    return e;
}

inline HDMIDIEvent noteEvent(bool on, int key, float velocity, int32_t noteId, int32_t at) {
    HDMIDIEvent e{};
    e.kind = on ? HDMIDIEvent::kNoteOn : HDMIDIEvent::kNoteOff;
    e.id = key;
    e.value = velocity;
    e.noteId = noteId;
    e.frameOffset = at;
    return e;
}

inline HDMIDIEvent expression(int type, float value, int32_t noteId, int32_t at) {
    HDMIDIEvent e{};
    e.kind = HDMIDIEvent::kNoteExpression;
    e.id = type;
    e.value = value;
    e.noteId = noteId;
    e.frameOffset = at;
    return e;
}

// A random stored setting: wrapper settings, layer fields of the ten layers,
// controller parameters, chip-unit parameters and automation slots, each
// within what it may hold.
inline Setting drawSetting(Draw& d) {
    switch (d.below(10)) {
    case 0: {
        const uint16_t id = static_cast<uint16_t>(256 + d.below(6));
        float v = 0.0f;
        switch (id) {
        case 256:
            v = float(d.below(2));
            break; // clock index
        case 257:
            v = d.chance(0.3) ? -1.0f : float(d.range(5, 40));
            break; // high-pass Hz
        case 258:
            v = float(d.range(0, 3));
            break;
        case 259: { // detune cents
            const float cents[] = {0.0f, 0.1f, -0.1f, 1.0f, -7.5f, 25.0f, -100.0f};
            v = cents[d.below(7)];
            break;
        }
        case 260:
            v = float(d.range(-3, 3));
            break;
        default:
            v = float(d.range(0, 10));
            break; // resampler quality
        }
        return {id, v, false};
    }
    case 1:
    case 2:
    case 3: {
        // Layer fields: on/off, retrigger, key range, delay start, transpose,
        // detune, amp, fixed frequency, glide, voice count, amp steps.
        const uint16_t layer = static_cast<uint16_t>(d.below(10));
        const uint16_t fields[] = {0, 0, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 11, 12, 13, 13, 14};
        const uint16_t field = fields[d.below(sizeof fields / sizeof fields[0])];
        float v = 0.0f;
        switch (field) {
        case 0:
        case 1:
        case 8:
            v = float(d.below(2));
            break;
        case 2:
            v = float(d.range(0, 60));
            break;
        case 3:
            v = float(d.range(60, 127));
            break;
        case 4:
            v = d.chance(0.4) ? 0.0f : float(d.range(1, 40));
            break;
        case 5:
            v = float(d.range(-24, 24));
            break;
        case 6:
            v = float(d.range(-50, 50));
            break;
        case 7:
            v = float(d.unit());
            break;
        case 11:
            v = d.chance(0.5) ? 0.0f : float(d.range(1, 100));
            break;
        case 12:
            v = float(d.below(3));
            break;
        case 13:
            v = float(d.range(0, 6));
            break;
        default:
            v = float(d.range(0, 15));
            break;
        }
        return {static_cast<uint16_t>(512 + 16 * layer + field), v, false};
    }
    case 4:
    case 5:
    case 6:
    case 7: // controller parameters, through their descriptions
        return {static_cast<uint16_t>(768 + d.below(191)), float(d.unit()), true};
    case 8: { // chip-unit mutes, solos and clock ratios
        const uint16_t unit = static_cast<uint16_t>(d.below(7));
        const uint16_t params[] = {0, 3, 5, 8, 11, 20, 25, 31, 32};
        const uint16_t p = params[d.below(9)];
        const float ratios[] = {1.0f, 0.5f, 2.0f};
        const float v = p >= 31 ? ratios[d.below(3)] : float(d.below(2));
        return {static_cast<uint16_t>(1024 + 16 * unit + p), v, false};
    }
    default: // automation slots: small values of any sub-parameter
        return {static_cast<uint16_t>(1280 + d.below(512)), float(d.below(3)), false};
    }
}

inline const int32_t kRates[] = {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// A random TFI patch: audible most of the time (carriers not fully
// attenuated).
inline std::vector<uint8_t> drawPatch(Draw& d) {
    std::vector<uint8_t> tfi(42);
    for (uint8_t& b : tfi) b = static_cast<uint8_t>(d.below(256));
    for (int op = 0; op < 4; ++op)
        if (d.chance(0.7)) tfi[size_t(2 + 10 * op + 2)] = uint8_t(d.below(40));
    return tfi;
}

// A VGM song that writes its voices once, at its start, and then holds them
// for ten seconds: a PSG tone (and, with `noise`, the noise channel), and an
// FM sine on channel 1 (algorithm 7, operator 1 alone).
inline std::vector<uint8_t> drawSong(Draw& d) {
    std::vector<uint8_t> v(0x100, 0);
    const auto u32 = [&v](size_t at, uint32_t x) {
        for (int k = 0; k < 4; ++k) v[at + size_t(k)] = uint8_t(x >> (8 * k));
    };
    std::memcpy(v.data(), "Vgm ", 4);
    u32(0x08, 0x171);
    u32(0x0C, 3579545);
    u32(0x18, 10 * 44100);
    u32(0x2C, 7670453);
    u32(0x34, 0x100 - 0x34);
    const uint32_t period = 32 + d.below(900);
    const bool noise = d.chance(0.3);
    v.insert(v.end(), {0x50, uint8_t(0x80 | (period & 15)), 0x50, uint8_t(period >> 4)});
    v.insert(v.end(), {0x50, uint8_t(noise ? 0xE4 : 0x9F), 0x50, uint8_t(noise ? 0xF2 : 0x90)});
    v.insert(v.end(), {0x50, 0x90});
    const uint8_t writes[][2] = {{0x22, 0x00}, {0x27, 0x00}, {0xB0, 0x07}, {0xB4, 0xC0},
                                 {0x30, 0x01}, {0x40, 0x00}, {0x44, 0x7F}, {0x48, 0x7F},
                                 {0x4C, 0x7F}, {0x50, 0x1F}, {0x60, 0x00}, {0x70, 0x00},
                                 {0x80, 0x0F}, {0x34, 0x01}, {0x38, 0x01}, {0x3C, 0x01},
                                 {0x54, 0x1F}, {0x58, 0x1F}, {0x5C, 0x1F}, {0x28, 0x00}};
    for (const auto& w : writes) v.insert(v.end(), {0x52, w[0], w[1]});
    const uint32_t fnum = 300 + d.below(1400);
    v.insert(v.end(), {0x52, 0xA4, uint8_t((4 << 3) | (fnum >> 8)), 0x52, 0xA0, uint8_t(fnum)});
    v.insert(v.end(), {0x52, 0x28, 0xF0});
    for (int k = 0; k < 10; ++k) v.insert(v.end(), {0x61, 0x44, 0xAC}); // 44100 each
    v.push_back(0x66);
    u32(0x04, uint32_t(v.size() - 4));
    return v;
}

// The sequence of `seed`, `steps` steps long (0: the seed draws the length).
inline Sequence drawSequence(uint64_t seed, size_t steps = 0) {
    Draw d{seed * 0x2545F4914F6CDD1Dull + 1};
    Sequence s;
    s.seed = seed;
    const size_t n = steps ? steps : 16 + d.below(24);
    int32_t block = 1024; // the engine's block length as the processor sets it
    int32_t nextNoteId = 1;
    struct Held {
        int key;
        int32_t noteId;
    };
    std::vector<Held> held;
    for (size_t i = 0; i < n; ++i) {
        Step step;
        const uint32_t pick = d.below(110);
        if (pick >= 100) {
            // The orders that hid faults before, whole.
            if (pick < 104) {
                // A layer whose start is delayed (set by a state load), notes
                // and a pitch bend on it, then a set-up at an odd rate.
                Step load;
                load.kind = Kind::LoadState;
                const uint16_t layer = static_cast<uint16_t>(d.below(10));
                load.settings.push_back({uint16_t(512 + 16 * layer), 1.0f, false});
                load.settings.push_back(
                    {uint16_t(512 + 16 * layer + 4), float(d.range(1, 40)), false});
                if (d.chance(0.5))
                    load.settings.push_back(
                        {uint16_t(512 + 16 * layer + 5), float(d.range(-24, 24)), false});
                s.steps.push_back(std::move(load));
                Step notes;
                notes.frames = d.range(1, std::min(block, 1536));
                for (int k = 1 + int(d.below(3)); k > 0 && held.size() < 12; --k) {
                    const Held h{d.range(36, 84), nextNoteId++};
                    held.push_back(h);
                    notes.events.push_back(noteEvent(true, h.key, float(0.2 + 0.8 * d.unit()),
                                                     h.noteId, d.range(0, notes.frames - 1)));
                }
                const int bend = d.range(0, 16383);
                notes.events.push_back(
                    midiBytes(0xE0, bend & 0x7F, bend >> 7, d.range(0, notes.frames - 1)));
                std::stable_sort(notes.events.begin(), notes.events.end(),
                                 [](const HDMIDIEvent& a, const HDMIDIEvent& b) {
                                     return a.frameOffset < b.frameOffset;
                                 });
                s.steps.push_back(std::move(notes));
                step.kind = Kind::SetUp;
                step.rate = d.range(22050, 192000) | 1;
                step.block = d.range(16, 8192);
                block = std::min(step.block, 4096);
                // The set-up ends every note.
                held.clear();
            } else if (pick < 107) {
                // A host write, a reload, and a patch load after them: the
                // later action wins.
                Step write;
                write.kind = Kind::Parameter;
                write.hostId = d.below(239);
                write.value = float(d.unit());
                s.steps.push_back(std::move(write));
                Step reload;
                reload.kind = Kind::Reload;
                s.steps.push_back(std::move(reload));
                step.kind = Kind::LoadPatch;
                step.slot = static_cast<int32_t>(d.below(2));
                step.tfi = drawPatch(d);
            } else {
                // A song, then a patch load or a set-up with it loaded.
                Step song;
                song.kind = Kind::LoadSong;
                song.song = drawSong(d);
                s.steps.push_back(std::move(song));
                if (d.chance(0.5)) {
                    step.kind = Kind::LoadPatch;
                    step.slot = static_cast<int32_t>(d.below(2));
                    step.tfi = drawPatch(d);
                } else {
                    step.kind = Kind::SetUp;
                    step.rate = kRates[d.below(8)];
                    step.block = d.range(16, 4096);
                    block = std::min(step.block, 4096);
                }
            }
        } else if (pick < 45) {
            step.kind = Kind::Block;
            step.frames = d.chance(0.2) ? block : d.range(1, std::min(block, 1536));
            const int events = static_cast<int>(d.below(7));
            for (int k = 0; k < events; ++k) {
                const int32_t at = d.range(0, step.frames - 1);
                const uint32_t what = d.below(100);
                if (what < 35 && held.size() < 12) {
                    const Held h{d.range(36, 84), nextNoteId++};
                    held.push_back(h);
                    step.events.push_back(
                        noteEvent(true, h.key, float(0.2 + 0.8 * d.unit()), h.noteId, at));
                } else if (what < 60 && !held.empty()) {
                    const size_t j = d.below(uint32_t(held.size()));
                    step.events.push_back(
                        noteEvent(false, held[j].key, float(d.unit()), held[j].noteId, at));
                    held.erase(held.begin() + static_cast<std::ptrdiff_t>(j));
                } else if (what < 72) {
                    step.events.push_back(midiBytes(0xB0, 64, d.chance(0.5) ? 127 : 0, at));
                } else if (what < 80) {
                    const int bend = d.range(0, 16383);
                    step.events.push_back(midiBytes(0xE0, bend & 0x7F, bend >> 7, at));
                } else if (what < 88) {
                    const int controllers[] = {1, 7, 10, 11, 74};
                    step.events.push_back(
                        midiBytes(0xB0, controllers[d.below(5)], d.range(0, 127), at));
                } else if (!held.empty()) {
                    // Volume, pan or tuning of one sounding note.
                    const Held& h = held[d.below(uint32_t(held.size()))];
                    step.events.push_back(
                        expression(int(d.below(3)), float(d.unit()), h.noteId, at));
                }
            }
            std::stable_sort(step.events.begin(), step.events.end(),
                             [](const HDMIDIEvent& a, const HDMIDIEvent& b) {
                                 return a.frameOffset < b.frameOffset;
                             });
        } else if (pick < 50) {
            step.kind = Kind::Save;
        } else if (pick < 56) {
            step.kind = Kind::Reload;
        } else if (pick < 59) {
            step.kind = Kind::ZeroFrames;
        } else if (pick < 62) {
            step.kind = Kind::Bypass;
        } else if (pick < 69) {
            step.kind = Kind::SetUp;
            step.rate = d.chance(0.7) ? kRates[d.below(8)] : d.range(22050, 192000);
            const int32_t blocks[] = {32, 64, 128, 256, 441, 512, 1024, 2048, 4096, 8192};
            step.block = d.chance(0.8) ? blocks[d.below(10)] : d.range(16, 4096);
            block = std::min(step.block, 4096); // the processor's engine block
        } else if (pick < 72) {
            step.kind = Kind::Buses;
            step.channels = d.chance(0.6) ? 2 : 1;
        } else if (pick < 84) {
            step.kind = Kind::Parameter;
            step.hostId = d.below(239);
            // Delay Start and layer switches often, and ramps of them.
            if (d.chance(0.25)) step.hostId = 191 + 5 * d.below(9) + (d.chance(0.5) ? 1 : 0);
            step.value = float(d.unit());
            if (d.chance(0.3)) {
                // A ramp: the value moves on in steps, a short block after each.
                const float to = float(d.unit());
                const int points = 2 + static_cast<int>(d.below(6));
                for (int k = 1; k <= points; ++k) {
                    Step pause;
                    pause.frames = d.range(1, std::min(block, 256));
                    s.steps.push_back(step);
                    s.steps.push_back(std::move(pause));
                    step.value += (to - step.value) / float(points - k + 1);
                }
            }
        } else if (pick < 93) {
            step.kind = Kind::LoadState;
            step.fromDefault = d.chance(0.25);
            const int count = 1 + static_cast<int>(d.below(d.chance(0.2) ? 40 : 6));
            for (int k = 0; k < count; ++k) step.settings.push_back(drawSetting(d));
        } else if (pick < 95) {
            step.kind = Kind::Mutated;
            step.mutation = d.below(4);
            step.where = static_cast<uint32_t>(d.next() >> 32);
            step.what = static_cast<uint32_t>(d.next() >> 32);
        } else {
            step.kind = Kind::LoadPatch;
            step.slot = static_cast<int32_t>(d.below(2));
            step.tfi = drawPatch(d);
        }
        s.steps.push_back(std::move(step));
    }
    return s;
}

// ---- Running ------------------------------------------------------------------------------

// One engine instance behind the VST3 side's bridge, driven with the calls
// the VST3 processor makes for each host action.
class Player {
public:
    explicit Player(const std::string& folder) : folder(folder) {}

    bool start() { return bridge.init(44100, 1024, &::SamplerPluginConfig, false); }

    // setupProcessing: rate and block (opcode 11, then 13).
    bool setUp(int32_t newRate, int32_t maxBlock) {
        vantor::ZefaEngineLatencyInfo latency{};
        latency.version = vantor::kZefaInterfaceVersion;
        const int32_t engineBlock = std::min(maxBlock, 4096);
        if (!bridge.resume(newRate, engineBlock, false, &latency)) return false;
        rate = newRate;
        block = engineBlock;
        return true;
    }
    // setBusArrangements: the settings record with the new channel count.
    bool buses(int32_t count) {
        if (!bridge.setSettings(uint64_t(rate), uint64_t(block), uint64_t(count), uint64_t(count)))
            return false;
        channels = count;
        return true;
    }
    std::vector<uint8_t> save() {
        bridge.getChunkSizeAndCache();
        const void* chunk = nullptr;
        std::shared_ptr<const void> keep;
        const int32_t size = bridge.getChunk(chunk, keep);
        if (size <= 0 || !chunk) return {};
        const auto* b = static_cast<const uint8_t*>(chunk);
        return std::vector<uint8_t>(b, b + size);
    }
    bool load(const std::vector<uint8_t>& bytes) {
        return !bytes.empty() && bridge.setChunk(bytes.data(), bytes.size()) == 0;
    }
    // One block; its output (every channel, one after the other) is appended.
    bool process(int32_t frames, const std::vector<HDMIDIEvent>& events, std::vector<float>& out) {
        auto list = std::make_unique<vantor::MIDIEvents>();
        list->word1 = 1;
        list->count = 0;
        for (const HDMIDIEvent& e : events) list->events[list->count++] = e;
        std::vector<float> samples(size_t(channels) * size_t(frames), 0.0f);
        float* pointers[2] = {samples.data(), samples.data() + frames};
        vantor::ZefaEngineProcessEx record{};
        record.version = vantor::ZefaEngineProcessEx::kVersionEx;
        record.events = list.get();
        record.outputs = frames > 0 ? pointers : nullptr;
        record.frames = frames;
        if (!bridge.process(&record)) return false;
        out.insert(out.end(), samples.begin(), samples.end());
        return true;
    }
    bool loadSong(const std::vector<uint8_t>& vgm) {
        const std::string path = folder + "/song.vgm";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool written = std::fwrite(vgm.data(), 1, vgm.size(), f) == vgm.size();
        std::fclose(f);
        return written && bridge.importFile(path, 0);
    }
    bool loadPatch(int32_t slot, const std::vector<uint8_t>& tfi) {
        const std::string path = folder + "/patch.tfi";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool written = std::fwrite(tfi.data(), 1, tfi.size(), f) == tfi.size();
        std::fclose(f);
        return written && bridge.importFile(path, slot);
    }
    // A state with `settings` written over `base`'s (a read-back and write).
    std::vector<uint8_t> changed(const std::vector<uint8_t>& base,
                                 const std::vector<Setting>& settings);

    // The probe: a C major chord held, then released, in blocks of the
    // set-up's length; about 70 ms of it at the current rate.
    std::vector<float> probe(int32_t& noteId) {
        std::vector<float> out;
        const int32_t total = rate / 14;
        int32_t done = 0;
        std::vector<HDMIDIEvent> on = {noteEvent(true, 60, 0.8f, noteId, 0),
                                       noteEvent(true, 64, 0.8f, noteId + 1, 0),
                                       noteEvent(true, 67, 0.8f, noteId + 2, 0)};
        bool released = false;
        for (bool first = true; done < total; first = false) {
            const int32_t n = std::min(block, total - done);
            std::vector<HDMIDIEvent> events = first ? on : std::vector<HDMIDIEvent>{};
            if (!released && done + n > total * 3 / 4) {
                for (int k = 0; k < 3; ++k)
                    events.push_back(noteEvent(false,
                                               60 + (k == 0   ? 0
                                                     : k == 1 ? 4
                                                              : 7),
                                               0.5f, noteId + k,
                                               std::max(0, total * 3 / 4 - done)));
                released = true;
            }
            if (!process(n, events, out)) return {};
            done += n;
        }
        noteId += 3;
        return out;
    }

    vantor::ZEFAWrapper bridge{vantor::ZEFAWrapper::kFormatVST3, vantor::kZefaInterfaceVersion,
                               ::SamplerPluginConfig.parameterCount};
    int32_t rate = 44100, block = 1024, channels = 2;
    std::string folder;
};

inline std::vector<uint8_t> Player::changed(const std::vector<uint8_t>& base,
                                            const std::vector<Setting>& settings) {
    morvane::EngineStateChunk state;
    std::string error;
    const auto anyRecord = [](uint32_t, uint64_t) -> size_t { return size_t(1) << 20; };
    if (!state.read(base.data(), base.size(), vantor::kEngineChunkIdSpace, anyRecord, error))
        return {};
    for (const Setting& p : settings) {
        float value = p.value;
        if (p.normalised) {
            vantor::ParameterInfo info;
            if (!bridge.getAutomatableParameterInfo(p.engineId - 768u, info)) continue;
            info.unpack01(value);
        }
        for (auto& q : state.parameters)
            if (q.engineId == p.engineId) q.value = value;
    }
    return state.write();
}

// The saved state `base` with one mutation: 0 a setting's id replaced by any
// id of the id space, 1 one byte replaced, 2 the end cut off, 3 a record's
// extension id or command field replaced.
inline std::vector<uint8_t> mutated(std::vector<uint8_t> b, const Step& step) {
    if (b.size() < 16) return b;
    uint32_t settings = 0;
    std::memcpy(&settings, b.data() + 8, 4);
    const size_t records = 12 + size_t(settings) * 8;
    switch (step.mutation) {
    case 0:
        if (settings > 0) {
            const uint16_t id = static_cast<uint16_t>(step.what % vantor::kEngineChunkIdSpace);
            std::memcpy(b.data() + 12 + size_t(step.where % settings) * 8, &id, 2);
        }
        break;
    case 1:
        b[step.where % b.size()] = static_cast<uint8_t>(step.what);
        break;
    case 2:
        b.resize(b.size() - 1 - step.where % std::min<size_t>(b.size() - 1, 64));
        break;
    default:
        // The first record's head: extension id (4 bytes) or command field (8).
        if (b.size() >= records + 4 + 16) {
            const uint32_t value = step.what % 4 == 0 ? step.what : step.what % 65536;
            std::memcpy(b.data() + records + 4 + (step.where % 2 ? 8 : 0), &value, 4);
        }
        break;
    }
    return b;
}

// Whether the VST3 controller takes `chunk` in a state of the processor's
// own layout (bypass, size, chunk), as its setComponentState reads it.
inline bool controllerTakes(const std::vector<uint8_t>& chunk) {
    std::vector<uint8_t> state(8, 0);
    const int32_t size = static_cast<int32_t>(chunk.size());
    std::memcpy(state.data() + 4, &size, 4);
    state.insert(state.end(), chunk.begin(), chunk.end());
    Steinberg::MemoryStream stream(state.data(), static_cast<Steinberg::int64>(state.size()));
    vantor::ProcessorStateHeader header;
    return vantor::readProcessorStateHeader(&stream, header) &&
           vantor::stateChunkLooksWhole(&stream, header);
}

// What one run of a sequence gave: its whole output, where each step's
// output ended, and the first broken promise.
struct Outcome {
    bool ok = true;
    size_t step = 0; // the step that broke it
    std::string what;
    std::vector<float> output;
    std::vector<size_t> ends;   // the output's length after each step run
    std::vector<size_t> stepOf; // the step index of each entry of `ends`
    size_t sequences = 0;
};

inline std::string compareProbes(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return "the probes differ in length (" + std::to_string(a.size()) + " against " +
               std::to_string(b.size()) + ")";
    double ea = 0, eb = 0;
    float pa = 0, pb = 0;
    size_t first = a.size();
    size_t ca = 0, cb = 0; // zero crossings: the pitch, roughly
    for (size_t i = 0; i < a.size(); ++i) {
        if (i > 0) {
            ca += (a[i - 1] < 0.0f) != (a[i] < 0.0f);
            cb += (b[i - 1] < 0.0f) != (b[i] < 0.0f);
        }
        ea += double(a[i]) * a[i];
        eb += double(b[i]) * b[i];
        pa = std::max(pa, std::fabs(a[i]));
        pb = std::max(pb, std::fabs(b[i]));
        if (first == a.size() && std::memcmp(&a[i], &b[i], sizeof(float)) != 0) first = i;
    }
    if (first == a.size()) return {};
    char text[300];
    std::snprintf(text, sizeof text,
                  "the probe chord differs from the twin's from sample %zu (%.9g against %.9g); "
                  "RMS %.4f against %.4f, peak %.4f against %.4f, zero crossings %zu against %zu",
                  first, double(a[first]), double(b[first]), std::sqrt(ea / double(a.size())),
                  std::sqrt(eb / double(b.size())), double(pa), double(pb), ca, cb);
    return text;
}

// Runs the kept steps of `s` (all when `keep` is empty). Without
// `neutral`, the neutral steps are left out; with `twins`, every set-up is
// checked against a fresh twin.
inline Outcome run(const Sequence& s, const std::vector<bool>& keep, bool neutral, bool twins,
                   const std::string& folder) {
    Outcome o;
    const auto fail = [&](size_t i, const std::string& what) {
        if (!o.ok) return;
        o.ok = false;
        o.step = i;
        o.what = what;
    };
    Player p(folder);
    if (!p.start()) {
        fail(0, "the instance did not start");
        return o;
    }
    const std::vector<uint8_t> defaults = p.save();
    int32_t noteId = 100000;
    // The performance controllers' last positions: they belong to the
    // performance, not to the state. An activation keeps the pitch bend and
    // the controllers where they were (as the wheels stay where they are) and
    // lifts the sustain pedal with every note, so the twin is handed them,
    // as a host restoring its lanes would, without the pedal.
    std::vector<HDMIDIEvent> positions;
    std::vector<uint8_t> song; // the song the instance holds
    for (size_t i = 0; i < s.steps.size() && o.ok; ++i) {
        if (!keep.empty() && !keep[i]) continue;
        const Step& step = s.steps[i];
        if (step.neutral() && !neutral) continue;
        switch (step.kind) {
        case Kind::Block:
            if (!p.process(std::min(step.frames, p.block), step.events, o.output))
                fail(i, "the block was refused");
            for (const HDMIDIEvent& e : step.events) {
                if (e.kind != HDMIDIEvent::kMIDIBytes || (e.status == 0xB0 && e.data1 == 64))
                    continue;
                const auto same = [&](const HDMIDIEvent& q) {
                    return q.status == e.status && (e.status == 0xE0 || q.data1 == e.data1);
                };
                std::erase_if(positions, same);
                positions.push_back(e);
                positions.back().frameOffset = 0;
            }
            break;
        case Kind::Save:
            if (p.save().empty()) fail(i, "the save failed");
            break;
        case Kind::Reload:
            if (!p.load(p.save())) fail(i, "the unchanged state was refused");
            break;
        case Kind::ZeroFrames:
        case Kind::Bypass:
            if (!p.process(0, {}, o.output)) fail(i, "the call without frames was refused");
            break;
        case Kind::SetUp:
        case Kind::Buses: {
            const std::vector<uint8_t> saved = p.save();
            const bool taken =
                step.kind == Kind::SetUp ? p.setUp(step.rate, step.block) : p.buses(step.channels);
            if (!taken) {
                fail(i, "the set-up was refused");
                break;
            }
            const int32_t firstNote = noteId;
            const std::vector<float> heard = p.probe(noteId);
            o.output.insert(o.output.end(), heard.begin(), heard.end());
            if (!twins) break;
            Player twin(folder);
            int32_t twinNote = firstNote;
            if (!twin.start() || (!song.empty() && !twin.loadSong(song)) || !twin.load(saved) ||
                !twin.setUp(p.rate, step.kind == Kind::SetUp ? step.block : p.block) ||
                (p.channels != 2 && !twin.buses(p.channels))) {
                fail(i, "the twin did not take the saved state and set-up");
                break;
            }
            std::vector<float> none;
            if (!positions.empty() && !twin.process(0, positions, none)) {
                fail(i, "the twin did not take the controller positions");
                break;
            }
            const std::string differs = compareProbes(heard, twin.probe(twinNote));
            if (!differs.empty()) fail(i, differs);
            break;
        }
        case Kind::Parameter:
            if (!p.bridge.setAutomatableParameterValue(step.hostId, step.value, true))
                fail(i, "the parameter change was refused");
            break;
        case Kind::LoadState: {
            const std::vector<uint8_t> bytes =
                p.changed(step.fromDefault ? defaults : p.save(), step.settings);
            if (!p.load(bytes)) fail(i, "the state was refused");
            break;
        }
        case Kind::LoadPatch:
            if (!p.loadPatch(step.slot, step.tfi)) fail(i, "the patch was refused");
            break;
        case Kind::LoadSong:
            if (!p.loadSong(step.song)) fail(i, "the song was refused");
            song = step.song;
            break;
        case Kind::Mutated: {
            // Both sides take or refuse the same chunks, and a refused one
            // changes nothing.
            const std::vector<uint8_t> before = p.save();
            const std::vector<uint8_t> bytes = mutated(before, step);
            const bool controller = controllerTakes(bytes);
            const bool engine = p.bridge.setChunk(bytes.data(), bytes.size()) == 0;
            if (controller != engine)
                fail(i, std::string("the controller ") + (controller ? "takes" : "refuses") +
                            " a chunk the engine " + (engine ? "takes" : "refuses"));
            else if (!engine && p.save() != before)
                fail(i, "a refused chunk changed the state");
            break;
        }
        }
        o.ends.push_back(o.output.size());
        o.stepOf.push_back(i);
    }
    return o;
}

// Both promises on the kept steps of `s`: the first broken one, or ok.
inline Outcome check(const Sequence& s, const std::vector<bool>& keep, const std::string& folder) {
    Outcome with = run(s, keep, true, true, folder);
    if (!with.ok) return with;
    const Outcome without = run(s, keep, false, false, folder);
    if (!without.ok) return without;
    const size_t n = std::min(with.output.size(), without.output.size());
    size_t first = n;
    for (size_t i = 0; i < n && first == n; ++i)
        if (std::memcmp(&with.output[i], &without.output[i], sizeof(float)) != 0) first = i;
    if (first == n && with.output.size() == without.output.size()) return with;
    // The step whose output holds the first difference.
    size_t at = 0;
    while (at < with.ends.size() && with.ends[at] <= first) ++at;
    Outcome broken = with;
    broken.ok = false;
    broken.step = at < with.stepOf.size() ? with.stepOf[at] : s.steps.size() - 1;
    char text[200];
    if (first < n)
        std::snprintf(text, sizeof text,
                      "the output differs from the same run without the neutral steps from its "
                      "sample %zu (%.9g against %.9g)",
                      first, double(with.output[first]), double(without.output[first]));
    else
        std::snprintf(text, sizeof text, "the output is %zu samples long, without them %zu",
                      with.output.size(), without.output.size());
    broken.what = text;
    return broken;
}

// The fewest steps of a failing `s` that still fail: those after the
// failing step go, then every step that the failure does not need.
inline std::vector<bool> shrink(const Sequence& s, const Outcome& failed,
                                const std::string& folder) {
    std::vector<bool> keep(s.steps.size(), true);
    for (size_t i = failed.step + 1; i < keep.size(); ++i) keep[i] = false;
    for (size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i]) continue;
        keep[i] = false;
        if (check(s, keep, folder).ok) keep[i] = true;
    }
    return keep;
}

// The report of a failing sequence: seed, cause, and the kept steps.
inline std::string report(const Sequence& s, const std::vector<bool>& keep,
                          const std::string& folder) {
    const Outcome o = check(s, keep, folder);
    std::string text = "seed " + std::to_string(s.seed) + ": " +
                       (o.ok ? std::string("(passes once cut down)") : o.what) + "\n";
    if (!o.ok) text += "  at step " + std::to_string(o.step) + "\n";
    for (size_t i = 0; i < s.steps.size(); ++i)
        if (keep.empty() || keep[i])
            text += "  step " + std::to_string(i) + ": " + s.steps[i].describe() + "\n";
    return text;
}

} // namespace hostactions
