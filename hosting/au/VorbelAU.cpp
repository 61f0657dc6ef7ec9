// Construction, teardown and initialisation of a hosted Audio Unit. init
// follows the unit's own order: find, instantiate, buses and formats, MIDI
// output, initialise, listener, parameters, callbacks, presets, latency,
// ports, buffers. A unit that was instantiated is always disposed of, also
// when its initialisation failed.

#include "hosting/au/VorbelAU.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/files/MessageBox.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/ModuleWindows.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/workers/DSPWorkerThreadPool.h"
#include "engine/workers/WorkerThread.h"
#include "hosting/au/AUEditorWindow.h"
#include "hosting/au/AUInfo.h"
#include "platform/au/AUConstants.h"
#include "platform/au/host/AUEventListener.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/au/host/ComponentRegistry.h"
#include "platform/log/TraceLog.h"
#include "platform/runloop/GLibMainLoopTimer.h"

#include <algorithm>
#include <cstring>

namespace kestro {

using namespace au;

namespace {
namespace vorbelau {

// Units being opened or initialised on this thread: a unit that hosts its
// own kind would otherwise open itself without end.
thread_local int nesting = 0;

// Counts one level for as long as it lives, so each return from init, early or not, gives the
// level back. The counter belongs to the thread, so units opened on different threads do not add
// up.
struct NestingScope {
    NestingScope() { ++nesting; }
    ~NestingScope() { --nesting; }
};

// Samples are 4 bytes each and not interleaved, so the byte sizes describe one channel and the
// channel count appears in mChannelsPerFrame only.
AudioStreamBasicDescription systemFormat(double rate, std::uint32_t channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsCanonicalNonInterleaved;
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

// Gives an empty text when the component has no name or the name is not a string. The name object
// belongs to the caller of AudioComponentCopyName, so it is deleted here on return.
std::string nameOfComponent(AudioComponent c) {
    PropertyList* name = nullptr;
    if (AudioComponentCopyName(c, &name) != noErr || !name)
        return {};
    std::unique_ptr<PropertyList> owned(name);
    std::string text = owned->is(PropertyList::Kind::String) ? owned->asString() : std::string();
    if (text.size() > 255)
        text.resize(255);
    return text;
}

} // namespace vorbelau
} // namespace

// Only notes what is to be opened; the unit itself is found and instantiated in init. Until then
// au_ is not a usable unit, and methods that can run earlier have to test it.
VorbelAU::VorbelAU(const std::string& typeId, std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer,
                   const std::string& displayName, std::int32_t requestedInputs, std::int32_t requestedOutputs,
                   AUFactory* factory)
    : displayName_(displayName), auType_(type), auSubType_(subtype), auManufacturer_(manufacturer),
      requestedInputs_(requestedInputs), requestedOutputs_(requestedOutputs), factory_(factory) {
    setTypeId(typeId);
    typeName = displayName;
    guiState = 1;
    active = 0;
    // A negative request such as -2 becomes 0, because a plain cast would turn it into 4294967294.
    // The value is provisional: init replaces it with the count the buses really have.
    unitOutputs_ = requestedOutputs < 0 ? 0 : static_cast<std::uint32_t>(requestedOutputs);
    addParameter(std::make_unique<Parameter>(this, ParamSendNotesOff, "Send Notes Off On Processing Changes", true,
                                             GuiNone, false));
    // For this one unit createListener leaves out the subscription to parameter list changes, so
    // the flag has to be set before init runs.
    if (type == fourCC("aufx") && subtype == fourCC("ampf") && manufacturer == fourCC("LSIX")) {
        TraceLog::info("turning off parameter list changes for: " + displayName);
        ignoreParamListChanges_ = true;
    }
    if (subtype == fourCC("ttsp"))
        makeSpeechParameters();
}

// Everything that can call into this module or the unit is detached first: the work unit, the idle
// listener, the timer and the event listener. Then the view and the window go while the unit still
// exists, then the unit, and the sample buffers last, when no unit is left that could write into
// them.
VorbelAU::~VorbelAU() {
    if (auSubType_ == fourCC("ttsp"))
        if (WorkerThread* worker = DSPWorkerThreadPool::instance().worker())
            worker->removeWorkUnit(this);
    if (getContext())
        getContext()->removeNonGuiIdleListener(this);
    // The timer's function captures this module and runs the listener, so the timer goes before
    // the listener, and the listener before the unit whose events it is registered for.
    listenerTimer_.reset();
    listener_.reset();
    if (gui_) {
        // The view leaves the window while the unit still exists.
        TraceLog::info("about to vorbelReleaseCocoaView");
        if (gui_->releaseView())
            TraceLog::info("back from vorbelReleaseCocoaView");
    }
    closeUI();
    releaseUnit();
    freeBuffers();
}

void VorbelAU::releaseUnit() {
    {
        // Taking the mutex waits for whoever holds it, and unitReady_ is already false when the
        // next holder gets in. The lock is released before the unit is torn down.
        std::lock_guard<std::mutex> lock(renderMutex_);
        unitReady_ = false;
    }
    // Makes the method harmless to call again, or after an init that never got an instance, since
    // au_ is set to null below and by a failed instantiate.
    if (!au_)
        return;
    if (active && ParameterPool::exists())
        ParameterPool::instance().removeSource(this);
    AudioUnitUninitialize(au_);
    AudioComponentInstanceDispose(au_);
    au_ = nullptr;
    active = 0;
}

// --- init ------------------------------------------------------------------------------------

bool VorbelAU::init(VorbelContext* context, DSPInfo* info) {
    setContext(context);
    // The cast gives null for a null context as well as for one that is not a VorbelInstance, so
    // instance_ has to be tested before use, as openUI does.
    instance_ = dynamic_cast<VorbelInstance*>(context);
    dspInfo = info;
    loaded_ = false;
    // The depth is tested before this unit is counted, so exactly kMaxNesting levels can be open
    // at once on a thread, and the next one is refused before any component is instantiated.
    if (vorbelau::nesting >= kMaxNesting) {
        TraceLog::error(displayName_ + ": Audio Units nested " + std::to_string(vorbelau::nesting) +
                        " deep, not opened");
        return false;
    }
    vorbelau::NestingScope nested;
    if (!instantiate())
        return false;
    // Each step here feeds the next. chooseChannelLayout may replace the bus counts just read and
    // needs to know whether the output count is writable, and setBusFormats works from the counts
    // and channels per bus it leaves. All of it comes before AudioUnitInitialize, which fixes the
    // formats the unit runs with.
    readBusCounts();
    chooseChannelLayout();
    readMidiOutputs();
    setBusFormats(kAudioUnitScope_Input);
    setBusFormats(kAudioUnitScope_Output);
    // A block size of 0 or less becomes 1, and without an info 512 is used. buildBuffers derives
    // blockSize_ by the same rule; the two must stay equal, or the unit could be told of more
    // frames than its buffers hold.
    UInt32 frames = info ? static_cast<UInt32>(std::max(info->blockSize, 1)) : 512;
    AudioUnitSetProperty(au_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                         sizeof frames);
    // The struct only points at the name, which is owned here, so the name is deleted after the
    // property call and not before it.
    AUHostVersionIdentifier host{new PropertyList(PropertyList::string("com.kestro.vorbel")), 0x01008000u};
    AudioUnitSetProperty(au_, kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Global, 0, &host, sizeof host);
    delete host.hostName;

    if (const OSStatus r = AudioUnitInitialize(au_); r != noErr) {
        TraceLog::error(displayName_ + " AudioUnitInitialize failed with : " + std::to_string(r));
        showMessage(displayName_ + " failed to load " +
                        (r == kAudioUnitErr_Unauthorized ? std::string("because it is not authorized")
                                                         : "Error: " + std::to_string(r)),
                    kMessageError);
        // Kept until destruction, which disposes of it.
        return false;
    }
    active = 1;
    initialised_ = true;
    loaded_ = true;
    if (info && info->offline.load() != 0) {
        UInt32 on = 1;
        if (AudioUnitSetProperty(au_, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &on, sizeof on) ==
            kAudioUnitErr_Initialized)
            TraceLog::error("kAudioUnitProperty_OfflineRender failed for: " + displayName_);
        else
            offlineSent_ = true;
    }
    // The listener is registered before the parameters are made, so that a list change the unit
    // announces during the following steps is picked up by the dispatch further down.
    createListener();
    // Parameter ids are handed out in sequence, so differences between these marks are counts.
    // With marks of 5 before, 25 after the global scope and 30 at the end, the unit has 25
    // parameters, 5 of them on other scopes.
    const std::int32_t before = nextParamId_;
    addScopeParameters(kAudioUnitScope_Global, 0, false);
    const std::int32_t afterGlobal = nextParamId_;
    for (AudioUnitScope s : {kAudioUnitScope_Input, kAudioUnitScope_Output, kAudioUnitScope_Group})
        addScopeParameters(s, 0, false);
    // The part scope is read once per output bus, with the bus number as its element, while the
    // other scopes are read on element 0 only.
    for (std::uint32_t e = 0; e < outputBusCount_; ++e)
        addScopeParameters(kAudioUnitScope_Part, e, false);
    if (nextParamId_ > afterGlobal) {
        hasParamsOnOtherScopes_ = true;
        TraceLog::info("has parameters on other scopes");
    }
    TraceLog::info("has " + std::to_string(nextParamId_ - before) + " parameters");
    installCallbacks();
    timeStamp_ = AudioTimeStamp{};
    timeStamp_.mFlags = kAudioTimeStampSampleTimeValid;
    buildPresetTables();
    // The layout's saved values too: a layout without class info (or a unit
    // that keeps none) would otherwise lose them; class info read by
    // postLoad still has the last word. The values may make the unit list
    // more parameters, which it announces: those are made now, before the
    // layout links them, and take what the layout stored for them.
    applyLateParameters(*this, true, true);
    dispatchUnitEvents();
    applyLateParameters(*this, true);
    readLatencyAndTail();
    // The unit's own output count is kept before the latency port is added. With 2 outputs and
    // some latency, unitOutputs_ is 2, latencyOutputIndex_ is 2 and sampleOutCount becomes 3. Code
    // that handles the unit's audio must use unitOutputs_, since the last port is not one of the
    // unit's channels.
    unitOutputs_ = sampleOutCount;
    latencyOutputIndex_ = sampleOutCount;
    if (latencySamples_.load() > 0) {
        TraceLog::info(getName() + " adding an extra output for latency");
        ++sampleOutCount;
    }
    if (auSubType_ == fourCC("ttsp"))
        midiInCount = 1;
    // The port counts have to be final here, including the latency output and the MIDI input added
    // just above. If the channels cannot be made, the buffers are not attempted.
    if (!createChannels() || !buildBuffers()) {
        TraceLog::error(displayName_ + ": no memory for its ports");
        active = 0;
        return false;
    }
    parameterChanged(ParamSendNotesOff, getParameter(ParamSendNotesOff));
    parameterChanged(-1, nullptr);
    if (context)
        context->addNonGuiIdleListener(this);
    // Set only once ports and buffers exist, since it marks the unit as ready for use. releaseUnit
    // clears it again under renderMutex_.
    unitReady_ = true;
    initDSP();
    return true;
}

// Opens the first component that matches type, subtype and manufacturer; the zero flags do not
// restrict the search. It also sets manufacturerName_ from the component's own name, which openUI
// compares later. Returns false with au_ null when nothing matches or the instance cannot be made.
bool VorbelAU::instantiate() {
    const AudioComponentDescription d{auType_, auSubType_, auManufacturer_, 0, 0};
    AudioComponent c = AudioComponentFindNext(nullptr, &d);
    if (!c)
        return false;
    std::string unit;
    splitAUName(vorbelau::nameOfComponent(c), manufacturerName_, unit);
    if (manufacturerName_ == "Native Instruments" || auManufacturer_ == fourCC("-NI-")) {
        loadWithEventLoop_ = true;
        TraceLog::info(displayName_ + " will use load with eventloop");
    }
    const OSStatus r = AudioComponentInstanceNew(c, &au_);
    if (auType_ == fourCC("aufx") && auManufacturer_ == fourCC("Knuf") && auSubType_ == fourCC("CKSI")) {
        isSIR2_ = true;
        TraceLog::info("SIR2 detected");
    }
    // An error code and a missing instance count as the same failure. au_ is reset because
    // releaseUnit and applyName take any non-null value for an open unit.
    if (r != noErr || !au_) {
        au_ = nullptr;
        TraceLog::error("Error: " + std::to_string(r) + " opening " + displayName_);
        return false;
    }
    TraceLog::info("AU loaded " + displayName_ + " by " + manufacturerName_);
    return true;
}

// A count that cannot be read is taken as 0 buses. Whether the count may be changed is remembered
// for the output side only, where chooseChannelLayout asks for it before it tries 16 buses.
void VorbelAU::readBusCounts() {
    auto count = [&](AudioUnitScope scope, std::uint32_t& out, const char* what, bool* writableOut) {
        UInt32 n = 0, size = sizeof n;
        if (AudioUnitGetProperty(au_, kAudioUnitProperty_ElementCount, scope, 0, &n, &size) != noErr)
            n = 0;
        // The unit's answer is bounded: ports are made for every bus.
        out = std::min<UInt32>(n, 256);
        if (out > 1)
            TraceLog::info(displayName_ + " has " + std::to_string(out) + " " + what + " busses");
        Boolean writable = 0;
        UInt32 infoSize = 0;
        if (AudioUnitGetPropertyInfo(au_, kAudioUnitProperty_ElementCount, scope, 0, &infoSize, &writable) == noErr &&
            writable) {
            TraceLog::info(displayName_ + " " + what + " busses count is writable");
            if (writableOut)
                *writableOut = true;
        }
    };
    count(kAudioUnitScope_Input, inputBusCount_, "input", nullptr);
    count(kAudioUnitScope_Output, outputBusCount_, "output", &outputCountWritable_);
}

// Turns the requested counts into ports and channels per bus. In the general case 2 in and 2 out
// become 2 ports and 2 channels per bus on each side, and a negative request becomes 0. A request
// of 99999 passes through unchanged and is replaced in setBusFormats by what the unit reports.
void VorbelAU::chooseChannelLayout() {
    auto nonNegative = [](std::int32_t v) { return v < 0 ? 0u : static_cast<std::uint32_t>(v); };
    auto setOutputBuses = [&](UInt32 n) {
        return AudioUnitSetProperty(au_, kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, &n, sizeof n);
    };
    if (auManufacturer_ == fourCC("-NI-") && requestedInputs_ == 0 && requestedOutputs_ == 32 &&
        outputCountWritable_) {
        TraceLog::info("looks like 32outs only work with 16 stereo buses...");
        outputChannelsPerBus_ = 2;
        sampleOutCount = 32;
        outputBusCount_ = 16;
        if (const OSStatus r = setOutputBuses(16); r != noErr) {
            // When the unit refuses 16 buses, the same 32 channels are laid out as a single bus.
            // sampleOutCount is 32 either way, so only the split into buses changes.
            TraceLog::error("didn't worked!: " + std::to_string(r));
            outputChannelsPerBus_ = 32;
            outputBusCount_ = 1;
            if (setOutputBuses(1) != noErr)
                TraceLog::error("FIXME: what the heck is happening?!");
        }
    } else if (auManufacturer_ == fourCC("-EW-") && auSubType_ == fourCC("EwPl") && requestedOutputs_ >= 3) {
        // The requested channels are spread over stereo buses: 8 outputs make 4 buses. The
        // division rounds down, so 9 also makes 4, and setBusFormats then brings sampleOutCount to
        // 8. A refusal is only logged and the layout stays.
        outputChannelsPerBus_ = 2;
        sampleOutCount = static_cast<std::uint32_t>(requestedOutputs_);
        outputBusCount_ = static_cast<std::uint32_t>(requestedOutputs_ / 2);
        if (const OSStatus r = setOutputBuses(outputBusCount_); r != noErr)
            TraceLog::error("-EW- didn't worked!: " + std::to_string(r));
    } else {
        inputChannelsPerBus_ = sampleInCount = nonNegative(requestedInputs_);
        outputChannelsPerBus_ = sampleOutCount = nonNegative(requestedOutputs_);
    }
    midiInCount = 0;
    if (auType_ == fourCC("aumu") || auType_ == fourCC("aumf") || auType_ == fourCC("aumi"))
        midiInCount = 1;
    // A MIDI processor gets no audio ports or buses. setBusFormats skips this type for the same
    // reason, and buildBuffers gives it a separate dummy list, so this has to come after the
    // branches above have set their counts.
    if (auType_ == fourCC("aumi")) {
        inputBusCount_ = outputBusCount_ = 0;
        sampleInCount = sampleOutCount = 0;
        unitOutputs_ = 0;
    }
}

void VorbelAU::readMidiOutputs() {
    midiOutCount = 0;
    midiOutputNames_.clear();
    PropertyList* names = nullptr;
    UInt32 size = sizeof names;
    const OSStatus r =
        AudioUnitGetProperty(au_, kAudioUnitProperty_MIDIOutputCallbackInfo, kAudioUnitScope_Global, 0, &names, &size);
    if (r != noErr)
        return;
    // The list returned by the unit belongs to this method and is deleted on leaving it, so the
    // names are copied out as strings.
    std::unique_ptr<PropertyList> owned(names);
    if (!owned) {
        TraceLog::error("return 0 array from kAudioUnitProperty_MIDIOutputCallbackInfo?!");
        return;
    }
    if (owned->is(PropertyList::Kind::Array) && owned->size() > 0) {
        // Bounded like the unit's other counts.
        midiOutCount = static_cast<std::uint32_t>(std::min<std::size_t>(owned->size(), 64));
        // For these two units the items of the list are not read at all; only their number is
        // used, and the names are made up as "MIDI Out 0", "MIDI Out 1" and so on.
        const bool opaque =
            auManufacturer_ == fourCC("-NI-") && (auSubType_ == fourCC("Ni$H") || auSubType_ == fourCC("NiR6"));
        if (opaque)
            TraceLog::info("that's not really a CFStringRef it seems");
        for (std::uint32_t i = 0; i < midiOutCount; ++i) {
            const PropertyList& item = owned->item(i);
            if (opaque)
                midiOutputNames_.push_back("MIDI Out " + std::to_string(i));
            else if (item.is(PropertyList::Kind::String))
                midiOutputNames_.push_back(item.asString().substr(0, 511));
        }
    }
    // Reached only when the unit answered with a list, even an empty one. The callback receives
    // this module as its user data, so the module has to outlive the unit; the destructor sees to
    // that by releasing the unit itself.
    AUMIDIOutputCallbackStruct callback{&VorbelAU::midiOutputCallback, this};
    AudioUnitSetProperty(au_, kAudioUnitProperty_MIDIOutputCallback, kAudioUnitScope_Global, 0, &callback,
                         sizeof callback);
}

// Sets one bus to the module's sample rate, or 44100 without an info. A refusal is logged and not
// reported back, so the caller keeps its channel map either way.
void VorbelAU::setStreamFormat(AudioUnitScope scope, AudioUnitElement element, std::uint32_t channels,
                               const char* errorText) {
    const AudioStreamBasicDescription f =
        vorbelau::systemFormat(dspInfo ? dspInfo->sampleRate : 44100.0, channels);
    if (const OSStatus r = AudioUnitSetProperty(au_, kAudioUnitProperty_StreamFormat, scope, element, &f, sizeof f);
        r != noErr)
        TraceLog::error(displayName_ + " Bus:" + std::to_string(element) + errorText + std::to_string(r));
}

// Works for both directions and tries three layouts in turn: one bus with all requested channels,
// several buses with equal channels, and last the counts the unit itself reports. It fills the
// channel map of that direction, where each bus has its first port and its count. ports is a
// reference, so assigning it changes sampleInCount or sampleOutCount directly.
void VorbelAU::setBusFormats(AudioUnitScope scope) {
    const bool input = scope == kAudioUnitScope_Input;
    const std::int32_t requested = input ? requestedInputs_ : requestedOutputs_;
    const std::uint32_t buses = input ? inputBusCount_ : outputBusCount_;
    const std::uint32_t perBus = input ? inputChannelsPerBus_ : outputChannelsPerBus_;
    std::uint32_t& ports = input ? sampleInCount : sampleOutCount;
    auto& map = input ? inputBusChannels_ : outputBusChannels_;
    const char* errorText = input ? " Error setting input stream format: " : " Error setting output stream format: ";
    map.clear();
    if (auType_ == fourCC("aumi"))
        return;
    // -2 (either side) is taken like "any": the unit's own counts per bus.
    const bool any = requested == 99999 || requested < 0;
    bool failed = false;
    if (!any && buses == 1) {
        // Without ports the map stays empty, which buildBuffers reads as a bus of 0 channels. A
        // refused format is only logged here; it does not lead to the unit's own counts below.
        if (ports > 0) {
            map[0] = {0, ports};
            const AudioStreamBasicDescription f =
                vorbelau::systemFormat(dspInfo ? dspInfo->sampleRate : 44100.0, ports);
            if (const OSStatus r = AudioUnitSetProperty(au_, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f);
                r != noErr)
                TraceLog::error(displayName_ + errorText + std::to_string(r));
        }
        return;
    }
    if (!any) {
        // The requested count applies to each bus, not to all together: 3 buses of 2 channels make
        // 6 ports, and bus 2 starts at port 4. With no buses the count becomes 0.
        ports = buses * perBus;
        for (std::uint32_t j = 0; j < buses; ++j) {
            map[j] = {j * perBus, perBus};
            const AudioStreamBasicDescription f =
                vorbelau::systemFormat(dspInfo ? dspInfo->sampleRate : 44100.0, perBus);
            if (const OSStatus r = AudioUnitSetProperty(au_, kAudioUnitProperty_StreamFormat, scope, j, &f, sizeof f);
                r != noErr) {
                TraceLog::error(displayName_ + " Bus:" + std::to_string(j) + errorText + std::to_string(r));
                // A single refused bus discards the equal layout for all buses of this direction.
                // The loop still finishes, so every refusal gets logged.
                failed = true;
            }
        }
        if (!failed)
            return;
    }
    TraceLog::info(input ? "multi in bus - second case" : "multi out bus - second case");
    // Entries of the abandoned layout have to go, because a bus whose format cannot be read below
    // gets no new entry and would keep its old range.
    map.clear();
    std::uint32_t total = 0;
    for (std::uint32_t j = 0; j < buses; ++j) {
        AudioStreamBasicDescription f{};
        UInt32 size = sizeof f;
        if (const OSStatus r = AudioUnitGetProperty(au_, kAudioUnitProperty_StreamFormat, scope, j, &f, &size);
            r != noErr) {
            TraceLog::error(std::string(input ? "multiInbus fail case failed! for " : "multiOutbus fail case failed! for ") +
                            std::to_string(j) + " : " + std::to_string(r));
            continue;
        }
        const std::uint32_t n = std::min<std::uint32_t>(f.mChannelsPerFrame, 64);
        TraceLog::info(displayName_ + " Bus:" + std::to_string(j) + " channels: " + std::to_string(n));
        // Buses are packed one after another: counts of 2, 1 and 2 start at ports 0, 2 and 3 and
        // make 5 ports in total. The unit's count is limited to 64 a bus before it is used.
        map[j] = {total, n};
        total += n;
        // The channel count is the unit's own, but the format is still written back, because it
        // carries the module's sample rate and sample layout.
        setStreamFormat(scope, j, n,
                        input ? " fallback case Error setting input stream format: "
                              : " fallback case Error setting output stream format: ");
    }
    ports = total;
}

void VorbelAU::createListener() {
    listener_ = std::make_unique<AUEventListener>(&VorbelAU::auEventListener, this);
    AudioUnitEvent e{};
    e.mEventType = kAudioUnitEvent_PropertyChange;
    // The one event struct is reused; each call replaces the property, always on element 0, and
    // registers it with the listener.
    auto add = [&](AudioUnitPropertyID id, AudioUnitScope scope) {
        e.mArgument.mProperty = {au_, id, scope, 0};
        listener_->addEventType(this, e);
    };
    AUPreset present{};
    UInt32 size = sizeof present;
    const OSStatus r =
        AudioUnitGetProperty(au_, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &present, &size);
    // The preset is read only for its result code, which tells whether the unit knows the newer
    // property. The name that came with it belongs to this method and is deleted.
    delete present.presetName;
    add(r == kAudioUnitErr_InvalidProperty ? kAudioUnitProperty_CurrentPreset : kAudioUnitProperty_PresentPreset,
        kAudioUnitScope_Global);
    if (!ignoreParamListChanges_)
        add(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global);
    for (AudioUnitScope s : {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output,
                             kAudioUnitScope_Group}) {
        add(kAudioUnitProperty_ParameterInfo, s);
        add(kAudioUnitProperty_ParameterValueStrings, s);
    }
    add(kAudioUnitProperty_Latency, kAudioUnitScope_Global);
    add(kAudioUnitProperty_TailTime, kAudioUnitScope_Global);
    // The unit's notifications reach the module on the main loop, as a run
    // loop observer would deliver them.
    listenerTimer_ = std::make_unique<GLibMainLoopTimer>(0.1, [this] { dispatchUnitEvents(); });
}

// Gives 0 when there is no listener. Besides the timer, init calls it directly so that changes the
// unit has announced are handled before the ports are made.
std::size_t VorbelAU::dispatchUnitEvents() { return listener_ ? listener_->dispatch() : 0; }

void VorbelAU::installCallbacks() {
    // Every input bus gets the same callback with this module as its user data. Without input
    // ports there is nothing to pull and none is installed.
    if (sampleInCount > 0) {
        AURenderCallbackStruct input{&VorbelAU::inputRenderCallback, this};
        for (std::uint32_t j = 0; j < inputBusCount_; ++j)
            AudioUnitSetProperty(au_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, j, &input,
                                 sizeof input);
    }
    HostCallbackInfo host{this, &VorbelAU::getBeatAndTempo, &VorbelAU::getMusicalTimeLocation,
                          &VorbelAU::getTransportState, nullptr};
    UInt32 size = 0;
    Boolean writable = 0;
    // A unit may know a shorter form of this struct, and then only the size it names is passed. A
    // failed query, a size of 0 or one larger than the struct falls back to the full size, since a
    // larger one would let the unit read past its end.
    if (AudioUnitGetPropertyInfo(au_, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &size,
                                 &writable) != noErr ||
        size == 0 || size > sizeof host)
        size = sizeof host;
    AudioUnitSetProperty(au_, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &host, size);
}

// The unit reports seconds and the module counts samples: 0.01 seconds at 44100 make 441. A failed
// read gives 0 without a log line, and NaN ends up at 0 because it fails both comparisons.
double VorbelAU::readSamples(AudioUnitPropertyID id) {
    const double rate = dspInfo ? dspInfo->sampleRate : 44100.0;
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    if (AudioUnitGetProperty(au_, id, kAudioUnitScope_Global, 0, &seconds, &size) != noErr)
        return 0.0;
    const double samples = seconds * rate;
    // A count of samples or none: NaN, a negative time or one no 32-bit
    // count holds would otherwise ride on the latency output for good.
    if (samples >= 0.0 && samples <= 4294967295.0)
        return samples;
    TraceLog::error(displayName_ + (id == kAudioUnitProperty_Latency ? " reports a latency of " : " reports a tail of ") +
                    std::to_string(seconds) + " seconds: taken as 0");
    return 0.0;
}

void VorbelAU::readLatencyAndTail() {
    latencySamples_ = readSamples(kAudioUnitProperty_Latency);
    if (latencySamples_.load() > 0)
        TraceLog::info(getName() + " global latency is: " + std::to_string(latencySamples_.load()) + " samples");
    tailSamples_ = readSamples(kAudioUnitProperty_TailTime);
    if (tailSamples_ > 0)
        TraceLog::info(getName() + " tail time is: " + std::to_string(tailSamples_) + " samples");
}

// --- buffers ------------------------------------------------------------------------------------

bool VorbelAU::buildBuffers() {
    // Old buffers go first, so the method can run again with another block size or channel count.
    freeBuffers();
    blockSize_ = dspInfo ? static_cast<std::uint32_t>(std::max(dspInfo->blockSize, 1)) : 512u;
    try {
        outputBufferLists_.resize(outputBusCount_);
        for (std::uint32_t j = 0; j < outputBusCount_; ++j) {
            const auto it = outputBusChannels_.find(j);
            const std::uint32_t n = it == outputBusChannels_.end() ? 0 : it->second.count;
            // An AudioBufferList ends in an array of variable length, so each one lives in a byte
            // vector sized for its number of channels. A bus without an entry in the map gets a
            // list of 0 buffers, so every bus number remains a valid index.
            outputBufferLists_[j].assign(audioBufferListSize(n), 0);
            auto* list = reinterpret_cast<AudioBufferList*>(outputBufferLists_[j].data());
            list->mNumberBuffers = n;
        }
#if VORBEL_DOUBLE_SAMPLES
        // All channels share one block, one after another: with 2 outputs and 512 frames it holds
        // 1024 floats, and channel 1 starts at 512. Ports may hold doubles in this build, so the
        // unit's floats need a place of their own.
        outputFloatBuffers_.assign(static_cast<std::size_t>(unitOutputs_) * blockSize_, 0.0f);
#endif
        inputFloatBuffers_.assign(static_cast<std::size_t>(sampleInCount) * blockSize_, 0.0f);
        // A MIDI processor has no output buses here, yet its output scope may still report
        // channels. They get memory of their own that belongs to no port.
        if (auType_ == fourCC("aumi") && outputBusCount_ == 0) {
            AudioStreamBasicDescription f{};
            UInt32 size = sizeof f;
            UInt32 n = 0;
            if (AudioUnitGetProperty(au_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, &size) ==
                noErr)
                n = std::min<UInt32>(f.mChannelsPerFrame, 64);
            dummyBuffers_.assign(static_cast<std::size_t>(n) * blockSize_, 0.0f);
            dummyBufferList_.assign(audioBufferListSize(n), 0);
            auto* list = reinterpret_cast<AudioBufferList*>(dummyBufferList_.data());
            list->mNumberBuffers = n;
            for (UInt32 k = 0; k < n; ++k)
                list->mBuffers[k] = {1, blockSize_ * 4, dummyBuffers_.data() + static_cast<std::size_t>(k) * blockSize_};
        }
    } catch (const std::bad_alloc&) {
        // Whatever was allocated before the failure is dropped, so no half-built set remains. init
        // then gives up on the module.
        freeBuffers();
        return false;
    }
    // Every bus's buffers point at its channels (in the 32-bit build they
    // are pointed at the ports before each render).
    for (std::uint32_t j = 0; j < outputBusCount_; ++j) {
        // The pointers are set only now that the sample memory has its final size. Resizing that
        // memory later would leave them dangling, so the lists must be rebuilt with it.
        auto* list = reinterpret_cast<AudioBufferList*>(outputBufferLists_[j].data());
        [[maybe_unused]] const BusChannels bus =
            outputBusChannels_.count(j) ? outputBusChannels_[j] : BusChannels{};
        for (std::uint32_t k = 0; k < list->mNumberBuffers; ++k) {
            float* data = nullptr;
#if VORBEL_DOUBLE_SAMPLES
            // A channel beyond the unit's own outputs keeps a null pointer and never points past
            // the end of the memory. The byte size is per channel, for example 2048 for 512
            // frames.
            if (bus.first + k < unitOutputs_)
                data = outputFloatBuffers_.data() + static_cast<std::size_t>(bus.first + k) * blockSize_;
#endif
            list->mBuffers[k] = {1, blockSize_ * 4, data};
        }
    }
    return true;
}

// The lists are dropped together with the memory they point into, so none is left pointing at
// cleared samples.
void VorbelAU::freeBuffers() {
    outputBufferLists_.clear();
    outputFloatBuffers_.clear();
    inputFloatBuffers_.clear();
    dummyBuffers_.clear();
    dummyBufferList_.clear();
}

// --- window helpers ----------------------------------------------------------------------------

void VorbelAU::queueOnWindows(std::int32_t id) {
    if (GUIContainer* w = window.load())
        ModuleWindows::get().queueParameterUpdate(w, id);
    // Ids of 0 and above go to the module's window alone; negative ones go to the editor as well.
    // If the mutex is taken, the editor's update is dropped, not postponed.
    if (id < 0) {
        // The window may be going away on the GUI thread: never wait for it.
        std::unique_lock<std::mutex> lock(guiMutex_, std::try_to_lock);
        if (lock.owns_lock() && gui_)
            gui_->queueParameterUpdate(id);
    }
}

void VorbelAU::openUIOff() {
    // Sets the parameter back whenever the editor is gone or could not be made. When the module
    // has no such parameter, nothing happens.
    if (Parameter* p = getParameter(ParamOpenUI)) {
        p->setValue(false);
        queueOnWindows(ParamOpenUI);
        fireParameterUpdate(p, true);
    }
}

VorbelGUI* VorbelAU::getGUI() { return gui_ ? gui_->gui() : nullptr; }

void VorbelAU::openUI(wxWindow* parent) {
    if (gui_) {
        gui_->show(true);
        return;
    }
    // One maker's units wait for their samples forever when their view is
    // made before their state.
    if ((manufacturerName_ == "East West" || auManufacturer_ == fourCC("-EW-")) && hasAttribute("ClassInfo") &&
        instance_ && instance_->loading != 0) {
        // Runs only while the instance is still loading and the layout has stored class info, so
        // the unit has its state before the view is created.
        TraceLog::info("AU: Forcing load of data prior to showing UI because if samples have moved this will "
                       "condition.wait infinitely -> bar below 50,000 feet!");
        postLoad();
    }
    AUWindowFactory* factory = AUWindowFactory::get();
    AUEditorWindow* made = factory ? factory->createEditor(*this, parent) : nullptr;
    if (!made) {
        TraceLog::error("failed to load UI for : " + getName());
        openUIOff();
        return;
    }
    {
        // queueOnWindows reads gui_ under this mutex, so the pointer is changed only while holding
        // it. The window is created before the lock is taken, which keeps the locked part short.
        std::lock_guard<std::mutex> lock(guiMutex_);
        gui_ = made;
    }
    if (getContext())
        getContext()->addGuiIdleListener(made->idleListener());
    updateEditorPresets();
    made->show(true);
}

// Hiding without an open editor does nothing, while showing creates one without a parent.
void VorbelAU::showUI(bool show) {
    if (gui_)
        gui_->show(show);
    else if (show)
        openUI(nullptr);
}

void VorbelAU::closeUI() {
    openUIOff();
    AUEditorWindow* closing = nullptr;
    {
        // Cleared before the window goes: its destructor calls editorClosed,
        // which then finds nothing left to delete.
        std::lock_guard<std::mutex> lock(guiMutex_);
        closing = gui_;
        gui_ = nullptr;
    }
    if (closing) {
        if (getContext())
            getContext()->removeGuiIdleListener(closing->idleListener());
        // Runs after guiMutex_ is released: the window's destructor calls editorClosed, which
        // locks the same mutex, and a std::mutex locked twice by one thread would hang.
        closing->destroy();
    }
}

// The counterpart of closeUI for a window that is already going away. It only forgets the pointer
// and takes back the idle listener, and must not destroy the window again. After closeUI it finds
// gui_ null and leaves the listener alone.
void VorbelAU::editorClosed() {
    openUIOff();
    AUEditorWindow* closing = nullptr;
    {
        std::lock_guard<std::mutex> lock(guiMutex_);
        closing = gui_;
        gui_ = nullptr;
    }
    if (closing && getContext())
        getContext()->removeGuiIdleListener(closing->idleListener());
}

void VorbelAU::applyName(const std::string& name) {
    Vorbel::applyName(name);
    if (gui_)
        gui_->setTitle(name);
    // The property's value is the pointer to the name, so the address and size of the pointer are
    // passed, not those of the text. While no unit is open, only the base class and the window
    // take the name.
    if (au_) {
        PropertyList text = PropertyList::string(name);
        PropertyList* pointer = &text;
        AudioUnitSetProperty(au_, kAudioUnitProperty_ContextName, kAudioUnitScope_Global, 0, &pointer,
                             sizeof pointer);
    }
}

// --- factory of windows --------------------------------------------------------------------------

namespace {
// Not owned: installing another factory deletes nothing, and the installer has to keep the object
// alive. While it is null, openUI logs a failure and switches the parameter back.
AUWindowFactory* installedAUWindows = nullptr;
}
void AUWindowFactory::install(AUWindowFactory* factory) { installedAUWindows = factory; }
AUWindowFactory* AUWindowFactory::get() { return installedAUWindows; }

} // namespace kestro
