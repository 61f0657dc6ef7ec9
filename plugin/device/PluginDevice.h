#pragma once

#include "engine/module/MIDINoteRoom.h"
#include "engine/module/RenderPlan.h"
#include "engine/module/Vorbel.h"
#include "engine/sync/SyncSource.h"
#include "plugin/device/HostDeviceInterface.h"
#include "plugin/device/ShortBlockCheck.h"
#include "plugin/render/HostMIDIRing.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class VorbelInstance;
struct PluginDeviceSetup;

// The module that stands for the host inside a layout. Its audio and MIDI
// outputs carry what the host sends in; its audio and MIDI inputs are what
// the layout sends back to the host. It publishes the host's transport as a
// sync source, holds the 512 parameters the host automates (0..511) with a
// companion each (512..1023) that carries changes of a linked module
// parameter back to the host, and tells the host the layout's latency and
// tail time: from parameters 64000 and 64001 ("SlaveDuplex_0"), or from two
// extra audio inputs, the last two ("SlaveDuplex_1").
//
// Ports, audio first, then MIDI: audio outputs = the host's audio inputs,
// audio inputs = the host's audio outputs (+ the latency and tail pair),
// MIDI outputs = the host's MIDI inputs, MIDI inputs = its MIDI outputs
// (input j feeds host MIDI output j). Every MIDI output carries all the
// host's MIDI of the block, with its port in each event's port byte.
//
// One per engine instance, made by PluginDeviceFactory through make(). The
// plug-in shell reaches it through HostDeviceInterface::of(instance).
//
// Threads: the block operations run on the render thread and take the
// instance's graph lock only by try-lock; the parameter, latency and tail
// reads run on any thread; everything else on the instance's owning thread.
// onStop returns once no block is inside the layout any more.
class PluginDevice : public Vorbel, public SyncSource, public HostDeviceInterface {
public:
    // Host channels per direction, as the shell allows.
    static constexpr std::size_t kMaxHostChannels = 64;
    static constexpr std::int32_t kHostParameterCount = 512;
    static constexpr std::int32_t kLatencyParameter = 64000;  // milliseconds or samples
    static constexpr std::int32_t kTailParameter = 64001;
    static constexpr std::int32_t kUnitParameter = 64002;     // on: the two above are in samples

    // Applies the factory's decisions; the factory adds the parameters.
    explicit PluginDevice(const PluginDeviceSetup& setup);
    ~PluginDevice() override;

    // The factory's maker, and its binding (start-up, tests).
    static Vorbel* make(const PluginDeviceSetup& setup);
    static void installMaker();

    // ===== HostDeviceInterface =======================================================
    // Render thread. One host call of any frame count: the layout runs it in
    // blocks of its DSP context; a last piece shorter than the block runs as
    // a block of exactly its frames, or, when the layout cannot run short
    // blocks (ShortBlockCheck), as a whole block padded with silence. inputs
    // may be null (no host audio inputs); every output buffer is written in
    // full, with silence whenever the layout does not run (stopped, halted,
    // graph busy).
    void processInternalBlock(const float* const* inputs, float* const* outputs, std::int32_t frames,
                              const HostMIDIList& midiIn, HostMIDIList& midiOut,
                              const HostTransportRecord& transport) override;
    // The same for 64-bit host buffers (64-bit build; the 32-bit build
    // answers silence).
    void processInternalBlock64(const double* const* inputs, double* const* outputs, std::int32_t frames,
                                const HostMIDIList& midiIn, HostMIDIList& midiOut,
                                const HostTransportRecord& transport) override;
    void hostParametersPushed() override {}
    void setParameterFromHost(std::int32_t index, float value) override;
    float getParameterForHost(std::int32_t index) override;
    double getLatencyMs() override;
    double getTailMs() override;
    bool canHandleChannels(std::uint32_t hostInputs, std::uint32_t hostOutputs) override;

    // ===== PluginDeviceInterface (owning thread) =============================================
    void onPlay() override;
    bool onStop() override;
    // Rebuilds the ports for the host's current channel counts, removing the
    // device's cables first and making again those whose port (same kind,
    // same index within the kind) still exists. Takes the graph lock.
    void rebuildPins() override;
    // The port rebuild alone, for a caller that handles the cables; takes
    // the graph lock.
    void buildPins();

    // ===== module operations ================================================================
    bool init(VorbelContext* context, DSPInfo* dspInfo) override;
    void dspInfoChanged() override;
    void updateChannelNames() override;
    // The layout pulls the device's outputs; it is never processed itself.
    void process() override {}
    void getOutputAt(ChannelInfo* output, std::uint64_t time, Sample** block, std::vector<MIDIEvent>* midi,
                     float** magnitudePlanes, float** frequencyPlanes) override;
#if VORBEL_HAS_DISCRETE
    void getSampleOutput(ChannelInfo* output, std::uint64_t time, Sample** block) override;
    void getMIDIOutput(ChannelInfo* output, std::uint64_t time, std::vector<MIDIEvent>& events) override;
#endif
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Custom data for the layout reader: "numInputs", "numOutputs",
    // "numAudioInsToUse", "numAudioOutsToUse", "numMIDIOutChannels",
    // "numMIDIInChannels".
    void preSave() override;
    // Joining the layout (again, after an undo or redo): takes the one-device
    // hold when it is free and becomes the device the instance and the device
    // manager know. Leaving it: release gives the hold up and stops being
    // the instance's device.
    void acquire() override;
    void release() override;

    // ===== companions ==========================================================================
    void addLink(std::int32_t id, Parameter* target) override;
    void removeLink(std::int32_t id, Parameter* target) override;
    void fireParameterUpdateQueued(Parameter* parameter, ParameterList& reached) override;

    std::string getSourceUID() const override { return getUID(); }

    // ===== state (any thread) ================================================================
    bool isPlaying() const { return _playing.load(); }
    bool isHalted() const { return _halted.load(); }
    bool isInCallback() const { return _inCallback.load(); }
    // Smoothed share of the block duration spent in the last blocks.
    double getCPULoad() const { return _cpuLoad.load(std::memory_order_relaxed); }
    bool hasLatencyTailInputs() const { return _hasLatencyTailInputs; }
    // Audio ports as built, without the latency and tail pair.
    std::uint32_t getBuiltAudioInputs() const { return _numAudioIns; }
    std::uint32_t getBuiltAudioOutputs() const { return _numAudioOuts; }
    VorbelInstance* getInstance() const { return _inst; }

protected:
    // What the layout sends to the host and what the host sends in, for
    // the note-offs of a cable that goes.
    MIDINoteRoom* inputNotes(std::uint32_t k) override;
    const MIDINoteRoom* outputNotes(std::uint32_t k) const override;

private:
    // Block processing (PluginDeviceBlock.cpp).
    template <class HostSample>
    void runBlock(const HostSample* const* inputs, HostSample* const* outputs, std::int32_t frames,
                  const HostMIDIList& midiIn, HostMIDIList& midiOut, const HostTransportRecord& transport);
    template <class HostSample>
    void writeSilence(HostSample* const* outputs, std::int32_t frames) const;
    template <class HostSample>
    bool blockCanRun(HostSample* const* outputs, std::int32_t frames);
    template <class HostSample>
    void runInLock(const HostSample* const* inputs, HostSample* const* outputs, std::int32_t frames,
                   const HostMIDIList& midiIn, HostMIDIList& midiOut, const HostTransportRecord& transport);
    template <class HostSample>
    void runChunks(const HostSample* const* inputs, HostSample* const* outputs, std::int32_t frames,
                   const HostMIDIList& midiIn, HostMIDIList& midiOut, const HostTransportRecord& transport);
    // The transport of frames [start, start + length) of a host call.
    static void transportPiece(const HostTransportRecord& whole, std::int32_t start, std::int32_t length,
                               std::int32_t frames, HostTransportRecord& piece);
    template <class HostSample>
    void runLocked(const HostSample* const* inputs, HostSample* const* outputs, std::int32_t frames,
                   const HostMIDIList& midiIn, HostMIDIList& midiOut, const HostTransportRecord& transport);
    template <class HostSample>
    void takeHostAudio(const HostSample* const* inputs, std::int32_t frames);
    template <class HostSample>
    void sendHostAudio(HostSample* const* outputs, std::int32_t frames, std::uint64_t time);
    void takeHostMIDI(const HostMIDIList& midiIn);
    // Processes what the first `built` audio inputs' cables pull, in their
    // order, through the render plan (compiled again when the graph changed,
    // in a whole block only: its first run sizes the blocks it shares out).
    void runRenderPlan(std::uint32_t built, std::uint64_t time);
    // Frames of the block being processed.
    std::size_t blockFrames() const;
    // Sums every cable into sample input `input` into sum (one block).
    void sumCables(std::uint32_t input, std::uint64_t time, Sample* sum, bool olderAccessor);
    void readLatencyAndTail(std::uint64_t time);
    void sendHostMIDI(HostMIDIList& midiOut, std::uint64_t time);
    void logFirstCallback();
    void reportCrash(const char* what);
    void measureLoad(double startSeconds);
    // Sample buffer handed out by device output k, or null.
    Sample* hostInputBuffer(std::uint32_t k);
    void handOut(ChannelInfo* output, Sample** block);

    // Buffers and helpers (PluginDevice.cpp).
    bool allocateBlockBuffers();
    double toMilliseconds(double value, bool inSamples) const;
    double sampleRate() const;
    void announceAll();

    // ===== members ======================================================================
    VorbelInstance* _inst = nullptr;
    std::atomic<bool> _playing{false};
    std::atomic<bool> _firstCallback{false};
    std::atomic<bool> _inCallback{false};
    std::atomic<bool> _halted{false};
    std::int32_t _deviceIndex;
    std::int32_t _acquireCount = 0;
    std::string _name;
    // Built audio ports; the host's current counts may differ after a
    // re-initialisation until the pins are rebuilt.
    std::uint32_t _numAudioIns;
    std::uint32_t _numAudioOuts;
    std::atomic<std::uint32_t> _hostAudioIns;
    std::atomic<std::uint32_t> _hostAudioOuts;
    // Around one host parameter change: its echo back to the host is dropped.
    std::atomic<bool> _settingFromHost{false};
    std::atomic<std::int32_t> _hostParameterBeingSet{-1};
    std::atomic<bool> _sizesInSamples{false};
    bool _hasLatencyTailInputs;
    double _blocksPerSecond = 0;
    double _meterDecay = 1.0;
    double _blockSeconds = 0;
    std::atomic<double> _cpuLoad{0};
    double _overloadThreshold;
    std::atomic<double> _lastLatency{0};
    std::atomic<double> _lastTail{0};

    // One block per built audio output: the host's audio inputs of the
    // block, in the engine's sample width.
    std::vector<Sample> _convertedBuffers;
    std::vector<Sample> _sumBuffer;
    std::vector<Sample> _latencyTailBuffers;  // latency block, then tail block
    std::int32_t _bufferBlock = 0;             // block size the three were made for
    bool _blockBuffersReady = false;
    RenderPlan _renderPlan;  // render thread only
    ShortBlockCheck _shortBlocks;  // render thread only

    // Host MIDI of one block: a full host ring, twice, since the adapter may
    // gather the records of two host calls into one internal block.
    static constexpr std::size_t kHostMIDIBound = 2 * HostMIDIRing::kSlots;

    HostMIDIList _chunkMIDIIn;                  // one piece's host MIDI (runChunks)
    std::vector<MIDIEvent> _hostMIDIEvents;     // this block's host MIDI, by offset
    std::vector<MIDIEvent> _scratchMIDIEvents;  // for the older accessor
    std::vector<MIDIEvent> _gatheredMIDIEvents; // one MIDI input's cables
    std::vector<MIDIEvent> _cableMIDIEvents;    // one of those cables
    std::vector<MIDINoteRoom> _hostMIDIRooms;   // per MIDI input, kept across blocks
    MIDINoteRoom _hostMIDIInNotes;              // the host's notes open on every MIDI output
    std::vector<MIDIEvent> _sortScratch;
};

} // namespace kestro
