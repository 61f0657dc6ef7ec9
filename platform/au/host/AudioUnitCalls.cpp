/*
 * Turns each host call into a selector and an argument list and sends both through invoke, which
 * finds the unit's code from its instance record. A record with a plug-in interface is called
 * directly through the method that Lookup returns; one with a component entry is called through
 * ComponentCallArgs. The wrappers add no checks, locks or conversions, so the unit's status comes
 * back as it is. Their parameter types and order matter beyond this code, since invoke builds the
 * method's signature from them.
 */
#include "platform/au/host/AudioUnitCalls.h"

#include "platform/au/AUConstants.h"
#include "platform/au/ComponentCallArgs.h"

namespace kestro::au {

namespace {

// The argument types must be exactly those of the unit's method.
template <class... Args>
OSStatus invoke(AudioUnit unit, SInt16 selector, Args... args) {
    if (!unit)
        return kAudio_ParamError;
    // The plug-in interface wins: entry is looked at only when plugIn is null, so a missing method
    // answers kAudio_UnimplementedError here without trying the entry.
    if (AudioComponentPlugInInterface* plugIn = unit->plugIn) {
        AudioComponentMethod method = plugIn->Lookup ? plugIn->Lookup(selector) : nullptr;
        if (!method)
            return kAudio_UnimplementedError;
        // Args is deduced from what the wrapper passes and becomes the signature called, with the
        // interface pointer in front. The compiler cannot check it against the method, so a
        // wrapper passing an int where the method takes a Float32 would still build, with
        // undefined behaviour at the call.
        return reinterpret_cast<OSStatus (*)(void*, Args...)>(method)(plugIn, args...);
    }
    if (unit->entry) {
        // The entry form needs the instance's storage for its call, so a record without it is
        // refused before the entry is reached.
        if (!unit->storage)
            return kAudio_ParamError;
        return ComponentCallArgs::call(unit->entry, unit->storage, selector, unit, args...);
    }
    return kAudio_ParamError;
}

} // namespace

// With no further arguments Args is empty, and the method is called with the interface pointer
// alone.
OSStatus AudioUnitInitialize(AudioUnit unit) { return invoke(unit, kAudioUnitInitializeSelect); }

OSStatus AudioUnitUninitialize(AudioUnit unit) { return invoke(unit, kAudioUnitUninitializeSelect); }

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable) {
    return invoke(unit, kAudioUnitGetPropertyInfoSelect, id, scope, element, outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* outData, UInt32* ioDataSize) {
    return invoke(unit, kAudioUnitGetPropertySelect, id, scope, element, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* inData, UInt32 inDataSize) {
    return invoke(unit, kAudioUnitSetPropertySelect, id, scope, element, inData, inDataSize);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      void* userData) {
    return invoke(unit, kAudioUnitAddPropertyListenerSelect, id, proc, userData);
}

// Passes proc and userData on unchanged, so a caller gives the same id, proc and userData it used
// with AudioUnitAddPropertyListener.
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* userData) {
    return invoke(unit, kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc, userData);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData) {
    return invoke(unit, kAudioUnitAddRenderNotifySelect, proc, userData);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData) {
    return invoke(unit, kAudioUnitRemoveRenderNotifySelect, proc, userData);
}

// When invoke returns before reaching the unit, for example for a null unit, *outValue is not
// written. Callers that ignore the status need a starting value of their own, as
// AUEventListener::dispatch has with its 0.
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
    return invoke(unit, kAudioUnitGetParameterSelect, id, scope, element, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset) {
    return invoke(unit, kAudioUnitSetParameterSelect, id, scope, element, value, bufferOffset);
}

OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events, UInt32 count) {
    return invoke(unit, kAudioUnitScheduleParametersSelect, events, count);
}

// outputBus comes before frames. Both are UInt32, so swapping them would compile and render the
// wrong bus and length.
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                         UInt32 outputBus, UInt32 frames, AudioBufferList* ioData) {
    return invoke(unit, kAudioUnitRenderSelect, ioActionFlags, timeStamp, outputBus, frames, ioData);
}

// Unlike AudioUnitRender this has no bus argument, so the two calls cannot share one signature.
OSStatus AudioUnitProcess(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                          UInt32 frames, AudioBufferList* ioData) {
    return invoke(unit, kAudioUnitProcessSelect, ioActionFlags, timeStamp, frames, ioData);
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element) {
    return invoke(unit, kAudioUnitResetSelect, scope, element);
}

// Four arguments of one type: only their order tells the unit which is which.
OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame) {
    return invoke(unit, kMusicDeviceMIDIEventSelect, status, data1, data2, offsetSampleFrame);
}

OSStatus MusicDeviceSysEx(AudioUnit unit, const UInt8* data, UInt32 length) {
    return invoke(unit, kMusicDeviceSysExSelect, data, length);
}

OSStatus MusicDevicePrepareInstrument(AudioUnit unit, MusicDeviceInstrumentID instrument) {
    return invoke(unit, kMusicDevicePrepareInstrumentSelect, instrument);
}

OSStatus MusicDeviceReleaseInstrument(AudioUnit unit, MusicDeviceInstrumentID instrument) {
    return invoke(unit, kMusicDeviceReleaseInstrumentSelect, instrument);
}

// Here the instrument comes before the group, while AudioUnit calls such as MusicDeviceStopNote
// name no instrument and begin with the group.
OSStatus MusicDeviceStartNote(AudioUnit unit, MusicDeviceInstrumentID instrument, MusicDeviceGroupID group,
                              NoteInstanceID* outNoteInstanceID, UInt32 offsetSampleFrame,
                              const MusicDeviceNoteParams* params) {
    return invoke(unit, kMusicDeviceStartNoteSelect, instrument, group, outNoteInstanceID, offsetSampleFrame, params);
}

// note is the id that MusicDeviceStartNote gave back through outNoteInstanceID.
OSStatus MusicDeviceStopNote(AudioUnit unit, MusicDeviceGroupID group, NoteInstanceID note,
                             UInt32 offsetSampleFrame) {
    return invoke(unit, kMusicDeviceStopNoteSelect, group, note, offsetSampleFrame);
}

} // namespace kestro::au
