#pragma once

// The units that the Audio Unit hosting tests find in a component folder.
// Each shows one thing a host must handle:
//   HostGain        'aufx' 'hgan': gain 7, colour 3 (value strings), "unused" 12,
//                   a part-scope level 7; three factory presets; 10 ms latency
//   HostSynth       'aumu' 'hsyn': two named MIDI outputs, echoes what it receives
//   HostMidiProc    'aumi' 'hmid': no channel table; notes up an octave to its MIDI out
//   HostTwoBus      'aufx' 'h2bs': two buses of any width, each passed through
//   HostListChanger 'aufx' 'hlst': parameter "Pages" 9 adds parameter 2 and
//                   announces a new parameter list
//   HostRefuser     'aufx' 'hrfs': refuses initialisation as not authorised
//   HostAborter     'aufx' 'habt': aborts the process when opened
//   HostStereoOnly  'aufx' 'hst2': no channel table, takes only stereo
//   HostTransport   'aufx' 'htrp': writes samples to the next beat and the tempo

#include "platform/au/AUEffectBase.h"
#include "platform/au/MusicDeviceBase.h"
#include "platform/au/SpinLock.h"

#include <array>
#include <atomic>
#include <vector>

namespace kestro::hosttestau {

// Units that answer parameter lists in an order of their own, or keep a
// part scope, which the kit does not: the bundle's lookup asks them first.
class OwnParameterLists {
public:
    virtual ~OwnParameterLists() = default;
    // False: the kit's list.
    virtual bool parameterList(au::AudioUnitScope scope, au::AudioUnitElement element,
                               std::vector<au::AudioUnitParameterID>& out) = 0;
    virtual au::OSStatus partInfo(au::AudioUnitElement, au::AudioUnitParameterID, au::AudioUnitParameterInfo&) {
        return -10878;
    }
    virtual au::OSStatus partValue(au::AudioUnitElement, au::AudioUnitParameterID, au::Float32*, const au::Float32*) {
        return -10878;
    }
};

class HostGain : public au::AUEffectBase, public OwnParameterLists {
public:
    enum : au::AudioUnitParameterID { kColour = 3, kGain = 7, kUnused = 12, kPartLevel = 7 };
    explicit HostGain(au::AudioComponentInstance instance);
    void PostConstructor() override;
    // Refuses rates above 100 kHz, so hosts meet a failing re-initialisation.
    au::OSStatus Initialize() override;
    au::UInt32 SupportedNumChannels(const au::AUChannelInfo** out) override;
    au::OSStatus GetParameterInfo(au::AudioUnitScope scope, au::AudioUnitParameterID id,
                                  au::AudioUnitParameterInfo& info) override;
    au::OSStatus GetParameterValueStrings(au::AudioUnitScope scope, au::AudioUnitParameterID id,
                                          au::PropertyList** out) override;
    au::OSStatus GetPropertyInfo(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                                 au::UInt32& outDataSize, bool& outWritable) override;
    au::OSStatus GetProperty(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                             void* outData) override;
    au::OSStatus SetProperty(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                             const void* inData, au::UInt32 inDataSize) override;
    au::Float64 GetLatency() override { return 0.01; }
    au::OSStatus ProcessBufferLists(au::AudioUnitRenderActionFlags& flags, const au::AudioBufferList& input,
                                    au::AudioBufferList& output, au::UInt32 frames) override;

    bool parameterList(au::AudioUnitScope scope, au::AudioUnitElement element,
                       std::vector<au::AudioUnitParameterID>& out) override;
    au::OSStatus partInfo(au::AudioUnitElement element, au::AudioUnitParameterID id,
                          au::AudioUnitParameterInfo& info) override;
    au::OSStatus partValue(au::AudioUnitElement element, au::AudioUnitParameterID id, au::Float32* get,
                           const au::Float32* set) override;

private:
    au::SInt32 preset_ = 1;
    std::atomic<float> partLevel_{0.0f};
};

class HostSynth : public au::MusicDeviceBase {
public:
    explicit HostSynth(au::AudioComponentInstance instance);
    au::UInt32 SupportedNumChannels(const au::AUChannelInfo** out) override;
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

protected:
    struct Event {
        au::UInt8 status, data1, data2;
        au::UInt32 frame;
    };
    // Sends the block's events to MIDI output out, notes shifted by shift.
    void sendEvents(const au::AudioTimeStamp& timeStamp, au::UInt32 out, int shift);

    au::SpinLock lock_;
    au::AUMIDIOutputCallbackStruct midiOut_{};
    std::array<Event, 256> pending_{};
    std::size_t pendingCount_ = 0;
    std::array<Event, 256> block_{};
    std::size_t blockCount_ = 0;
};

class HostMidiProc : public HostSynth {
public:
    explicit HostMidiProc(au::AudioComponentInstance instance);
    au::UInt32 SupportedNumChannels(const au::AUChannelInfo**) override { return 0; }
    au::OSStatus GetProperty(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                             void* outData) override;
    au::OSStatus Render(au::AudioUnitRenderActionFlags& flags, const au::AudioTimeStamp& timeStamp,
                        au::UInt32 frames) override;
};

class HostTwoBus : public au::AUBase {
public:
    explicit HostTwoBus(au::AudioComponentInstance instance);
    au::UInt32 SupportedNumChannels(const au::AUChannelInfo** out) override;
    au::OSStatus Render(au::AudioUnitRenderActionFlags& flags, const au::AudioTimeStamp& timeStamp,
                        au::UInt32 frames) override;
};

class HostListChanger : public au::AUEffectBase, public OwnParameterLists {
public:
    enum : au::AudioUnitParameterID { kA = 0, kB = 1, kC = 2, kPages = 9 };
    explicit HostListChanger(au::AudioComponentInstance instance);
    void PostConstructor() override;
    au::UInt32 SupportedNumChannels(const au::AUChannelInfo** out) override;
    au::OSStatus GetParameterInfo(au::AudioUnitScope scope, au::AudioUnitParameterID id,
                                  au::AudioUnitParameterInfo& info) override;
    au::OSStatus SetParameter(au::AudioUnitParameterID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                              au::Float32 value, au::UInt32 bufferOffset) override;
    bool parameterList(au::AudioUnitScope scope, au::AudioUnitElement element,
                       std::vector<au::AudioUnitParameterID>& out) override;

private:
    std::atomic<bool> more_{false};
};

class HostRefuser : public au::AUEffectBase {
public:
    explicit HostRefuser(au::AudioComponentInstance instance) : AUEffectBase(instance) {}
    au::UInt32 SupportedNumChannels(const au::AUChannelInfo** out) override;
    au::OSStatus Initialize() override;
};

class HostAborter : public au::AUEffectBase {
public:
    explicit HostAborter(au::AudioComponentInstance instance);
};

class HostStereoOnly : public au::AUEffectBase {
public:
    explicit HostStereoOnly(au::AudioComponentInstance instance) : AUEffectBase(instance) {}
    bool ValidFormat(au::AudioUnitScope scope, au::AudioUnitElement element,
                     const au::AudioStreamBasicDescription& format) override;
    // Input formats offered so far, in this process.
    static std::atomic<int> inputTrials;
};

class HostTransport : public au::AUEffectBase {
public:
    explicit HostTransport(au::AudioComponentInstance instance) : AUEffectBase(instance) {}
    au::UInt32 SupportedNumChannels(const au::AUChannelInfo** out) override;
    au::OSStatus ProcessBufferLists(au::AudioUnitRenderActionFlags& flags, const au::AudioBufferList& input,
                                    au::AudioBufferList& output, au::UInt32 frames) override;
};

} // namespace kestro::hosttestau
