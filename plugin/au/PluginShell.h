#pragma once

#include "platform/au/AUBase.h"
#include "plugin/au/FlavourInfo.h"
#include "plugin/device/HostDeviceInterface.h"
#include "plugin/render/HostMIDIRecord.h"
#include "plugin/render/HostMIDIRing.h"
#include "plugin/render/HostTransportRecord.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class PluginHostInterface;
class SlaveAdapter;
class SlaveAdapterListener;
class VorbelInstance;

// What the five plug-in flavours share: the engine instance they own, the
// choice between rendering straight into the layout ("direct") and through
// the re-blocking adapter, the per-channel buffers, the host MIDI ring, the
// transport record, the 512 host parameters, the private properties and the
// layout in the saved state. A flavour object owns one and forwards its
// Audio Unit overrides to it; where an answer needs the flavour's base
// class (the standard state, the base's own properties) the flavour calls
// the base first and hands the rest here.
//
// Threads: as the Audio Unit calls that reach it. initialize, cleanup,
// changeSampleRate, properties and state run on the host's main thread
// outside render; reset on the host's thread, also while render runs;
// render and processInternalBlock on the render thread; handleMidiEvent on
// the host's MIDI thread; parameters on either of the first two.
class PluginShell {
public:
    static constexpr std::int32_t kParameterCount = 512;
    static constexpr std::int32_t kMaxChannels = 64;
    // Samples per channel of the own buffers: the largest internal block.
    static constexpr std::int32_t kBufferFrames = 2048;
    static constexpr au::UInt32 kProductVersion = 0x00010000;
    static constexpr char kStateKey[] = "VorbelData";
    static constexpr char kViewFactoryClass[] = "VorbelAUCocoaViewFactory";
    // Private properties.
    static constexpr au::AudioUnitPropertyID kPropertyVersionMarker = 9000;
    static constexpr au::AudioUnitPropertyID kPropertyInstance = 64000;
    static constexpr au::AudioUnitPropertyID kPropertyHostCode = 64001;

    // unit: the flavour object's Audio Unit side; listener and host: its two
    // other interfaces. None is owned.
    PluginShell(au::AUBase& unit, FlavourKind kind, SlaveAdapterListener& listener, PluginHostInterface& host);
    ~PluginShell();

    PluginShell(const PluginShell&) = delete;
    PluginShell& operator=(const PluginShell&) = delete;

    const FlavourInfo& flavour() const { return info_; }

    // ===== lifecycle (PluginShell.cpp) =====================================================
    au::OSStatus initialize();
    void cleanup();
    // Any host thread, also while render runs: the next render call starts
    // with empty adapter rings and without the MIDI queued before, but for
    // the records that end a note.
    au::OSStatus reset();
    // The side-chain effect's check of a new channel count; noErr elsewhere.
    au::OSStatus checkStreamFormat(au::AudioUnitScope scope, const au::AudioStreamBasicDescription& format) const;
    // After the base class took a new format: follows a rate change.
    void streamFormatChanged(const au::AudioStreamBasicDescription& previous,
                             const au::AudioStreamBasicDescription& format);
    // Releases the toolkit reference when this object holds one.
    void releaseToolkit();

    // The internal block size for a host maximum of frames, and whether
    // renders of that size may go straight to the layout.
    struct BlockChoice {
        std::int32_t block;
        bool direct;
    };
    static BlockChoice chooseBlock(au::UInt32 maxFrames);

    // ===== render (PluginShellRender.cpp) ===================================================
    // Render thread. bypassed: the effect's bypass (always false for the
    // instrument flavours).
    au::OSStatus render(au::AudioUnitRenderActionFlags& flags, const au::AudioTimeStamp& timeStamp,
                        au::UInt32 frames, bool bypassed);
    // The adapter's internal block.
    void processInternalBlock(const float* const* inputs, float* const* outputs, std::int32_t frames,
                              const HostMIDIList& midiIn, HostMIDIList& midiOut, const HostTransportRecord& sync);
    // Main thread, before the context is remade with processing stopped:
    // holds back the render calls that start from now on and returns once
    // the present one on another thread has ended (or after two blocks'
    // time), so that no call falls into the remake. contextChanged lets the
    // held calls go; they wait for it a bounded time only.
    void waitForCallBoundary();
    void contextChanged();
    // Host's MIDI thread; never blocks.
    au::OSStatus handleMidiEvent(au::UInt8 status, au::UInt8 channel, au::UInt8 data1, au::UInt8 data2,
                                 au::UInt32 startFrame);

    // ===== parameters, properties, state (PluginShellHost.cpp) ================================
    void createParameters();
    au::OSStatus getParameterInfo(au::AudioUnitScope scope, au::AudioUnitParameterID id,
                                  au::AudioUnitParameterInfo& info) const;
    au::OSStatus setParameter(au::AudioUnitParameterID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                              au::Float32 value, au::UInt32 bufferOffset);
    au::OSStatus getParameter(au::AudioUnitParameterID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                              au::Float32& value);
    // handled false: the id is the base class's to answer.
    au::OSStatus getPropertyInfo(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::UInt32& size,
                                 bool& writable, bool& handled) const;
    au::OSStatus getProperty(au::AudioUnitPropertyID id, au::AudioUnitScope scope, void* out, bool& handled) const;
    au::OSStatus setProperty(au::AudioUnitPropertyID id, au::AudioUnitScope scope, const void* data,
                             au::UInt32 size, bool& handled);
    au::Float64 latencySeconds() const;
    au::Float64 tailSeconds() const;
    // Adds the layout to a state the base class built. False when there is
    // a layout and it could not be packed: a state without it would pass
    // for a saved session and lose the layout on the next restore.
    bool addLayoutToState(au::PropertyList& state);
    // Opens the layout of a state the base class accepted. False when the
    // state's layout does not open (the reason is in the log). Before the
    // first initialisation the layout is kept and opened by it.
    bool restoreLayoutFromState(const au::PropertyList& state);
    // The host code of property 64001 for a host name and major version.
    static std::int32_t hostCode(const std::string& hostName, au::UInt32 majorVersion);

    // Engine events of the layout's host device.
    void announceParameter(std::int32_t index, bool gesture);
    void announceProperty(au::AudioUnitPropertyID id);

    // The channel table and the layout tags of the flavour.
    au::UInt32 supportedNumChannels(const au::AUChannelInfo** out) const;
    au::UInt32 channelLayoutTags(au::AudioUnitScope scope, au::AudioChannelLayoutTag* out) const;
    au::UInt32 audioChannelLayout(au::AudioUnitScope scope, au::AudioUnitElement element,
                                  au::AudioChannelLayout* out, bool& writable);

    // ===== state seen by tests ==============================================================
    VorbelInstance* instance() const { return instance_.get(); }
    bool isDirect() const { return direct_; }
    bool isAdapterForced() const { return adapterForced_; }
    SlaveAdapter* adapter() const { return adapter_.get(); }
    const std::string& hostName() const { return hostName_; }
    au::UInt32 hostMajorVersion() const { return hostMajorVersion_; }
    bool holdsToolkit() const { return toolkitStarted_; }
    std::int32_t totalInputs() const { return totalInputs_; }
    std::int32_t totalOutputs() const { return totalOutputs_; }

private:
    // initialize's steps.
    au::OSStatus countChannels(double& sampleRate);
    bool channelsFit(std::int32_t inputs, std::int32_t outputs) const;
    au::OSStatus startToolkit();
    void readHostName();
    void setUpInstance(double sampleRate, au::UInt32 maxFrames);
    bool allocateBuffers();
    void pushHostParameters();
    // At the first initialisation: the layout the host restored before it.
    void openRestoredLayout();
    void resetTransport(double sampleRate);

    // render's steps; the calling thread is marked as a render thread.
    au::OSStatus renderBlock(au::AudioUnitRenderActionFlags& flags, const au::AudioTimeStamp& timeStamp,
                             au::UInt32 frames, bool bypassed);
    au::OSStatus gatherOutputs(au::UInt32 frames);
    au::OSStatus gatherEffectInputs(au::AudioUnitRenderActionFlags& flags, const au::AudioTimeStamp& timeStamp,
                                    au::UInt32 frames, bool bypassed, bool& done);
    au::OSStatus gatherSidechainInputs(au::AudioUnitRenderActionFlags& flags, const au::AudioTimeStamp& timeStamp,
                                       au::UInt32 frames, bool bypassed, bool& done);
    void readTransport(std::int32_t frames);
    au::OSStatus silenceOutputs(au::UInt32 frames);
    // True when this call goes straight to the layout.
    bool chooseRoad(std::int32_t frames);
    // Asks the main thread for a context of block frames, once per size.
    void requestContext(std::int32_t block);
    // Marks a render call as running, after any context remake under way.
    void enterCall(au::UInt32 frames);
    void sendMidiOut(const au::AudioTimeStamp& timeStamp);
    // Keeps hostNotes_ as the host device's record leaves for the host.
    void followHostNote(const HostMIDIRecord& record);
    // When a block meets another host device than the block before (serial,
    // 0 for none): note-offs at offset 0 on midiOut for the notes the one
    // before left sounding at the host.
    void endNotesOfAGoneDevice(std::uint64_t serial, HostMIDIList& midiOut);
    void followDSPChanges();
    // Render thread, bypassed: keeps only the host MIDI that ends a note,
    // at offset 0, for the next call (at most kHeldNoteEnds).
    void holdNoteEnds();
    // Render thread: carries out a host reset asked for since the last call.
    void takeReset();
    // The layout's host device for one call, from any thread; the shell
    // reaches it only this way.
    HostDeviceInterface::Use device() const;

    au::AUBase& unit_;
    const FlavourInfo& info_;
    SlaveAdapterListener& listener_;
    PluginHostInterface& host_;

    std::unique_ptr<VorbelInstance> instance_;
    // A layout the host restored before there was an instance to open it.
    std::optional<std::vector<std::uint8_t>> restoredLayout_;
    // The host's MIDI of one call, after the ends of notes held over from
    // bypassed calls.
    HostMIDIList midiIn_;
    static constexpr std::size_t kHeldNoteEnds = HostMIDIRing::kSlots;
    bool noteEndsDropped_ = false;
    HostMIDIList midiOut_;
    // The notes the host device sent the host and did not end yet, by MIDI
    // output and channel x 128 + key, and that device (render thread).
    static constexpr std::size_t kHostMIDIOutputs = 4;
    std::array<std::bitset<16 * 128>, kHostMIDIOutputs> hostNotes_{};
    std::uint64_t noteDevice_ = 0;
    HostTransportRecord transport_;
    std::unique_ptr<SlaveAdapter> adapter_;
    std::array<const float*, kMaxChannels> inputPointers_{};
    std::array<float*, kMaxChannels> outputPointers_{};
    std::int32_t totalInputs_ = 0;
    std::int32_t totalOutputs_ = 1;
    std::vector<float> inputBuffers_;   // channel k at k x kBufferFrames
    std::vector<float> outputBuffers_;
    std::vector<float> silence_;
    std::vector<const float*> ownInputs_;
    std::vector<float*> ownOutputs_;
    // The road and the forced flag are moved by render and read by the main
    // thread (latency, tests).
    std::atomic<bool> direct_{false};
    // Set by the host on its thread, read by render calls.
    std::atomic<bool> offline_{false};
    au::AUMIDIOutputCallbackStruct midiOutput_{};
    std::optional<std::string> hostIdName_;
    au::UInt32 hostIdVersion_ = 0;
    std::atomic<bool> adapterForced_{false};
    std::array<std::int32_t, 3> history_{};
    // A call has gone through the layout since the initialisation or the
    // last reset (render thread).
    bool streamBegun_ = false;
    // Block size of the layout's context, or of the one asked for (render
    // thread, and initialisation).
    std::int32_t contextBlock_ = 0;
    bool toolkitStarted_ = false;
    HostMIDIRing ring_;
    std::string hostName_;
    au::UInt32 hostMajorVersion_ = 1;
    bool barStartWarned_ = false;
    // The thread of the last render call.
    std::atomic<std::uint64_t> renderThread_{0};
    // The handshake between a render call and a context remake: each side
    // raises its flag and then looks at the other's, so at most one of them
    // goes on.
    std::atomic<bool> inCall_{false};
    std::atomic<bool> remaking_{false};
    // Raised by reset on the host's thread: the history and the adapter are
    // the render thread's, which empties them itself.
    std::atomic<bool> resetAsked_{false};
};

} // namespace kestro
