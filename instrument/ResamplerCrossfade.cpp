// The hand-over between two speexdsp resampler states: the recorded input,
// the new state started on it, and the fade from the old state's output to
// the new one's.
#include "instrument/ResamplerCrossfade.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {
using Wide = unsigned __int128;
} // namespace

bool ResamplerCrossfade::allocate(uint64_t channelCount, uint64_t keepFrames, uint64_t roomFrames,
                                  uint64_t fadeFrames) {
    if (channelCount == 0 || channelCount > kMaxChannels || keepFrames == 0 || roomFrames == 0)
        return false;
    channels = channelCount;
    keep = keepFrames;
    room = roomFrames;
    fadeLength = std::max<uint64_t>(fadeFrames, 1);
    // The history behind the slowest state, the input a longer filter or an
    // old rate has not reached yet (at most a filter and what a fade's
    // rates take apart), and one call's input.
    size = 3 * keep + 2 * room;
    history.reset(new float[channels * size]());
    mixing.reset(new float[channels * room]());
    base = end = owedZeros = faded = 0;
    lanes[0] = lanes[1] = Lane{};
    return true;
}

void ResamplerCrossfade::makeRoom(uint64_t frames) {
    if (end - base + frames <= size) return;
    auto lowest = [this] {
        uint64_t low = end;
        for (const Lane& lane : lanes)
            if (lane.live) low = std::min(low, lane.read);
        return low;
    };
    uint64_t from = std::clamp(lowest() > keep ? lowest() - keep : 0, base, end);
    if (end - from + frames > size && lanes[0].live) {
        // The old state fell too far behind: the fade ends here.
        lanes[0].live = false;
        from = std::clamp(lowest() > keep ? lowest() - keep : 0, base, end);
    }
    if (end - from + frames > size) from = std::min(end, end + frames - size);
    const uint64_t kept = end - from;
    for (uint64_t c = 0; c < channels; ++c) {
        float* row = history.get() + c * size;
        std::memmove(row, row + (from - base), kept * sizeof(float));
    }
    base = from;
}

void ResamplerCrossfade::settleZeros() {
    if (owedZeros == 0) return;
    if (owedZeros >= keep) {
        // The history kept is all zeros.
        end += owedZeros;
        base = end - keep;
        for (uint64_t c = 0; c < channels; ++c) std::fill_n(at(c, base), keep, 0.0f);
    } else {
        makeRoom(owedZeros);
        for (uint64_t c = 0; c < channels; ++c) std::fill_n(at(c, end), owedZeros, 0.0f);
        end += owedZeros;
    }
    owedZeros = 0;
}

void ResamplerCrossfade::record(const float* const* input, uint64_t frames) {
    if (!allocated() || frames == 0) return;
    settleZeros();
    uint64_t skip = 0;
    if (frames > size - keep) {
        // Only the last frames stay.
        skip = frames - (size - keep);
        owedZeros = skip;
        settleZeros();
    }
    makeRoom(frames - skip);
    for (uint64_t c = 0; c < channels; ++c)
        std::memcpy(at(c, end), input[c] + skip, (frames - skip) * sizeof(float));
    end += frames - skip;
}

void ResamplerCrossfade::recordZeros(uint64_t frames) {
    if (allocated()) owedZeros += frames;
}

void ResamplerCrossfade::restart() {
    lanes[0].live = lanes[1].live = false;
    recordZeros(keep);
}

bool ResamplerCrossfade::start(const Lane& from, const Tuning& t, Lane& lane) const {
    if (!t.state || t.num == 0 || t.den == 0 || from.den == 0) return false;
    // From a reset, output k's newest input is the first frame given plus
    // floor(k num / den), k num mod den its fraction; the first outputs
    // whose filter reaches before that frame only fill the filter. An
    // output lies half its filter behind its newest input, plus its
    // fraction: the first kept output goes where the old state's next one
    // goes. Of the next few outputs the one whose fraction comes nearest
    // is taken (half a chip frame's jump is audible once the host-rate
    // low-pass inverse lifts it).
    const uint64_t least =
        t.filter > 1 ? static_cast<uint64_t>((Wide(t.filter - 1) * t.den + t.num - 1) / t.num) : 0;
    const double goal = double(from.frac) / double(from.den);
    uint64_t filling = least;
    double bestError = 2.0;
    int64_t bestShift = 0;
    for (uint64_t k = least; k < least + kAlignTries; ++k) {
        const double f = double(static_cast<uint64_t>(Wide(k) * t.num % t.den)) / double(t.den);
        const double shift = std::round(goal - f);
        const double error = std::fabs(goal - f - shift);
        if (error < bestError) {
            bestError = error;
            bestShift = int64_t(shift);
            filling = k;
        }
    }
    const uint64_t reach = static_cast<uint64_t>(Wide(filling) * t.num / t.den);
    const int64_t newest =
        int64_t(from.newest) + int64_t(t.filter / 2) - int64_t(from.filter / 2) + bestShift;
    // Past the history kept (never with the history sized for the longest
    // filter) the state starts on the oldest frame kept, a little late.
    const int64_t first = std::max(newest - int64_t(reach), int64_t(base));
    if (first > int64_t(end)) return false;
    lane =
        Lane{t.state, uint64_t(first), 0, t.num, t.den, t.filter, uint64_t(first), filling, true};
    return true;
}

bool ResamplerCrossfade::begin(const Lane& from, const Tuning& to, const Tuning* again,
                               double rescale, uint64_t unseen) {
    if (!allocated() || !from.state || from.den == 0) return false;
    settleZeros();
    if (from.read < base || from.read > end) return false;
    if (!(rescale > 0.0 && std::isfinite(rescale))) rescale = 1.0;
    // Where the old state's next kept output lies (past the outputs it
    // still makes to fill its filter, when a hand-over follows another at
    // once), in the history as the new states read it: at the new rate
    // before the old input's end.
    Lane at = from;
    advance(at, at.discard);
    at.discard = 0;
    if (rescale != 1.0) {
        const double b = double(end + unseen);
        const double centre =
            double(from.newest) - double(from.filter / 2) + double(from.frac) / double(from.den);
        const double mapped = std::max(b - (b - centre) / rescale, double(base));
        const double whole = std::floor(mapped);
        at.newest = uint64_t(whole) + from.filter / 2;
        at.frac =
            std::min(from.den - 1, uint64_t(std::lround((mapped - whole) * double(from.den))));
    }
    Lane next, old = from;
    old.live = true;
    if (!start(at, to, next)) return false;
    if (again && again->state && !start(at, *again, old)) return false;
    if (again && !again->state) old.live = false;
    lanes[0] = old;
    lanes[1] = next;
    faded = 0;
    rescaling = rescale;
    rescaleAt = end + unseen;
    rescaleFrom = std::min(next.read, old.live ? old.read : next.read);
    if (rescaling != 1.0 && end >= rescaleAt) rescaleHistory();
    return true;
}

void ResamplerCrossfade::rescaleHistory() {
    // Frame b - j at the new rate lies j x rescaling old frames before b.
    // Read further back (rescaling above 1) it is written from the newest
    // frame back, read nearer (below 1) from the oldest on: either way no
    // frame is read after it was written.
    const double r = rescaling;
    rescaling = 1.0;
    const uint64_t b = rescaleAt;
    if (b > end || rescaleFrom >= b) return;
    const uint64_t span = b - std::max(rescaleFrom, base);
    for (uint64_t c = 0; c < channels; ++c) {
        auto value = [&](double x) -> float {
            if (x < double(base)) return 0.0f;
            const auto i = static_cast<uint64_t>(x);
            const double t = x - double(i);
            const float a = *at(c, i);
            const float v = i + 1 < end ? *at(c, i + 1) : a;
            return static_cast<float>(a + t * (v - a));
        };
        for (uint64_t n = 1; n <= span; ++n) {
            const uint64_t j = r > 1.0 ? n : span + 1 - n;
            *at(c, b - j) = value(double(b) - double(j) * r);
        }
    }
}

uint64_t ResamplerCrossfade::available(const Lane& lane) const {
    if (end <= lane.newest) return 0;
    const Wide ahead = Wide(end - lane.newest) * lane.den - lane.frac;
    return static_cast<uint64_t>((ahead + lane.num - 1) / lane.num);
}

void ResamplerCrossfade::advance(Lane& lane, uint64_t outputs) {
    const Wide f = Wide(lane.frac) + Wide(outputs) * lane.num;
    lane.newest += static_cast<uint64_t>(f / lane.den);
    lane.frac = static_cast<uint64_t>(f % lane.den);
}

uint64_t ResamplerCrossfade::run(Lane& lane, float* const* dest, uint64_t count) {
    if (count == 0) return 0;
    spx_uint32_t in = 0, out = 0;
    for (uint64_t c = 0; c < channels; ++c) {
        in = static_cast<spx_uint32_t>(std::min<uint64_t>(end - lane.read, UINT32_MAX));
        out = static_cast<spx_uint32_t>(count);
        speex_resampler_process_float(lane.state, static_cast<spx_uint32_t>(c), at(c, lane.read),
                                      &in, dest[c], &out);
    }
    lane.read += in;
    advance(lane, out);
    if (out != count) ++mismatched;
    return out;
}

void ResamplerCrossfade::fill(Lane& lane) {
    float* dest[kMaxChannels];
    float* const shared = scratch;
    std::fill_n(dest, channels, shared);
    while (lane.discard > 0) {
        const uint64_t n = std::min({lane.discard, uint64_t(std::size(scratch)), available(lane)});
        if (n == 0) return;
        const uint64_t made = run(lane, dest, n);
        lane.discard -= made;
        if (made < n) return;
    }
}

void ResamplerCrossfade::process(const float* const* input, float* const* output,
                                 uint64_t& inFrames, uint64_t& outFrames) {
    const uint64_t given = inFrames;
    const uint64_t wanted = outFrames;
    uint64_t taken = 0, made = 0;
    // In slices of at most `room` frames in and out.
    do {
        const uint64_t in = std::min(room, given - taken);
        makeRoom(in);
        for (uint64_t c = 0; c < channels; ++c)
            std::memcpy(at(c, end), input[c] + taken, in * sizeof(float));
        end += in;
        taken += in;
        if (rescaling != 1.0 && end >= rescaleAt) rescaleHistory();
        Lane& to = lanes[1];
        Lane& from = lanes[0];
        fill(to);
        if (from.live) fill(from);
        uint64_t n = to.discard > 0 ? 0 : std::min({wanted - made, room, available(to)});
        if (from.live) n = std::min(n, from.discard > 0 ? 0 : available(from));
        float* targets[kMaxChannels];
        for (uint64_t c = 0; c < channels; ++c) targets[c] = output[c] + made;
        const uint64_t got = run(to, targets, n);
        for (uint64_t c = 0; c < channels; ++c) std::fill(targets[c] + got, targets[c] + n, 0.0f);
        if (from.live && n > 0) {
            float* old[kMaxChannels];
            for (uint64_t c = 0; c < channels; ++c) old[c] = mixing.get() + c * room;
            const uint64_t oldGot = run(from, old, n);
            // Equal gains, rising as half a cosine wave: each output lies
            // between the two states' outputs.
            for (uint64_t i = 0; i < n; ++i) {
                const uint64_t k = faded + i;
                if (k >= fadeLength || i >= oldGot) break;
                const float w =
                    static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * (double(k) + 0.5) /
                                                            double(fadeLength)));
                for (uint64_t c = 0; c < channels; ++c)
                    targets[c][i] = old[c][i] + w * (targets[c][i] - old[c][i]);
            }
            faded += n;
            if (faded >= fadeLength) from.live = false;
        }
        made += n;
    } while (taken < given && made < wanted);
    // Input beyond what was asked for stays for the next call too.
    if (taken < given) {
        const uint64_t rest = given - taken;
        makeRoom(rest);
        for (uint64_t c = 0; c < channels; ++c)
            std::memcpy(at(c, end), input[c] + taken, rest * sizeof(float));
        end += rest;
    }
    inFrames = given;
    outFrames = made;
}

uint64_t ResamplerCrossfade::pendingFrames() const {
    if (!holding()) return 0;
    uint64_t low = end;
    for (const Lane& lane : lanes)
        if (lane.live) low = std::min(low, lane.read);
    return end - low;
}
