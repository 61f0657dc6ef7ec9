#pragma once

#include "engine/idle/NonGuiIdleListener.h"
#include "engine/module/Vorbel.h"
#include "engine/workers/WorkUnit.h"
#include "persistence/HostedPluginModule.h"
#include "persistence/LateParameters.h"
#include "persistence/UnloadedPlugin.h"
#include "platform/au/AUHostingTypes.h"
#include "platform/au/PropertyList.h"

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kestro {

class AUEditorWindow;
class AUFactory;
class GLibMainLoopTimer;
class VorbelInstance;
namespace au {
class AUEventListener;
}

// The module that runs one Audio Unit component inside a layout. init
// finds and instantiates the component, lays its buses over ports with the
// system's stream format, mirrors its parameters as module parameters and
// builds the preset table; process feeds it the block's MIDI, renders every
// output bus and copies the 32-bit output into the ports; preSave and
// postLoad keep its class info in the layout (kept as read by a unit that
// did not load, with the ports and parameters the layout stored for it:
// UnloadedPlugin).
//
// Threads: construction, init, state, presets and destruction on the GUI
// thread, where the unit's event listener is dispatched (every 0.1 s on the
// main loop). process and the unit's callbacks (MIDI out, input, host
// transport) on the render thread, which never waits: while the GUI thread
// reconfigures the unit, or the unit is not initialised, a block is silent.
class VorbelAU : public Vorbel,
                 public LateParameters,
                 public NonGuiIdleListener,
                 public WorkUnit,
                 public HostedPluginModule,
                 public UnloadedPlugin {
public:
    // Module parameters of the module's own.
    enum : std::int32_t {
        ParamSendNotesOff = -10000,
        ParamVoice = -10010,
        ParamPhoneme = -10011,
        ParamPhonemeDuration = -10012,
        ParamSinglePhonemeMode = -10013,
        ParamText = -10014,
        ParamPhonemeText = -10015,
        ParamDurationScale = -10016,
        ParamOverridePitch = -10017,
        ParamWordMode = -10018,
    };
    // Preset kinds beside the factory preset numbers.
    enum : std::int32_t { kStoredState = -1, kUserFile = -2 };

    VorbelAU(const std::string& typeId, std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer,
             const std::string& displayName, std::int32_t requestedInputs, std::int32_t requestedOutputs,
             AUFactory* factory);
    ~VorbelAU() override;

    // --- Vorbel --------------------------------------------------------------------
    bool init(VorbelContext* context, DSPInfo* info) override;
    void dspInfoChanged() override;
    void setOffline() override;
    void updateChannelNames() override;
    void process() override;
    void start() override;
    void stop() override;
    void preSave() override;
    void postLoad() override;
    void applyName(const std::string& name) override;
    VorbelGUI* getGUI() override;
    void openUI(wxWindow* parent) override;
    void showUI(bool show) override;
    void closeUI() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    bool getValueText(Parameter* parameter, std::string& out) override;
    bool setParameter(std::int32_t id, const std::string& text) override;
    bool setParameter(Parameter* parameter, float value) override;
    bool setParameter(Parameter* parameter, std::int32_t value) override;
    bool setParameter(Parameter* parameter, double value) override;
    bool setParameter(Parameter* parameter, const std::string& value) override;
    bool setParameter(Parameter* parameter, bool value) override;
    bool setParameter(Parameter* parameter, Parameter* other) override;
    bool incrementParameter(Parameter* parameter, std::int32_t steps, double value) override;
    bool decrementParameter(Parameter* parameter, std::int32_t steps, double value) override;
    void getOSCMethods(std::vector<std::string>& out) override;
    bool getOSCMethodHelp(const std::string& method, std::string& out) override;
    void handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) override;

    Kind getHostedPluginKind() const override { return kAudioUnit; }
    void onNonGuiIdle() override {}

    // --- a unit that did not load (VorbelAUState.cpp) ------------------------------------
    bool pluginUnloaded() const override { return !loaded_; }
    bool keepStoredPorts(const PortCounts& counts) override;
    Parameter* keepStoredParameter(std::int32_t id, const std::string& text) override;

    // The speech unit's job (worker thread).
    void doWork() override { speakText(); }
    virtual void speakText();

    // --- the unit's callbacks (render thread, inside AudioUnitRender) -----------------
    static au::OSStatus midiOutputCallback(void* userData, const au::AudioTimeStamp* timeStamp,
                                           au::UInt32 midiOutNum, const au::MIDIPacketList* packets);
    static au::OSStatus inputRenderCallback(void* userData, au::AudioUnitRenderActionFlags* flags,
                                            const au::AudioTimeStamp* timeStamp, au::UInt32 bus,
                                            au::UInt32 frames, au::AudioBufferList* data);
    static au::OSStatus getBeatAndTempo(void* userData, au::Float64* beat, au::Float64* tempo);
    static au::OSStatus getMusicalTimeLocation(void* userData, au::UInt32* toNextBeat, au::Float32* numerator,
                                               au::UInt32* denominator, au::Float64* downbeat);
    static au::OSStatus getTransportState(void* userData, au::Boolean* playing, au::Boolean* changed,
                                          au::Float64* sample, au::Boolean* cycling, au::Float64* cycleStart,
                                          au::Float64* cycleEnd);
    // GUI thread, from the unit's event listener.
    static void auEventListener(void* userData, void* object, const au::AudioUnitEvent* event,
                                au::UInt64 hostTime, au::AudioUnitParameterValue value);
    void propertyChanged(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element);
    // Delivers the unit's queued events now (the timer does so every 0.1 s).
    std::size_t dispatchUnitEvents();

    // --- presets (GUI thread) ------------------------------------------------------------
    // Writes the unit's state as "<name>.aupreset" into the user presets
    // folder; false when the name is refused or the file not written.
    bool savePresetFile(const std::string& name);
    // The Save of the window: the file written, then placed among the files
    // by name (before "User") and selected.
    bool saveAUPreset(const std::string& name);
    // The folder of the unit's preset files in a domain (0 user, 1 local),
    // "<data>/Audio/Presets/<manufacturer>/<unit>"; empty without one.
    std::string presetsFolder(int domain, bool create) const;
    void addUserPresetFile(const std::string& path);
    std::int32_t findPresetNumber(std::int32_t number, const std::string& name) const;
    void setUserPresetName(const std::string& name);
    std::string getPresetNameFromClassInfo();
    bool loadPresetFile(const std::string& path);
    const std::map<std::int32_t, std::int32_t>& presetKinds() const { return presetKinds_; }
    const std::map<std::int32_t, std::string>& presetNames() const { return presetNames_; }
    const std::map<std::int32_t, std::string>& userPresetPaths() const { return userPresetPaths_; }

    // --- editor (GUI thread) ---------------------------------------------------------------
    // Called by the window's destructor.
    void editorClosed();
    AUEditorWindow* editorWindow() const { return gui_; }
    // GUI thread: told of every parameter change the unit reports (MIDI
    // learn); an empty function stops it.
    void setEditListener(std::function<void(Parameter*)> listener) { editListener_ = std::move(listener); }

    // --- inspection ------------------------------------------------------------------------------
    au::AudioUnit unit() const { return au_; }
    bool unitInitialised() const { return unitReady_.load(); }
    std::uint32_t componentType() const { return auType_; }
    std::uint32_t componentSubType() const { return auSubType_; }
    std::uint32_t componentManufacturer() const { return auManufacturer_; }
    const std::string& manufacturerName() const { return manufacturerName_; }
    const std::string& displayName() const { return displayName_; }
    double latencySamples() const { return latencySamples_.load(); }
    // The speech unit: the phrases and the last text sung (tests).
    std::vector<std::string> phrases() {
        std::lock_guard<std::mutex> lock(speechMutex_);
        return phrases_;
    }
    std::string lastSpoken() {
        std::lock_guard<std::mutex> lock(speechMutex_);
        return lastSpoken_;
    }
    double tailSamples() const { return tailSamples_; }
    const std::vector<std::string>& midiOutputNames() const { return midiOutputNames_; }
    bool ignoresParameterListChanges() const { return ignoreParamListChanges_; }
    bool usesCurrentPreset() const { return usesCurrentPreset_; }
    std::int32_t moduleIdOf(au::AudioUnitScope scope, au::AudioUnitElement element, au::AudioUnitParameterID id) const;
    bool auParameterOf(std::int32_t moduleId, au::AudioUnitParameter& out) const;

    // The layout's form of the class info and the check on the way back.
    struct EncodedClassInfo {
        std::string text, sum, size;
    };
    static bool encodeClassInfo(const std::string& xml, EncodedClassInfo& out, int& zlibError);
    enum class DecodeResult { Ok, Checksum, BadData, NoMemory };
    static DecodeResult decodeClassInfo(const std::string& text, const std::string& sum, const std::string& size,
                                        std::string& xml, std::int64_t& decodedSum);

    // Nesting: hosted units inside hosted units inside ... stop here.
    static constexpr int kMaxNesting = 4;

private:
    friend struct VorbelAUAccess;
    using ParamKey = std::tuple<au::AudioUnitScope, au::AudioUnitElement, au::AudioUnitParameterID>;
    struct BusChannels {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    struct PendingParamLink {
        std::string sourceUID;
        std::int32_t sourceId;
        std::string targetUID;
        std::int32_t targetId;
    };

    // Initialisation (VorbelAU.cpp).
    bool instantiate();
    void readBusCounts();
    void chooseChannelLayout();
    void readMidiOutputs();
    void setBusFormats(au::AudioUnitScope scope);
    void setStreamFormat(au::AudioUnitScope scope, au::AudioUnitElement element, std::uint32_t channels,
                         const char* errorText);
    void createListener();
    void installCallbacks();
    void readLatencyAndTail();
    // The unit's latency or tail time in samples; 0 when it gives none or
    // nonsense (logged).
    double readSamples(au::AudioUnitPropertyID id);
    void releaseUnit();
    bool buildBuffers();
    void freeBuffers();
    void queueOnWindows(std::int32_t id);
    void openUIOff();

    // Parameters (VorbelAUParameters.cpp).
    void addScopeParameters(au::AudioUnitScope scope, au::AudioUnitElement element, bool relink);
    void addAUParameter(au::AudioUnitScope scope, au::AudioUnitElement element, au::AudioUnitParameterID id,
                        const au::AudioUnitParameterInfo& info, bool relink);
    void removeScopeParameters(au::AudioUnitScope scope, au::AudioUnitElement element);
    void notifyAllParametersChanged();
    void reflectFromUnit(Parameter* p, float value);
    void sendToUnit(std::int32_t id, Parameter* parameter);
    bool afterSet(Parameter* parameter);

    // Presets (VorbelAUPresets.cpp).
    void buildPresetTables();
    void scanPresetFiles();
    void selectPreset(std::int32_t number);
    void refreshStoredState();
    bool restoreClassInfo(const au::PropertyList& state);
    void presetPropertyChanged(au::AudioUnitPropertyID id);
    // The path written, or empty (refused name, no folder, write failure).
    std::string writePresetFile(const std::string& name);
    void updateEditorPresets();

    // Processing (VorbelAUProcess.cpp).
    void sendMidi(std::uint32_t frames);
    void sendNotesOff(std::uint32_t offset);
    void holdBackNoteEnds();
    void readSpeechMidi();
    void renderBuses(std::uint32_t frames);
    void writeLatencyOutput(std::uint32_t frames);
    void silenceOutputs();
    void announceSyncable();

    // Speech (VorbelAUSpeech.cpp).
    void makeSpeechParameters();
    void postSpeechJob();
    void preparePhrases();
    // Job side, speech lock held.
    void buildPhrases();
    std::string singLine(const std::string& line, const std::string& pitch) const;

    std::string displayName_;
    std::uint32_t auType_, auSubType_, auManufacturer_;
    std::int32_t requestedInputs_, requestedOutputs_;
    AUFactory* factory_;
    VorbelInstance* instance_ = nullptr;
    std::string manufacturerName_;

    au::AudioUnit au_ = nullptr;
    std::atomic<bool> unitReady_{false};  // initialised: the render thread may use it
    bool initialised_ = false;            // the last AudioUnitInitialize succeeded
    bool loaded_ = false;                 // init initialised the unit and read its parameters
    std::mutex renderMutex_;              // GUI side: reconfiguring; render side try-locks
    std::uint32_t inputBusCount_ = 0, outputBusCount_ = 0;
    std::uint32_t inputChannelsPerBus_ = 0, outputChannelsPerBus_ = 0;
    bool outputCountWritable_ = false;
    std::map<std::uint32_t, BusChannels> inputBusChannels_, outputBusChannels_;
    std::uint32_t unitOutputs_ = 0;
    std::uint32_t latencyOutputIndex_ = 0;
    std::atomic<double> latencySamples_{0.0};
    double tailSamples_ = 0.0;
    bool offlineSent_ = false;
    au::AudioTimeStamp timeStamp_{};

    // Render buffers, made on the GUI thread.
    std::vector<std::vector<std::uint8_t>> outputBufferLists_;  // one AudioBufferList per output bus
    std::vector<float> outputFloatBuffers_;                     // unit outputs x block (64-bit build)
    std::vector<float> inputFloatBuffers_;                      // audio inputs x block
    std::vector<std::uint8_t> dummyBufferList_;                 // a MIDI processor's bus 0
    std::vector<float> dummyBuffers_;
    std::uint32_t blockSize_ = 0;
    std::set<std::pair<std::uint32_t, std::uint32_t>> nullBuffersLogged_;
    std::atomic<bool> renderFailed_{false};

    std::vector<std::string> midiOutputNames_;
    std::int32_t connectedAudioInputs_ = 0;
    bool syncable_ = false;

    // Parameters.
    std::unique_ptr<au::AUEventListener> listener_;
    std::unique_ptr<GLibMainLoopTimer> listenerTimer_;
    std::map<ParamKey, std::int32_t> auParamToModuleParam_;
    std::map<std::int32_t, au::AudioUnitParameter> moduleParamToAUParam_;
    std::set<std::int32_t> valueStringParams_;
    std::map<std::int32_t, std::vector<PendingParamLink>> pendingLinks_;
    std::map<std::int32_t, std::vector<Parameter*>> pendingProxies_;
    std::int32_t nextParamId_ = 0;
    bool hasParamsOnOtherScopes_ = false;
    bool ignoreParamListChanges_ = false;
    std::atomic<bool> sendNotesOff_{true};
    std::atomic<bool> notesOffRequested_{false};
    // What ended notes in blocks the unit could not take (render thread
    // only): sent first in the next block it takes.
    static constexpr std::size_t kHeldBackRoom = 128;
    std::array<MIDIEvent, kHeldBackRoom> heldBack_{};
    std::size_t heldBackCount_ = 0;

    // Presets.
    std::map<std::int32_t, std::int32_t> presetKinds_;
    std::map<std::int32_t, std::int32_t> factoryPresetToNumber_;
    std::map<std::int32_t, std::string> presetNames_;
    std::map<std::int32_t, std::string> userPresetFiles_;
    std::map<std::int32_t, std::string> userPresetNames_;
    std::map<std::string, std::int32_t> userPresetByFileName_;
    std::map<std::string, std::int32_t> userPresetByName_;
    std::map<std::int32_t, std::string> userPresetPaths_;
    std::int32_t firstUserPresetIndex_ = 0;
    std::unique_ptr<au::PropertyList> storedClassInfo_;
    std::int32_t currentAUPreset_ = 0;
    bool usesCurrentPreset_ = false;
    bool presetChanging_ = false;
    bool presetEchoDue_ = false;  // the unit's notice of a preset the module set
    bool presetFromUnit_ = false;
    std::string presetFolder_;

    // Window.
    AUEditorWindow* gui_ = nullptr;        // owned while open
    std::function<void(Parameter*)> editListener_;
    std::mutex guiMutex_;                  // clearing gui_ against queuing on it
    bool loadWithEventLoop_ = false;
    bool isSIR2_ = false;

    // Speech.
    std::atomic<bool> noteOnPending_{false}, noteOffPending_{false};
    std::atomic<double> noteFrequency_{440.0};
    std::atomic<double> pitchBendFactor_{1.0};
    std::atomic<bool> voiceChanged_{false}, textChanged_{false}, phonemeTextChanged_{false};
    bool singlePhonemeMode_ = true;
    bool speaking_ = false;
    double durationScale_ = 1.0;
    bool overridePitch_ = true;
    bool wordMode_ = false;
    std::vector<std::string> phrases_;
    std::uint64_t phraseIndex_ = 0;
    std::vector<std::string> voiceNames_;
    std::mutex speechMutex_;  // the job against the settings it reads
    std::string lastSpoken_;
};

} // namespace kestro
