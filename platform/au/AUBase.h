#pragma once

#include "platform/au/AUInputElement.h"
#include "platform/au/AUParameterState.h"
#include "platform/au/AUScope.h"
#include "platform/au/CallbackList.h"
#include "platform/au/ComponentBase.h"
#include "platform/au/PropertyList.h"
#include "platform/au/SpinLock.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace kestro::au {

// The base of every unit: global, input and output scopes with their
// elements, stream formats, maximum frames per slice, parameters, class
// information, property listeners, render notifications and the host's
// transport callbacks.
//
// The host reaches a unit only through the Do*/Dispatch* calls (made by the
// kit's dispatch, which turns thrown AUExceptions into result codes). The
// standard properties are answered here before the virtual GetPropertyInfo,
// GetProperty and SetProperty see an id, so a derived class overrides those
// for its own ids and hands every other id to its base class.
//
// Threads: everything runs on the host's main thread except DoRender,
// DoProcess, PullInput, the Call*Host* helpers, Get/SetParameter and
// PropertyChanged, which may run on the render thread. The host does not
// render while it initialises, uninitialises, changes formats, bus counts
// or the maximum frames, or restores state.
class AUBase : public ComponentBase {
public:
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 1156;
    static constexpr UInt32 kMaxBusCount = 256;

    AUBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs);
    ~AUBase() override;

    // Creates the elements with the canonical format.
    void PostConstructor() override;
    // Uninitialises (runs Cleanup) while the derived object is still whole.
    void PreDestructor() override;

    // ---- Calls of the dispatch ----
    OSStatus DoInitialize();
    void DoCleanup();
    // Any host thread, also while a render runs.
    OSStatus DoReset(AudioUnitScope scope, AudioUnitElement element);
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32* outDataSize, Boolean* outWritable);
    // A null outData asks for the size only; a buffer smaller than the
    // property receives its first *ioDataSize bytes.
    OSStatus DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData, UInt32* ioDataSize);
    OSStatus DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* inData, UInt32 inDataSize);
    OSStatus DispatchGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  Float32& outValue);
    OSStatus DispatchSetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  Float32 value, UInt32 bufferOffset);
    OSStatus DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 bus,
                      UInt32 frames, AudioBufferList& ioData);
    // In-place: the host's buffers become output 0's buffers for Render.
    OSStatus DoProcess(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames,
                       AudioBufferList& ioData);
    OSStatus AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData);
    // withUserData false removes every registration of proc for id.
    OSStatus RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData,
                                    bool withUserData);
    OSStatus AddRenderNotification(AURenderCallback proc, void* userData);
    OSStatus RemoveRenderNotification(AURenderCallback proc, void* userData);

    // ---- Overridables ----
    virtual OSStatus Initialize() { return 0; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) { return 0; }
    // Own properties; the defaults answer kAudioUnitErr_InvalidProperty.
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& outDataSize, bool& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* inData, UInt32 inDataSize);
    // The default answers kAudioUnitErr_InvalidParameter.
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info);
    // out null: only whether strings exist. The default answers
    // kAudioUnitErr_InvalidProperty.
    virtual OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id, PropertyList** out);
    // The defaults read and write the addressed element. Setting an unknown
    // parameter creates it while the unit is uninitialised (that is how units
    // make their parameters) and answers kAudioUnitErr_InvalidParameter once
    // it is initialised.
    virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  Float32& outValue);
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  Float32 value, UInt32 bufferOffset);
    // The kit does not split render calls: ScheduleParameter applies
    // immediate events at once through SetParameter (stopping at the first
    // error) and drops ramped ones, whatever CanScheduleParameters answers.
    virtual bool CanScheduleParameters() const { return false; }
    virtual OSStatus ScheduleParameter(const AudioUnitParameterEvent* events, UInt32 count);
    // Output 0 and the rendered bus are prepared before the call.
    virtual OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames);
    // The class-information dictionary: "version", "type", "subtype",
    // "manufacturer", "data" (the parameter values) and "name".
    virtual OSStatus SaveState(PropertyList& outData);
    // kAudioUnitErr_InvalidPropertyValue for anything but a dictionary of
    // this unit's type, subtype and manufacturer at version 0 with readable
    // data; then nothing changes.
    virtual OSStatus RestoreState(const PropertyList& data);
    // RestoreState in two steps, for a unit that checks a state further
    // before it takes it: ReadState checks and reads a state and changes
    // nothing (the error RestoreState would answer); ApplyState sets what
    // it read.
    struct StateContents {
        std::vector<AUParameterState::Value> values;
        std::optional<std::string> name;
    };
    OSStatus ReadState(const PropertyList& data, StateContents& contents) const;
    void ApplyState(const StateContents& contents);
    virtual bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) { return !IsInitialized(); }
    // The default accepts 32-bit float linear PCM, one buffer per channel,
    // 1 to 1024 channels at a positive rate.
    virtual bool ValidFormat(AudioUnitScope scope, AudioUnitElement element,
                             const AudioStreamBasicDescription& format);
    virtual OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                        const AudioStreamBasicDescription& previous,
                                        const AudioStreamBasicDescription& format);
    virtual bool BusCountWritable(AudioUnitScope scope) { return false; }
    virtual OSStatus SetBusCount(AudioUnitScope scope, UInt32 count);
    // Number of pairs; stores the table when out is given. 0: not answered.
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** out) { return 0; }
    // Number of tags; copies them when out is given. 0: not answered.
    virtual UInt32 GetChannelLayoutTags(AudioUnitScope scope, AudioUnitElement element, AudioChannelLayoutTag* out) {
        return 0;
    }
    // Size of the layout in bytes; fills it when out is given. 0: not answered.
    virtual UInt32 GetAudioChannelLayout(AudioUnitScope scope, AudioUnitElement element, AudioChannelLayout* out,
                                         bool& outWritable);
    virtual OSStatus SetAudioChannelLayout(AudioUnitScope scope, AudioUnitElement element,
                                           const AudioChannelLayout& layout);
    virtual Float64 GetLatency() { return 0.0; }
    virtual bool SupportsTail() { return false; }
    virtual Float64 GetTailTime() { return 0.0; }

    // ---- Helpers ----
    bool IsInitialized() const { return initialized_; }
    UInt32 GetMaxFramesPerSlice() const { return maxFramesPerSlice_; }
    // Throws AUException(kAudioUnitErr_InvalidScope) for scopes other than
    // global, input and output.
    AUScope& GetScope(AudioUnitScope scope);
    AUScope& Globals() { return globals_; }
    AUScope& Inputs() { return inputs_; }
    AUScope& Outputs() { return outputs_; }
    AUElement& GlobalElement() { return globals_.SafeGetElement(0); }
    // Throw kAudioUnitErr_InvalidScope or kAudioUnitErr_InvalidElement.
    AUElement& SafeGetElement(AudioUnitScope scope, AudioUnitElement element);
    AUIOElement& GetIOElement(AudioUnitScope scope, AudioUnitElement element);
    AUInputElement& GetInput(UInt32 bus);
    AUIOElement& GetOutput(UInt32 bus);
    // The global scope stands for output 0 (input 0 without outputs).
    const AudioStreamBasicDescription& GetStreamFormat(AudioUnitScope scope, AudioUnitElement element);
    // Render thread: asks the host for input bus's audio (see
    // AUInputElement::PullInput). kAudioUnitErr_InvalidElement without it.
    OSStatus PullInput(UInt32 bus, AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                       UInt32 frames);
    // Any thread: tells the property listeners of id.
    void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    // Render thread: the host's transport callbacks. Any out pointer may be
    // null. kAudioUnitErr_CannotDoInCurrentContext when the host installed
    // none, else the callback's result.
    OSStatus CallHostBeatAndTempo(Float64* outCurrentBeat, Float64* outCurrentTempo) const;
    OSStatus CallHostMusicalTimeLocation(UInt32* outDeltaSampleOffsetToNextBeat, Float32* outTimeSigNumerator,
                                         UInt32* outTimeSigDenominator, Float64* outCurrentMeasureDownBeat) const;
    OSStatus CallHostTransportState(Boolean* outIsPlaying, Boolean* outTransportStateChanged,
                                    Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                    Float64* outCycleStartBeat, Float64* outCycleEndBeat) const;
    HostCallbackInfo GetHostCallbacks() const;
    void SetHostCallbacks(const void* data, UInt32 size);

    const std::string& PresentPresetName() const { return presetName_; }

protected:
    // Host thread; kAudioUnitErr_Initialized while initialised.
    OSStatus SetMaxFramesPerSlice(UInt32 frames);
    // Makes one element of an input or output scope; the defaults make
    // AUInputElement and AUIOElement with the canonical format.
    virtual std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope, UInt32 index);

private:
    friend class AUStandardProperties;

    struct PropertyListener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* userData;
    };
    struct RenderNotification {
        AURenderCallback proc;
        void* userData;
    };

    OSStatus getPropertyValue(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* out);
    bool needsToRender(const AudioTimeStamp& timeStamp);
    void notifyRender(AudioUnitRenderActionFlags flags, AudioUnitRenderActionFlags phase,
                      const AudioTimeStamp& timeStamp, UInt32 bus, UInt32 frames, AudioBufferList& ioData);
    void allocateBuffers();

    AUScope globals_{0};
    AUScope inputs_{1};
    AUScope outputs_{2};
    UInt32 initialInputs_;
    UInt32 initialOutputs_;
    bool initialized_ = false;
    UInt32 maxFramesPerSlice_ = kDefaultMaxFramesPerSlice;
    // Render thread; a reset asks it to forget the time it rendered last.
    Float64 lastRenderSampleTime_;
    std::atomic<bool> forgetRenderTime_{false};
    std::string presetName_ = "Untitled";
    CallbackList<PropertyListener> propertyListeners_;
    CallbackList<RenderNotification> renderNotifications_;
    mutable SpinLock hostCallbacksLock_;
    HostCallbackInfo hostCallbacks_{};
};

} // namespace kestro::au
