// Patch settings handed over in blocks of no frames, as the engine host hands
// over a state load, while notes sound: with the exact shortcuts on, the
// chip channels that play a changed patch are written once at the end of
// such a block (or before an event in it that could sound them) instead of
// once per field; with them off, per field. The two renders agree bit for
// bit over cases drawn from seeds: patch fields of both patches at random
// values, some blocks with a note between their settings, notes held across
// them, at several rates and block lengths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ShortcutCases.h"

namespace {

using namespace shortcuttest;
using shortcutcases::Draw;
using shortcutcases::noteOff;
using shortcutcases::noteOn;

// A block of no frames with `events` in order.
std::function<void(ChipWrap&)> settingsBlock(std::vector<HDMIDIEvent> events) {
    return [events](ChipWrap& w) {
        auto list = std::make_unique<EventList>();
        for (const HDMIDIEvent& e : events) list->events[list->count++] = e;
        float l = 0.0f, r = 0.0f;
        float* outputs[2] = {&l, &r};
        w.getRecord()->process(w.getRecord(), outputs, 0, list.get(), nullptr, nullptr);
    };
}

// The two patches' fields (engine ids 768-911) with their ranges.
struct Field {
    int32_t id;
    float low, high;
};
std::vector<Field> patchFields() {
    ChipWrap w(nullptr, "MD");
    uint32_t count = 0;
    const vantor::ParameterInfo* table = w.getParameterInfo(&count);
    std::vector<Field> fields;
    for (uint32_t id = 768; id < 912 && id < count; ++id)
        if (table[id].magic == vantor::ParameterInfo::kMagic &&
            table[id].minValue < table[id].maxValue)
            fields.push_back({int32_t(id), table[id].minValue, table[id].maxValue});
    return fields;
}

TEST(ChipWrapSettingsBatch, PatchSettingsInBlocksWithoutFramesRenderAsFieldByField) {
    const std::vector<Field> fields = patchFields();
    ASSERT_GT(fields.size(), 100u);
    constexpr double kRates[] = {22050, 44100, 48000, 96000};
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        Draw d(seed);
        const double rate = kRates[d.below(std::size(kRates))];
        const uint32_t block = d.length(1024);
        SCOPED_TRACE("seed " + std::to_string(seed) + " at " + std::to_string(int(rate)) +
                     " Hz, blocks of " + std::to_string(block));
        std::vector<Action> actions;
        // A chord held through all of it, then notes struck between loads.
        actions.push_back({0.0, {noteOn(48), noteOn(55), noteOn(64)}, {}});
        for (double t = 0.05; t < 1.0; t += d.between(0.02, 0.15)) {
            std::vector<HDMIDIEvent> events;
            const int n = 1 + int(d.below(40));
            for (int k = 0; k < n; ++k) {
                const Field& f = fields[d.below(fields.size())];
                events.push_back(
                    parameterEvent(f.id, float(std::floor(d.between(f.low, f.high + 1.0)))));
                // Now and then a note in the middle of the settings.
                if (d.chance(0.05)) events.push_back(noteOn(uint8_t(40 + d.below(40))));
            }
            actions.push_back({t, {}, settingsBlock(events)});
            if (d.chance(0.3)) actions.push_back({t, {noteOn(uint8_t(60 + d.below(12)))}, {}});
        }
        actions.push_back({1.0, {noteOff(48), noteOff(55), noteOff(64)}, {}});
        const Output fast = render(1.2, actions, rate, block, true);
        const Output full = render(1.2, actions, rate, block, false);
        expectSameSounding(fast, full);
    }
}

} // namespace
