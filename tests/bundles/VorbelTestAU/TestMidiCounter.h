#pragma once

#include "platform/au/MusicDeviceBase.h"
#include "platform/au/SpinLock.h"

#include <array>

namespace kestro::testau {

// An instrument for the end-to-end tests of the Audio Unit layer. Every
// note-on becomes an impulse of height velocity / 127 at its frame on every
// output channel and is counted in parameter 0 "Notes"; note-ons and
// note-offs leave again through the host's MIDI output callback an octave
// higher, at the same frame. Controller 7 moves parameter 4 "Volume" and
// is announced to the host with a gesture (begin, value, end). Each render
// records the host's tempo, beat, playing state and bar start in
// parameters 1, 2, 3 and 5. Its state carries the note count in an extra
// "TestData" entry.
class TestMidiCounter : public au::MusicDeviceBase {
public:
    enum Parameter : au::AudioUnitParameterID {
        kNotes = 0,
        kTempo = 1,
        kBeat = 2,
        kPlaying = 3,
        kVolume = 4,
        kDownbeat = 5,
        kParameterCount = 6
    };

    explicit TestMidiCounter(au::AudioComponentInstance instance);

    void PostConstructor() override;
    au::OSStatus GetParameterInfo(au::AudioUnitScope scope, au::AudioUnitParameterID id,
                                  au::AudioUnitParameterInfo& info) override;
    au::OSStatus GetPropertyInfo(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                                 au::UInt32& outDataSize, bool& outWritable) override;
    au::OSStatus GetProperty(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                             void* outData) override;
    au::OSStatus SetProperty(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                             const void* inData, au::UInt32 inDataSize) override;
    au::OSStatus HandleMidiEvent(au::UInt8 status, au::UInt8 channel, au::UInt8 data1, au::UInt8 data2,
                                 au::UInt32 startFrame) override;
    au::OSStatus Render(au::AudioUnitRenderActionFlags& flags, const au::AudioTimeStamp& timeStamp,
                        au::UInt32 frames) override;
    au::OSStatus SaveState(au::PropertyList& outData) override;
    au::OSStatus RestoreState(const au::PropertyList& data) override;

private:
    struct Event {
        au::UInt8 status, data1, data2;
        au::UInt32 frame;
    };

    void readTransport();
    void postVolumeGesture();
    void sendMidi(const au::AudioTimeStamp& timeStamp, const Event& event);

    au::SpinLock lock_;
    std::array<Event, 512> pending_{};
    std::size_t pendingCount_ = 0;
    std::array<Event, 512> block_{};
    au::AUMIDIOutputCallbackStruct midiOut_{};
};

} // namespace kestro::testau
