/*
 * Implements the common part of an Audio Unit: scopes of elements, property and parameter calls,
 * rendering with its notifications, host callbacks and saved state. PostConstructor has to run
 * first, since it fills the scopes; DoInitialize then allocates the buffers, and DoRender and
 * DoProcess refuse to work before it has succeeded. Property calls go to AUStandardProperties
 * first and reach GetProperty and its siblings only for identifiers it does not claim. DoRender
 * calls Render for a new sample time and then copies from the output elements, so several buses
 * can share one Render. GetScope reports a bad scope by throwing, and DoRender turns exceptions
 * out of Render into a status.
 */
#include "platform/au/AUBase.h"

#include "platform/au/AUConstants.h"
#include "platform/au/AUException.h"
#include "platform/au/AUParameterState.h"
#include "platform/au/AUStandardProperties.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace kestro::au {

namespace {
// NaN compares unequal to every number, so while this is the last render time no sample time, not
// even 0, passes for one already rendered.
constexpr Float64 kNoRenderYet = std::numeric_limits<Float64>::quiet_NaN();
} // namespace

// The bus counts are only remembered here. Elements are made in PostConstructor, because a call
// from a constructor would not reach a CreateElement overridden in a derived class.
AUBase::AUBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs)
    : ComponentBase(instance), initialInputs_(numInputs), initialOutputs_(numOutputs),
      lastRenderSampleTime_(kNoRenderYet) {}

AUBase::~AUBase() = default;

void AUBase::PostConstructor() {
    // The global scope gets one plain AUElement, without a stream format or buffer; code that
    // needs those must not cast it to AUIOElement.
    globals_.SetNumberOfElements(1, [](UInt32) { return std::make_unique<AUElement>(); });
    inputs_.SetNumberOfElements(initialInputs_, [this](UInt32 i) { return CreateElement(kAudioUnitScope_Input, i); });
    outputs_.SetNumberOfElements(initialOutputs_,
                                 [this](UInt32 i) { return CreateElement(kAudioUnitScope_Output, i); });
}

// Has to run while the derived object is still whole: once ~AUBase runs, a derived Cleanup can no
// longer be reached.
void AUBase::PreDestructor() { DoCleanup(); }

// An override must return an AUInputElement for the input scope and at least an AUIOElement for
// the output scope, because GetInput, GetOutput and allocateBuffers cast without checking.
std::unique_ptr<AUElement> AUBase::CreateElement(AudioUnitScope scope, UInt32) {
    const auto format = AUIOElement::CanonicalFormat(44100.0, 2);
    if (scope == kAudioUnitScope_Input)
        return std::make_unique<AUInputElement>(format);
    return std::make_unique<AUIOElement>(format);
}

// ---- Life cycle ----

OSStatus AUBase::DoInitialize() {
    // A repeated call succeeds without running Initialize or allocating again.
    if (initialized_)
        return noErr;
    const OSStatus result = Initialize();
    // Cleanup is not called on this path, so an Initialize that returns an error has to release
    // what it took itself.
    if (result != noErr)
        return result;
    try {
        allocateBuffers();
    } catch (...) {
        // Initialize has already succeeded, so its work is undone here; DoCleanup would skip it,
        // as initialized_ is still false.
        Cleanup();
        throw;
    }
    initialized_ = true;
    // The first render after initialisation must run even at the sample time of the last one
    // before it. That also fulfils a pending reset, so its flag is dropped.
    lastRenderSampleTime_ = kNoRenderYet;
    forgetRenderTime_.store(false, std::memory_order_relaxed);
    return noErr;
}

// Sizes every input and output buffer for maxFramesPerSlice_, which is why that limit may not
// change while the unit is initialised.
void AUBase::allocateBuffers() {
    for (AUScope* scope : {&inputs_, &outputs_})
        for (UInt32 i = 0; i < scope->GetNumberOfElements(); ++i)
            static_cast<AUIOElement*>(scope->GetElement(i))->AllocateBuffer(maxFramesPerSlice_);
}

// Pairs Cleanup with a successful DoInitialize: a second call, or PreDestructor after an explicit
// one, does nothing.
void AUBase::DoCleanup() {
    if (!initialized_)
        return;
    Cleanup();
    initialized_ = false;
}

OSStatus AUBase::DoReset(AudioUnitScope scope, AudioUnitElement element) {
    // Only raises a flag, which needsToRender takes up at the next render. Writing
    // lastRenderSampleTime_ here could collide with a render that is using it.
    forgetRenderTime_.store(true, std::memory_order_release);
    return Reset(scope, element);
}

// ---- Scopes and elements ----

AUScope& AUBase::GetScope(AudioUnitScope scope) {
    // Scopes other than these three, such as group and part, end in an exception and not in a
    // returned status.
    switch (scope) {
    case kAudioUnitScope_Global: return globals_;
    case kAudioUnitScope_Input: return inputs_;
    case kAudioUnitScope_Output: return outputs_;
    default: throw AUException(kAudioUnitErr_InvalidScope);
    }
}

AUElement& AUBase::SafeGetElement(AudioUnitScope scope, AudioUnitElement element) {
    return GetScope(scope).SafeGetElement(element);
}

AUIOElement& AUBase::GetIOElement(AudioUnitScope scope, AudioUnitElement element) {
    // This check is what makes the cast below valid: the global element is a plain AUElement.
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
        throw AUException(kAudioUnitErr_InvalidScope);
    return static_cast<AUIOElement&>(GetScope(scope).SafeGetElement(element));
}

AUInputElement& AUBase::GetInput(UInt32 bus) {
    return static_cast<AUInputElement&>(inputs_.SafeGetElement(bus));
}

AUIOElement& AUBase::GetOutput(UInt32 bus) { return static_cast<AUIOElement&>(outputs_.SafeGetElement(bus)); }

const AudioStreamBasicDescription& AUBase::GetStreamFormat(AudioUnitScope scope, AudioUnitElement element) {
    // The global scope stands for output 0, or for input 0 in a unit without outputs.
    // ChangeStreamFormat uses the same rule, so a format set globally is read back from the same
    // element.
    if (scope == kAudioUnitScope_Global) {
        if (outputs_.GetNumberOfElements() > 0)
            return GetOutput(0).GetStreamFormat();
        return GetInput(0).GetStreamFormat();
    }
    return GetIOElement(scope, element).GetStreamFormat();
}

// Takes non-interleaved, little-endian 32-bit float only. Each buffer then carries one channel, so
// a frame is 4 bytes whatever the channel count: a stereo format must say 4, not 8. The isfinite
// test is needed beside the comparison, because infinity is also greater than 0.
bool AUBase::ValidFormat(AudioUnitScope, AudioUnitElement, const AudioStreamBasicDescription& f) {
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & kAudioFormatFlagIsFloat) &&
           (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) && !(f.mFormatFlags & kAudioFormatFlagIsBigEndian) &&
           f.mBitsPerChannel == 32 && f.mBytesPerFrame == sizeof(Float32) && f.mFramesPerPacket == 1 &&
           f.mBytesPerPacket == sizeof(Float32) && f.mChannelsPerFrame >= 1 && f.mChannelsPerFrame <= 1024 &&
           std::isfinite(f.mSampleRate) && f.mSampleRate > 0.0;
}

// The format is stored as given; ValidFormat is not called here.
OSStatus AUBase::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription&, const AudioStreamBasicDescription& format) {
    if (scope == kAudioUnitScope_Global) {
        if (outputs_.GetNumberOfElements() > 0)
            GetOutput(0).SetStreamFormat(format);
        else
            GetInput(0).SetStreamFormat(format);
        return noErr;
    }
    GetIOElement(scope, element).SetStreamFormat(format);
    return noErr;
}

OSStatus AUBase::SetBusCount(AudioUnitScope scope, UInt32 count) {
    // The global scope keeps its single element, so its count cannot be set.
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
        return kAudioUnitErr_PropertyNotWritable;
    GetScope(scope).SetNumberOfElements(count, [this, scope](UInt32 i) { return CreateElement(scope, i); });
    return noErr;
}

OSStatus AUBase::SetMaxFramesPerSlice(UInt32 frames) {
    // Tested before the initialised state, so setting the present value again succeeds at any
    // time: with a limit of 512, a request for 512 returns noErr while 1024 is refused until the
    // unit is uninitialised.
    if (frames == maxFramesPerSlice_)
        return noErr;
    if (initialized_)
        return kAudioUnitErr_Initialized;
    // No buffer changes yet; the next DoInitialize allocates with the new limit.
    maxFramesPerSlice_ = frames;
    return noErr;
}

UInt32 AUBase::GetAudioChannelLayout(AudioUnitScope, AudioUnitElement, AudioChannelLayout*, bool& outWritable) {
    // Size 0 and not writable: without an override a unit has no channel layout.
    outWritable = false;
    return 0;
}

OSStatus AUBase::SetAudioChannelLayout(AudioUnitScope, AudioUnitElement, const AudioChannelLayout&) {
    return kAudioUnitErr_InvalidProperty;
}

// ---- Properties ----

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&, bool&) {
    return kAudioUnitErr_InvalidProperty;
}

// An override may write as many bytes as GetPropertyInfo reported for the same identifier and no
// more, because the buffer is only known to hold that many. The two must therefore agree on the
// size.
OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                         UInt32* outDataSize, Boolean* outWritable) {
    UInt32 size = 0;
    bool writable = false;
    OSStatus result = noErr;
    // True means the property was claimed and its outcome, errors included, is in result. Only
    // false hands the question on.
    if (!AUStandardProperties::getInfo(*this, id, scope, element, size, writable, result))
        result = GetPropertyInfo(id, scope, element, size, writable);
    // On failure the caller's variables stay as they were. Either pointer may be null;
    // DispatchGetProperty passes none for the writable flag.
    if (result == noErr) {
        if (outDataSize)
            *outDataSize = size;
        if (outWritable)
            *outWritable = writable ? 1 : 0;
    }
    return result;
}

// The buffer must have room for the whole property, which DispatchGetProperty sees to.
OSStatus AUBase::getPropertyValue(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                  void* out) {
    OSStatus result = noErr;
    if (AUStandardProperties::get(*this, id, scope, element, out, result))
        return result;
    return GetProperty(id, scope, element, out);
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* outData, UInt32* ioDataSize) {
    if (!ioDataSize)
        return kAudio_ParamError;
    UInt32 size = 0;
    const OSStatus info = DispatchGetPropertyInfo(id, scope, element, &size, nullptr);
    if (info != noErr)
        return info;
    // A null buffer asks for the size alone.
    if (!outData) {
        *ioDataSize = size;
        return noErr;
    }
    // With enough room the value is written directly and the size drops to what was used: for a
    // 40-byte property, 64 comes back as 40.
    if (*ioDataSize >= size) {
        const OSStatus result = getPropertyValue(id, scope, element, outData);
        if (result == noErr)
            *ioDataSize = size;
        return result;
    }
    // A host may ask for the first part of a record only.
    std::vector<std::uint8_t> whole(size);
    // The getters write whole records, which would overrun a shorter buffer, so the value goes
    // through a scratch copy. A host offering 16 bytes for a 40-byte property gets the first 16,
    // and its size stays 16.
    const OSStatus result = getPropertyValue(id, scope, element, whole.data());
    if (result == noErr)
        std::memcpy(outData, whole.data(), *ioDataSize);
    return result;
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     const void* inData, UInt32 inDataSize) {
    // Null is refused whatever the size, so the setters behind this call can rely on a non-null
    // pointer.
    if (!inData)
        return kAudio_ParamError;
    OSStatus result = noErr;
    if (AUStandardProperties::set(*this, id, scope, element, inData, inDataSize, result))
        return result;
    return SetProperty(id, scope, element, inData, inDataSize);
}

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData) {
    if (!proc)
        return kAudio_ParamError;
    propertyListeners_.add({id, proc, userData});
    return noErr;
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData,
                                        bool withUserData) {
    // Without withUserData, every registration of this procedure for the property goes, whatever
    // its user data.
    propertyListeners_.removeIf([&](const PropertyListener& l) {
        return l.id == id && l.proc == proc && (!withUserData || l.userData == userData);
    });
    return noErr;
}

// Listeners learn which property changed but not its value; they have to read that back from the
// unit, so store the new value before calling this.
void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    AudioComponentInstance unit = GetComponentInstance();
    propertyListeners_.forEach([&](const PropertyListener& l) {
        if (l.id == id)
            l.proc(l.userData, unit, id, scope, element);
    });
}

// ---- Parameters ----

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, PropertyList**) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              Float32& outValue) {
    outValue = SafeGetElement(scope, element).GetParameter(id);
    return noErr;
}

// The last argument, the buffer offset, is ignored: the value takes effect at once and not at a
// frame within the slice.
OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              Float32 value, UInt32) {
    AUElement& target = SafeGetElement(scope, element);
    // Creating a parameter allocates and reshapes the element's table, which
    // must not happen while a render may be reading it.
    if (target.SetExistingParameter(id, value))
        return noErr;
    // An identifier not yet in the table is refused from here on, so every parameter a unit uses
    // has to be set once before DoInitialize.
    if (initialized_)
        return kAudioUnitErr_InvalidParameter;
    target.SetParameter(id, value);
    return noErr;
}

OSStatus AUBase::DispatchGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                      Float32& outValue) {
    return GetParameter(id, scope, element, outValue);
}

OSStatus AUBase::DispatchSetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                      Float32 value, UInt32 bufferOffset) {
    return SetParameter(id, scope, element, value, bufferOffset);
}

OSStatus AUBase::ScheduleParameter(const AudioUnitParameterEvent* events, UInt32 count) {
    // No events with a null pointer is a valid, empty request.
    if (count && !events)
        return kAudio_ParamError;
    for (UInt32 i = 0; i < count; ++i) {
        const AudioUnitParameterEvent& e = events[i];
        // Ramps are passed over without an error.
        if (e.eventType != kParameterEvent_Immediate)
            continue;
        const OSStatus result =
            SetParameter(e.parameter, e.scope, e.element, e.eventValues.immediate.value,
                         e.eventValues.immediate.bufferOffset);
        // Stops at the first failure, and events before it stay applied. Of three events, a good
        // immediate one, a ramp and an unknown identifier, the first is set, the second skipped
        // and the third's error returned.
        if (result != noErr)
            return result;
    }
    return noErr;
}

// ---- Rendering ----

OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32) { return noErr; }

OSStatus AUBase::AddRenderNotification(AURenderCallback proc, void* userData) {
    if (!proc)
        return kAudio_ParamError;
    renderNotifications_.add({proc, userData});
    return noErr;
}

OSStatus AUBase::RemoveRenderNotification(AURenderCallback proc, void* userData) {
    // Procedure and user data must both match; the same procedure registered with other data
    // stays.
    renderNotifications_.removeIf(
        [&](const RenderNotification& n) { return n.proc == proc && n.userData == userData; });
    return noErr;
}

void AUBase::notifyRender(AudioUnitRenderActionFlags flags, AudioUnitRenderActionFlags phase,
                          const AudioTimeStamp& timeStamp, UInt32 bus, UInt32 frames, AudioBufferList& ioData) {
    renderNotifications_.forEach([&](const RenderNotification& n) {
        // Each callback gets its own copy of the flags, so what one writes there reaches neither
        // the next one nor the render.
        AudioUnitRenderActionFlags f = flags | phase;
        n.proc(n.userData, &f, &timeStamp, bus, frames, &ioData);
    });
}

bool AUBase::needsToRender(const AudioTimeStamp& timeStamp) {
    // The exchange clears the flag while reading it, so one reset forgets the time once. It
    // acquires what DoReset released.
    if (forgetRenderTime_.exchange(false, std::memory_order_acquire))
        lastRenderSampleTime_ = kNoRenderYet;
    // Without a valid sample time repeats cannot be recognised, so every such call renders.
    if (!(timeStamp.mFlags & kAudioTimeStampSampleTimeValid))
        return true;
    // When a host asks for bus 0 and then bus 1 at sample time 512, the first call stores 512 and
    // renders; the second gets false, and DoRender only copies bus 1's output.
    if (timeStamp.mSampleTime == lastRenderSampleTime_)
        return false;
    lastRenderSampleTime_ = timeStamp.mSampleTime;
    return true;
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 bus,
                          UInt32 frames, AudioBufferList& ioData) {
    if (!initialized_)
        return kAudioUnitErr_Uninitialized;
    if (frames > maxFramesPerSlice_)
        return kAudioUnitErr_TooManyFramesToProcess;
    AUIOElement* output = static_cast<AUIOElement*>(outputs_.GetElement(bus));
    if (!output)
        return kAudioUnitErr_InvalidElement;
    // The data is non-interleaved, so the host must bring one buffer for each channel.
    if (ioData.mNumberBuffers != output->NumberChannels())
        return kAudio_ParamError;
    // A null data pointer is allowed here and left to CopyBufferListTo. Any other buffer must hold
    // all the frames: 512 of them need 2048 bytes.
    for (UInt32 c = 0; c < ioData.mNumberBuffers; ++c)
        if (ioData.mBuffers[c].mData && ioData.mBuffers[c].mDataByteSize < frames * sizeof(Float32))
            return kAudio_ParamError;

    // The refusals above return before this point, so callbacks see no phase of a refused call.
    // From here on even a throwing Render leads to the post-render notification.
    notifyRender(flags, kAudioUnitRenderAction_PreRender, timeStamp, bus, frames, ioData);
    OSStatus result = noErr;
    // A call without frames does not count as the render of its time: the
    // call with the frames at that time follows it.
    if (frames == 0 || needsToRender(timeStamp)) {
        try {
            // Units that render every bus in one call read output 0's list
            // whichever bus the host asked for first.
            GetOutput(0).PrepareBuffer(frames);
            output->PrepareBuffer(frames);
            result = Render(flags, timeStamp, frames);
        } catch (...) {
            result = AUException::statusOfCurrent();
        }
        // Forgets the time, or a second request for it would copy the output of a failed render as
        // if it were good.
        if (result != noErr)
            lastRenderSampleTime_ = kNoRenderYet;
    }
    // Also reached when Render was skipped; the output element then still holds what the earlier
    // call for this sample time left there.
    if (result == noErr)
        result = output->CopyBufferListTo(ioData, frames);
    notifyRender(flags,
                 kAudioUnitRenderAction_PostRender | (result != noErr ? kAudioUnitRenderAction_PostRenderError : 0),
                 timeStamp, bus, frames, ioData);
    return result;
}

OSStatus AUBase::DoProcess(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames,
                           AudioBufferList& ioData) {
    if (!initialized_)
        return kAudioUnitErr_Uninitialized;
    if (frames > maxFramesPerSlice_)
        return kAudioUnitErr_TooManyFramesToProcess;
    if (outputs_.GetNumberOfElements() == 0)
        return kAudioUnitErr_InvalidElement;
    // Unlike in DoRender, a null data pointer is refused, since the host's own buffers are what
    // the unit works on.
    for (UInt32 c = 0; c < ioData.mNumberBuffers; ++c)
        if (!ioData.mBuffers[c].mData || ioData.mBuffers[c].mDataByteSize < frames * sizeof(Float32))
            return kAudio_ParamError;
    // Output 0 is given the host's list before Render, so no copy follows. This path sends no
    // render notifications and does not look at the last sample time.
    GetOutput(0).SetBufferList(ioData);
    return Render(flags, timeStamp, frames);
}

OSStatus AUBase::PullInput(UInt32 bus, AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                           UInt32 frames) {
    AUInputElement* input = static_cast<AUInputElement*>(inputs_.GetElement(bus));
    // A missing bus comes back as a status here, without an exception.
    if (!input)
        return kAudioUnitErr_InvalidElement;
    return input->PullInput(flags, timeStamp, bus, frames);
}

// ---- Host callbacks ----

HostCallbackInfo AUBase::GetHostCallbacks() const {
    // Hands out a copy, so the caller has procedures and user data from one and the same setting,
    // and the lock is free again before any host code runs.
    std::lock_guard<SpinLock> guard(hostCallbacksLock_);
    return hostCallbacks_;
}

void AUBase::SetHostCallbacks(const void* data, UInt32 size) {
    // Zeroed first, so callbacks beyond the end of a host's shorter record stay null and the
    // CallHost methods report them as unavailable.
    HostCallbackInfo info{};
    // Whole fields only: a pointer cut short would be called.
    const std::size_t taken = std::min<std::size_t>(size, sizeof info) / sizeof(void*) * sizeof(void*);
    // With 8-byte pointers, 20 bytes give 20 / 8 = 2 whole fields, so 16 bytes are copied: the
    // user data and the beat and tempo procedure. A record longer than ours is cut to our size.
    std::memcpy(&info, data, taken);
    std::lock_guard<SpinLock> guard(hostCallbacksLock_);
    hostCallbacks_ = info;
}

OSStatus AUBase::CallHostBeatAndTempo(Float64* outCurrentBeat, Float64* outCurrentTempo) const {
    const HostCallbackInfo info = GetHostCallbacks();
    // A host without this callback leaves the output arguments untouched, so callers must look at
    // the status before using them.
    if (!info.beatAndTempoProc)
        return kAudioUnitErr_CannotDoInCurrentContext;
    return info.beatAndTempoProc(info.hostUserData, outCurrentBeat, outCurrentTempo);
}

OSStatus AUBase::CallHostMusicalTimeLocation(UInt32* outDeltaSampleOffsetToNextBeat, Float32* outTimeSigNumerator,
                                             UInt32* outTimeSigDenominator, Float64* outCurrentMeasureDownBeat) const {
    const HostCallbackInfo info = GetHostCallbacks();
    if (!info.musicalTimeLocationProc)
        return kAudioUnitErr_CannotDoInCurrentContext;
    return info.musicalTimeLocationProc(info.hostUserData, outDeltaSampleOffsetToNextBeat, outTimeSigNumerator,
                                        outTimeSigDenominator, outCurrentMeasureDownBeat);
}

OSStatus AUBase::CallHostTransportState(Boolean* outIsPlaying, Boolean* outTransportStateChanged,
                                        Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                        Float64* outCycleStartBeat, Float64* outCycleEndBeat) const {
    const HostCallbackInfo info = GetHostCallbacks();
    if (!info.transportStateProc)
        return kAudioUnitErr_CannotDoInCurrentContext;
    return info.transportStateProc(info.hostUserData, outIsPlaying, outTransportStateChanged,
                                   outCurrentSampleInTimeLine, outIsCycling, outCycleStartBeat, outCycleEndBeat);
}

// ---- State ----

OSStatus AUBase::SaveState(PropertyList& outData) {
    // The version and the three component codes written here are exactly what ReadState demands,
    // so a change to one side needs the other.
    const AudioComponentDescription desc = GetComponentDescription();
    outData = PropertyList::dictionary();
    outData.set(kAUPresetVersionKey, PropertyList::integer(0));
    // The cast makes codes with the top bit set negative: 0x80000000 is saved as -2147483648.
    // ReadState casts back before comparing.
    outData.set(kAUPresetTypeKey, PropertyList::integer(static_cast<SInt32>(desc.componentType)));
    outData.set(kAUPresetSubtypeKey, PropertyList::integer(static_cast<SInt32>(desc.componentSubType)));
    outData.set(kAUPresetManufacturerKey, PropertyList::integer(static_cast<SInt32>(desc.componentManufacturer)));
    outData.set(kAUPresetDataKey, PropertyList::data(AUParameterState::encode(*this)));
    outData.set(kAUPresetNameKey, PropertyList::string(presetName_));
    return noErr;
}

OSStatus AUBase::RestoreState(const PropertyList& data) {
    StateContents contents;
    // Everything is checked before anything is applied, so a refused dictionary leaves parameters
    // and preset name as they were.
    if (const OSStatus status = ReadState(data, contents); status != noErr)
        return status;
    ApplyState(contents);
    return noErr;
}

OSStatus AUBase::ReadState(const PropertyList& data, StateContents& contents) const {
    if (!data.is(PropertyList::Kind::Dictionary))
        return kAudioUnitErr_InvalidPropertyValue;
    const AudioComponentDescription desc = GetComponentDescription();
    // The four-character codes are saved signed; a value past 32 bits is
    // no code of ours, whatever its low bits say.
    auto matches = [&](const char* key, std::int64_t expected) {
        const PropertyList* v = data.find(key);
        if (!v || !v->is(PropertyList::Kind::Integer))
            return false;
        const std::int64_t value = v->asInteger();
        // Both signed and unsigned spellings pass: -1 and 4294967295 each match 0xFFFFFFFF.
        // Without the range test 4294967296 would be cut to 0 and pass as version 0.
        return value >= std::numeric_limits<SInt32>::min() && value <= std::numeric_limits<UInt32>::max() &&
               static_cast<UInt32>(value) == expected;
    };
    if (!matches(kAUPresetVersionKey, 0) || !matches(kAUPresetTypeKey, desc.componentType) ||
        !matches(kAUPresetSubtypeKey, desc.componentSubType) ||
        !matches(kAUPresetManufacturerKey, desc.componentManufacturer))
        return kAudioUnitErr_InvalidPropertyValue;

    std::vector<AUParameterState::Value> values;
    // A dictionary without parameter data is accepted and yields no values; data of the wrong kind
    // or that does not decode refuses the whole state.
    if (const PropertyList* blob = data.find(kAUPresetDataKey)) {
        if (!blob->is(PropertyList::Kind::Data) || !AUParameterState::decode(blob->asData(), values))
            return kAudioUnitErr_InvalidPropertyValue;
    }
    const PropertyList* name = data.find(kAUPresetNameKey);
    if (name && !name->is(PropertyList::Kind::String))
        return kAudioUnitErr_InvalidPropertyValue;
    // The caller's contents are written only now, after the last check, so a failure leaves them
    // unchanged.
    contents.values = std::move(values);
    // Clears a name left from an earlier use of the same contents, which would otherwise pass for
    // this state's.
    contents.name.reset();
    if (name)
        contents.name = name->asString();
    return noErr;
}

void AUBase::ApplyState(const StateContents& contents) {
    AUParameterState::apply(*this, contents.values);
    // A state without a name keeps the present one; an empty name in the state does replace it.
    if (contents.name)
        presetName_ = *contents.name;
}

} // namespace kestro::au
