/*
 * Answers the instrument count query itself, and hands other property calls first to a delegate
 * and then to AUBase. Derived instruments override the virtual count, prepare, release and note
 * calls; the bodies here are what a unit gets when it overrides nothing.
 */
#include "platform/au/MusicDeviceBase.h"

#include "platform/au/AUConstants.h"

#include <cstring>

namespace kestro::au {

// AUBase is listed first among the bases, so it is already built when the MIDI half receives the
// reference to it.
MusicDeviceBase::MusicDeviceBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs)
    : AUBase(instance, numInputs, numOutputs), AUMIDIBase(static_cast<AUBase&>(*this)) {}

OSStatus MusicDeviceBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                          UInt32& outDataSize, bool& outWritable) {
    // Tested ahead of the delegate, so the delegate is not asked about this property.
    if (id == kMusicDeviceProperty_InstrumentCount) {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(UInt32);
        outWritable = false;
        return noErr;
    }
    OSStatus result = noErr;
    // True means the delegate answered; its status is then returned as it is, error or not.
    if (DelegateGetPropertyInfo(id, scope, element, outDataSize, outWritable, result))
        return result;
    return AUBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus MusicDeviceBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      void* outData) {
    if (id == kMusicDeviceProperty_InstrumentCount) {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        const UInt32 count = GetInstrumentCount();
        // A byte copy puts no alignment demand on the caller's buffer, which needs room for four
        // bytes.
        std::memcpy(outData, &count, sizeof count);
        return noErr;
    }
    OSStatus result = noErr;
    if (DelegateGetProperty(id, scope, element, outData, result))
        return result;
    return AUBase::GetProperty(id, scope, element, outData);
}

OSStatus MusicDeviceBase::PrepareInstrument(MusicDeviceInstrumentID) { return noErr; }

OSStatus MusicDeviceBase::ReleaseInstrument(MusicDeviceInstrumentID) { return noErr; }

OSStatus MusicDeviceBase::StartNote(MusicDeviceInstrumentID, MusicDeviceGroupID, NoteInstanceID*, UInt32,
                                    const MusicDeviceNoteParams&) {
    return kAudio_UnimplementedError;
}

OSStatus MusicDeviceBase::StopNote(MusicDeviceGroupID, NoteInstanceID, UInt32) { return kAudio_UnimplementedError; }

} // namespace kestro::au
