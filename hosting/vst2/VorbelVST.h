#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/instance/HostedPluginIO.h"
#include "engine/module/Vorbel.h"
#include "engine/sync/SyncSource.h"
#include "engine/idle/GuiIdleListener.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "persistence/HostedPluginModule.h"
#include "persistence/LateParameters.h"
#include "persistence/UnloadedPlugin.h"
#include "hosting/vst2/VSTGUIBase.h"
#include "platform/vst2/VSTABI.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kestro {

// The module that runs one VST2 plug-in library inside a layout. init loads
// and opens the plug-in and turns its pins, MIDI abilities, latency,
// parameters and programs into the module's ports and parameters; process
// hands it one block in double or single precision; preSave and postLoad
// keep its chunk or bank and program in the layout's attributes; loadFx
// and saveFx read and write FXP and FXB files.
//
// Every call into the plug-in goes through a guard (dispatch,
// getPluginParameter, setPluginParameter) that catches what the plug-in
// throws and logs it once per module and text.
//
// Threads: construction, init, windows, files, state and destruction on
// the GUI thread; process on the render thread (never blocks, never
// allocates: every buffer the plug-in sees is made at init); the host
// callback from any thread.
class VorbelVST : public Vorbel,
                  public ClockListener,
                  public SyncSource,
                  public GuiIdleListener,
                  public NonGuiIdleListener,
                  public LateParameters,
                  public HostedPluginModule,
                  public UnloadedPlugin,
                  public HostedPluginIO {
public:
    static constexpr std::int32_t kSendNotesOffId = -10000;
    static constexpr std::size_t kMaxEvents = 2048;
    // Note-offs carried to the next block: room is left there for both
    // notes-off blocks.
    static constexpr std::size_t kMaxCarried = kMaxEvents - 64;
    // What a plug-in may declare; beyond it the counts are nonsense, not
    // something to allocate ports, buffers or parameters for.
    static constexpr std::int32_t kMaxPins = 4096;
    static constexpr std::int32_t kMaxParameters = 65536;
    static constexpr std::int32_t kMaxPrograms = 65536;
    // A chunk larger than an FXB file's 32-bit size field can hold.
    static constexpr std::intptr_t kMaxChunkSize = 0x7FFFFFFF;

    VorbelVST(const std::string& typeId, const std::string& displayName, const std::string& vendor,
              const std::string& path);
    ~VorbelVST() override;

    // The factory: open the plug-in with a fixed channel configuration.
    void requestIOConfig(bool on, std::int32_t ins, std::int32_t outs);

    // --- Vorbel -------------------------------------------------------------------
    bool init(VorbelContext* context, DSPInfo* info) override;
    void dspInfoChanged() override;
    bool resetDSPInfo(DSPInfo* info) override;
    void process() override;
    void start() override;
    void stop() override;
    void preSave() override;
    void postLoad() override;
    void connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) override;
    using Vorbel::setParameter;
    bool setParameter(std::int32_t id, const std::string& text) override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    void getOSCMethods(std::vector<std::string>& names) override;
    bool getOSCMethodHelp(const std::string& method, std::string& help) override;
    void handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) override;
    Kind getHostedPluginKind() const override { return kVST2; }

    // --- a plug-in that did not load (VorbelVSTState.cpp) ---------------------------------
    bool pluginUnloaded() const override { return !isLoaded(); }
    bool keepStoredPorts(const PortCounts& counts) override;
    Parameter* keepStoredParameter(std::int32_t id, const std::string& text) override;

    // GUI thread: ports rebuilt after the plug-in changed its pins or
    // latency, cables relinked by kind and index within the kind.
    void applyIOChange() override;
    // Rebuilds the audio ports from the plug-in's pins and latency; the
    // caller holds the graph lock (or no render runs).
    void addLatencyOutputLocked();

    // --- sync source: the tempo and transport the plug-in sends --------------------------
    std::string getSourceUID() const override { return getUID(); }
    // Render thread, once per block: the module's record from the plug-in's
    // last VstTimeInfo, then handed out.
    void connectListeners() override;
    void fillTimeInfo();

    // --- clock (render thread, after each block) ----------------------------------------
    // A module that no cable pulls (no outputs, or a plug-in that sends time
    // information with its outputs unconnected) is processed from here.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    void processFromClock(std::uint64_t sampleTime);

    // --- idle -----------------------------------------------------------------------
    void OnIdle(double elapsedMs) override;  // deferred refresh
    void onNonGuiIdle() override;            // effIdle while the plug-in wants it

    // --- plug-in access (guarded) -------------------------------------------------------
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f, bool rethrow = false);
    float getPluginParameter(std::int32_t index);
    void setPluginParameter(std::int32_t index, float value);
    void reportOnce(const std::string& text);
    // Names the audio ports after the plug-in's pins.
    void updatePinNames();
    // Re-reads the program names; updateChoices also replaces the choices of
    // "Preset Number".
    void readProgramNames(bool updateChoices);
    // Display text of a plug-in parameter: its display text and label.
    bool getParameterDisplay(Parameter* parameter, std::string& out);
    bool getValueText(Parameter* parameter, std::string& out) override;

    // --- files -------------------------------------------------------------------------
    // The extension (any case) decides: "fxp" a program, "fxb" a bank.
    void loadFx(const std::string& path);
    void saveFx(const std::string& path);

    // --- the host callback -------------------------------------------------------------------
    static std::intptr_t audioMaster(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                     std::intptr_t value, void* ptr, float opt);
    // Copies path into a select record whose returnPath the plug-in owns
    // (sizeReturnPath bytes) or that the host allocates; false when it does
    // not fit.
    // --- windows (GUI thread; VorbelVSTWindows.cpp) ---
    VorbelGUI* getGUI() override;
    void openUI(wxWindow* parent) override;
    void showUI(bool show) override;
    void closeUI() override;
    void applyName(const std::string& name) override;
    void openEditor(wxWindow* parent);
    // The editor window is going away at the user's request.
    void editorClosed();
    // A window deleted behind the module's back.
    void windowDestroyed(VSTGUIBase* window);
    // Any thread: the open window refreshes the parameter on its next tick.
    void queueWindowUpdate(std::int32_t id);
    bool isEditorOpen() const { return editorOpen_; }
    bool sendsEditKeys() const { return editKeys_; }
    VSTGUIBase* getEditorWindow() const { return editorWindow_; }
    VSTGUIBase* getGenericWindow() const { return genericWindow_; }

    static bool fillReturnPath(vst2::VstFileSelect& select, const std::string& path, bool hostAllocates);

    // --- inspection (tests, windows) ---------------------------------------------------------
    vst2::AEffect* getEffect() const { return effect_; }
    bool isLoaded() const { return active != 0 && effect_ != nullptr; }
    bool usesDoublePrecision() const { return processDouble_ != nullptr; }
    float getLatency() const { return latency_.load(std::memory_order_relaxed); }
    std::uint32_t getPluginOutputCount() const { return pluginOutputs_; }
    const std::string& getPluginPath() const { return path_; }
    const std::string& getVendor() const { return vendor_; }
    std::int32_t getParameterCount() const { return numParams_; }
    bool programsPresent() const { return programsPresent_; }
    std::size_t pendingOutgoingMIDI();

private:
    friend struct VorbelVSTAccess;

    // Loading steps (VorbelVST.cpp).
    static bool pinsInRange(std::int32_t inputs, std::int32_t outputs);
    bool failLoad(bool releaseLibrary);
    bool openLibrary();
    void negotiateIOConfig();
    void readCapabilities();
    void createPluginParameters();
    bool allocatePluginBuffers();
    void freePluginBuffers();
    void nameLatencyOutput();
    void readProgramsAtLoad();

    // Callback helpers (VorbelVSTCallback.cpp).
    std::intptr_t answer(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt);
    std::intptr_t ioChanged();
    std::intptr_t openFileSelector(vst2::VstFileSelect* select);
    std::intptr_t receivePluginEvents(const vst2::VstEvents* events);
    std::intptr_t dynamicParameters(std::int32_t start, std::int32_t delta);
    void automate(std::int32_t index, float opt);
    void updateDisplay();
    std::int64_t uniqueIdOfModule();
    Parameter* makePluginParameter(std::int32_t index, std::int32_t vstVersion);

    // Block steps (VorbelVSTProcess.cpp).
    void fillDefaultTimeInfo();
    void fillTimeInfoFromSync(const SyncInfo& sync);
    std::int32_t collectEvents();
    void copyInputs();
    void runPlugin();
    void convertOutputs(std::uint32_t count);
    void writeLatencyOutput();
    void moveOutgoingMIDI();
    void buildStopBlock();

    // State (VorbelVSTState.cpp).
    void refreshParameters();
    void applyParameterBank(const std::uint8_t* bytes, std::size_t length);
    bool storeCompressed(const std::uint8_t* raw, std::size_t length, const char* label);
    void restoreChunk();
    void restoreBank();
    void restoreProgram();
    void deferredRefresh();
    void setPresetNumberExported(bool on);
    void refreshParameter(std::int32_t index);

    // Identity.
    void closeWindowsForGood();
    void sizeEditor(std::int32_t width, std::int32_t height);

    std::string vendor_;
    std::string path_;
    VSTGUIBase* editorWindow_ = nullptr;  // owned (destroyed through it)
    VSTGUIBase* genericWindow_ = nullptr; // owned
    std::atomic<VSTGUIBase*> updateWindow_{nullptr};
    bool editorOpen_ = false;
    bool editKeys_ = true;
    vst2::ERect editorRect_{};
    bool configRequested_ = false;
    std::int32_t configIns_ = 0;
    std::int32_t configOuts_ = 0;

    // The plug-in.
    void* library_ = nullptr;
    bool libraryHeld_ = false;
    bool foundVSTPluginMain_ = false;
    vst2::AEffect* effect_ = nullptr;
    vst2::DispatcherProc dispatcher_ = nullptr;
    vst2::GetParameterProc getParameter_ = nullptr;
    vst2::SetParameterProc setParameter_ = nullptr;
    vst2::ProcessProc processAccumulating_ = nullptr;
    vst2::ProcessProc processReplacing_ = nullptr;
    vst2::ProcessDoubleProc processDouble_ = nullptr;
    bool closed_ = false;

    // Capabilities.
    bool sendVstEvents_ = false, sendVstMidiEvent_ = false, sendVstMidiEventWithPorts_ = false;
    bool sendVstTimeInfo_ = false, receiveVstEvents_ = false, receiveVstMidiEvent_ = false;
    bool receiveVstMidiEventWithPorts_ = false, receiveVstTimeInfo_ = false;
    bool wantsMIDI_ = false;
    bool dynamicPins_ = false;
    std::atomic<std::int32_t> needsIdle_{0};

    // Counts.
    std::int32_t numParams_ = 0;
    std::uint32_t pluginOutputs_ = 0;
    // Written by the host callback (any thread), read by the render thread.
    std::atomic<float> latency_{0.0f};
    std::atomic<std::intptr_t> tailSize_{0};
    std::uint32_t realOutputs_ = 0;  // work-around counts
    std::uint32_t realInputs_ = 0;
    bool outputsWorkaround_ = false;
    bool inputsWorkaround_ = false;

    std::map<std::int32_t, float> pendingValues_;
    bool parametersCreated_ = false;
    bool programsPresent_ = false;
    bool forceProgram_ = false;
    std::atomic<bool> notesOffPending_{false};
    bool sendNotesOff_ = true;
    bool alwaysSendEvents_ = false;
    std::atomic<bool> refreshPending_{false};
    bool initialised_ = false;
    bool loadWithEventLoop_ = false;
    bool hasConnectedOutputs_ = false;
    bool exceptionReported_ = false;
    bool resumed_ = false;  // effMainsChanged 1 was the last
    bool clockRegistered_ = false;
    bool syncSourceRegistered_ = false;
    std::atomic<const vst2::VstTimeInfo*> pluginTime_{nullptr};  // the plug-in's, from audioMasterSetTime
    double previousTempo_ = 120.0;

    // Buffers.
    std::vector<double> inDoubleStorage_;
    std::vector<double*> inDouble_;
    std::vector<float> inFloatStorage_;
    std::vector<float*> inFloat_;
    std::vector<float> outFloatStorage_;
    std::vector<float*> outFloat_;
    std::vector<double*> outDouble_;
    std::vector<double> spareDouble_;
    std::vector<float> spareFloat_;
    std::vector<double*> padDouble_;
    std::vector<float*> padFloat_;
#if !VORBEL_DOUBLE_SAMPLES
    std::vector<double> outDoubleStorage_;  // the plug-in's doubles before they become samples
#endif
    vst2::VstTimeInfo timeInfo_{};
    std::vector<std::uint8_t> eventsBlock_;
    std::vector<vst2::VstMidiEvent> eventStorage_;
    std::vector<vst2::VstMidiEvent> carriedNoteOffs_;  // past a block's room: first in the next
    std::vector<std::uint8_t> stopBlock_;
    std::vector<vst2::VstMidiEvent> stopStorage_;
    std::vector<MIDIEvent> keptEvents_;  // overflow: the events kept, in order

    // Outgoing MIDI from the plug-in: filled by the callback under the
    // mutex, drained by the render thread with a try-lock. Bounded.
    std::mutex midiMutex_;
    std::vector<MIDIEvent> pluginMIDI_;

    std::set<std::string> reported_;
    std::atomic<float> tempo_{120.0f};
    std::uint32_t engineBlock_ = 0;

    std::vector<std::uint8_t> chunkBuffer_;
};

} // namespace kestro
