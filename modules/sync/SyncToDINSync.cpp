/*
 * Draws a square pulse train from the followed source's position: grid points half a period apart
 * open a pulse when even and a rest when odd. process() first settles the lengths, then fills the
 * buffer stretch by stretch; current_, count_, inPulse_ and finished_ carry a stretch over into
 * the next block. Parameter changes reach it through atomics, and the lengths it finds travel back
 * the same way to onNonGuiIdle(), which writes the parameters.
 */
#include "modules/sync/SyncToDINSync.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/SyncInfo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestro {

namespace {
namespace din_sync {

constexpr const char* kOutputNames[] = {"Pulse for beat", "Playing gate"};
constexpr const char* kChoices[] = {"1/1",  "1/2",  "1/3",  "1/4",  "1/6",   "1/8",   "1/12",  "1/16",
                                    "1/24", "1/32", "1/48", "1/64", "1/96", "1/128", "1/192", "1/384"};
// The divisors of kChoices in the same order; parameterChanged() looks them up by the choice's
// index.
constexpr double kNoteValues[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 384};

// A grid point a rounding error short of a sample counts as on it.
constexpr double kSampleSlack = 1e-7;

constexpr double kMaxLength = static_cast<double>(std::numeric_limits<std::int32_t>::max());

} // namespace din_sync
} // namespace

SyncToDINSync::SyncToDINSync()
    : KitModule({.typeId = "com.kestro.SyncToDINSync", .typeName = "Sync To DINSync",
                 .ports = {.sampleOut = 2}, .capabilitiesOn = CapSyncFollower,
                 .outputNames = din_sync::kOutputNames}) {
    declare(PulseAtId, ChoiceDecl{.name = "Pulse At", .choices = din_sync::kChoices, .value = 3});
    Parameter* shown = declare(MaxLengthId, NumberDecl{.name = "Calculated Maximum Pulse Length", .value = 1000,
                                                       .min = 0.001, .max = 999999, .step = 1, .unit = "samples",
                                                       .precision = 0, .gui = GuiLabel, .exported = false});
    if (shown)
        shown->setSaveable(false);
    declare(OverrideId, FlagDecl{.name = "Override Pulse Length"});
    declare(UserLengthId, NumberDecl{.name = "User-set Pulse Length", .value = 1000, .min = 0.001, .max = 999999,
                                     .step = 1, .unit = "samples", .precision = 0, .gui = GuiTextBox});
}

SyncToDINSync::~SyncToDINSync() { idle_.leave(getContext()); }

void SyncToDINSync::initDSP() {
    KitModule::initDSP();
    idle_.follow(getContext());
}

void SyncToDINSync::onNonGuiIdle() {
    const std::int32_t length = foundMaxLength_.load(std::memory_order_relaxed);
    if (length != shownMaxLength_) {
        shownMaxLength_ = length;
        if (Parameter* shown = getParameter(MaxLengthId)) {
            setParameter(shown, length);
            fireParameterUpdate(shown, true);
        }
    }
    // The exchange clears the flag as it reads it, so one lowering is written to the parameter
    // once.
    if (userLengthLowered_.exchange(false, std::memory_order_relaxed))
        if (Parameter* user = getParameter(UserLengthId))
            setParameter(user, userLength_.load(std::memory_order_relaxed));
}

// A stored length beyond 32 bits is the longest, NaN and negatives none.
std::int32_t SyncToDINSync::userLengthSamples(double length) {
    if (!(length > 0.0))
        return 0;
    // Fractions are dropped, so a length below 1 becomes 0 samples: no pulse while the override is
    // on.
    return static_cast<std::int32_t>(std::min(length, din_sync::kMaxLength));
}

void SyncToDINSync::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    const bool all = id == ParamAllChanged;
    if (id == OverrideId || all) {
        // The user's length is stored only while the override is on, so switching it on has to
        // fetch the value set in the meantime.
        override_.store(value(OverrideId, false));
        if (override_.load())
            userLength_.store(userLengthSamples(value(UserLengthId, 1000.0)));
        restartCount_.store(true);
    }
    if (id == UserLengthId && override_.load()) {
        userLength_.store(userLengthSamples(value(UserLengthId, 1000.0)));
        restartCount_.store(true);
    }
    if (id == PulseAtId || id == OverrideId || id == UserLengthId || all) {
        // The range test keeps the index within the table's 16 entries and drops NaN. Choice 3 is
        // 1/4, giving 4 / 4 = 1 quarter note per pulse; choice 5 is 1/8, giving 0.5.
        const double index = value(PulseAtId, 3.0);
        if (index >= 0 && index <= 15)
            period_.store(4.0 / din_sync::kNoteValues[static_cast<int>(index)]);
    }
}

std::int32_t SyncToDINSync::lengthOf(bool pulse) const {
    return pulse && override_.load(std::memory_order_relaxed) ? userInForce_ : maxLength_;
}

void SyncToDINSync::fill(std::int32_t from, std::int32_t to, double value) {
    if (from < to)
        std::fill(sampleOut[PulseOut] + from, sampleOut[PulseOut] + to, static_cast<Sample>(value));
}

// Half a period in samples, rounded down. At 48000 Hz and 120 BPM b is 1/24000, so a period of one
// quarter note gives 0.5 * 24000 = 12000.
void SyncToDINSync::updateMaximumLength(double b) {
    if (!(b > 0))
        return;
    // Slack as for the grid: 2/3 of a quarter note must not lose a sample.
    const double samples = period_.load(std::memory_order_relaxed) * 0.5 / b + din_sync::kSampleSlack;
    // A tempo near 0 gives more samples than 32 bits hold.
    const auto length = static_cast<std::int32_t>(std::clamp(samples, 0.0, din_sync::kMaxLength));
    if (length != maxLength_) {
        maxLength_ = length;
        if (count_ > length)
            count_ = 0;
        // Setting a parameter formats its text: left to the idle tick.
        foundMaxLength_.store(length, std::memory_order_relaxed);
    }
}

void SyncToDINSync::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr;
    if (!info || !info->playing) {
        std::fill(sampleOut[PulseOut], sampleOut[PulseOut] + n, Sample(0));
        std::fill(sampleOut[GateOut], sampleOut[GateOut] + n, Sample(0));
        return;
    }
    const double p = info->ppqPos;
    const double a = dspInfo->bufferDuration / 60.0 * info->tempo;
    const double b = a / n;
    updateMaximumLength(b);

    if (restartCount_.exchange(false, std::memory_order_relaxed) || override_.load(std::memory_order_relaxed))
        userInForce_ = userLength_.load(std::memory_order_relaxed);
    // Capped at the half period, so a pulse does not run into its rest; the lowered value reaches
    // the parameter on the idle tick.
    if (override_.load(std::memory_order_relaxed) && userInForce_ > maxLength_) {
        userInForce_ = maxLength_;
        userLength_.store(maxLength_, std::memory_order_relaxed);
        userLengthLowered_.store(true, std::memory_order_relaxed);
    }
    // The count never exceeds the length in force.
    if (count_ > lengthOf(inPulse_))
        count_ = 0;

    std::int32_t start = 0;
    const double h = period_.load(std::memory_order_relaxed) * 0.5;
    if (b > 0 && h > 0 && std::isfinite(p)) {
        // Grid points are the multiples of h, pulses on the even ones: the
        // same pulses whatever jumps came before, and below 0 the same grid.
        double j = std::floor(p / h) + 1;
        // A grid point exactly on the end is handled here with m == n: nothing is drawn for it,
        // but the state switches, and a block that follows on opens with the new stretch. That
        // block searches strictly after its p, so the point is not taken twice.
        const double end = p + a;
        // Offset in the block, cut to a whole sample and held within 0 to n; comparing with n
        // first keeps huge values out of the cast.
        const auto indexOf = [&](double e) {
            const double x = (e - p) / b + din_sync::kSampleSlack;
            return x >= n ? n : static_cast<std::int32_t>(std::max(0.0, x));
        };
        bool first = true;
        // At most one grid point per sample is drawn.
        for (std::int32_t handled = 0; handled <= n && j * h <= end; ++handled, j += 1) {
            const std::int32_t m = indexOf(j * h);
            if (first) {
                const std::int32_t length = finished_ ? maxLength_ : lengthOf(inPulse_);
                // The stretch carried over gets only what is left of its length: for a pulse with
                // 80 of 100 samples done and the next grid point at 50, samples 0 to 19 are high
                // and 20 to 49 low.
                const std::int32_t upTo = std::min(m, std::max(0, length - count_));
                fill(0, upTo, current_);
                fill(upTo, m, 0.0);
                first = false;
            }
            inPulse_ = std::fmod(j, 2.0) == 0;
            current_ = inPulse_ ? 1.0 : 0.0;
            const std::int32_t length = lengthOf(inPulse_);
            const std::int32_t f = (j + 1) * h <= end ? std::min(indexOf((j + 1) * h), n) : n;
            const std::int32_t stop =
                m < f ? static_cast<std::int32_t>(std::min<std::int64_t>(f, std::int64_t{m} + length)) : m;
            fill(m, stop, current_);
            count_ = stop - m;
            // The length ran out before the next grid point: a pulse at m = 10 with length 100 and
            // the next point at 210 is high from 10 to 109 and low from 110 to 209.
            if (std::int64_t{m} + length < f) {
                current_ = 0.0;
                fill(stop, f, 0.0);
                count_ = 0;
                finished_ = true;
            } else {
                finished_ = false;
            }
            start = f;
        }
    }
    // The stretch in progress runs on to the block's end or its length.
    const std::int32_t length = finished_ ? maxLength_ : lengthOf(inPulse_);
    // With no grid point in the block start is still 0: a pulse of 100 with 54 samples counted
    // fills 46 more, then goes low. Once the loop has drawn up to n, t is n too and nothing is
    // added.
    const std::int32_t t = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{start} + length - count_, n));
    fill(start, std::max(start, t), current_);
    if (!finished_ && t > start)
        count_ += t - start;
    if (t < n) {
        current_ = 0.0;
        count_ = 0;
        finished_ = true;
        fill(std::max(start, t), n, 0.0);
    }
    std::fill(sampleOut[GateOut], sampleOut[GateOut] + n, Sample(1));
}

} // namespace kestro
