// Whole-chip render onto an output grid of 21 or 9 positions per chip sample,
// one value per frame in the frame's first slot.
#pragma once

#include <cstdint>

class OPNX_Emu;

// What one output position of the console grid holds at full scale: the
// console unit's output gain is its inverse.
constexpr int32_t kFramedPositionFullScale = 4097;

// The scale (in 1/32768) of the per-sample path on a grid of `frameLength`
// positions per chip sample: a 16-bit output word of full scale (32768) adds
// frameLength x kFramedPositionFullScale, so averaged over its frame it is the
// console's full scale whatever the frame length.
constexpr int32_t framedWordScale(uint64_t frameLength) {
    return static_cast<int32_t>(frameLength) * kFramedPositionFullScale;
}

// Renders `frames` chip samples; sample k is added at position
// firstOffset + frameLength x k of the left and right outputs (the YM2203
// writes only the left one). Other variants than the YM2612 run the per-sample
// chip loop with their output word scaled by framedWordScale(frameLength);
// the YM2612 adds its six channels unscaled through the block renderers.
// frameLength is 21 or 9. Returns 0.
int renderFramed(OPNX_Emu& chip, int32_t* const* outputs, uint64_t frames, uint64_t firstOffset,
                 uint64_t frameLength);
