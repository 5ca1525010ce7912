// The hand-over between two speexdsp resampler states when a conversion
// under way changes its quality or rates. speexdsp, tuned in place to a
// longer filter, fills the filter's past beyond the old one's reach with
// zeros, and the output rings until real input has passed through it. Here
// the new filter runs in a second state instead, started from the recent
// input itself (every input frame consumed is recorded), aligned on the old
// state's output times; both run on the same input for a few milliseconds
// while the output fades from the old one to the new one, and the new one
// goes on alone.
//
// Outside a hand-over only the recording runs: it changes no sample. From
// the first hand-over until the resampler is reset, the input given is kept
// here (all of it is consumed) and each state reads it at its own pace: a
// longer filter reaches further ahead, an old rate takes input at its own
// ratio. Buffers are allocated by allocate() alone.
#pragma once

#include <cstdint>
#include <memory>

struct SpeexResamplerState_;

class ResamplerCrossfade {
public:
    static constexpr uint64_t kMaxChannels = 32;
    // Outputs a new state may fill more to bring its fraction nearest.
    static constexpr uint64_t kAlignTries = 128;

    // A state's place in the recorded input (frames counted from the first
    // one recorded): the newest input of its next output, the fraction
    // (frac / den of an input frame) its outputs lie past that, the reduced
    // ratio num / den it advances by, its filter length; the first frame it
    // has not consumed; outputs it still makes only to fill its filter.
    struct Lane {
        SpeexResamplerState_* state = nullptr;
        uint64_t newest = 0;
        uint64_t frac = 0;
        uint64_t num = 1;
        uint64_t den = 1;
        uint64_t filter = 0;
        uint64_t read = 0;
        uint64_t discard = 0;
        bool live = false;
    };

    // Room for `channels` channels: `keep` frames of history behind the
    // slowest state (at least the longest filter and a few ratios), `room`
    // frames given by one call, fades of `fadeFrames` outputs. Allocates;
    // false for no channels or too many.
    bool allocate(uint64_t channels, uint64_t keep, uint64_t room, uint64_t fadeFrames);
    bool allocated() const { return size != 0; }
    // Whether the buffers hold that much already.
    bool fits(uint64_t channelCount, uint64_t keepFrames, uint64_t roomFrames) const {
        return allocated() && channels == channelCount && keep >= keepFrames && room >= roomFrames;
    }
    // Fades of `fadeFrames` outputs from the next hand-over on.
    void setFadeLength(uint64_t fadeFrames) { fadeLength = fadeFrames > 0 ? fadeFrames : 1; }

    // Outside a hand-over: the frames the resampler consumed, or `frames`
    // zeros counted instead of converted.
    void record(const float* const* input, uint64_t frames);
    void recordZeros(uint64_t frames);
    // Frames recorded so far: the index the next input frame gets.
    uint64_t recorded() const { return end + owedZeros; }
    // The resampler was reset: its history is zeros, no hand-over runs.
    void restart();

    // A state just reset and tuned: its reduced ratio num / den and its
    // filter length.
    struct Tuning {
        SpeexResamplerState_* state = nullptr;
        uint64_t num = 1;
        uint64_t den = 1;
        uint64_t filter = 0;
    };
    // Starts a hand-over from `from` (a state whose place is known; its
    // unconsumed input starts at from.read, at most recorded()) to `to`,
    // which is started on the recorded input so that its outputs fall where
    // `from`'s do. The old state fades out as it runs, unless `again` says
    // otherwise: with a state, the old one's own state restarted at new
    // rates and started on the input alike (an old rate would read the new
    // input at the wrong speed); with none, no fade. A hand-over under way
    // gives way to the new one (its old state is dropped). False, nothing
    // changed, when `from` reads outside the history kept.
    // `rescale` (the old input rate over the new one, 1 for none): the
    // input up to here and the `unseen` frames the caller still holds came
    // at the old rate; the new states read it resampled to the new rate, as
    // far back as they reach, so that their filters see one rate.
    bool begin(const Lane& from, const Tuning& to, const Tuning* again = nullptr,
               double rescale = 1.0, uint64_t unseen = 0);
    // Whether the input is kept here (from a hand-over to the next restart).
    bool holding() const { return lanes[1].live; }
    // Whether the old state still sounds.
    bool fading() const { return lanes[0].live; }
    // Whether a sounding lane runs on `st`.
    bool uses(const SpeexResamplerState_* st) const {
        return (lanes[0].live && lanes[0].state == st) || (lanes[1].live && lanes[1].state == st);
    }
    // The state that goes on (valid while holding).
    const Lane& target() const { return lanes[1]; }
    // The state the output holds most of: the old one in the first half
    // of a fade (a hand-over that follows at once goes on from it).
    const Lane& audible() const {
        return lanes[0].live && faded < fadeLength / 2 ? lanes[0] : lanes[1];
    }

    // While holding: keeps all `inFrames` input frames and makes as many
    // of `outFrames` outputs as every sounding state can, faded from the
    // old state to the new one. The counts receive the frames consumed
    // (all) and made.
    void process(const float* const* input, float* const* output, uint64_t& inFrames,
                 uint64_t& outFrames);

    // Input frames kept here that the states have not consumed yet.
    uint64_t pendingFrames() const;
    // The most input frames a hand-over can hold back from the input
    // given (its whole history), while holding; 0 otherwise. The same
    // however the input was cut into calls.
    uint64_t holdingBound() const { return holding() ? size : 0; }
    // Outputs a state made other than the model of its counting said it
    // would (never, where speexdsp counts as modelled); for tests.
    uint64_t mismatches() const { return mismatched; }

private:
    // The lane of `t` started on the recorded input with its first kept
    // output where `from`'s next one lies; false beyond the input recorded.
    bool start(const Lane& from, const Tuning& t, Lane& lane) const;
    // Outputs the lane can make from the input kept (filling outputs
    // included).
    uint64_t available(const Lane& lane) const;
    // Runs the lane for `count` outputs into dest (per channel), moving it
    // on; the outputs made.
    uint64_t run(Lane& lane, float* const* dest, uint64_t count);
    // Runs the filling outputs the input kept allows.
    void fill(Lane& lane);
    // Moves the lane past `outputs` outputs.
    static void advance(Lane& lane, uint64_t outputs);
    // Makes room for `frames` more frames after `end`.
    void makeRoom(uint64_t frames);
    void settleZeros();
    // The history before `rescaleAt` resampled to the new rate (linear
    // interpolation), from `rescaleFrom` on.
    void rescaleHistory();
    float* at(uint64_t channel, uint64_t frame) {
        return history.get() + channel * size + (frame - base);
    }

    uint64_t channels = 0;
    uint64_t size = 0; // frames a channel
    uint64_t keep = 0;
    uint64_t room = 0;
    uint64_t fadeLength = 1;
    std::unique_ptr<float[]> history;
    std::unique_ptr<float[]> mixing; // the old state's outputs, room frames a channel
    uint64_t base = 0;               // the index of history's first frame
    uint64_t end = 0;                // one past the last frame recorded
    uint64_t owedZeros = 0;          // zeros recorded, not yet written
    uint64_t faded = 0;              // outputs of the fade made
    uint64_t mismatched = 0;
    double rescaling = 1.0; // owed by rescaleHistory() once `rescaleAt` is reached
    uint64_t rescaleAt = 0;
    uint64_t rescaleFrom = 0;
    Lane lanes[2]; // 0: the old state while it fades out, 1: the state that goes on
    float scratch[256] = {};
};
