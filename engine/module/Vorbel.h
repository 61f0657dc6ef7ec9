#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/core/Sample.h"
#include "engine/module/ModuleArena.h"
#include "engine/module/ChannelInfo.h"
#include "engine/module/Contextual.h"
#include "engine/module/DiscreteEvent.h"
#include "engine/module/EventSteps.h"
#include "engine/module/Geometry.h"
#include "engine/module/LinkInfo.h"
#include "engine/module/MIDIEvent.h"
#include "engine/module/PortCounts.h"
#include "engine/module/Preset.h"
#include "engine/module/ProcessingMode.h"
#include "engine/module/RenderHandOff.h"
#include "engine/module/RenderPlan.h"
#include "engine/osc/OSCCallback.h"
#include "engine/parameters/ParameterSource.h"
#include "engine/sync/SyncListener.h"

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

namespace kestro {

class MIDINoteRoom;
class UnheardNotes;

class ContainedGUI;
class DSPInfo;
class GUIContainer;
class Parameter;
class VorbelContext;
class VorbelGroup;
class VorbelGUI;
struct InstanceEvent;

// A module's state that decides which way a render plan's steps go
// (switched on, mode, monitored, outputs shared, kernel). A change, from
// any thread, makes the plans check their steps again.
template <class T>
class PlanState : public RelaxedAtomic<T> {
public:
    using RelaxedAtomic<T>::RelaxedAtomic;
    PlanState& operator=(T value) noexcept {
        if (static_cast<T>(*this) != value) {
            RelaxedAtomic<T>::operator=(value);
            RenderPlan::stateChanged();
        }
        return *this;
    }
    PlanState& operator=(const RelaxedAtomic<T>& other) noexcept { return *this = static_cast<T>(other); }
    PlanState& operator=(const PlanState& other) noexcept { return *this = static_cast<T>(other); }
    PlanState& operator+=(T) = delete;
};

// Bits of a module's capability word.
enum VorbelCapability : std::int32_t {
    CapSyncSource = 1,      // produces sync information
    CapSyncFollower = 2,    // follows a sync source chosen for it
    CapMIDIControl = 4,     // parameters can be controlled from MIDI
    CapProcessingMode = 8,  // has "Mode" and "Use fades"
    CapRandomize = 16,      // has "Randomize" and "Mutate"
    CapPresets = 32,        // has a preset bank and "Preset Number"
    CapOffline = 64,        // usable while the instance renders offline
    CapSampleMode = 128,    // computes one sample at a time (processSample)
    CapReserved256 = 256,   // never set by a module
};

// Ids of the standard parameters every module is built with; -1 stands for
// "all parameters changed" in parameterChanged.
enum StandardParameterId : std::int32_t {
    ParamAllChanged = -1,
    ParamMode = -2,
    ParamRandomize = -3,
    ParamMutate = -4,
    ParamPresetNumber = -5,
    ParamSyncSource = -6,
    ParamUseFades = -7,
    ParamOpenUI = -8,
    ParamNumColumns = -9,
};

// Port list selectors and cable count operations.
enum PortDirection : int { DirectionInput = 0, DirectionOutput = 1 };
enum ConnectionOperation : int { ConnectionAdded = 0, ConnectionRemoved = 1 };

// A new module's processing times: its first request processes whatever
// the time.
inline constexpr std::uint64_t kNeverProcessed =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The base class of every processing module of a layout.
//
// Processing is pulled. Whoever needs an output of a module asks the module
// for it with the block's sample time; the module processes itself at most
// once per sample time: it asks the modules cabled to its inputs the same
// way, combines what arrives, applies its processing mode (process, mute or
// bypass, with 6 ms fades between them) and runs process(). A module asked
// again while it is still gathering answers with what its outputs held
// before, so every cable loop carries one block of delay.
//
// Writing a module: set the port counts (sampleInCount, ...), typeName,
// guiState and capability bits in the constructor and add the module's own
// parameters; implement process(), which reads sampleIn[k] (and the other
// kinds' inputs) and writes every sample of sampleOut[k] and appends events
// to midiOut[k] / discreteOut[k]. Override parameterChanged for the module's
// own ids and call the base for the rest; override dspInfoChanged for
// rate-dependent state.
//
// Threads: construction, destruction, init, port rebuilds and cable changes
// belong to the GUI thread and happen while the render thread is kept out
// by the instance's graph lock; the pull operations run on the render
// thread only and never lock or (after the first blocks) allocate.
//
// The order of the virtual operations below is fixed; keep new ones out.
class Vorbel : public SyncListener, public ParameterSource, public OSCCallback, public virtual Contextual {
public:
    // GUI thread. Makes and registers the UID and the eight standard
    // parameters; the first module of the process reads the preset-scaling
    // and mutate-range settings.
    Vorbel();
    // GUI thread. Closes the window, deletes the cables into the module,
    // frees the ports, leaves the parameter pool, clears the presets and
    // drops the UID's registry entry.
    ~Vorbel() override;

    Vorbel(const Vorbel&) = delete;
    Vorbel& operator=(const Vorbel&) = delete;

    // Module objects lie together (ModuleArena).
    static void* operator new(std::size_t size, std::align_val_t alignment) {
        return ModuleArena::allocate(size, alignment);
    }
    static void operator delete(void* object, std::size_t size, std::align_val_t alignment) noexcept {
        ModuleArena::release(object, size, alignment);
    }

    // ===== virtual operations, in table order ================================

    // --- save hooks ----------------------------------------------------------
    virtual void preSave();
    // Settles the processing mode without a fade.
    virtual void postLoad();
    virtual void internalSave();
    virtual void internalLoad();

    // --- presets: current preset -----------------------------------------------------
    virtual void updateCurrentPreset();
    virtual void recallPreset(std::uint32_t index);

    // --- port hooks ----------------------------------------------------------
    // After resetDSPInfo rebuilt the ports.
    virtual void dspInfoChanged();
    // At the end of createChannels: give the ports their own names here.
    virtual void updateChannelNames();

    // Render thread. The older combined accessor: processes through its own
    // path when needed, then answers output in the argument of its kind:
    // the block address, the events appended, the plane addresses copied.
    // Arguments of the other kinds may be null. No discrete kind.
    virtual void getOutputAt(ChannelInfo* output, std::uint64_t time, Sample** block,
                             std::vector<MIDIEvent>* midi, float** magnitudePlanes,
                             float** frequencyPlanes);

    // Render thread. Computes one block from the gathered inputs.
    virtual void process() = 0;

    // --- identity and windows ----------------------------------------------------
    virtual void setParentGroup(VorbelGroup* group);
    // GUI thread. A new generic parameter panel, owned by the caller's window.
    virtual ContainedGUI* createContainedGUI(wxWindow* parent);
    // Any thread: posts a rename; the name changes later on the GUI thread.
    void setName(const std::string& name) override;
    // GUI thread: renames now and retitles the window.
    virtual void applyName(const std::string& name);
    virtual void setUID(const std::string& uid);
    const std::string& getUID() const override;

    // --- ports -------------------------------------------------------------------
    // direction 1: outputs; anything else: inputs.
    virtual std::vector<ChannelInfo>& getChannels(int direction);
    // Appends copies of the records of the kind, in list order; direction
    // 0 inputs, 1 outputs, anything else nothing.
    virtual void getChannelsOfKind(int direction, int kind, std::vector<ChannelInfo>& out);

    // --- geometry ------------------------------------------------------------------
    // index must be below the list length.
    virtual Geometry* getGeometry(std::uint32_t index);
    // Grows the list with default entries until index exists.
    virtual void setGeometry(Geometry geometry, std::int32_t index);
    virtual void addGeometry(Geometry geometry);
    virtual std::vector<Geometry>& getGeometries();
    virtual void setGeometries(const std::vector<Geometry>& geometries);
    virtual std::int32_t getGuiState();
    virtual void setWindowGeometry(Geometry geometry);
    virtual Geometry& getWindowGeometry();

    // --- save and load sequences, lifecycle ---------------------------------------
    virtual void prepareSave();
    virtual void finishLoad();
    virtual void acquire();
    virtual void release();
    virtual void start();
    // Clears every output buffer.
    virtual void stop();
    virtual bool isActive();
    virtual void setActive(bool active);
    // Any thread; the render thread sees the change at the next block.
    virtual void setProcessingMode(std::int32_t mode, bool notify);

    // Render thread. One sample of output at time in sample mode; value is
    // written for sample outputs, events appended for event outputs.
#if VORBEL_HAS_DISCRETE
    virtual void pullSample(ChannelInfo* output, std::uint64_t time, Sample& value,
                            std::vector<MIDIEvent>& midi, std::vector<DiscreteEvent>& discrete);
#else
    virtual void pullSample(ChannelInfo* output, std::uint64_t time, Sample& value,
                            std::vector<MIDIEvent>& midi);
#endif

#if VORBEL_HAS_DISCRETE
    // Render thread. Gathers, applies the mode, processes and meters, once
    // per sample time; reached through the getters below.
    virtual void processAt(std::uint64_t time);
    // Render thread. Each processes the module for time when needed, then
    // hands out output: the address of its block, copies of its events
    // (appended), the addresses of its framesPerBuffer planes.
    virtual void getSampleOutput(ChannelInfo* output, std::uint64_t time, Sample** block);
    virtual void getMIDIOutput(ChannelInfo* output, std::uint64_t time, std::vector<MIDIEvent>& events);
    virtual void getMagnitudeOutput(ChannelInfo* output, std::uint64_t time, float** planes);
    virtual void getFrequencyOutput(ChannelInfo* output, std::uint64_t time, float** planes);
    virtual void getDiscreteOutput(ChannelInfo* output, std::uint64_t time, std::vector<DiscreteEvent>& events);
    // Empty in every module; they keep their places in the table.
    virtual void reservedOperation1();
    virtual void reservedOperation2();
    virtual void reservedOperation3();
    virtual void reservedOperation4();
    virtual void reservedOperation5();
#endif

    // Sample-mode hooks, called by the one-sample DSP adapter. A module
    // with CapSampleMode computes sampleOutValues (and output events) from
    // sampleInValues (and input events) in processSample.
    virtual void beginSampleMode();
    virtual void processSample();
    virtual void endSampleMode();

    // Render thread. The raw MIDI bytes a device module received in this
    // block; null (size untouched) for every other module.
    virtual const std::uint8_t* getDeviceEvents(std::size_t& size);

    // GUI thread. Attaches the module to an instance and its DSP context and
    // builds the ports; false when the ports could not be built.
    virtual bool init(VorbelContext* context, DSPInfo* dspInfo);
    // The DSP context's offline flag changed.
    virtual void setOffline();
    virtual void preDSPInfoChanged();
    // GUI thread, processing held off. Rebuilds the ports for a new DSP
    // context, keeping every port record in place and its cable count; the
    // next request processes whatever its time. False when the new buffers
    // could not be allocated.
    virtual bool resetDSPInfo(DSPInfo* dspInfo);
    virtual void initDSP();

    // --- module window (GUI thread) -------------------------------------------
    virtual VorbelGUI* getGUI();
    virtual void openUI(wxWindow* parent);
    virtual void showUI(bool show);
    virtual void closeUI();

    // (capabilities AND mask) == mask; a mask of 0 gives true.
    virtual bool hasCapabilities(std::int32_t mask);

    // --- attributes ------------------------------------------------------------
    virtual void setAttribute(const std::string& name, const std::string& value);
    // A missing name is added with an empty text.
    virtual std::string& getAttribute(const std::string& name);
    virtual bool hasAttribute(const std::string& name);
    virtual std::vector<std::string> getAttributeNames();

    // --- parameter interface: set, then refresh the window ---------------------
    using ParameterSource::setParameter;
    bool setParameter(std::int32_t id, const std::string& text) override;
    bool setParameter(Parameter* parameter, float value) override;
    bool setParameter(Parameter* parameter, std::int32_t value) override;
    bool setParameter(Parameter* parameter, const std::string& value) override;
    bool setParameter(Parameter* parameter, bool value) override;
    bool setParameter(Parameter* parameter, Parameter* other) override;
    bool setParameter(Parameter* parameter, double value) override;
    bool incrementParameter(Parameter* parameter, std::int32_t steps, double value) override;
    bool decrementParameter(Parameter* parameter, std::int32_t steps, double value) override;
    void setParameterEditable(Parameter* parameter, bool editable) override;
    void choicesChanged(Parameter* parameter) override;
    // GUI thread: "Randomize" or "Mutate" pressed over a link on the render
    // thread reaches them through a module command.
    virtual void randomize();
    virtual void mutate();
    // The base reaction to the standard parameters; modules call it for the
    // ids they do not handle.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // Hook: a port got its first cable (disconnected 0) or lost its last (1).
    virtual void connectionStateChanged(int direction, std::uint32_t channelId, int disconnected);

    // The first call of either drops the standard parameters the
    // capabilities exclude.
    void getExportedParameters(ParameterList& out) override;
    void getParametersFlagB(ParameterList& out) override;

    // --- presets: the bank ---------------------------------------------------------
    virtual void getPresetNames(std::vector<std::string>& out);
    virtual void saveState();
    virtual void loadState();
    // Answers the number of presets afterwards.
    virtual std::int32_t addPreset(bool readOnly, bool captureAttributes);
    virtual void resetPreset(std::uint32_t index);
    virtual void copyPreset(std::uint32_t from, std::uint32_t to);
    virtual void removePreset(std::uint32_t index);
    virtual void renamePreset(std::uint32_t index, const std::string& name);
    virtual void reorderPresets(const std::vector<std::int64_t>& order,
                                const std::map<std::int64_t, bool>& readOnlyByIndex);
    virtual std::vector<std::unique_ptr<Preset>>& getPresets();
    virtual void setPresetParameterRange(std::uint32_t index, std::int32_t id, Parameter* parameter,
                                         const std::string& value, bool locked, double userMin,
                                         double userMax, double mutationFactor);
    virtual void setParameterRangeInAllPresets(std::int32_t id, bool locked, double userMin, double userMax,
                                               double mutationFactor);
    virtual void setPresetAttribute(std::uint32_t index, const std::string& name, const std::string& value);
    virtual void clearPresets();

    // --- commands and OSC -----------------------------------------------------------
    // GUI thread.
    virtual bool executeCommand(const std::string& name, const std::string& argument);
    void getOSCMethods(std::vector<std::string>& names) override;
    bool getOSCMethodHelp(const std::string& method, std::string& help) override;
    // OSC receive thread.
    void handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) override;
    virtual bool queryFlag();
    virtual void configChanged(const std::string& key, const std::string& value);
    virtual void updateOSCParameters();

    // ===== ordinary operations ====================================================

    Vorbel* asModule() override { return this; }

#if !VORBEL_HAS_DISCRETE
    // This build pulls everything through getOutputAt; these are the same
    // requests for a single kind.
    void processAt(std::uint64_t time);
    void getSampleOutput(ChannelInfo* output, std::uint64_t time, Sample** block);
    void getMIDIOutput(ChannelInfo* output, std::uint64_t time, std::vector<MIDIEvent>& events);
    void getMagnitudeOutput(ChannelInfo* output, std::uint64_t time, float** planes);
    void getFrequencyOutput(ChannelInfo* output, std::uint64_t time, float** planes);
#endif

    // --- ports and cables (GUI thread, render thread kept out) -----------------------
    // Builds both port lists and every buffer from the port counts and the
    // DSP context. Does not free earlier buffers (freeChannels first). False,
    // with an error line, when a buffer could not be allocated: the module
    // then keeps its port records but holds no buffers and is not processed.
    bool createChannels();
    // Releases every port buffer and empties both port lists; counts stay.
    void freeChannels();
    // Zeroes the module's own blocks and planes and empties the event
    // vectors of one kind (AllKinds: every kind); outputs 1 the output side,
    // 0 the input side. Render thread too.
    void clearChannels(int outputs, PortKind kind);
    // Appends a cable from source's output link.producerChannel to this
    // module's input link.listenerChannel and marks the layout modified.
    // Channels beyond the port lists are refused with an error line.
    void addInputConnection(Vorbel* source, const LinkInfo& link);
    // Deletes the first matching cable (source UID and both channels), then
    // marks the layout modified.
    void removeInputConnection(const LinkInfo& link);
    // Counts one cable more (ConnectionAdded) or less (ConnectionRemoved)
    // on a port.
    void channelConnectionOperation(int direction, std::uint32_t channelId, int operation);
    const std::vector<InputConnection>& getConnections() const { return connections; }
    // The cables from source stay but carry nothing from now on (source made
    // inactive): the notes they let through end at the next block, as at a
    // removal. GUI thread, no block running.
    void keepCableEndsFrom(const Vorbel& source);
    // Render thread: the notes of keys that output k sent ended downstream
    // without the module (the group around it emptied its outputs); the
    // output no longer holds them open.
    void forgetOutputNotes(std::uint32_t k, const std::bitset<16 * 128>& keys);

    // --- pulls without processing (render thread) -------------------------------------
    // Gathers every input for time without processing; resetInputs empties
    // the event inputs and mix flags first (otherwise the caller did).
    void gatherInputs(std::uint64_t time, bool resetInputs);
    // Gathers through the sources' getOutputAt; nothing is reset.
    void gatherInputsAt(std::uint64_t time);

    // --- mode helpers (render thread) ----------------------------------------------------
    void bypassChannels(PortKind kind);
    void fadeOutputs(PortKind kind, bool fadeOut);
    void addFadedInputs(PortKind kind, bool fadeOut);

#if VORBEL_HAS_DISCRETE
    // Render thread, inside process(): rebuilds discreteSteps from the
    // gathered discrete inputs, one step per moment at which inputs change.
    void mergeDiscreteInputs();
#endif

    // --- state ------------------------------------------------------------------------
    VorbelGroup* getParentGroup() const { return parentGroup; }
    DSPInfo* getDSPInfo() const { return dspInfo; }
    const std::string& getTypeId() const { return typeId; }
    void setTypeId(const std::string& id) { typeId = id; }
    const std::string& getTypeName() const { return typeName; }
    void setTypeName(const std::string& name) { typeName = name; }
    std::int32_t getCapabilities() const { return capabilities; }
    bool isBusy() const { return busy != 0; }
    std::uint64_t getLastProcessedTime() const { return lastProcessedTime; }
    std::uint64_t getCurrentTime() const { return currentTime; }
    std::int32_t getRequestedMode() const { return requestedMode; }
    std::int32_t getSettledMode() const { return settledMode; }
    std::int32_t getBlockMode() const { return blockMode; }
    bool usesFades() const { return useFades != 0; }
    // Set by the monitor window while it is open: meters and MIDI activity
    // are updated only then.
    bool isMonitoring() const { return monitoring != 0; }
    void setMonitoring(bool on) { monitoring = on ? 1 : 0; }
    PortMeter* getSampleInMeter(std::uint32_t k) { return k < sampleInCount && sampleInMeters ? &sampleInMeters[k] : nullptr; }
    PortMeter* getSampleOutMeter(std::uint32_t k) { return k < sampleOutCount && sampleOutMeters ? &sampleOutMeters[k] : nullptr; }
    ValueMailbox* getMIDIInActivity(std::uint32_t k) { return k < midiInCount && midiInActivity ? &midiInActivity[k] : nullptr; }
    ValueMailbox* getMIDIOutActivity(std::uint32_t k) { return k < midiOutCount && midiOutActivity ? &midiOutActivity[k] : nullptr; }
    bool hasCustomBodyColour() const { return hasCustomColour != 0; }
    const float* getCustomColour() const { return customColour; }
    // Forgets the colour and its attribute; the values stay.
    void clearCustomColour();
    // Boxes drawn in rgba (red, green, blue, alpha in 0..1) from now on.
    void setCustomColour(const float rgba[4]);

    // Process-wide settings read once by the first constructor.
    static bool presetUsesIntegerScaling();
    static bool useMutateOverRange();
    // Tests: read the settings again at the next construction.
    static void resetProcessSettings();

protected:
    // Posts to the context; nothing without one.
    void postInstanceEvent(int kind, const InstanceEvent* event = nullptr);
    // Render thread: the MIDI (and discrete) inputs emptied, their events used.
    void emptyEventInputs(bool withDiscrete);
    // What RenderPlan::requestMade counts for this module.
    std::uint16_t planDomain() const { return planDomain_; }
    // Sets every port count; the ports are built later (createChannels).
    // The discrete counts are ignored by the build without the kind.
    void applyPortCounts(const PortCounts& counts);
    // Render thread, before the cables' events are gathered: the note-offs
    // of the notes that removed cables left open, at offset 0.
    void endRemovedCableNotes() {
        if (cableEndsDue)
            endRemovedCableNotesNow();
    }
    // The same for a module that gathers its inputs itself: input k's ends
    // into to, through inputNotes(k); then removedCableNotesEnded().
    bool removedCableNotesDue() const { return cableEndsDue != 0; }
    void endRemovedCableNotes(std::uint32_t k, std::vector<MIDIEvent>& to);
    void removedCableNotesEnded() { cableEndsDue = 0; }
    // GUI thread, the module inactive: made active again, it has heard
    // nothing meanwhile, and the note-offs that went by would never reach
    // it; its next gather ends those notes (keepEndsMissed).
    void keepEndsMissedWhileInactive();
    static constexpr std::uint8_t kEndsMissed = 2;
    // The notes input k let through, and those output k let through and has
    // not ended; nullptr where the module does not follow them.
    virtual MIDINoteRoom* inputNotes(std::uint32_t k);
    virtual const MIDINoteRoom* outputNotes(std::uint32_t k) const;

    // ===== fields =====================================================================

    // --- read by every pull, kept together in one cache line so that a long
    // chain of modules touches little memory per module -------------------------------
    // Also set from other threads (the GUI, control threads) and picked up at
    // the next block, hence relaxed atomics; busy is read elsewhere as a hint.
    alignas(64) RelaxedAtomic<std::int32_t> busy{0};  // re-entry guard of the one render thread, not a lock
    PlanState<std::uint8_t> active{1};
    std::uint8_t buffersReady = 0;  // the ports' buffers exist (a failed build leaves none)
    PlanState<std::uint8_t> monitoring{0};  // the monitor window is open
    RelaxedAtomic<std::uint8_t> useFades{1};    // mirror of "Use fades"
    PlanState<std::int32_t> requestedMode{ModeProcess};  // chosen; mirrored by "Mode"
    PlanState<std::int32_t> settledMode{ModeProcess};        // fully reached by the outputs
    RelaxedAtomic<std::int32_t> blockMode{ModeProcess};      // as seen by the last processed block
    // Set (from any thread) while the module's process() writes every sample
    // of its sample outputs from its inputs and parameters alone and never
    // reads an output block back: an output that one cable reads may then be
    // written into a block the render plan shares (RenderPlan).
    PlanState<std::uint8_t> writesOutputsAfresh{0};
    std::uint64_t lastProcessedTime = kNeverProcessed;
    std::uint64_t currentTime = kNeverProcessed;  // the sample time being processed
    DSPInfo* dspInfo = nullptr;                   // not owned
    Sample** sampleIn = nullptr;          // [k]: the block input k reads this block
    Sample** sampleOut = nullptr;         // [k]: the block of output k

    // --- read by the pull's other paths -----------------------------------------------------
    RelaxedAtomic<std::uint32_t> fadePosition{0};  // samples of the running fade done
    std::uint8_t muteClearPending = 0;         // getOutputAt path: clear once after a fade into mute
    Sample** sampleInBuffers = nullptr;   // [k]: the own block of input k
    std::vector<InputConnection> connections;  // in the order the cables were made

    // A module of sample ports only may offer its process() as a plain
    // function of its blocks: in[k] and out[k] stand for sampleIn[k] and
    // sampleOut[k], frames for the block length, and it reads nothing else
    // of the ports. The render plan then calls it with blocks it keeps
    // itself, without touching the module's port arrays. Set in the
    // constructor; a module may change it later, from any thread, to
    // another kernel (one per setting, say), but not to none.
    // blockKernelState is what the kernel reads of the module (the plan
    // fetches it ahead).
    using BlockKernel = void (*)(Vorbel& module, const Sample* const* in, Sample* const* out,
                                 std::size_t frames);
    PlanState<BlockKernel> blockKernel{nullptr};
    const void* blockKernelState = nullptr;

    // Port counts, set by the module before its ports are built.
    std::uint32_t sampleInCount = 0;
    std::uint32_t sampleOutCount = 0;
    std::uint32_t midiInCount = 0;
    std::uint32_t midiOutCount = 0;
    std::uint32_t magnitudeInCount = 0;
    std::uint32_t magnitudeOutCount = 0;
    std::uint32_t frequencyInCount = 0;
    std::uint32_t frequencyOutCount = 0;
#if VORBEL_HAS_DISCRETE
    std::uint32_t discreteInCount = 0;
    std::uint32_t discreteOutCount = 0;
#endif

    std::vector<ChannelInfo> inputs;

    // Derived by createChannels: the smaller of the input and output count.
    std::uint32_t samplePairCount = 0;
    std::uint32_t midiPairCount = 0;
    std::uint32_t magnitudePairCount = 0;
    std::uint32_t frequencyPairCount = 0;
#if VORBEL_HAS_DISCRETE
    std::uint32_t discretePairCount = 0;
#endif

    std::vector<MIDIEvent>* midiIn = nullptr;   // [k], sorted by offset after gathering
    std::vector<MIDIEvent>* midiOut = nullptr;
#if VORBEL_HAS_DISCRETE
    std::vector<DiscreteEvent>* discreteIn = nullptr;
    std::vector<DiscreteEvent>* discreteOut = nullptr;
#endif

    // --- the other port buffers -------------------------------------------------------------
    Sample* sampleInStorage = nullptr;    // every input's own block, port after port
    Sample* sampleOutStorage = nullptr;
    float* magnitudeInStorage = nullptr;
    float*** magnitudeInPlanes = nullptr; // [k][frame]: own planes
    float*** magnitudeIn = nullptr;       // [k][frame]: the planes input k reads
    float* frequencyInStorage = nullptr;
    float*** frequencyInPlanes = nullptr;
    float*** frequencyIn = nullptr;
    float* magnitudeOutStorage = nullptr;
    float*** magnitudeOut = nullptr;      // [k][frame]
    float* frequencyOutStorage = nullptr;
    float*** frequencyOut = nullptr;
    float** scratchMagnitude = nullptr;   // framesPerBuffer plane pointers
    float** scratchFrequency = nullptr;

    std::vector<Geometry> geometries;
    Geometry windowGeometry;
    std::string uid;
    std::string typeId;
    std::int32_t capabilities = CapMIDIControl | CapProcessingMode | CapRandomize | CapPresets | CapOffline;
    std::string typeName;

    // --- gathering lists ---------------------------------------------------------------
    std::vector<MIDIEvent> scratchMIDI;
#if VORBEL_HAS_DISCRETE
    std::vector<DiscreteEvent> scratchDiscrete;
    std::vector<DiscreteEvent> mergedDiscrete;
    std::vector<DiscreteInputStep> discreteSteps;
#endif

    std::int32_t guiState = 0;  // 0 module window, 1 own editor, 2 no window

    // --- input port state ----------------------------------------------------------------
    PortMeter* sampleInMeters = nullptr;
    ValueMailbox* midiInActivity = nullptr;
    MIDINoteRoom* midiInRoom = nullptr;         // [k]: the notes input k let through
    MIDINoteRoom* midiInEnds = nullptr;         // [k]: notes removed cables left open on input k
    std::uint8_t cableEndsDue = 0;              // some midiInEnds hold notes (kEndsMissed: some may)
    UnheardNotes* midiInUnheard = nullptr;      // [k]: what input k brought while process() did not run
    std::uint8_t unheardDue = 0;                // blocks went by without process()
    std::uint8_t unheardBeforeKept = 0;         // midiInUnheard hold the inputs before this block's events
    Sample* sampleInValues = nullptr;           // sample mode: one value per input
#if VORBEL_HAS_DISCRETE
    DiscreteEvent* latestDiscreteIn = nullptr;  // [k]: the last event taken from input k
#endif

    std::vector<ChannelInfo> outputs;

    // --- output port state ----------------------------------------------------------------
    PortMeter* sampleOutMeters = nullptr;
    ValueMailbox* midiOutActivity = nullptr;
    MIDINoteRoom* midiOutRoom = nullptr;        // [k]: the notes output k let through and has not ended
    std::bitset<16 * 128>* midiOutPassed = nullptr;  // [k]: notes bypass passed from input k, not ended yet
    std::uint8_t passedDue = 0;                   // some midiOutPassed hold notes
    Sample* sampleOutValues = nullptr;

    // Owned. Written on the GUI thread only; other threads (render, OSC,
    // host automation) load it once to queue updates, so it is atomic.
    std::atomic<GUIContainer*> window{nullptr};

    std::map<std::string, std::string> attributes;
    VorbelGroup* parentGroup = nullptr;  // not owned
    std::vector<std::unique_ptr<Preset>> presets;
    std::int32_t currentPreset = -1;
    std::uint8_t keepOpenUIParameter = 0;
    std::uint8_t recallWithoutStore = 0;
    std::uint8_t hasCustomColour = 0;
    float customColour[4] = {};  // red, green, blue, alpha

private:
    // "Randomize" and "Mutate" pressed on the render thread, for the GUI
    // thread's command.
    RenderHandOff randomOnRender_;
    static constexpr const char* kRandomCommand = "VOR_random_presses_take";

    // Walks the pull in order and takes the request's steps itself.
    friend class RenderPlan;

    enum class PullPath { PerKind, OutputAt };

    void createStandardParameters();
    void pressRandomButton(std::int32_t id, Parameter* button);
    void takeRandomPresses();
    static void readProcessSettings();

    // Port building (VorbelPorts.cpp).
    bool allocateInputBuffers();
    bool allocateOutputBuffers();
    void appendRecords(std::vector<ChannelInfo>& list, PortKind kind, std::uint32_t count, const char* prefix);
    void releaseBuffers();
    void zeroOwnInputBuffers(const ChannelInfo& port);
    void resetInputAfterLastCable(const ChannelInfo& port);
    void reserveDiscreteRoom();
    // Before the cable gone is taken out: which notes it leaves open. Cables
    // from quiet carry nothing any more and keep no note open.
    void keepCableEnds(const InputConnection& gone, const Vorbel* quiet = nullptr);
    void endRemovedCableNotesNow();
    // Render thread, the first gather after the module was made active
    // again: the notes its inputs hold that no cable into them holds any
    // more end with the removed cables' ones.
    void keepEndsMissed();

    // Pull processing (VorbelProcessing.cpp).
    template <PullPath path>
    [[gnu::always_inline]] inline void processBlock(std::uint64_t time);
    // For the render plan: processAt as the combined accessor reaches it;
    // and processAt in two halves around process(), for a group whose
    // inside the plan walks itself: everything before the mode (with the
    // inputs gathered through the combined accessor when older), and the
    // meters and times after it.
    void processThroughOutputAt(std::uint64_t time);
    void beginPlannedBlock(std::uint64_t time, bool older);
    void endPlannedBlock(std::uint64_t time);
    // Inlined so that a chain of modules costs two stack frames per module.
    template <PullPath path>
    [[gnu::always_inline]] inline void gatherConnections(std::uint64_t time);
    template <PullPath path>
    [[gnu::always_inline]] inline void gatherSample(const InputConnection& c, std::uint64_t time);
    template <PullPath path>
    void gatherSpectral(const InputConnection& c, std::uint64_t time, PortKind kind);
    void emptyEventOutputs(bool withDiscrete);
    void sortEventInputs(bool withDiscrete);
    void meterInputs();
    void meterOutputs();
    bool processable() const { return active && buffersReady; }
    void deliverInactive(Sample** block, float** magnitudePlanes, float** frequencyPlanes);

    // Modes and fades (VorbelModes.cpp).
    void applyMode(bool clearMuteOnce);
    void advanceFade();
    std::int32_t fadeCount() const;
    double fadeGain(bool fadeOut) const;
    void fadeSampleOutputs(bool fadeOut, std::int32_t n);
    void addFadedSampleInputs(bool fadeOut, std::int32_t n);
    void scaleVelocities(std::vector<MIDIEvent>& events, std::size_t from, double gain);
    // The notes each MIDI output let through this block, and the ends of
    // those still open on the outputs from `from` on that the mode empties.
    void followMIDIOutputs();
    void endOutputNotes(std::uint32_t from);
    // Before the gathering of a block outside plain processing, and after
    // it: the module hears the block (the ends of what went by unheard
    // first), or does not.
    void keepInputsBefore();
    void processHeard() {
        if (unheardDue) [[unlikely]]
            endUnheardNotes();
        process();
    }
    void endUnheardNotes();
    void blockUnheard();
    // Bypass passes a pair's input as it comes, and processing makes
    // something else of the ends of what passed: which notes passed, the
    // processed notes ended as the input takes over, and the ends of the
    // passed notes sent as they come once the module processes again.
    void followPassed(std::uint32_t k);
    void passInputNotes(std::uint32_t k, const MIDINoteRoom& held);
    void endPassedNotes() {
        if (passedDue) [[unlikely]]
            endPassedNoteOffs();
    }
    void endPassedNoteOffs();

    // Meter constants of the current context.
    double meterDecay_ = 1.0;
    double blockSeconds_ = 0.0;
    // Own planes of the inputs, one pointer array per spectral kind.
    float** magnitudeInPlaneArray_ = nullptr;
    float** magnitudeInPointerArray_ = nullptr;
    float** frequencyInPlaneArray_ = nullptr;
    float** frequencyInPointerArray_ = nullptr;
    float** magnitudeOutPlaneArray_ = nullptr;
    float** frequencyOutPlaneArray_ = nullptr;
    // The stamp of the render plan compile that last reached the module,
    // and the requests counter that compile gave it (RenderPlan::requestMade).
    std::uint64_t planStamp_ = 0;
    std::uint16_t planDomain_ = 0;
};

// --- UID registry: process-wide, GUI thread, unguarded ------------------------------------

// A new "UID_<n>" text that no registered module holds.
std::string makeUID();
// Inserts the pair; an existing entry of the UID stays untouched.
void registerVorbelUID(const std::string& uid, Vorbel* module);
// Removes the entry of the UID when it names module; the entry of another
// module that holds the same UID stays.
void unregisterVorbelUID(const std::string& uid, const Vorbel* module);
// The registered module, or null.
Vorbel* findVorbelByUID(const std::string& uid);
// Appends every registered module, in byte order of the UIDs.
void getRegisteredVorbels(std::vector<Vorbel*>& out);
// Tests: the next makeUID starts again from the clock.
void resetUIDCounter();

} // namespace kestro
