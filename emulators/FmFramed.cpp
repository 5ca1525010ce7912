/*
 * Renders chip samples onto a 9- or 21-slot output grid: the YM2612 goes through the block
 * dispatchers in chunks, advancing both pointers one frame per sample, and every other variant
 * goes through the chip's per-sample loop.
 */
#include "emulators/FmFramed.h"

#include <algorithm>

#include "emulators/FmChannelRender.h"
#include "emulators/OPNX_Emu.h"

int renderFramed(OPNX_Emu& chip, int32_t* const* outputs, uint64_t frames, uint64_t firstOffset,
                 uint64_t frameLength) {
    int32_t* left = outputs[0] + firstOffset;
    int32_t* right = outputs[1] + firstOffset;
    if (chip.variant() != kFmYM2612) {
        chip.renderSamples(left, right, frames, frameLength, framedWordScale(frameLength));
        return 0;
    }
    FmChipState& st = chip.state();
    const FmDispatch dispatch = frameLength == 9 ? FmDispatch::Framed9 : FmDispatch::Framed21;
    // Any frame length other than 9 is handled as 21, for both dispatch and stride.
    const uint64_t step = frameLength == 9 ? 9 : 21;
    // Chunks keep each count within the uint32_t frame count that renderChannels takes.
    constexpr uint64_t kMaxFrames = 1u << 22;
    while (frames > 0) {
        const uint64_t n = std::min(frames, kMaxFrames);
        // Mode 3 adds raw channel values; the null curve is never read in this mode.
        renderChannels(st, dispatch, st.shared.timerARunning, st.dacEnabled, nullptr, 3, left,
                       right, static_cast<uint32_t>(n));
        left += n * step;
        right += n * step;
        frames -= n;
    }
    return 0;
}
