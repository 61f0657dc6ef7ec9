#pragma once

#include "engine/factory/FactoryListener.h"
#include "gui/mainwindow/CatalogueMenu.h"
#include "gui/mainwindow/EditorCanvas.h"
#include "gui/patchbay/Patchbay.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class wxMenu;

namespace kestro {

class Body;
class Clipboard;
class EditDialogs;
class Vorbel;
class VorbelGroup;
class VorbelMainWindow;

// The patchbay as the main window's canvas: modules from the palette are
// added through the undoable add command at the last click point (or the
// drop point of a dragged type id), the main window's scene keys go to the
// scene, and the selection is the scene's. A right-button release opens
// the module menu (something selected) or the background menu (the
// catalogue, to add a module where the menu opened); their choices and the
// main window's module commands run here.
//
// GUI thread only.
class PatchbayCanvas : public Patchbay, public EditorCanvas, public FactoryListener {
public:
    // Menu ids of the module and background menus.
    enum MenuId {
        kRename = 60000, kDelete = 60001, kCut = 60003, kCopy = 60004, kPaste = 60005, kMonitor = 60006,
        kSyncTo = 60007, kUnSync = 60008, kProcessingMode = 60009, kGroupSelection = 60010,
        kSaveCurrentGroup = 60011, kGroupMenu = 60012, kSaveSelectedGroup = 60014, kSelectedProperties = 60015,
        kCurrentProperties = 60016, kSelectAll = 60017, kExpand = 60018, kParentGroup = 60019,
        kGroupParameters = 60020, kAlignFirst = 60021, kAlignLast = 60028, kAlignment = 60029,
        kPolyphonic = 60030, kHideAll = 60031, kReInit = 60032, kMIDIFeedback = 60033, kOSCServers = 60034,
        kControlFromMIDI = 60035, kDSPOneSample = 60037, kReplaceWithPaste = 60038, kReplace = 60039,
        kChangeColour = 60040, kResetColour = 60041, kFactorFirst = 60042, kFactorLast = 60049,
        kDSPSampleRate = 60081, kLocateSource = 60082, kLocateTarget = 60083,
        kNewFirst = 1000, kNewLast = 29000, kReplaceFirst = 31999, kReplaceLast = 59999,
        kLearnFirst = 30000, kLearnLast = 30999, kSyncFirst = 31000, kSyncLast = 31500, kUseFades = 31900,
        kModeProcessing = 31901, kModeBypass = 31903, kOSCFirst = 31601, kOSCLast = 31700,
        kFeedbackFirst = 31501, kFeedbackLast = 31600
    };

    // The toolkit takes item ids below 32767 only: the menus' items carry
    // these ids, the commands the ids above.
    static int itemId(int commandId);
    static int commandId(int itemId, bool moduleMenu);

    PatchbayCanvas(wxWindow* parent, VorbelInstance* instance, VorbelGroup* group, const wxSize& size);
    ~PatchbayCanvas() override;

    // What the main window registers to make its canvas a patchbay.
    static EditorCanvasMaker maker();

    wxWindow* canvasWindow() override { return this; }
    EditorView* editorView() override { return this; }
    VorbelGroup* shownGroup() override { return SceneEditor::shownGroup(); }
    void setGroup(VorbelGroup* group) override;
    bool addModule(const std::string& typeId, int dx, int dy) override;
    bool addModuleAt(const std::string& typeId, const wxPoint& point) override;
    bool sceneKey(int modifiers, int keyCode) override;
    void collectSelection(EditSelection& out) override;
    void setHideCables(bool hide) override;
    void highlightByName(const std::string& name) override;
    bool moduleCommand(int id) override;
    void updateEditItems() override;
    void redraw() override { requestPaint(); }
    void detachInstance() override { detach(); }
    void detach() override;

    // The main window's "Parent" button follows the shown group.
    void enableParentButton(bool enabled) override;

    // --- menus (PatchbayCanvasMenus.cpp) ------------------------------------------------
    wxMenu* moduleMenu() const { return moduleMenu_.get(); }
    wxMenu* backgroundMenu() const { return backgroundMenu_.get(); }
    // Sets the items of the menu for the current selection, rebuilds the
    // submenus that depend on it, and returns the menu to show.
    wxMenu* prepareContextMenu();
    // The catalogues again from the factory's list.
    void rebuildModuleMenus();
    // The choice of a menu item, as the menus deliver it.
    void menuCommand(int id);
    // The choice maps of the last module menu shown: menu id to the UID of
    // a sync source's owner; server index to an OSC server id.
    const std::map<int, std::string>& syncSourceIds() const { return syncSourceIds_; }
    const std::map<int, int>& oscServerIds() const { return oscServerIds_; }

    // Whether the sample-rate adapter item of factor (0 "1/16x" .. 7 "16x")
    // gives a rate and a block size the engine accepts.
    static bool factorAccepted(std::int64_t rate, std::int64_t block, int factor);

    // --- helpers of the menus (PatchbayCanvasCommands.cpp) ------------------------------
    // True when the module with uid is a sync source reached from module
    // by following sources to their listeners; a cycle of links ends the
    // walk.
    static bool isInSyncChain(Vorbel* module, const std::string& uid);
    // Hides every module window of group and of its groups.
    static void hideAllWindows(VorbelGroup* group);
    // Flips whether module (and each module inside it) sends to server.
    static void toggleOSCServer(Vorbel* module, int serverId);

    // FactoryListener: the catalogues are rebuilt at the next idle tick.
    void entriesAdded(std::vector<VorbelInfo>&) override { menusStale_ = true; }
    void entriesRemoved(std::vector<VorbelInfo>&) override { menusStale_ = true; }
    void instanceCreated(std::string&) override {}
    void OnIdle(double elapsedMs) override;

protected:
    // Keeps the press points before the patchbay's own handlers see them,
    // and opens the context menus on a right-button release.
    bool TryBefore(wxEvent& event) override;

private:
    void storeClickPoint();
    VorbelMainWindow* mainWindow() const;
    // The history's instance, clipboard and dialogs while the canvas is its
    // view, where nothing else gave them.
    void joinHistory();
    void leaveHistory();
    void showContextMenu(const wxPoint& at);
    void onMenu(wxCommandEvent& event);

    // Menus.
    void buildModuleMenu();
    void buildBackgroundMenu();
    void enableItem(wxMenu* menu, int id, bool enable);
    void setDSPAdapterItems(Vorbel* module);
    void replaceSubmenu(int id, const char* label, wxMenu* submenu);
    wxMenu* buildProcessingMenu(Vorbel* module);
    wxMenu* buildControlFromMIDIMenu(Vorbel* module);
    wxMenu* buildOSCMenu(Vorbel* module);
    wxMenu* buildSyncMenu(Vorbel* module, bool& enabled);

    // Handlers.
    std::vector<Body*> selectedBodies();
    void onNewMenu(int id);
    void onReplace(int id);
    void onReplaceWithPaste();
    void onEditCommand(int id);
    void onAlign(int id);
    void groupSelection();
    void onPolyphonize();
    void onDSPAdapter(int id);
    void onColour(int id);
    void onProcessingMode(int id);
    void onSyncTo(int id);
    void onOSCServer(int id);
    void onMIDIFeedback(int id);
    void onControlFromMIDI(int id);
    void onSaveGroup(VorbelGroup* group);
    void onSelectedGroupProperties();
    void onCurrentGroupProperties();
    void onExpand();
    void onParentGroup();
    void onGroupParameters();
    void onSelectAll();
    void onLocate(int id);
    void submitCommand(std::unique_ptr<class CommandBase> command);

    // The last click in points (y down), as the scene also has it.
    wxPoint click_{100, 100};
    bool rightPending_ = false;
    bool popupShowing_ = false;
    bool moduleMenuShown_ = false;
    bool menusStale_ = false;
    std::unique_ptr<wxMenu> moduleMenu_;
    std::unique_ptr<wxMenu> backgroundMenu_;
    CatalogueMenu newCatalogue_;
    CatalogueMenu replaceCatalogue_;
    std::map<int, std::string> syncSourceIds_;
    std::map<int, int> oscServerIds_;
    std::map<int, std::string> feedbackInputIds_;
    std::unique_ptr<Clipboard> clipboard_;
    std::unique_ptr<EditDialogs> dialogs_;
    bool setInstance_ = false;
};

} // namespace kestro
