/*
 * Hosts one audio unit from a plugin bundle: it opens the unit, sets it up, moves parameters and
 * state in and out, and renders it block by block. The calls go in the order open, prepare,
 * render, and everything that talks to the unit needs a successful open first. A render runs the
 * unit on a second thread while the calling thread keeps the main loop going and delivers the
 * unit's queued events. For that time the current job, the MIDI output list and the block's start
 * frame are kept in members, because the static callbacks that the unit calls get nothing but the
 * session pointer.
 */
#include "tools/auhost/lib/UnitSession.h"

#include "tools/auhost/lib/WavWriter.h"

#include "tools/auhost/lib/RealtimePacer.h"

#include "platform/au/AUConstants.h"
#include "platform/au/AUIOElement.h"
#include "platform/au/FourCC.h"
#include "platform/au/MIDIPackets.h"
#include "platform/au/PropertyListXml.h"
#include "platform/files/SafeFiles.h"
#include "platform/files/WholeFile.h"
#include "platform/au/host/AUEventHub.h"
#include "platform/runloop/GLibMainLoop.h"
#include "platform/runloop/GLibMainLoopTimer.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <system_error>
#include <thread>

namespace kestro::auhost {

using namespace au;

namespace {
// How often the main loop delivers unit events during a render.
constexpr double kEventDeliverySeconds = 0.01;

} // namespace

// The listener is given this session's address, which onEvent casts back, so the object must stay
// where it was built.
UnitSession::UnitSession() : listener_(&UnitSession::onEvent, this) {}

UnitSession::~UnitSession() {
    // The listener goes after the unit; it must stop hearing it first.
    if (unit_) {
        AUEventHub::instance().forgetUnit(unit_->unit());
        // Takes the same function and pointer that open() registered, and has to run while the
        // unit still exists.
        AudioUnitRemovePropertyListenerWithUserData(unit_->unit(), kAudioUnitProperty_Latency,
                                                    &UnitSession::latencyAnnounced, this);
    }
    // Closed by hand, so the unit is gone before any member is destroyed, whatever order the
    // members are declared in.
    unit_.reset();
}

std::string UnitSession::statusText(OSStatus status) {
    struct Name {
        OSStatus status;
        const char* text;
    };
    static const Name kNames[] = {
        {noErr, "no error"},
        {kAudio_UnimplementedError, "unimplemented"},
        {kAudio_ParamError, "bad parameter"},
        {memFullErr, "out of memory"},
        {kAudioUnitErr_InvalidProperty, "invalid property"},
        {kAudioUnitErr_InvalidParameter, "invalid parameter"},
        {kAudioUnitErr_InvalidElement, "invalid element"},
        {kAudioUnitErr_NoConnection, "no connection"},
        {kAudioUnitErr_FailedInitialization, "failed initialisation"},
        {kAudioUnitErr_TooManyFramesToProcess, "too many frames"},
        {kAudioUnitErr_FormatNotSupported, "format not supported"},
        {kAudioUnitErr_Uninitialized, "uninitialised"},
        {kAudioUnitErr_InvalidScope, "invalid scope"},
        {kAudioUnitErr_PropertyNotWritable, "property not writable"},
        {kAudioUnitErr_CannotDoInCurrentContext, "cannot do in current context"},
        {kAudioUnitErr_InvalidPropertyValue, "invalid property value"},
        {kAudioUnitErr_Initialized, "initialised"},
        {kAudioUnitErr_Unauthorized, "start-up failed"},
    };
    // A known code prints as number and meaning, such as "0 (no error)"; an unknown one prints as
    // the bare number, so no code is lost.
    for (const auto& n : kNames)
        if (n.status == status)
            return std::to_string(status) + " (" + n.text + ")";
    return std::to_string(status);
}

bool UnitSession::takesMidi() const {
    // Type 0 means that no description is known, as when a unit is opened by symbol alone. Such a
    // unit is not ruled out, and neither is a session that has no unit yet.
    const OSType type = unit_ ? unit_->description().componentType : 0;
    return type == 0 || type == kAudioUnitType_MusicDevice || type == kAudioUnitType_MusicEffect ||
           type == kAudioUnitType_MIDIProcessor;
}

bool UnitSession::open(const UnitOptions& options, std::string& error) {
    options_ = options;
    if (!bundle_.load(options.bundlePath, error))
        return false;

    // A named component comes first, then a given symbol, then the bundle's only unit. With
    // several units and no choice made, the call fails instead of picking one.
    const PluginBundle::Component* chosen = nullptr;
    if (!options.component.empty()) {
        chosen = bundle_.findComponent(options.component);
        if (!chosen) {
            error = "bundle declares no unit " + options.component;
            return false;
        }
    } else if (!options.factorySymbol.empty() || !options.entrySymbol.empty()) {
        // May stay null: a symbol that the bundle does not declare can still be opened, with the
        // description from the options or an empty one.
        chosen = bundle_.findComponent(options.factorySymbol);
    } else if (bundle_.components().size() == 1) {
        chosen = &bundle_.components().front();
    } else if (bundle_.components().empty()) {
        error = "bundle declares no units; name one with --factory or --entry";
        return false;
    } else {
        error = "bundle declares " + std::to_string(bundle_.components().size()) +
                " units; choose one with --component";
        return false;
    }

    // A description given in the options replaces the bundle's as a whole; the two are not merged.
    AudioComponentDescription description = chosen ? chosen->description : AudioComponentDescription{};
    if (options.hasDescription)
        description = options.description;
    name_ = chosen ? chosen->name : (options.entrySymbol.empty() ? options.factorySymbol : options.entrySymbol);

    OSStatus status = noErr;
    // An entry symbol wins over a factory symbol when both are given.
    if (!options.entrySymbol.empty()) {
        symbol_ = options.entrySymbol;
        ComponentEntryFunction entry = bundle_.entry(symbol_, error);
        if (!entry)
            return false;
        unit_ = HostedUnit::openWithEntry(entry, description, status);
    } else {
        // Chosen cannot be null when its factory is used here. With both symbols empty, the
        // selection above either found a component or returned.
        symbol_ = !options.factorySymbol.empty() ? options.factorySymbol : chosen->factoryFunction;
        AudioComponentFactoryFunction factory = bundle_.factory(symbol_, error);
        if (!factory)
            return false;
        unit_ = HostedUnit::openWithFactory(factory, description, status);
    }
    if (!unit_) {
        error = "cannot open " + name_ + " through " + symbol_ + ": " + statusText(status);
        return false;
    }
    // Read once while opening. prepare() relies on these counts to decide which formats and
    // callbacks to set.
    unit_->get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, inputBuses_);
    unit_->get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, outputBuses_);
    listenToEvents();
    // Heard on the render thread, inside the call that changes it: the
    // latency is read again only after an announcement, not every block.
    AudioUnitAddPropertyListener(unit_->unit(), kAudioUnitProperty_Latency, &UnitSession::latencyAnnounced, this);
    // Delivers whatever the unit queued while it was opening, so the caller starts with those
    // events already recorded.
    idle();
    return true;
}

void UnitSession::latencyAnnounced(void* self, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    // Relaxed order is enough because the flag carries no other data: noteLatency asks the unit
    // for the value itself after seeing it.
    static_cast<UnitSession*>(self)->latencyAnnounced_.store(true, std::memory_order_relaxed);
}

// Registers for the parameters the unit lists at this moment, with three event types for each, and
// then for changes of latency and tail time. It needs the open unit, so open() calls it only after
// that has succeeded.
void UnitSession::listenToEvents() {
    AudioUnitEvent event{};
    for (const auto& p : parameters()) {
        event.mArgument.mParameter = {unit_->unit(), p.id, kAudioUnitScope_Global, 0};
        for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture,
                                        kAudioUnitEvent_ParameterValueChange,
                                        kAudioUnitEvent_EndParameterChangeGesture}) {
            event.mEventType = type;
            listener_.addEventType(this, event);
        }
    }
    // The argument is a union, so the event is cleared before it is reused for properties, and
    // nothing of the last parameter remains in it.
    event = AudioUnitEvent{};
    event.mEventType = kAudioUnitEvent_PropertyChange;
    for (AudioUnitPropertyID id : {kAudioUnitProperty_Latency, kAudioUnitProperty_TailTime}) {
        event.mArgument.mProperty = {unit_->unit(), id, kAudioUnitScope_Global, 0};
        listener_.addEventType(this, event);
    }
}

// Turns each event into a short line, such as "begin 3", "value 3 0.5" or "end 3", and appends it
// to the session's list.
void UnitSession::onEvent(void* self, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value) {
    auto& session = *static_cast<UnitSession*>(self);
    char line[96];
    // Valid for the parameter events only. The default case reads the same union as a property
    // instead.
    const AudioUnitParameter& p = event->mArgument.mParameter;
    switch (event->mEventType) {
    case kAudioUnitEvent_BeginParameterChangeGesture: std::snprintf(line, sizeof line, "begin %u", p.mParameterID); break;
    case kAudioUnitEvent_EndParameterChangeGesture: std::snprintf(line, sizeof line, "end %u", p.mParameterID); break;
    case kAudioUnitEvent_ParameterValueChange:
        std::snprintf(line, sizeof line, "value %u %g", p.mParameterID, value);
        break;
    default: {
        const AudioUnitProperty& q = event->mArgument.mProperty;
        // The longest line is this one: three numbers of ten digits make 41 characters, well
        // within the 96 available.
        std::snprintf(line, sizeof line, "property %u %u %u", q.mPropertyID, q.mScope, q.mElement);
    }
    }
    session.events_.emplace_back(line);
}

// Delivers what is still queued first, so the list is complete up to this call. The reference is
// to the session's own list, which grows with later events.
const std::vector<std::string>& UnitSession::events() {
    listener_.dispatch();
    return events_;
}

// Sets element 0 of the scope only, at the sample rate from the options.
bool UnitSession::setFormat(AudioUnitScope scope, UInt32 channels, std::string& error) {
    const AudioStreamBasicDescription format = AUIOElement::CanonicalFormat(options_.sampleRate, channels);
    const OSStatus status = unit_->set(kAudioUnitProperty_StreamFormat, scope, 0, format);
    if (status != noErr) {
        char text[160];
        std::snprintf(text, sizeof text, "unit refuses a %u-channel %s format at %g Hz: ", channels,
                      scope == kAudioUnitScope_Input ? "input" : "output", options_.sampleRate);
        error = text + statusText(status);
        return false;
    }
    return true;
}

bool UnitSession::prepare(std::string& error) {
    // A negative channel count in the options means as many inputs as outputs: -1 with two outputs
    // gives two. A unit without input buses keeps 0, and 0 also skips the input format below.
    inputChannels_ = 0;
    if (inputBuses_ > 0)
        inputChannels_ = options_.inputChannels >= 0 ? static_cast<UInt32>(options_.inputChannels)
                                                     : options_.outputChannels;
    if (inputChannels_ > 0 && !setFormat(kAudioUnitScope_Input, inputChannels_, error))
        return false;
    if (outputBuses_ > 0 && !setFormat(kAudioUnitScope_Output, options_.outputChannels, error))
        return false;
    // Formats and the frame limit are set before AudioUnitInitialize, because a unit sizes its
    // buffers from them when it initialises.
    OSStatus status = unit_->set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                 options_.maxFrames);
    if (status != noErr) {
        error = "unit refuses " + std::to_string(options_.maxFrames) + " maximum frames: " + statusText(status);
        return false;
    }
    transport_.sampleRate = options_.sampleRate;
    const HostCallbackInfo callbacks = transport_.callbacks();
    // The result is ignored here and for the two callbacks below, so a unit that does not support
    // one of them can still be prepared.
    unit_->set(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, callbacks);
    if (inputBuses_ > 0) {
        // Installed whenever there is an input bus, even with 0 input channels. supplyInput reads
        // the job through the session pointer, so it can be set before any job exists.
        const AURenderCallbackStruct input{&UnitSession::supplyInput, this};
        unit_->set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, input);
    }
    const AUMIDIOutputCallbackStruct midiOut{&UnitSession::receiveMidi, this};
    unit_->set(kAudioUnitProperty_MIDIOutputCallback, kAudioUnitScope_Global, 0, midiOut);
    status = AudioUnitInitialize(unit_->unit());
    if (status != noErr) {
        error = "cannot initialise " + name_ + ": " + statusText(status);
        return false;
    }
    idle();
    return true;
}

bool UnitSession::setParameter(AudioUnitParameterID id, float value, std::string& error) {
    const OSStatus status = AudioUnitSetParameter(unit_->unit(), id, kAudioUnitScope_Global, 0, value, 0);
    if (status != noErr) {
        error = "cannot set parameter " + std::to_string(id) + ": " + statusText(status);
        return false;
    }
    // Events raised by the change are delivered before the caller goes on, so they come ahead of
    // those of the next change.
    idle();
    return true;
}

bool UnitSession::getParameter(AudioUnitParameterID id, float& value, std::string& error) {
    const OSStatus status = AudioUnitGetParameter(unit_->unit(), id, kAudioUnitScope_Global, 0, &value);
    if (status != noErr) {
        error = "cannot get parameter " + std::to_string(id) + ": " + statusText(status);
        return false;
    }
    return true;
}

// Gives an empty list when the unit has no parameters or cannot list them. A parameter whose info
// cannot be read stays in the list with an empty name.
std::vector<UnitSession::Parameter> UnitSession::parameters() {
    std::vector<Parameter> result;
    UInt32 size = 0;
    if (AudioUnitGetPropertyInfo(unit_->unit(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size,
                                 nullptr) != noErr)
        return result;
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    // The empty test comes first, so the unit is not asked to fill a vector that has no storage.
    if (ids.empty() || AudioUnitGetProperty(unit_->unit(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global,
                                            0, ids.data(), &size) != noErr)
        return result;
    for (AudioUnitParameterID id : ids) {
        Parameter p{id, "", 0.0f};
        AudioUnitParameterInfo info{};
        if (unit_->get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, info) == noErr) {
            // The name may fill its whole field without a terminator, so the search for the end is
            // bounded by the field size.
            p.name.assign(info.name, strnlen(info.name, sizeof info.name));
            // The unit gave the string away with this flag. Only the plain name was copied, so it
            // is released here.
            if (info.cfNameString && (info.flags & kAudioUnitParameterFlag_CFNameRelease))
                delete info.cfNameString;
        }
        AudioUnitGetParameter(unit_->unit(), id, kAudioUnitScope_Global, 0, &p.value);
        result.push_back(std::move(p));
    }
    return result;
}

bool UnitSession::getState(PropertyList& state, std::string& error) {
    // The unit hands over a list that the caller owns. The unique_ptr takes it before the status
    // is looked at, so it is freed on the failing path as well.
    PropertyList* given = nullptr;
    const OSStatus status = unit_->get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, given);
    std::unique_ptr<PropertyList> owned(given);
    if (status != noErr || !owned) {
        error = "unit gave no state: " + statusText(status);
        return false;
    }
    state = *owned;
    return true;
}

bool UnitSession::setState(const PropertyList& state, std::string& error) {
    // The property's value is the pointer itself, not the list. It points at a local copy that
    // ends with this call, which also keeps the caller's state constant.
    PropertyList copy = state;
    PropertyList* pointer = &copy;
    const OSStatus status = unit_->set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, pointer);
    if (status != noErr) {
        error = "unit refused the state: " + statusText(status);
        return false;
    }
    idle();
    return true;
}

bool UnitSession::stateText(std::string& text, std::string& error) {
    // Past the slowest idle group's period (10 per second), twice.
    settle(0.25);
    // Read only after the main loop has run for a while, so that changes the unit makes from idle
    // callbacks are part of the state.
    PropertyList state;
    if (!getState(state, error))
        return false;
    text = PropertyListXml::write(state);
    return true;
}

// The text is complete before the file is touched, so a unit that gives no state leaves an
// existing file alone.
bool UnitSession::saveState(const std::string& path, std::string& error) {
    std::string text;
    if (!stateText(text, error))
        return false;
    // Beside the file and renamed over it: a write that fails (a full disk)
    // leaves the state saved before.
    if (!writeFileSafely(path, text.data(), text.size(), this)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool UnitSession::restoreState(const std::string& path, std::string& error) {
    // A saved state is a layout chunk in base64 with a few keys around it.
    constexpr std::uint64_t kMaxStateFileBytes = std::uint64_t{768} << 20;
    std::string text, why;
    if (!readWholeFile(path, text, kMaxStateFileBytes, &why)) {
        error = "cannot read " + path + ": " + why;
        return false;
    }
    // Parsed in full before the unit sees any of it, so a malformed file leaves the unit's present
    // state in place.
    PropertyList state;
    if (!PropertyListXml::read(text, state, why)) {
        error = "state file " + path + ": " + why;
        return false;
    }
    if (!setState(state, why)) {
        error = why + " (" + path + ")";
        return false;
    }
    return true;
}

// The unit calls this from inside AudioUnitRender to fetch its input. Each buffer holds one
// channel, and the job's input is read from the start frame of the current block.
OSStatus UnitSession::supplyInput(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                  UInt32 frames, AudioBufferList* data) {
    auto& s = *static_cast<UnitSession*>(self);
    if (!data)
        return kAudio_ParamError;
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        auto* out = static_cast<float*>(data->mBuffers[c].mData);
        if (!out)
            continue;
        // Silence comes first, so a channel the job does not supply and the part after the end of
        // the input are zero without further code.
        std::fill(out, out + frames, 0.0f);
        if (!s.job_ || c >= s.job_->input.size())
            continue;
        const auto& in = s.job_->input[c];
        // An empty channel is left out here because the remainder below would divide by zero. With
        // five samples, a block starting at frame 4 takes samples 4, 0, 1 and so on.
        if (s.job_->stop && !in.empty()) {
            // Until stopped: the input over and over.
            for (UInt32 i = 0; i < frames; ++i)
                out[i] = in[(s.blockStart_ + i) % in.size()];
            continue;
        }
        // Copies only what is left: with 1000 input samples and a block of 64 frames at 960, 40
        // are copied and 24 stay silent.
        for (UInt32 i = 0; i < frames && s.blockStart_ + i < in.size(); ++i)
            out[i] = in[s.blockStart_ + i];
    }
    return noErr;
}

// Splits the packets a unit sends into single messages. Outside a render midiOut_ is null, and
// what the unit sends then is dropped.
OSStatus UnitSession::receiveMidi(void* self, const AudioTimeStamp*, UInt32 output, const MIDIPacketList* packets) {
    auto& s = *static_cast<UnitSession*>(self);
    if (!s.midiOut_ || !packets)
        return noErr;
    const MIDIPacket* packet = packets->packet;
    // Packets vary in length, so the next one is found from the current one and not by an array
    // index.
    for (UInt32 p = 0; p < packets->numPackets; ++p, packet = MIDIPackets::next(packet)) {
        const UInt8* bytes = MIDIPackets::data(packet);
        const std::size_t length = MIDIPackets::length(packet);
        std::size_t i = 0;
        while (i < length) {
            std::size_t n = MidiEventList::expectedLength(bytes[i]);
            // A data byte with no status byte before it belongs to no message here, so it is
            // passed over.
            if (bytes[i] < 0x80) {
                ++i;
                continue;
            }
            // The length of a system exclusive message is found by looking for its closing F7. In
            // F0 43 10 F7 90 3C 64 the count stops at 4, and the note-on is then read as a message
            // of its own.
            if (bytes[i] == 0xF0) {
                n = 1;
                while (i + n < length && bytes[i + n - 1] != 0xF7)
                    ++n;
            }
            // A message cut short at the end of its packet keeps the bytes it has, so the copy
            // stays within the packet.
            n = std::min(n, length - i);
            MidiEvent e;
            // The packet's time counts from the start of the block, so the block's start frame is
            // added to get a position in the whole render.
            e.frame = s.blockStart_ + MIDIPackets::timeStamp(packet);
            e.bytes.assign(bytes + i, bytes + i + n);
            e.port = static_cast<std::uint8_t>(output);
            s.midiOut_->push_back(std::move(e));
            i += n;
        }
    }
    return noErr;
}

// The event must have at least one byte, and its frame must not lie before blockStart, or the
// unsigned difference would wrap. Frame 1000 in a block starting at 960 is sent with offset 40.
bool UnitSession::deliverMidi(const MidiEvent& e, std::uint64_t blockStart, std::string& error) {
    OSStatus status;
    if (e.bytes[0] == 0xF0) {
        // This call has no place for a frame offset, so a system exclusive message is sent without
        // its position in the block.
        status = MusicDeviceSysEx(unit_->unit(), e.bytes.data(), static_cast<UInt32>(e.bytes.size()));
    } else {
        status = MusicDeviceMIDIEvent(unit_->unit(), e.bytes[0], e.bytes.size() > 1 ? e.bytes[1] : 0,
                                      e.bytes.size() > 2 ? e.bytes[2] : 0, static_cast<UInt32>(e.frame - blockStart));
    }
    if (status != noErr) {
        error = "MIDI event at frame " + std::to_string(e.frame) + " refused: " + statusText(status);
        return false;
    }
    return true;
}

bool UnitSession::render(const RenderJob& job, RenderOutput& output, std::string& error) {
    if (!hasAudioOutput()) {
        error = "unit has no audio output to render";
        return false;
    }
    // A single block size becomes a list of one, so the render loop has only one way to choose
    // sizes.
    const std::vector<UInt32> sizes = job.blockSizes.empty() ? std::vector<UInt32>{job.blockSize} : job.blockSizes;
    UInt32 largest = 0;
    for (const UInt32 size : sizes) {
        // Every size is checked before any audio is made: zero would never advance the loop, and
        // more than the prepared maximum is not allowed to reach the unit.
        if (size == 0 || size > options_.maxFrames) {
            error = "block size must be from 1 to the maximum frames (" + std::to_string(options_.maxFrames) + ")";
            return false;
        }
        largest = std::max(largest, size);
    }
    if ((!job.midi.empty() || !job.steppedMidi.empty()) && !takesMidi()) {
        error = "unit " + name_ + " takes no MIDI";
        return false;
    }
    // Only a kept render of known length gets its full buffers at once. Otherwise they start
    // empty: they grow block by block in a render that runs until stopped, and stay empty when a
    // sink takes the audio or no output is kept.
    const bool whole = !job.stop && !job.sink && job.keepOutput;
    output.audio.assign(options_.outputChannels, std::vector<float>(whole ? job.frames : 0, 0.0f));
    output.midi.clear();
    output.latency.clear();
    // Reserved here so that noteLatency can append on the render thread without allocating; it
    // stops at the same count.
    output.latency.reserve(RenderOutput::kLatencyChangesKept);
    output.latencyChangesDropped = 0;

    // Set before the thread starts and cleared only after it has been joined, so the callbacks
    // never see them change during a render.
    job_ = &job;
    midiOut_ = &output.midi;
    bool ok = false;
    // This text stands if the thread cannot be created. Once it runs, renderBlocks or the catch
    // below replaces it on failure.
    std::string renderError = "cannot start a render thread";
    std::atomic<bool> finished{false};
    {
        // Units post their events from the render thread; the main thread
        // delivers them from its loop, so the bounded queue keeps draining.
        GLibMainLoopTimer delivery(kEventDeliverySeconds, [this] { listener_.dispatch(); });
        std::thread renderer;
        try {
            renderer = std::thread([&] {
                try {
                    ok = renderBlocks(sizes, largest, output, renderError);
                } catch (const std::exception& e) {
                    // An exception that left the thread's function would end the process, so it is
                    // turned into an error text.
                    renderError = std::string("render stopped: ") + e.what();
                }
                // The flag is stored before the main loop is woken. The other way round, the loop
                // could wake, see no change and block again.
                finished.store(true, std::memory_order_release);
                GLibMainLoop::wakeUp();
            });
        } catch (const std::system_error&) {
            finished = true;
        }
        while (!finished.load(std::memory_order_acquire))
            GLibMainLoop::iterate(true);
        // Joined before ok, renderError and the output are read, and before the job pointers are
        // cleared.
        if (renderer.joinable())
            renderer.join();
    }
    job_ = nullptr;
    midiOut_ = nullptr;
    // With a single block size the last call can run past the end, and so can the MIDI it
    // produces. For 1000 frames in blocks of 512, that call covers frames 512 to 1023, and an
    // event at 1010 is removed here.
    if (!job.stop)
        output.midi.erase(std::remove_if(output.midi.begin(), output.midi.end(),
                                         [&](const MidiEvent& e) { return e.frame >= job.frames; }),
                          output.midi.end());
    idle();
    if (!ok)
        error = renderError;
    return ok;
}

// Runs on the render thread. Each pass sets the block's position, sends the MIDI that is due,
// renders, and hands the audio on. The first failure ends the loop, and the blocks before it stay
// in the output.
bool UnitSession::renderBlocks(const std::vector<UInt32>& sizes, UInt32 largest, RenderOutput& output,
                               std::string& error) {
    const RenderJob& job = *job_;
    const UInt32 channels = options_.outputChannels;
    // One area holds all channels one after another. Channel c starts at c * largest even in
    // shorter blocks, so its place does not move.
    std::vector<float> scratch(static_cast<std::size_t>(channels) * largest);
    // Storage in 64-bit words gives the list the alignment its pointers need. The size is rounded
    // up to whole words, so 41 bytes would take 6.
    std::vector<std::uint64_t> listStorage((audioBufferListSize(channels) + 7) / 8);
    auto* list = reinterpret_cast<AudioBufferList*>(listStorage.data());

    std::vector<const float*> blockData(channels, nullptr);
    const RealtimePacer pacer(options_.sampleRate);
    std::size_t nextMidi = 0;
    std::size_t nextStepped = 0;
    std::size_t turn = 0;
    UInt32 wanted = 0;
    const bool untilStopped = job.stop != nullptr;
    for (std::uint64_t start = 0; untilStopped ? !job.stop->load(std::memory_order_acquire) : start < job.frames;
         start += wanted) {
        // The sizes are used in turn and start over at the end of the list: 64 and 128 give 64,
        // 128, 64 and so on.
        const UInt32 size = sizes[turn++ % sizes.size()];
        // wanted is the part that counts and moves the loop on, while frames below is what the
        // unit is asked for. For 1000 frames in single-size blocks of 512, the second pass wants
        // 488 and asks for 512.
        wanted = untilStopped ? size : static_cast<UInt32>(std::min<std::uint64_t>(size, job.frames - start));
        // With one block size every call has it, as in a host's bounce: the
        // last call runs on past the end and its tail is dropped.
        const UInt32 frames = job.blockSizes.empty() ? size : wanted;
        // Both positions must be set before any call into the unit, because its input, MIDI and
        // transport callbacks refer to the current block.
        blockStart_ = start;
        transport_.beginBlock(start);
        // For stepped events the frame field is a step number, compared with the counter that
        // another thread may raise. Passing it as the block start too makes the offset 0, so a
        // released event sounds at the start of this block.
        if (job.steps) {
            const unsigned released = job.steps->load(std::memory_order_acquire);
            for (; nextStepped < job.steppedMidi.size() && job.steppedMidi[nextStepped].frame <= released;
                 ++nextStepped)
                if (!deliverMidi(job.steppedMidi[nextStepped], job.steppedMidi[nextStepped].frame, error))
                    return false;
        }
        // Stops at the first event that lies beyond this block, so job.midi must be sorted by
        // frame. The test uses frames, so events in the part after the end of the last call are
        // sent as well.
        while (nextMidi < job.midi.size() && job.midi[nextMidi].frame < start + frames)
            if (!deliverMidi(job.midi[nextMidi++], start, error))
                return false;
        // Filled in again for every block, because a unit may put its own buffer pointers and
        // sizes into the list while rendering.
        list->mNumberBuffers = channels;
        for (UInt32 c = 0; c < channels; ++c)
            list->mBuffers[c] = {1, frames * static_cast<UInt32>(sizeof(float)),
                                 scratch.data() + static_cast<std::size_t>(c) * largest};
        AudioTimeStamp timeStamp{};
        timeStamp.mSampleTime = static_cast<double>(start);
        timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        if (start > 0)
            noteLatency(start, output);
        const OSStatus status = AudioUnitRender(unit_->unit(), &flags, &timeStamp, 0, frames, list);
        if (status != noErr) {
            error = "render failed at frame " + std::to_string(start) + ": " + statusText(status);
            return false;
        }
        if (start == 0)
            noteLatency(start, output);
        // The pointers are taken from the list after the render, as the unit may have replaced
        // them. The sink gets the wanted frames only, without the dropped tail.
        if (job.sink && !untilStopped) {
            for (UInt32 c = 0; c < channels; ++c)
                blockData[c] = static_cast<const float*>(list->mBuffers[c].mData);
            job.sink->append(blockData.data(), wanted);
        }
        // The condition skips this loop altogether when the sink has taken the block.
        for (UInt32 c = 0; c < channels && !(job.sink && !untilStopped); ++c) {
            const auto* data = static_cast<const float*>(list->mBuffers[c].mData);
            // The length is not known in advance here, so each block is appended. A channel
            // without data gets silence of the same length, which keeps the channels in step.
            if (untilStopped) {
                // The host's own buffers, not the unit's render path.
                if (job.keepOutput && data)
                    output.audio[c].insert(output.audio[c].end(), data, data + wanted);
                else if (job.keepOutput)
                    output.audio[c].resize(output.audio[c].size() + wanted, 0.0f);
            } else if (data && job.keepOutput) {
                // The range fits the buffer prepared in render(), because wanted never reaches
                // past job.frames.
                std::copy(data, data + wanted, output.audio[c].begin() + static_cast<std::ptrdiff_t>(start));
            }
        }
        // Waits after the block is done until its end is due in real time, and counts the block
        // when the pacer reports it as late.
        if (job.realtime && pacer.waitUntilFrame(start + wanted))
            ++output.lateBlocks;
    }
    return true;
}

void UnitSession::noteLatency(std::uint64_t start, RenderOutput& output) {
    // A unit may choose how it processes at its first call (the first call's
    // output has the delay it reports after that call), or change it later
    // (a re-blocking adapter coming or going), which a host follows from the
    // next call on.
    if (start > 0 && !latencyAnnounced_.exchange(false, std::memory_order_relaxed))
        return;
    // The first block is always measured, so an announcement made during it is cleared and does
    // not cause a second reading before the next block.
    if (start == 0)
        latencyAnnounced_.store(false, std::memory_order_relaxed);
    // A reading that fails or is not finite changes nothing, and the last known latency remains
    // the one to compare with.
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    if (AudioUnitGetProperty(unit_->unit(), kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size) !=
            noErr ||
        !std::isfinite(seconds))
        return;
    // Compared in whole frames, so a change too small to move the audio by a frame is not
    // recorded. At 48000 Hz, 0.01 s is 480 frames.
    const long long frames = std::llround(seconds * options_.sampleRate);
    if (start > 0 && frames == lastLatency_)
        return;
    // Kept even when the list is full, so the count of dropped changes goes up for real changes
    // only.
    lastLatency_ = frames;
    if (output.latency.size() >= RenderOutput::kLatencyChangesKept)
        ++output.latencyChangesDropped;
    else
        output.latency.push_back({start, frames});
}

// A refusal is an error here, unlike the optional callbacks in prepare(), so the caller learns
// that the unit will not render offline.
bool UnitSession::setOffline(std::string& error) {
    const UInt32 on = 1;
    const OSStatus status = unit_->set(kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, on);
    if (status != noErr) {
        error = "cannot set offline rendering: " + statusText(status);
        return false;
    }
    return true;
}

// Runs the main loop for the given time, measured on a clock that adjustments of the system time
// do not affect. It sleeps 5 ms only when nothing was pending, so waiting work is handled without
// delay.
void UnitSession::settle(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (!GLibMainLoop::iterate(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Events queued by callbacks during the wait are delivered before the caller goes on.
    listener_.dispatch();
}

// Does what is pending and returns without waiting. The loop comes first, so events posted by its
// callbacks are delivered in the same call.
void UnitSession::idle() {
    GLibMainLoop::pumpPending();
    listener_.dispatch();
}

} // namespace kestro::auhost
