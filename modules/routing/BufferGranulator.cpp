/*
 * Records stereo input into a ring of kBlocks context blocks and plays it back through two voices
 * that alternate. allocate() sizes the ring and fade table from the context's block size;
 * process() then takes up a pending fade length, writes the input and steps a four-state cycle per
 * sample: A alone, A to B, B alone, B to A. startGrain() places the entering voice when the
 * sounding one's hold runs out, and drawHolds() sets new holds when the fade ends. Parameters
 * reach the render side through params_, freeze_ and requestedFade_.
 */
#include "modules/routing/BufferGranulator.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

namespace kestro {

namespace {
namespace granulator {
constexpr double kPi = 3.14159265358979323846;
// A stored static length in samples, kept within 2^29 either way so that a
// hold and the spread of holds stay in 32 bits; NaN is 0.
std::int32_t boundedHold(double samples) {
    constexpr double kLimit = 536870912.0;
    if (std::isnan(samples))
        return 0;
    return static_cast<std::int32_t>(std::clamp(samples, -kLimit, kLimit));
}

} // namespace granulator
} // namespace

// The last "| 1" of the seed keeps it from being 0, a state xorshift can never leave.
BufferGranulator::BufferGranulator()
    : KitModule({.typeId = "com.kestro.BufferGranulator", .typeName = "Buffer Granulator",
                 .ports = {.sampleIn = 2, .sampleOut = 2}}),
      random_(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) |
              (reinterpret_cast<std::uintptr_t>(this) << 1) | 1) {
    declare(MinStaticId, NumberDecl{.name = "Min Static Length", .max = 10.0, .unit = "buffers"});
    declare(MaxStaticId, NumberDecl{.name = "Max Static Length", .value = 5.0, .max = 10.0, .unit = "buffers"});
    declare(ZeroPercentId, NumberDecl{.name = "Zero Percent", .value = 0.5});
    declare(MinPitchId, NumberDecl{.name = "Min Pitch", .value = -2.0, .min = -2.0, .max = 2.0, .unit = "x"});
    declare(MaxPitchId, NumberDecl{.name = "Max Pitch", .value = 0.0, .min = -2.0, .max = 2.0, .unit = "x"});
    declare(ChangePitchId, NumberDecl{.name = "Change Pitch", .value = 0.005, .max = 0.01, .step = 0.0001});
    declare(Stretch1Id, NumberDecl{.name = "Stretch 1", .value = 1.0, .max = 2.0});
    declare(Stretch2Id, NumberDecl{.name = "Stretch 2", .value = 0.005, .max = 0.01, .step = 0.0001});
    declare(FadeId, NumberDecl{.name = "Fade", .value = 100.0, .max = 100.0, .unit = "buffers"});
    declare(FreezeId, FlagDecl{.name = "Freeze"});
}

// A 64-bit xorshift generator folded to the C library's range 0 .. 2^31 - 1.
std::int32_t BufferGranulator::nextRandom() {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 7;
    random_ ^= random_ << 17;
    // The shift keeps the top 31 bits, so the result fits a signed 32-bit integer and is never
    // negative.
    return static_cast<std::int32_t>((random_ >> 33) % 2147483648ull);
}

// Off the render thread.
void BufferGranulator::allocate() {
    block_ = std::max(1, dspInfo->blockSize);
    const std::size_t ring = static_cast<std::size_t>(kBlocks) * block_;
    // The extra samples serve the interpolation in readVoice(), which also reads the next index:
    // with blocks of 64 the ring is 6400 and limit_ 6399, so a read at 6399 touches index 6400. A
    // failed allocation leaves a null pointer, which process() answers with silence.
    left_.reset(new (std::nothrow) double[ring + 4]());
    right_.reset(new (std::nothrow) double[ring + 4]());
    fade_.reset(new (std::nothrow) double[ring]);
    limit_ = static_cast<float>(ring - 1);
    scatter_ = 10 * block_;
    minHold_ = holdRange_ = zeroThreshold_ = 0;
    a_ = Voice{};
    b_ = Voice{};
    lastStart_ = 0.0;
    fadeIndex_ = 0;
    state_ = State::AAlone;
    write_ = 0;
    phase_.reset();
    buildFade(static_cast<std::int32_t>(ring));
}

// In blocks of 64 a fade of 0.5 gives 32 samples and a fade of 0 gives 1, so buildFade() never
// divides by zero.
std::int32_t BufferGranulator::fadeLengthFor(double fade) const {
    const double n = block_ * fade;
    const double most = static_cast<double>(kBlocks) * block_;
    return static_cast<std::int32_t>(std::clamp(std::isnan(n) ? 1.0 : n, 1.0, most));
}

void BufferGranulator::buildFade(std::int32_t length) {
    // A length asked for before a change to smaller blocks would run past
    // the fade table: it holds one ring.
    fadeLength_ = std::clamp(length, 1, std::max(1, kBlocks * block_));
    fadeIndex_ = 0;
    if (!fade_)
        return;
    // The weight of the entering voice: a length of 4 gives 0, 0.146, 0.5 and 0.854. It stops
    // short of 1 because the sample after the fade is played by that voice alone.
    for (std::int32_t k = 0; k < fadeLength_; ++k)
        fade_[k] = 1.0 - (std::cos(k * granulator::kPi / fadeLength_) + 1.0) * 0.5;
}

void BufferGranulator::initDSP() {
    KitModule::initDSP();
    allocate();
}

void BufferGranulator::dspInfoChanged() {
    KitModule::dspInfoChanged();
    allocate();
    // Drops a request computed from the previous block size; the next line builds the table from
    // the current one.
    requestedFade_.store(-1, std::memory_order_release);
    buildFade(fadeLengthFor(value<double>(FadeId, 100.0)));
}

void BufferGranulator::stop() {
    clearChannels(1, PortKind::AllKinds);
    const std::size_t ring = static_cast<std::size_t>(kBlocks) * block_ + 4;
    if (left_)
        std::fill_n(left_.get(), ring, 0.0);
    if (right_)
        std::fill_n(right_.get(), ring, 0.0);
}

void BufferGranulator::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Indexed by parameter id 0 to 8, like params_, so the order must match ParameterIds.
    const double defaults[] = {0.0, 5.0, 0.5, -2.0, 0.0, 0.005, 1.0, 0.005, 100.0};
    for (std::int32_t k = 0; k < 9; ++k)
        if (id == k || id == ParamAllChanged)
            params_[k] = value<double>(k, defaults[k]);
    if (id == FreezeId || id == ParamAllChanged)
        freeze_ = value<bool>(FreezeId, false);
    if (id == FadeId || id == ParamAllChanged)
        requestedFade_.store(fadeLengthFor(value<double>(FadeId, 100.0)), std::memory_order_release);
}

// --- render thread -------------------------------------------------------------------------------

void BufferGranulator::readVoice(const Voice& v, double& left, double& right) const {
    if (v.silenced) {
        left = right = 0.0;
        return;
    }
    const auto i = static_cast<std::int64_t>(v.position);
    const double f = v.position - static_cast<double>(i);
    left = left_[i] + (left_[i + 1] - left_[i]) * f;
    right = right_[i] + (right_[i + 1] - right_[i]) * f;
}

void BufferGranulator::advance(Voice& v) const {
    // Wraps at limit_, not at the ring length: with limit_ 6399, a position of 6398.5 and a pitch
    // of 2 goes to 6400.5 and then 1.5.
    v.position += v.pitch;
    if (v.position >= limit_)
        v.position -= limit_;
    else if (v.position < 0.0)
        v.position += limit_;
    // Pitches keep within +-2, so one wrap brings the read back inside.
    v.position = std::clamp(v.position, 0.0, static_cast<double>(limit_));
}

void BufferGranulator::wander(Voice& v) {
    if (pitchStep_ == 0.0)
        return;
    // Bounded redraws: a pitch at a limit comes back within a few tries.
    for (int tries = 0; tries < 64; ++tries) {
        // Moves the pitch by up to half of pitchStep_ either way. If all 64 draws fall outside the
        // range, the pitch stays as it was.
        const double next = v.pitch + (uniform() - 0.5) * pitchStep_;
        if (next >= pitchMin_ && next <= pitchMax_) {
            v.pitch = next;
            return;
        }
    }
}

void BufferGranulator::startGrain(Voice& entering) {
    const double scatter = scatter_ * stretch1_;
    // Starts are chained from the previous start, not from the write position. With blocks of 64,
    // a fade of 6400, a hold of 0, "Stretch 2" 0.005 and "Stretch 1" 1, the start moves on by 32
    // samples, plus or minus up to 320.
    double start = lastStart_ + (fadeLength_ + entering.hold) * stretch2_ + (uniform() - 0.5) * scatter;
    if (start >= limit_)
        start -= limit_;
    else if (start < 0.0)
        start += limit_;
    // Written as a negation so that NaN also falls back to 0, as does a start that one wrap could
    // not bring inside.
    if (!(start >= 0.0 && start < limit_))
        start = 0.0;
    lastStart_ = start;
    entering.position = start;
    // The threshold is the audible share of the draws: at "Zero Percent" 1 no draw exceeds it and
    // no grain is silenced, while at 0 only a draw of exactly 0 stays audible.
    entering.silenced = nextRandom() > zeroThreshold_;
    fadeIndex_ = 0;
}

void BufferGranulator::drawHolds() {
    a_.hold = minHold_ + static_cast<std::int32_t>(uniform() * holdRange_);
    b_.hold = minHold_ + static_cast<std::int32_t>(uniform() * holdRange_);
}

// Holds, pitches and stretch are taken at the start of each of the
// context's blocks, wherever a host's short blocks put it.
void BufferGranulator::beginBlock() {
    const std::int32_t u = granulator::boundedHold(block_ * params_[MinStaticId]);
    const std::int32_t v = granulator::boundedHold(block_ * params_[MaxStaticId]);
    minHold_ = std::max(0, std::min(u, v));
    // Taken from the unclamped lengths, so the parameters may come in either order: 320 and 64
    // give holds from 64 to 320. The range is never negative, which keeps the holds at 0 or above.
    holdRange_ = std::abs(v - u);
    const double zero = params_[ZeroPercentId];
    zeroThreshold_ = static_cast<std::int32_t>(std::clamp(zero > 0.0 ? zero : 0.0, 0.0, 1.0) * 2147483647.0);
    // A stored NaN bound is 0: it would pass the clamps and read at NaN.
    const double min = params_[MinPitchId], max = params_[MaxPitchId];
    const double p1 = std::isnan(min) ? 0.0 : min, p2 = std::isnan(max) ? 0.0 : max;
    pitchMin_ = std::clamp(std::min(p1, p2), -2.0, 2.0);
    pitchMax_ = std::clamp(std::max(p1, p2), -2.0, 2.0);
    pitchStep_ = (pitchMax_ - pitchMin_) * params_[ChangePitchId];
    // Both pitches return to the middle of the range at each context block, so wander() drifts
    // only within one block. Limits of -2 and 0 give -1, backwards at normal speed.
    a_.pitch = b_.pitch = (pitchMin_ + pitchMax_) / 2.0;
    stretch1_ = params_[Stretch1Id];
    stretch2_ = params_[Stretch2Id];
}

void BufferGranulator::process() {
    const std::int32_t h = dspInfo->bufferSize;
    // A context not yet taken in dspInfoChanged has rows of another length.
    if (!left_ || !right_ || !fade_ || dspInfo->blockSize != block_) {
        std::fill_n(sampleOut[0], h, Sample(0));
        std::fill_n(sampleOut[1], h, Sample(0));
        return;
    }
    // Taking the request leaves -1 behind, so it is applied once. A fade under way restarts, since
    // buildFade() resets the index.
    const std::int32_t fade = requestedFade_.exchange(-1, std::memory_order_acquire);
    if (fade > 0)
        buildFade(fade);
    if (!freeze_) {
        // A host's short block takes its own frames into the rows.
        const std::int32_t ring = kBlocks * block_;
        // Splits the copy at the ring's end: with a ring of 6400, write_ at 6380 and 64 frames, 20
        // go to the end and 44 to the start, and write_ becomes 44.
        const std::int32_t first = std::min(h, ring - write_);
        std::copy_n(sampleIn[0], first, left_.get() + write_);
        std::copy_n(sampleIn[1], first, right_.get() + write_);
        std::copy_n(sampleIn[0] + first, h - first, left_.get());
        std::copy_n(sampleIn[1] + first, h - first, right_.get());
        write_ = (write_ + h) % ring;
    }

    const std::int32_t fresh = phase_.advance(*dspInfo);
    for (std::int32_t i = 0; i < h; ++i) {
        if (i == fresh)
            beginBlock();
        double al = 0, ar = 0, bl = 0, br = 0, outL = 0, outR = 0;
        switch (state_) {
        case State::AAlone:
        case State::BAlone: {
            const bool isA = state_ == State::AAlone;
            Voice& alone = isA ? a_ : b_;
            readVoice(alone, outL, outR);
            advance(alone);
            wander(alone);
            // Tested before the decrement, so a hold of 3 sounds alone for 4 samples. The hold
            // then drops to -1, which does no harm because drawHolds() replaces both holds before
            // either is tested again.
            if (alone.hold == 0) {
                startGrain(isA ? b_ : a_);
                state_ = isA ? State::FadeAToB : State::FadeBToA;
            }
            --alone.hold;
            break;
        }
        case State::FadeAToB:
        case State::FadeBToA: {
            readVoice(a_, al, ar);
            readVoice(b_, bl, br);
            advance(a_);
            advance(b_);
            wander(a_);
            wander(b_);
            const double w = fade_[std::min(fadeIndex_, fadeLength_ - 1)];
            ++fadeIndex_;
            const bool toB = state_ == State::FadeAToB;
            outL = toB ? al + w * (bl - al) : bl + w * (al - bl);
            outR = toB ? ar + w * (br - ar) : br + w * (ar - br);
            if (fadeIndex_ >= fadeLength_) {
                state_ = toB ? State::BAlone : State::AAlone;
                drawHolds();
            }
            break;
        }
        }
        sampleOut[0][i] = static_cast<Sample>(outL);
        sampleOut[1][i] = static_cast<Sample>(outR);
    }
}

} // namespace kestro
