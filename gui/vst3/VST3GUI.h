#pragma once

#include "engine/names/NameChangeListener.h"
#include "engine/sync/SyncSourceListener.h"
#include "gui/vst2/PluginWindowFrame.h"
#include "hosting/vst3/VST3EditorWindow.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class wxMenu;
class wxPanel;
class StaticText;

namespace kestro {

class Choice;
class KButton;
class KPullUpButton;
class KToolBar;
class Parameter;
class SyncSource;
class VorbelVST3;
class WindowLearn;

// The window of a hosted VST3 plug-in: two tool bars (the presets menu,
// with one sub-menu per preset folder, Load, Save, parameter properties,
// locks, Random, Mutate; module rename, MIDI learn, mode and sync source)
// above the panel "panel" that the plug-in's view is attached to. The window is the view's size plus 70
// pixels for the bars. Closing it destroys it; the module then takes the
// view down (removed, release) while the panel still exists.
class VST3GUI : public PluginWindowFrame,
                public VST3EditorWindow,
                public SyncSourceListener,
                public NameChangeListener {
public:
    enum Ids {
        kLockId = 202,
        kParamsId = 203,
        kSyncId = 205,
        kFirstPresetItem = 1000,
        kLastPresetItem = 8999,
        kLearnId = 10003,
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

    Parameter* getParameter(int controlId) override;
    void OnIdle(double elapsedMs) override;

    // SyncSourceListener, NameChangeListener.
    void syncSourceAdded(SyncSource* source) override;
    void syncSourceRemoved(SyncSource* source) override;
    void nameChanged(NamedObject* object, const std::string& oldName, const std::string& newName) override;

    // MIDI learn: the parameter last touched here or in the plug-in's
    // editor becomes the target.
    void learnParameter(Parameter* parameter);
    bool isLearning() const;
    void toggleLearn();
    const std::string& learnStatus() const { return status_; }

    // The sync choice's items: "None" first, then each listed source.
    std::vector<std::string> syncLabels() const;
    int syncSelection() const;
    bool syncEnabled() const;
    // As a user's choice of item index.
    void chooseSync(int index);
    // The restored geometry is refused off the displays and above y 20.
    bool restoreGeometry(const Geometry& g) override;

protected:
    void refreshParameter(std::int32_t id, Parameter* parameter) override;
    // Also shown here and, while learning, the learn target.
    void changed(Parameter* parameter) override;

private:
    void buildBars();
    void onTool(wxCommandEvent& event);
    void onChoice(wxCommandEvent& event);
    void onPresetItem(wxCommandEvent& event);
    // The menu of a folder path ("" the top), made with its parents.
    wxMenu* folderMenu(const std::string& folder);
    void onClose(wxCloseEvent& event);
    void buildSync();
    // The label a source is listed under here; empty when not listed.
    std::string syncLabelOf(SyncSource* source) const;
    void selectCurrentSync();
    void endLearn();
    // Leaves the lists and the module's learn hook while the module lives.
    void detach();
    void setStatus(const std::string& text);

    VorbelVST3& vst3_;
    KToolBar* bar1_ = nullptr;
    KToolBar* bar2_ = nullptr;
    KPullUpButton* presets_ = nullptr;
    wxMenu* menu_ = nullptr;  // the presets menu being built
    std::map<std::string, wxMenu*> folders_;
    Choice* sync_ = nullptr;
    ::StaticText* syncLabel_ = nullptr;
    KButton* learnToggle_ = nullptr;
    std::unique_ptr<WindowLearn> learn_;
    std::string status_;
    bool statusChanged_ = false;
    // What each sync item stands for, by the owning module's UID.
    struct SyncItem {
        SyncSource* source;
        std::string uid;
    };
    std::vector<SyncItem> syncItems_;
    wxPanel* panel_ = nullptr;
    bool resizing_ = false;
    bool detached_ = false;
};

} // namespace kestro
