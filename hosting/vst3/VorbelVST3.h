#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "engine/module/Vorbel.h"
#include "hosting/vst3/VorbelVST3ParameterChanges.h"
#include "persistence/LateParameters.h"
#include "persistence/UnloadedPlugin.h"
#include "platform/vst3/VST3ABI.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class VST3EditorWindow;
class VST3RunLoop;
class VorbelInstance;
class VorbelVST3;

// The faces the plug-in's controller and view call back on: component
// handler (1-3), unit handler and plug-in frame. Every face answers the
// same and forwards to the module. Not reference-counted.
class VorbelVST3Handler : public vst3::IComponentHandler,
                          public vst3::IComponentHandler2,
                          public vst3::IComponentHandler3,
                          public vst3::IUnitHandler,
                          public vst3::IPlugFrame {
public:
    explicit VorbelVST3Handler(VorbelVST3& module) : module_(module) {}
    virtual ~VorbelVST3Handler() = default;

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }

    vst3::tresult beginEdit(vst3::ParamID) override { return vst3::kResultOk; }
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult endEdit(vst3::ParamID) override { return vst3::kResultOk; }
    vst3::tresult restartComponent(std::int32_t flags) override;
    vst3::tresult setDirty(vst3::TBool state) override;
    vst3::tresult requestOpenEditor(vst3::FIDString) override { return vst3::kResultOk; }
    vst3::tresult startGroupEdit() override { return vst3::kResultOk; }
    vst3::tresult finishGroupEdit() override { return vst3::kResultOk; }
    void* createContextMenu(vst3::IPlugView* view, const vst3::ParamID* id) override;
    vst3::tresult notifyUnitSelection(vst3::UnitID) override { return vst3::kResultOk; }
    vst3::tresult notifyProgramListChange(vst3::ProgramListID, std::int32_t) override;
    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;

private:
    VorbelVST3& module_;
};

// The module that runs one class of a VST3 bundle inside a layout. init
// loads the bundle, creates and connects the component and its controller,
// lays the plug-in's buses over ports and turns the controller's parameters
// into module parameters; process hands the plug-in one block with its
// parameter changes, note events and transport; preSave and postLoad keep
// the component and controller state in the layout's attributes (kept as
// read by a plug-in that did not load, with the ports and parameters the
// layout stored for it: UnloadedPlugin).
//
// Threads: construction, init, state and destruction on the GUI thread;
// process on the render thread, which never waits (it only try-locks),
// never allocates and writes silence when it cannot run. Values cross
// between the threads through bounded, preallocated hand-overs: a change
// that finds one full is counted as dropped, never blocks.
class VorbelVST3 : public Vorbel, public LateParameters, public UnloadedPlugin, public GuiIdleListener {
public:
    // Room of each hand-over between the GUI and render threads.
    static constexpr std::size_t kHandOverRoom = 1024;
    // Note events gathered per block before the plug-in's 256 are chosen.
    static constexpr std::size_t kNoteRoom = 1024;
    // Points per parameter queue made ahead.
    static constexpr std::size_t kPointRoom = 64;
    // What a plug-in may declare; beyond it the counts are nonsense, not
    // something to allocate ports, buffers or parameters for.
    static constexpr std::int64_t kMaxBuses = 4096;     // per kind and direction
    static constexpr std::int64_t kMaxChannels = 4096;  // audio, per direction
    static constexpr std::int32_t kMaxParameters = 65536;

    VorbelVST3(const std::string& classId, const std::string& displayName, const std::string& vendor,
               const std::string& bundlePath);
    ~VorbelVST3() override;

    // --- Vorbel -------------------------------------------------------------------
    bool init(VorbelContext* context, DSPInfo* info) override;
    void dspInfoChanged() override;
    void process() override;
    void start() override;
    void stop() override;
    void setOffline() override;
    void preSave() override;
    void postLoad() override;
    VorbelGUI* getGUI() override;
    void openUI(wxWindow* parent) override;
    void showUI(bool show) override;
    void closeUI() override;
    void applyName(const std::string& name) override;
    void connectionStateChanged(int, std::uint32_t, int) override {}
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;

    // GUI tick: waiting values to the controller.
    void OnIdle(double elapsedMs) override;

    // --- a plug-in that did not load (VorbelVST3State.cpp) --------------------------------
    bool pluginUnloaded() const override { return !isLoaded(); }
    bool keepStoredPorts(const PortCounts& counts) override;
    Parameter* keepStoredParameter(std::int32_t id, const std::string& text) override;

    // --- calls from the plug-in (VorbelVST3Handler) --------------------------------------
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue value);
    vst3::tresult restartComponent(std::int32_t flags);
    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize);

    // --- editor (VorbelVST3Editor.cpp; GUI thread) --------------------------------------
    // Creates the view and a window for it, attaches the view; true when a
    // window is open afterwards.
    bool openEditor(wxWindow* parent);
    // The window is closing by itself: the view is taken down, the window
    // forgotten.
    void editorClosed();
    // GUI thread: told of every parameter the plug-in's own editor edits
    // (MIDI learn); an empty function stops it.
    void setEditListener(std::function<void(Parameter*)> listener) { editListener_ = std::move(listener); }
    VST3EditorWindow* editorWindow() const { return editorWindow_; }
    vst3::IPlugView* plugView() const { return plugView_; }
    VST3RunLoop& runLoop() { return *runLoop_; }

    // --- presets (VorbelVST3Presets.cpp; GUI thread) ----------------------------------
    // The preset folder of a location (0 user, 1 local), created when missing;
    // false for a location without a folder.
    bool presetFolder(std::int32_t location, std::string& path) const;
    // The plug-in's state as "<name>.vstpreset" in the user folder, then the
    // next preset.
    bool savePreset(const std::string& name);
    // A preset file into the plug-in; the module parameters then show the
    // controller's values.
    bool loadPresetFile(const std::string& path);
    const std::map<std::int32_t, std::int32_t>& presetPrograms() const { return presetPrograms_; }
    const std::map<std::int32_t, std::string>& presetNames() const { return presetNames_; }
    const std::map<std::int32_t, std::string>& presetPaths() const { return presetPaths_; }
    const std::map<std::int32_t, std::string>& presetDisplayNames() const { return presetDisplayNames_; }
    const std::map<std::uint64_t, vst3::ParamID>& pcToParam() const { return pcToParam_; }

    // --- parameter ids -----------------------------------------------------------------
    // The module parameter id of a plug-in parameter, or -1; ids are
    // non-negative and stable for one set of plug-in parameters.
    std::int32_t moduleIdOf(vst3::ParamID id) const;
    // The plug-in parameter of a module id (false for none).
    bool paramIdOf(std::int32_t moduleId, vst3::ParamID& out) const;

    // --- inspection (tests, factory) -----------------------------------------------------
    bool isLoaded() const { return active != 0 && audioProcessor_ != nullptr; }
    bool uses32Bit() const { return use32Bit_; }
    std::uint32_t latencySamples() const { return latencySamples_.load(); }
    const std::string& classId() const { return classId_; }
    const std::string& bundlePath() const { return bundlePath_; }
    const std::string& vendor() const { return vendor_; }
    vst3::IComponent* component() const { return component_; }
    vst3::IEditController* controller() const { return controller_; }
    bool controllerIsComponent() const { return controllerIsComponent_; }
    std::uint32_t droppedChanges() const { return dropped_.load(); }
    std::uint32_t skippedBlocks() const { return skipped_.load(); }
    const std::map<std::uint64_t, vst3::ParamID>& ccToParam() const { return ccToParam_; }
    // The render mutex (tests hold it to see a busy block).
    std::mutex& processMutex() { return mutex_; }

    // Braced class id text ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}") of 16
    // id bytes, and back (false for text of another form).
    static std::string classIdText(const char* cid);
    static bool parseClassId(const std::string& text, char* cid);

    // The zlib + base64 form of a state block and the check on the way back
    // (VorbelVST3State.cpp). decode fails (nothing to hand the plug-in)
    // on a checksum, uncompress or size mismatch, and refuses a stored size
    // beyond 1032 times the compressed bytes before allocating.
    struct EncodedState {
        std::string text, sum, size;
    };
    static bool encodeState(const std::uint8_t* bytes, std::size_t size, EncodedState& out, int& zlibError);
    enum class DecodeResult { Ok, Checksum, BadData, NoMemory };
    static DecodeResult decodeState(const std::string& text, const std::string& sum, const std::string& size,
                                    std::vector<std::uint8_t>& out);

private:
    friend class VorbelVST3Handler;
    friend struct VorbelVST3Access;

    struct Change {
        vst3::ParamID id;
        double value;
    };
    struct Bus {
        std::int32_t first;
        std::int32_t count;
    };

    // Loading (VorbelVST3.cpp).
    bool finishInit();
    void failLoad();
    void releasePlugin();
    // False when the plug-in declares more buses or channels than it may.
    bool readBuses(std::int32_t media, std::int32_t dir, std::map<std::int32_t, Bus>* audio, std::uint32_t& count);
    void settlePrecision();
    void setupBuffers();
    void freeBuffers();
    void connectPoints(bool connect);

    // Parameters (VorbelVST3Parameters.cpp).
    void importParameters();
    void collectMidiAssignments();
    std::string unitPrefixedName(const vst3::ParameterInfo& info,
                                 const std::map<vst3::UnitID, std::pair<std::string, vst3::UnitID>>& units) const;
    std::map<vst3::UnitID, std::pair<std::string, vst3::UnitID>> readUnits() const;
    void reflectFromPlugin(Parameter* p, double value);
    // GUI thread side of the hand-overs.
    void queueChange(std::vector<Change>& queue, vst3::ParamID id, double value);
    // GUI thread: the waiting values to the controller, in ascending id order.
    void deliverToController();

    // Whether the factory's class info for cid has text in its version.
    bool classVersionHas(const char* cid, const char* text) const;

    // Editor.
    void dropView(bool attached);
    void openUIOff();

    // Presets (VorbelVST3Presets.cpp).
    void collectPresets();
    void collectProgramChangeAssignments();
    void choosePreset(std::int32_t number);
    void addPresetChoice(std::int32_t number);
    void refreshFromController();

    // Processing (VorbelVST3Process.cpp).
    void fillContext();
    void gatherMidi();
    void addMidiPoint(const std::map<std::uint64_t, vst3::ParamID>& table, std::uint64_t key, std::int32_t offset,
                      double value);
    void chooseNoteEvents();
    void copyIn();
    void copyOut();
    void handOutputChanges();
    void moveOutputEvents();
    void writeLatency();
    void silenceOutputs();

    std::string classId_;
    std::string bundlePath_;
    std::string vendor_;
    std::string pluginName_;
    VorbelVST3Handler handler_{*this};

    void* bundle_ = nullptr;
    VorbelInstance* instance_ = nullptr;
    vst3::IPluginFactory* factory_ = nullptr;
    vst3::IComponent* component_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    vst3::IAudioProcessor* audioProcessor_ = nullptr;
    vst3::IMidiMapping* midiMapping_ = nullptr;
    vst3::IUnitInfo* unitInfo_ = nullptr;
    bool controllerIsComponent_ = false;
    bool wavesTerminate_ = false;
    std::function<void(Parameter*)> editListener_;
    bool componentInitialised_ = false;
    bool controllerInitialised_ = false;
    bool idleRegistered_ = false;
    bool processing_ = false;

    VorbelVST3ParameterChanges inputParameterChanges_;
    VorbelVST3ParameterChanges outputParameterChanges_;
    std::size_t queueRoom_ = 0;
    std::map<std::int32_t, Bus> inputBuses_;
    std::map<std::int32_t, Bus> outputBuses_;
    vst3::ProcessData processData_{};
    std::vector<vst3::AudioBusBuffers> inputBuffers_;
    std::vector<vst3::AudioBusBuffers> outputBuffers_;
    std::vector<void*> channelPointers_;       // every bus channel, inputs first
    std::vector<std::vector<double>> channelStorage_;  // 8 bytes a sample, used as floats when 32-bit
    VorbelVST3EventList inputEvents_;
    VorbelVST3EventList outputEvents_;
    vst3::ProcessContext processContext_{};
    std::vector<MIDIEvent> noteEvents_;
    std::vector<std::uint16_t> noteOrder_;
    std::vector<MIDIEvent> carriedNoteOffs_;  // past a block's room: first in the next
    std::map<std::uint64_t, vst3::ParamID> ccToParam_, pbToParam_, cpToParam_, pcToParam_;

    std::map<vst3::ParamID, std::int32_t> moduleIds_;
    std::map<std::int32_t, vst3::ParamID> paramIds_;

    // Hand-overs, guarded by handMutex_: GUI (lock) and render (try-lock).
    std::mutex handMutex_;
    std::vector<Change> toProcessor_;
    std::vector<Change> toController_;
    std::vector<Change> guiScratch_;
    std::atomic<std::uint32_t> dropped_{0};
    std::atomic<std::uint32_t> skipped_{0};

    std::vector<vst3::ParameterInfo> programChangeInfos_;  // during init
    bool hasProgramChange_ = false;
    vst3::ParamID programChangeId_ = 0;
    std::int32_t programChangeSteps_ = 0;
    std::map<std::int32_t, std::int32_t> presetPrograms_;
    std::map<std::int32_t, std::string> presetNames_, presetPaths_, presetDisplayNames_;
    std::int32_t nextPresetNumber_ = 0;

    std::uint32_t latencyOutput_ = 0;
    // Written when the plug-in reports a change (restartComponent, any
    // thread), read by the render thread.
    std::atomic<std::uint32_t> latencySamples_{0};
    std::atomic<double> latencyValue_{0.0};
    bool offline_ = false;
    std::mutex mutex_;  // processing against reconfiguration
    VST3EditorWindow* editorWindow_ = nullptr;  // owned while open
    std::atomic<VST3EditorWindow*> updateWindow_{nullptr};  // the same, for any thread
    vst3::IPlugView* plugView_ = nullptr;
    bool viewAttached_ = false;
    std::unique_ptr<VST3RunLoop> runLoop_;
    bool use32Bit_ = false;
    std::int64_t sampleTime_ = 0;
};

} // namespace kestro
