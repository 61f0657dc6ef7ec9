#pragma once

#include "gui/au/AUViewHost.h"
#include "gui/vst2/PluginWindowFrame.h"
#include "gui/vst2/SyncSourceChoice.h"
#include "hosting/au/AUEditorWindow.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class wxMenu;
class wxPanel;

namespace kestro {

class GenericPanel;
class KPullUpButton;
class Parameter;
class VorbelAU;

// The window of a hosted Audio Unit: two tool bars (the presets menu with
// a sub-menu per folder of preset files, the user preset's Rename, Load
// and Save of preset files, parameter properties, locks, Random, Mutate;
// the module's Rename, MIDI learn, mode and sync source) above the panel
// "panel". The unit's own view, when it names one, keeps a window of its
// own that this one follows in size (the view's plus 70 pixels for the
// bars); without one the panel shows the generic panel of the mirrored
// parameters. Closing it destroys it and tells the module.
class AUGUI : public PluginWindowFrame, public AUEditorWindow {
public:
    enum Ids {
        kSyncId = 205,
        kFirstPresetItem = 1000,
        kLastPresetItem = 8999,
        // The toolkit takes menu ids below 32767 only.
        kTopFolderItem = 31100,
        kFolderItem = 31101,
    };
    static constexpr int kViewTop = 50;
    static constexpr int kBarsHeight = 70;

    AUGUI(VorbelAU& module, wxWindow* parent, const wxString& title, long style);
    ~AUGUI() override;

    // AUEditorWindow
    void queueParameterUpdate(std::int32_t id) override { PluginWindowFrame::queueParameterUpdate(id); }
    void setPresetList(const std::map<std::string, std::int32_t>& presets) override;
    void rebuildPresetMenu() override;
    void selectPreset(std::int32_t number) override;
    std::string presetLabel() override;
    void setPresetLabel(const std::string& label) override;
    void enablePresets() override;
    void setEditorSize(int width, int height) override;
    Geometry geometry() override;
    VorbelGUI* gui() override { return this; }
    GuiIdleListener* idleListener() override { return this; }
    void setTitle(const std::string& title) override { PluginWindowFrame::setTitle(title); }
    void show(bool visible) override { PluginWindowFrame::show(visible); }
    bool isShown() override { return PluginWindowFrame::isShown(); }
    void destroy() override;
    bool releaseView() override;

    void OnIdle(double elapsedMs) override;
    bool restoreGeometry(const Geometry& g) override;


    // Inspection (tests).
    std::vector<std::string> syncLabels() const;
    bool syncShown() const;
    bool hasUnitView() const { return view_.isOpen(); }
    bool hasGenericPanel() const { return generic_ != nullptr; }
    wxPanel* editorHost() const { return panel_; }
    wxMenu* presetMenu() const;
    std::int32_t currentPreset() const { return currentPreset_; }
    // As a user's choice of a menu item, a sync item, a tool.
    void choosePreset(std::int32_t number);
    void chooseSync(int index);

protected:
    void refreshParameter(std::int32_t id, Parameter* parameter) override;
    void changed(Parameter* parameter) override;
    // Shown at the next idle tick.
    void showStatus(const std::string& text) override { deferStatus(text); }
    // The parameter last touched in the unit's view is a learn target too.
    void followEdits(bool on) override;
    void leaveModule() override;

private:
    void buildBars();
    void embedView();
    void onTool(wxCommandEvent& event);
    void onChoice(wxCommandEvent& event);
    void onPresetItem(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    // The menu that holds the item path (folders as "A/B/name").
    wxMenu* presetSubmenu(const std::string& path);
    void enablePresetTools(std::int32_t number);
    void detach();
    void followView();

    VorbelAU& au_;
    KToolBar* bar1_ = nullptr;
    KToolBar* bar2_ = nullptr;
    KPullUpButton* presets_ = nullptr;
    std::map<std::string, wxMenu*> presetSubmenus_;
    std::map<std::string, std::int32_t> presetList_;
    bool firstPresetPending_ = true;
    std::int32_t currentPreset_ = -1;
    SyncSourceChoice sync_;
    wxPanel* panel_ = nullptr;
    GenericPanel* generic_ = nullptr;
    AUViewHost view_;
    au::AUViewGeometry viewGeometry_{};
    bool resizing_ = false;
    bool detached_ = false;
};

} // namespace kestro
