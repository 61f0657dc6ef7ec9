/*
 * Counts processed samples and follows the position of the sync source on the render thread, and
 * shows both as text from the idle tick. clockTick adds the block to samples_ and publishes the
 * musical time through two atomics; onNonGuiIdle reads them and writes a parameter only when its
 * value moved. The two sides share nothing but these atomics and dspInfo, so neither waits for the
 * other. The clock and idle registrations are made in initDSP and undone in the destructor.
 */
#include "modules/control/VorbelClock.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncInfo.h"

#include <cmath>
#include <cstdio>

namespace kestro {

VorbelClock::VorbelClock()
    : KitModule({.typeId = "com.kestro.Clock", .typeName = "Clock", .capabilitiesOn = CapSyncFollower,
                 .capabilitiesOff = CapRandomize | CapPresets}),
      registration_(*this, *this, false),
      idle_(this) {
    if (Parameter* p = declare(TimeId, TextDecl{.name = "Time", .value = "00:00:00", .gui = GuiLabelLarge,
                                                .exported = false})) {
        p->setFlagB(true);
        // The text is derived from the running count, so it is not saved.
        p->setSaveable(false);
    }
    if (Parameter* p = declare(MusicalTimeId, TextDecl{.name = "Musical Time", .value = "00.00.00",
                                                       .gui = GuiLabelLarge, .exported = false})) {
        p->setFlagB(true);
        p->setSaveable(false);
    }
    if (Parameter* p = declare(ResetId, FlagDecl{.name = "Reset clock", .gui = GuiButton})) {
        p->setFlagB(true);
        p->setStrict(true);
        p->setSaveable(false);
    }
    publish();
}

VorbelClock::~VorbelClock() {
    // Both registrations end before the members are destroyed, so no tick can reach a clock that
    // is half gone.
    registration_.detach();
    idle_.leave(getContext());
}

void VorbelClock::initDSP() {
    idle_.follow(getContext());
    registration_.attach();
}

void VorbelClock::preDSPInfoChanged() { registration_.beforeContextChange(); }
void VorbelClock::dspInfoChanged() { registration_.afterContextChange(); }

void VorbelClock::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Only a reset parameter that reads true zeroes the count; its return to false does nothing.
    // The musical time is left alone, since it comes from the source.
    if (id == ResetId && value(ResetId, false))
        samples_.store(0, std::memory_order_relaxed);
}

void VorbelClock::publish() {
    // Bar 3, beat 2, tick 120 is packed as 3 << 32 | 2 << 16 | 120. The masks keep beat and tick
    // from spilling into the field above.
    const std::uint64_t word = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(musical_.bar)) << 32) |
                               (static_cast<std::uint64_t>(musical_.beat & 0xFFFF) << 16) |
                               static_cast<std::uint64_t>(musical_.tick & 0xFFFF);
    publishedTime_.store(word, std::memory_order_relaxed);
    // Stored last, with release: a reader that sees this position also sees its word, or a later
    // one.
    publishedPosition_.store(musical_.ppq, std::memory_order_release);
}

void VorbelClock::clockTick(std::uint64_t, bool) {
    // Added in one atomic step, so a reset from another thread is not overwritten by an old sum.
    // It comes before the early return below, so the count runs on during pre-roll.
    samples_.fetch_add(dspInfo->bufferSize, std::memory_order_relaxed);
    double p = 0.0;
    if (const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr) {
        // An invalid signature is ignored and the last valid one stays. It is set before the
        // position, which is then divided into bars by the new signature.
        if ((info->numerator != musical_.numerator || info->denominator != musical_.denominator) &&
            MusicalTime::isValidSignature(info->numerator, info->denominator))
            musical_.setSignature(info->numerator, info->denominator);
        p = info->ppqPos;
        if (p < 0.0 || std::isnan(p))
            return;  // pre-roll: the musical time holds
    }
    // A position too far for a bar number is refused and the time holds.
    if (musical_.setPPQ(p))
        publish();
}

std::string VorbelClock::timeText(std::int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    char text[48];
    // 3725 seconds give "01:02:05" and 360000 give "100:00:00", as the hours are not wrapped.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

void VorbelClock::setText(std::int32_t id, const std::string& text) {
    if (Parameter* p = getParameter(id)) {
        setParameter(p, text);
        fireParameterUpdate(p, true);
    }
}

void VorbelClock::onNonGuiIdle() {
    // Without a context or a positive sample rate there is nothing to divide by, and the texts
    // stay as they are.
    if (!dspInfo || dspInfo->sampleRate <= 0.0)
        return;
    // Cut to whole seconds: at 48000 Hz, 95999 samples still show 1 and 96000 show 2.
    const auto seconds =
        static_cast<std::int64_t>(static_cast<double>(samples_.load(std::memory_order_relaxed)) / dspInfo->sampleRate);
    if (seconds != shownSeconds_) {
        setText(TimeId, timeText(seconds));
        shownSeconds_ = seconds;
    }
    const double position = publishedPosition_.load(std::memory_order_acquire);
    if (position != shownPosition_) {
        // The word may already belong to a newer block than the position. The text is then merely
        // early, and the next tick finds the position changed and writes it again.
        const std::uint64_t word = publishedTime_.load(std::memory_order_relaxed);
        char text[40];
        std::snprintf(text, sizeof text, "%d.%02d.%03d", static_cast<std::int32_t>(word >> 32),
                      static_cast<std::int32_t>((word >> 16) & 0xFFFF), static_cast<std::int32_t>(word & 0xFFFF));
        setText(MusicalTimeId, text);
        shownPosition_ = position;
    }
}

} // namespace kestro
