#include "modules/osc/OSCMIDI.h"

#include "engine/osc/OSCSender.h"
#include "engine/parameters/Parameter.h"

#include <cmath>
#include <ctime>

namespace kestro {

namespace {
namespace oscmidi {

constexpr char kMethod[] = "MIDI";
constexpr OSCHandledMethod kHandled[] = {
    {.name = kMethod,
     .help = "Send MIDI data as the 3 data bytes of MIDI.\nOptionally sending the detune parameter as a fourth "
             "parameter :\n[int, int, int, float]"},
};

std::uint64_t hostNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

bool endsNote(const MIDIEvent& e) {
    const std::uint8_t kind = e.status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && e.data2 == 0);
}

std::uint8_t lowByte(const OSCArgument& a) {
    return static_cast<std::uint8_t>(a.type == OSCArgument::Int32 ? a.intValue & 0xFF : 0);
}

} // namespace oscmidi
} // namespace

OSCMIDI::OSCMIDI()
    : KitModule({.typeId = "com.kestro.OSCMIDI", .typeName = "OSC MIDI", .ports = {.midiIn = 1, .midiOut = 1},
                 .handledOSCMethods = oscmidi::kHandled}) {
    declare(SendDetuneId, FlagDecl{.name = "Send detune parameter", .value = true});
}

OSCMIDI::~OSCMIDI() { clock_.detach(); }

void OSCMIDI::initDSP() {
    Vorbel::initDSP();
    clock_.attach();
}

void OSCMIDI::preDSPInfoChanged() {
    Vorbel::preDSPInfoChanged();
    clock_.beforeContextChange();
}

void OSCMIDI::dspInfoChanged() {
    Vorbel::dspInfoChanged();
    clock_.afterContextChange();
    // The sample clock starts at 0 again: no block of the new context has
    // been sent yet, whatever its time.
    lastSentTime_ = UINT64_MAX;
}

void OSCMIDI::start() { running_.store(true); }

// Replaced, not extended: the output keeps what it holds.
void OSCMIDI::stop() { running_.store(false); }

void OSCMIDI::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == SendDetuneId || id == ParamAllChanged)
        sendDetune_.store(value<bool>(SendDetuneId, true));
}

void OSCMIDI::sendInputEvents(std::uint64_t time) {
    if (time == lastSentTime_)
        return;
    lastSentTime_ = time;
    const bool detune = sendDetune_.load();
    OSCSender& sender = OSCSender::get();
    for (const MIDIEvent& e : midiIn[0]) {
        const OSCSendArgument arguments[] = {OSCSendArgument::ofInt(e.status), OSCSendArgument::ofInt(e.data1),
                                             OSCSendArgument::ofInt(e.data2), OSCSendArgument::ofFloat(e.cents)};
        sender.sendModuleMessage(this, oscmidi::kMethod, std::span(arguments, detune ? 4 : 3));
        // A note's end goes with the cents it started with.
        if ((e.status & 0xF0) == 0x90 && e.data2 != 0)
            sentCents_[(e.status & 0x0Fu) * 128u + (e.data1 & 0x7Fu)] = e.cents;
    }
    sentNotes_.follow(midiIn[0]);
}

void OSCMIDI::endSentNotes() {
    if (sentNotes_.openNotes() == 0)
        return;
    const bool detune = sendDetune_.load();
    OSCSender& sender = OSCSender::get();
    const MIDINoteRoom::Keys& open = sentNotes_.openKeys();
    for (std::size_t k = 0; k < open.size(); ++k) {
        if (!open.test(k))
            continue;
        const OSCSendArgument arguments[] = {OSCSendArgument::ofInt(static_cast<std::int32_t>(0x80 | k / 128)),
                                             OSCSendArgument::ofInt(static_cast<std::int32_t>(k % 128)),
                                             OSCSendArgument::ofInt(0), OSCSendArgument::ofFloat(sentCents_[k])};
        sender.sendModuleMessage(this, oscmidi::kMethod, std::span(arguments, detune ? 4 : 3));
    }
    sentNotes_.clear();
}

void OSCMIDI::moveReceivedToOutput() {
    std::unique_lock<std::mutex> lock(queueLock_, std::try_to_lock);
    if (!lock.owns_lock())
        return; // the receive thread appends one event; they leave with the next block
    std::vector<MIDIEvent>& out = midiOut[0];
    const std::size_t room = out.capacity() - out.size();
    const std::size_t moved = std::min(queued_, room);
    out.insert(out.end(), queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(moved));
    std::copy(queue_.begin() + static_cast<std::ptrdiff_t>(moved), queue_.begin() + static_cast<std::ptrdiff_t>(queued_),
              queue_.begin());
    queued_ -= moved;
    if (queued_ == 0 && endsDue_.any())
        moveWaitingEnds(out);
}

// After every event queued before them, in channel and key order; those
// beyond the output's room wait for the next block.
void OSCMIDI::moveWaitingEnds(std::vector<MIDIEvent>& out) {
    for (std::size_t k = 0; k < endsDue_.size(); ++k) {
        if (!endsDue_.test(k))
            continue;
        if (out.size() == out.capacity())
            return;
        out.push_back(waitingEnds_[k]);
        endsDue_.reset(k);
    }
}

void OSCMIDI::process() { processAtTime(getCurrentTime()); }

void OSCMIDI::processAtTime(std::uint64_t time) {
    sendInputEvents(time);
    moveReceivedToOutput();
}

void OSCMIDI::clockTick(std::uint64_t sampleTime, bool preBlock) {
    if (preBlock)
        return;
    // Pulled or not, a muted or bypassed module sends nothing more.
    if (getRequestedMode() != 0) {
        endSentNotes();
        return;
    }
    if (!getChannels(DirectionOutput).empty() && getChannels(DirectionOutput)[0].connectionCount > 0)
        return;
    gatherInputs(sampleTime, true);
    midiOut[0].clear();
    processAtTime(sampleTime);
}

// The one handled method, "MIDI".
void OSCMIDI::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>& arguments) {
    if (!running_.load() || (arguments.size() != 3 && arguments.size() != 4))
        return;
    MIDIEvent event;
    event.status = oscmidi::lowByte(arguments[0]);
    event.data1 = oscmidi::lowByte(arguments[1]);
    event.data2 = oscmidi::lowByte(arguments[2]);
    // Modules index 128-entry tables with data bytes and switch on the
    // status: only well-formed messages enter the stream.
    if (event.status < 0x80 || event.data1 > 127 || event.data2 > 127) {
        refused_.fetch_add(1);
        return;
    }
    // Notes are matched and ordered by their cents downstream: NaN would
    // match no Note Off and infinity no pitch.
    if (arguments.size() == 4 && arguments[3].type == OSCArgument::Float && std::isfinite(arguments[3].floatValue))
        event.cents = arguments[3].floatValue;
    event.timeStamp = oscmidi::hostNanos();
    std::lock_guard<std::mutex> lock(queueLock_);
    if (queued_ == kQueueCapacity || endsDue_.any()) {
        // The end of a note that may have got through is kept; a later
        // note-on of the same key was dropped here and cannot overtake it.
        if (oscmidi::endsNote(event)) {
            const std::size_t k = (event.status & 0x0Fu) * 128u + event.data1;
            waitingEnds_[k] = event;
            endsDue_.set(k);
            return;
        }
        dropped_.fetch_add(1);
        return;
    }
    queue_[queued_++] = event;
}

} // namespace kestro
