#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "gui/windows/VorbelGUI.h"

#include <wx/frame.h>
#include <wx/sizer.h>

#include <array>
#include <memory>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

class wxMenu;
class wxStaticText;

namespace kestro {

class Choice;
class ContainedGUI;
class KButton;
class KToolBar;
class Vorbel;
class WindowLearn;

// A module's floating window: the tool bars (presets, random and mutate on
// the first; rename, learn, lock, parameters, processing mode and sync
// source on the second), the module's panel and a status line.
//
// GUI thread, except queueUpdate, which any thread may call: it only
// try-locks and never allocates.
class GUIContainer : public wxFrame, public VorbelGUI, public GuiIdleListener {
public:
    enum ToolId : int {
        kPresetChoice = 2100,
        kPresetAdd,
        kPresetRemove,
        kPresetRename,
        kRandomize,
        kMutate,
        kRenameModule,
        kLearn,
        kLock,
        kParams,
        kModeChoice,
        kSyncChoice,
        // The rest of the "Presets" menu (Add, Remove, Rename above).
        kPresetAddN,
        kPresetAddCopy,
        kPresetAddCopyReadOnly,
        kPresetAddNCopies,
        kPresetLoad,
        kPresetSave,
        kPresetOrganize,
        kPresetRemoveMultiple,
    };
    // The first control id an own panel takes (makeModulePanel).
    static constexpr int kFirstPanelId = 3000;
    // Pending ids kept between ticks; beyond them the tick refreshes all.
    static constexpr std::size_t kQueueSize = 64;

    GUIContainer(Vorbel& module, const Geometry& stored, wxWindow* parent);
    ~GUIContainer() override;

    Vorbel& module() { return module_; }
    ContainedGUI* panel() { return panel_; }
    wxWindow* panelWindow() { return panelWindow_; }

    // Any thread: id refreshes on the next tick; dropped when busy.
    void queueUpdate(std::int32_t id);
    // Runs the queued refresh now (the idle tick does this).
    void flushUpdates();
    void rebuildPresetList();
    // Before the window is destroyed: hidden, and neither it nor its
    // controls handle events any more (the module may be gone by the time
    // a box that loses the focus would commit into it).
    void detachFromModule();
    void setModuleTitle(const std::string& title);
    bool executeWindowCommand(const std::string& name, const std::string& argument);

    // VorbelGUI.
    int getWidth() override;
    int getHeight() override;
    int getX() override;
    int getY() override;
    void show(bool visible) override;

    // GuiIdleListener.
    void OnIdle(double elapsedMs) override;

    // The "Presets" pull-up button's menu; null without presets.
    wxMenu* presetsMenu() { return presetsMenu_; }
    // The folder preset files are proposed in; empty when there is none.
    static std::string presetsFolder();
    // Tests: answers the preset file dialogs instead of the user (true
    // with a path for OK); empty restores the dialogs.
    using FileChooser = std::function<bool(bool save, const std::string& folder, const std::string& name,
                                           std::string& path)>;
    static void setFileChooserForTests(FileChooser chooser);

    // MIDI learn: the toggle (null without one) and its state.
    KButton* learnToggle() { return learnToggle_; }
    bool isLearning() const;

private:
    void buildToolBars(wxBoxSizer* column);
    void refreshChoice(Choice* choice, std::int32_t id);
    void refreshPresetButtons();
    void buildPresetsMenu();
    // The commands of the "Presets" menu; false for other ids.
    bool presetCommand(int id);
    void enablePresetItems(bool enabled);
    void appendPreset(std::uint32_t index);
    void makePresetCurrent(std::int32_t index);
    int selectedPreset() const;
    void addPresets(int count, bool copies, bool readOnly, bool askCount);
    void removeSelectedPreset();
    void renameSelectedPreset();
    void loadPresets();
    void savePresets();
    bool choosePresetFile(bool save, std::string& path);
    void onTool(wxCommandEvent& event);
    void onChoice(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    // Keeps the module's stored place with the window's.
    void onMove(wxMoveEvent& event);
    // A press anywhere in the window makes it the one the keys go to, also
    // where no window manager activates windows on a click.
    void activateOnPress(wxWindow* window);
    void onPress(wxMouseEvent& event);
    void fire(std::int32_t id, bool value);
    void toggleLearn();
    void endLearn();
    void placeAt(const Geometry& stored);
    void growToShownControls();

    Vorbel& module_;
    ContainedGUI* panel_ = nullptr;
    wxWindow* panelWindow_ = nullptr;
    KToolBar* firstBar_ = nullptr;
    KToolBar* secondBar_ = nullptr;
    Choice* presets_ = nullptr;
    Choice* mode_ = nullptr;
    Choice* sync_ = nullptr;
    wxMenu* presetsMenu_ = nullptr;  // owned by its button
    KButton* learnToggle_ = nullptr;
    std::unique_ptr<WindowLearn> learn_;

    std::mutex queueLock_;
    std::array<std::int32_t, kQueueSize> queued_{};
    std::size_t queuedCount_ = 0;
    bool queuedAll_ = false;
    bool refitPending_ = false;
};

} // namespace kestro
