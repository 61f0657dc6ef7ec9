#include "modules/sync/SyncToMIDI.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/MIDIEvent.h"
#include "engine/sync/SyncInfo.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace sync_to_midi {

constexpr double kTicksPerQuarter = 24.0;
// A millionth of a sample: a clock that falls on a sample in exact
// arithmetic stays there despite the rounding of the positions.
constexpr double kSampleSlack = 1e-6;
// From 2^53 clocks on a double no longer tells one clock from the next (and
// a little further the count leaves 64 bits): positions beyond get no clocks.
constexpr double kMaxTicks = 9007199254740992.0;

// The first clock strictly after position p; none before 0, so a position
// before 0 waits for the clock at 0.
std::int64_t firstTickAfter(double p) {
    if (!(p >= 0))
        return 0;
    const double ticks = std::floor(p * kTicksPerQuarter);
    return static_cast<std::int64_t>(ticks < kMaxTicks ? ticks + 1 : kMaxTicks);
}

} // namespace sync_to_midi
} // namespace

SyncToMIDI::SyncToMIDI()
    : KitModule({.typeId = "com.kestro.SyncToMIDI", .typeName = "Sync To MIDI Clock",
                 .ports = {.midiOut = 1}, .capabilitiesOn = CapSyncFollower}) {
    declare(StopStartId, FlagDecl{.name = "Stop and Start on Song Position"});
}

void SyncToMIDI::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == StopStartId || id == ParamAllChanged)
        stopAndStart_.store(value(StopStartId, false), std::memory_order_relaxed);
}

void SyncToMIDI::append(std::uint8_t status, std::int32_t offset, std::uint64_t time, std::uint8_t data1,
                        std::uint8_t data2) {
    MIDIEvent event;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    event.offset = offset;
    event.timeStamp = time;
    midiOut[MIDIOut].push_back(event);
}

void SyncToMIDI::process() {
    const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr;
    if (!info || !dspInfo)
        return;
    const double p = info->ppqPos;
    const bool startedHere = info->transportChanged || info->playing != (lastPlaying_ == 1);
    if (startedHere || lastPlaying_ == 255)
        sendTransport(*info, p);
    lastPlaying_ = info->playing ? 1 : 0;
    if (!info->playing)
        return;

    const double blockSeconds = dspInfo->bufferDuration;
    const std::int32_t b = dspInfo->bufferSize;
    const double advance = blockSeconds / 60.0 * info->tempo;
    // The last block ran at its own tempo: a slower one now is no jump.
    const double expected = 1.01 * std::max(b * (info->tempo / 60.0 / dspInfo->sampleRate), lastAdvance_);
    const double moved = p - lastPosition_;
    if (!(moved <= expected && moved >= 0)) {
        const auto time = static_cast<std::uint64_t>(std::max(0.0, elapsedNs_));
        const bool stopStart = stopAndStart_.load(std::memory_order_relaxed);
        if (stopStart)
            append(kStop, 0, time);
        sendSongPosition(p, time);
        if (stopStart)
            append(kStart, 0, time);
        nextTick_ = sync_to_midi::firstTickAfter(p);
    }
    sendClocks(p, advance, blockSeconds);
    lastPosition_ = p;
    lastAdvance_ = std::isfinite(advance) ? advance : 0.0;
    elapsedNs_ += blockSeconds * 1e9;
}

void SyncToMIDI::sendTransport(const SyncInfo& info, double p) {
    if (!info.playing) {
        append(kStop, 0, 0);
        return;
    }
    // A position that is not a number counts as the start.
    if (p == 0 || std::isnan(p)) {
        lastPosition_ = 0.0;
        lastAdvance_ = 0.0;
        elapsedNs_ = 0.0;
        append(kStart, 0, 0);
        append(kClock, 0, 0);
        nextTick_ = 1;
        return;
    }
    append(kContinue, 0, 0);
    nextTick_ = sync_to_midi::firstTickAfter(p);
}

void SyncToMIDI::sendSongPosition(double p, std::uint64_t time) {
    // The pointer wraps at 14 bits, 4096 quarter notes: the remainder of the
    // position (exact) gives it for any position, however far. Before the
    // start the pointer is 0.
    const std::int32_t sixteenths =
        p > 0 && std::isfinite(p) ? static_cast<std::int32_t>(std::fmod(p, 4096.0) * 4.0) : 0;
    append(kSongPosition, 0, time, static_cast<std::uint8_t>(sixteenths & 0x7F),
           static_cast<std::uint8_t>((sixteenths >> 7) & 0x7F));
}

void SyncToMIDI::sendClocks(double p, double a, double blockSeconds) {
    const bool countable = std::isfinite(p) && p * sync_to_midi::kTicksPerQuarter < sync_to_midi::kMaxTicks;
    if (!(a > 0) || !std::isfinite(a) || !countable)
        return;
    const double end = p + a;
    const std::int32_t b = dspInfo->bufferSize;
    // A clock on the block's end (to the slack) belongs to the next block,
    // where it goes out at the first sample.
    const auto inBlock = [&](std::int64_t tick) {
        const double q = static_cast<double>(tick) / sync_to_midi::kTicksPerQuarter;
        return q < end && b * (q - p) / a < b - sync_to_midi::kSampleSlack;
    };
    // No more clocks in a block than it has samples: a runaway position
    // cannot flood the output.
    std::int32_t sent = 0;
    for (; sent <= b; ++sent) {
        if (!inBlock(nextTick_))
            break;
        const double q = static_cast<double>(nextTick_) / sync_to_midi::kTicksPerQuarter;
        const double u = std::max(0.0, (q - p) / a);
        // The sample the clock falls on, the same at every block size.
        const auto offset =
            static_cast<std::int32_t>(std::min(std::floor(b * u + sync_to_midi::kSampleSlack), b - 1.0));
        const auto time = static_cast<std::uint64_t>(std::floor(elapsedNs_ + 0.5 + u * 1e9 * blockSeconds));
        append(kClock, offset, time);
        ++nextTick_;
    }
    if (sent <= b)
        return;
    // The rest of a block of more clocks than samples is dropped: sent in
    // the blocks after, it would fill them for as long again once the tempo
    // came back. From a clock short of the end, the first of the next block
    // is a step or two on.
    const double nearEnd = std::min(std::floor(end * sync_to_midi::kTicksPerQuarter) - 1.0, sync_to_midi::kMaxTicks);
    nextTick_ = std::max(nextTick_, static_cast<std::int64_t>(nearEnd));
    for (int step = 0; step < 4 && inBlock(nextTick_); ++step)
        ++nextTick_;
}

} // namespace kestro
