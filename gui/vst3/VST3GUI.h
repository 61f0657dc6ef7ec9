#pragma once

#include "gui/vst2/PluginWindowFrame.h"
#include "gui/vst2/SyncSourceChoice.h"
#include "hosting/vst3/VST3EditorWindow.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class wxMenu;
class wxPanel;

namespace kestro {

class KPullUpButton;
class KToolBar;
class Parameter;
class VorbelVST3;

// The window of a hosted VST3 plug-in: two tool bars (the presets menu,
// with one sub-menu per preset folder, Load, Save, parameter properties,
// locks, Random, Mutate; module rename, MIDI learn, mode and sync source)
// above the panel "panel" that the plug-in's view is attached to. The window is the view's size plus 70
// pixels for the bars. Closing it destroys it; the module then takes the
// view down (removed, release) while the panel still exists.
class VST3GUI : public PluginWindowFrame, public VST3EditorWindow {
public:
    enum Ids {
        kSyncId = 205,
        kFirstPresetItem = 1000,
        kLastPresetItem = 8999,
    };
    static constexpr int kViewTop = 50;
    static constexpr int kBarsHeight = 70;

    VST3GUI(VorbelVST3& module, wxWindow* parent, const wxString& title, const wxSize& viewSize, long style);
    ~VST3GUI() override;

    bool isShown() override { return PluginWindowFrame::isShown(); }
    void show(bool visible) override { PluginWindowFrame::show(visible); }

    // VST3EditorWindow
    void* nativeView() override;
    void setEditorSize(int width, int height) override;
    void queueParameterUpdate(std::int32_t id) override { PluginWindowFrame::queueParameterUpdate(id); }
    void rebuildPresetMenu() override;
    VorbelGUI* gui() override { return this; }
    GuiIdleListener* idleListener() override { return this; }
    void setTitle(const std::string& title) override { PluginWindowFrame::setTitle(title); }
    void destroy() override;

    void OnIdle(double elapsedMs) override;


    // The sync choice's items: "None" first, then each listed source.
    std::vector<std::string> syncLabels() const;
    int syncSelection() const;
    bool syncEnabled() const;
    // As a user's choice of item index.
    void chooseSync(int index);
    // What follows the instance's sync sources for this window.
    SyncSourceListener* syncListener() { return &sync_; }
    // The restored geometry is refused off the displays and above y 20.
    bool restoreGeometry(const Geometry& g) override;

protected:
    void refreshParameter(std::int32_t id, Parameter* parameter) override;
    // Also shown here and, while learning, the learn target.
    void changed(Parameter* parameter) override;
    // Shown at the next idle tick.
    void showStatus(const std::string& text) override { deferStatus(text); }
    void followEdits(bool on) override;
    void leaveModule() override;

private:
    void buildBars();
    void onTool(wxCommandEvent& event);
    void onChoice(wxCommandEvent& event);
    void onPresetItem(wxCommandEvent& event);
    // The menu of a folder path ("" the top), made with its parents.
    wxMenu* folderMenu(const std::string& folder);
    void onClose(wxCloseEvent& event);
    // Leaves the lists and the module's learn hook while the module lives.
    void detach();

    VorbelVST3& vst3_;
    KToolBar* bar1_ = nullptr;
    KToolBar* bar2_ = nullptr;
    KPullUpButton* presets_ = nullptr;
    wxMenu* menu_ = nullptr;  // the presets menu being built
    std::map<std::string, wxMenu*> folders_;
    SyncSourceChoice sync_;
    wxPanel* panel_ = nullptr;
    bool resizing_ = false;
    bool detached_ = false;
};

} // namespace kestro
