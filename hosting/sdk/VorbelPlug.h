#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/media/MediaPoolUser.h"
#include "engine/module/Vorbel.h"
#include "engine/sync/SyncSource.h"
#include "persistence/LateParameters.h"
#include "persistence/UnloadedPlugin.h"
#include "sdk/vorbel_plugin.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// The module that runs one instance of a module type from a bundle of our
// own plug-in interface (sdk/vorbel_plugin.h). init loads the bundle
// through the shared library cache, creates the instance and turns its
// port counts, names and parameter descriptors into ports and parameters;
// process converts the samples to floats and back around the plug-in's
// process call and carries MIDI in 512-event buffers; the plug-in's state
// goes into the layout as "pluginData" (zlib, base64) with its two sizes;
// a plug-in may follow a sync source, be one, and read media-pool audio.
// A module without an instance keeps the state, ports and parameter texts
// the layout stored for it (UnloadedPlugin).
//
// What the plug-in hands back is read within bounds: texts up to their NUL
// or the end of their field, no more entries than there was room for,
// counts above the limits below refused with an error line, buffers zeroed
// before they are handed over. Output events keep their offsets inside
// the block and need a status byte. What the render thread finds amiss is
// counted and logged by the idle tick, one line per kind.
//
// Threads: construction, init, state, windows and destruction on the GUI
// thread; process, clockTick and connectListeners on the render thread
// (no lock, no allocation: every buffer is made at init or on a DSP
// change); parameterChanged on whichever thread changed the parameter;
// idle on the instance's non-GUI idle tick; the host callback from any of
// these.
class VorbelPlug : public Vorbel,
                   public ClockListener,
                   public SyncSource,
                   public LateParameters,
                   public MediaPoolUser,
                   public NonGuiIdleListener,
                   public UnloadedPlugin {
public:
    static constexpr std::int64_t kMaxPorts = 4096;       // per kind and direction
    static constexpr std::int64_t kMaxParameters = 4096;
    static constexpr std::int64_t kMaxListItems = 65536;
    // A stored chunk may claim at most this many times its compressed size.
    static constexpr std::uint64_t kMaxExpansion = 1032;
    // The step of number parameters: 0.01 as a float.
    static constexpr double kNumberStep = 0.009999999776482582;

    VorbelPlug(const std::string& typeId, const std::string& displayName, const std::string& bundlePath);
    ~VorbelPlug() override;

    // --- Vorbel -------------------------------------------------------------------
    bool init(VorbelContext* context, DSPInfo* info) override;
    void dspInfoChanged() override;
    void updateChannelNames() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void start() override;
    void stop() override;
    void preSave() override;
    void postLoad() override;
    void process() override;

    // --- a plug-in without an instance (VorbelPlugState.cpp) -------------------------------
    bool pluginUnloaded() const override { return object_ == nullptr; }
    bool keepStoredPorts(const PortCounts& counts) override;
    Parameter* keepStoredParameter(std::int32_t id, const std::string& text) override;

    // --- engine listeners ---------------------------------------------------------------
    // Render thread, after each block: a module without outputs runs here,
    // in Processing mode only.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // Render thread, at the block's start: the plug-in's outgoing transport
    // of the last block becomes the module's record.
    void connectListeners() override;
    void publishSyncInfo();
    std::string getSourceUID() const override { return getUID(); }
    void onNonGuiIdle() override { idle(); }
    void idle();

    // --- media pool (GUI thread) ----------------------------------------------------------
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    // The parameter now refers to path (empty: none); references move.
    void setMediaPoolFile(std::int32_t id, const std::string& path);

    // --- the host callback ------------------------------------------------------------------
    static void hostCallbackEntry(PlugHost* host, std::int32_t opcode, std::int64_t index, void* p);
    void hostCallback(std::int32_t opcode, std::int64_t index, void* p);

    // --- inspection (tests) -----------------------------------------------------------------
    bool hasInstance() const { return object_ != nullptr; }
    bool isRunning() const { return object_ != nullptr && active != 0; }
    bool isSyncSource() const { return isSyncSource_; }
    bool followsSync() const { return followsSync_; }
    const std::string& getBundlePath() const { return bundlePath_; }
    const std::map<std::int32_t, std::string>& mediaFiles() const { return mediaFiles_; }
    PlugObject* object() const { return object_; }

private:
    friend struct VorbelPlugAccess;

    // What the render thread counts and the idle tick reports.
    enum Trouble : std::size_t {
        DroppedInputEvents,
        OutputCountOutOfRange,
        OffsetClamped,
        NoStatusByte,
        TroubleKinds
    };

    // Creation steps (VorbelPlug.cpp).
    bool loadInstance();
    void dropInstance();
    bool readPortCounts();
    void readNames(std::int32_t opcode, std::vector<ChannelInfo>& ports);
    void allocateAudioBuffers();
    void allocateMIDIBuffers();
    bool hasAnyOutput() const;
    void readCapabilities();
    void applyNumColumns();
    void fillHostInfo(PlugHostInfo& info) const;
    std::int64_t dispatch(std::int32_t opcode, void* a = nullptr, void* b = nullptr);

    // Parameters (VorbelPlugParameters.cpp).
    void createParameters();
    void addParameterFrom(const PlugParameterInfo& descriptor);
    void tellAllParameters();
    Parameter* ownParameter(std::int64_t id);

    // Blocks (VorbelPlugProcess.cpp).
    void fillMIDIInputs();
    void fillMIDIInput(const std::vector<MIDIEvent>& events, std::vector<MIDIEvent>& carried, PlugMIDIBuffer& buffer);
    void takeMIDIOutputs();
    void takeMIDIOutput(const PlugMIDIBuffer& buffer, std::vector<MIDIEvent>& events);
    void runPlugin();
    void count(Trouble kind, std::uint64_t n = 1) { trouble_[kind].fetch_add(n, std::memory_order_relaxed); }
    void reportTrouble();

    // Host callback steps (VorbelPlugCallback.cpp).
    void setFromHost(Parameter* p, std::int32_t opcode, void* value);
    void setUserRange(Parameter* p, const double* range);
    void fillMediaFileInfo(std::int32_t id, PlugMediaFileInfo& info);

    std::string bundlePath_;
    std::string executable_;
    bool libraryHeld_ = false;
    PlugNewInstance newInstance_ = nullptr;
    PlugDeleteInstance deleteInstance_ = nullptr;
    PlugHost host_{};
    PlugObject* object_ = nullptr;
    PlugDispatcher dispatcher_ = nullptr;
    PlugProcess process_ = nullptr;

    std::int32_t block_ = 0;  // frames of the buffers below
    std::vector<float> audioInStorage_, audioOutStorage_;
    std::vector<float*> audioIn_, audioOut_;
    std::vector<PlugMIDIBuffer> midiInBuffers_, midiOutBuffers_;
    std::vector<std::vector<MIDIEvent>> carriedNoteOffs_;  // per input: past a block's room, first in the next
    std::vector<MIDIEvent> sortScratch_;  // one buffer's events
    PlugSyncInfo syncIn_{};
    PlugSyncInfo syncOut_{};
    bool refused_ = false;  // plugInit was answered 0
    bool isSyncSource_ = false;
    bool followsSync_ = false;
    bool syncRegistered_ = false;
    bool clockRegistered_ = false;
    bool idleRegistered_ = false;

    std::vector<std::int32_t> pluginIds_;  // ids of 0 or above, ascending
    std::vector<std::int32_t> mediaIds_;
    std::map<std::int32_t, std::string> mediaFiles_;
    bool mediaUser_ = false;

    std::atomic<std::uint64_t> trouble_[TroubleKinds] = {};
    std::uint64_t reported_[TroubleKinds] = {};
};

} // namespace kestro
