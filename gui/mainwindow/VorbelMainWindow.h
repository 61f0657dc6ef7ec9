#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "engine/instance/MainWindowInterface.h"
#include "gui/mainwindow/EditorCanvas.h"

#include <wx/docview.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <string>

class StaticText;
class wxMenu;

namespace kestro {

class CatalogGUI;
class CommandHistory;
class KButton;
class KToggleButton;
class KToolBar;
class MediaPoolGUI;
class ParameterPoolGUI;
class OSCClientGUI;
class OSCGUI;
class ReWireDevicesConfigGUI;
class OSCMonitorGUI;
class RateLimiter;
class VorbelDocument;
class VorbelInstance;
class VorbelsTree;

// The editor of one instance inside the host's window: the tool bar with
// the File, Edit, Tools and Help menus and the command buttons, the canvas
// showing the shown group, and the status row. It owns the editor's tool
// windows (media pool, OSC windows, the palette drawer), installs the key
// bindings and drives the instance's idle groups while it is open.
//
// GUI thread only.
class VorbelMainWindow : public wxPanel, public MainWindowInterface, public GuiIdleListener {
public:
    static constexpr int kWindowId = 1005;

    // Command ids of the tool bar, the menus and the key bindings.
    enum CommandId {
        kNew = 1002, kOpen = 1003, kSave = 1004, kSaveAs = 1005, kSetAsDefault = 1006, kRecentFiles = 1007,
        kPlayButton = 1008, kMediaPool = 1009, kParameters = 1010, kPalette = 1011, kHelpContent = 1012,
        kAbout = 1013, kAboutSkin = 1014, kPreferences = 1015, kScanPlugins = 1016, kVersionCheck = 1017,
        kResetHistory = 1018, kImport = 1019, kParent = 1020, kGroupManager = 1021, kReWire = 1024,
        kOSCServer = 1027, kCopyPaste = 1028, kScanGroups = 1029, kPlayKey = 1030, kPlayMenu = 1031,
        kOSCClient = 1033, kDelete = 1034, kSelectAll = 1035, kSceneLeft = 1036, kSceneRight = 1037,
        kSceneUp = 1038, kSceneDown = 1039, kZoomIn = 1040, kZoomOut = 1041, kSceneHome = 1042,
        kUnselectAll = 1043, kSceneParent = 1044, kSceneRename = 1045, kFind = 1046, kUpdateAll = 1047,
        kClearHistory = 1048, kOSCMonitor = 1049, kSaveCopy = 1050, kModeProcessing = 1059, kModeMute = 1060,
        kModeBypass = 1061, kGroupProperties = 1062, kGroupParameters = 1063, kMonitor = 1064,
        kLocateSource = 1068, kLocateTarget = 1069, kGroupSelected = 1070, kHideCables = 1071,
        kUndo = 5007, kRedo = 5008, kCut = 5031, kCopy = 5032, kPaste = 5033, kFirstRecent = 5051,
        kLastRecent = 5059, kNonGuiTimer = 1022, kGuiTimer = 1023
    };

    VorbelMainWindow(VorbelInstance* instance, wxWindow* parent, wxWindowID id, const wxPoint& position,
                     const wxSize& size, long style, const wxString& name);
    ~VorbelMainWindow() override;

    // The patchbay registers how the canvas is made; without one the
    // window makes a PlainCanvas.
    static void setCanvasMaker(EditorCanvasMaker maker);

    // The editor's contents for the host of hostCode (property 64001).
    void buildGUI(std::int32_t hostCode);
    bool Show(bool show = true) override;
    bool AcceptsFocus() const override { return true; }

    // --- file commands (MainWindowFiles.cpp) ------------------------------------------
    // True when the caller may go on: nothing to save, saved, declined or
    // not asked; false when cancelled or the save failed.
    bool askSaveChanges();
    // The file dialog: kind 0 layouts, 2 group files. False with path
    // emptied when cancelled.
    bool chooseLayoutFile(int kind, bool saveMode, std::string& path, const std::string& defaultName);
    void openFile(const std::string& path);
    // False when the layout was not written.
    bool saveLayout(const std::string& path, bool autosave);
    wxFileHistory& fileHistory() { return fileHistory_; }

    // --- play and status (MainWindowStatus.cpp) --------------------------------------
    void toggle(bool fromButton);
    void OnIdle(double elapsedMs) override;
    // A status text for the next tick (the canvas posts failures here).
    void postStatusText(const std::string& text);
    // The canvas's hover text in the info field.
    void showInfoText(const std::string& text);
    std::string infoText() const;
    // Enables "Parent" when the shown group has a parent group.
    void updateParentButton();
    bool parentButtonEnabled() const;

    // The OSC windows by name ("OSCGUI", "OSCClientGUI", "OSCMonitorGUI"):
    // the environment variable VORBEL_SHOW_WINDOWS names those shown with
    // the editor.
    bool showWindowNamed(const std::string& name);
    OSCGUI* oscServerWindow() const { return oscServerWindow_; }
    OSCClientGUI* oscClientWindow() const { return oscClientWindow_; }
    ReWireDevicesConfigGUI* reWireWindow() const { return reWireWindow_; }
    OSCMonitorGUI* oscMonitorWindow() const { return oscMonitorWindow_; }
    MediaPoolGUI* mediaPool() const { return mediaPoolWindow_; }
    CatalogGUI* groupManager() const { return catalogWindow_; }
    // The Parameters window, once the command made it.
    ParameterPoolGUI* parametersWindow() const { return parametersWindow_; }
    VorbelsTree* palette() const { return palette_; }
    EditorCanvas* canvas() const { return canvas_; }

    VorbelInstance* instance() const { return instance_; }
    std::int32_t hostCode() const { return hostCode_; }

    // MainWindowInterface.
    void onPlayToggleKey() override { toggle(false); }
    void close() override;
    Geometry getGeometry() override;
    wxWindow* asWindow() override { return this; }

private:
    // Construction (VorbelMainWindow.cpp, MainWindowMenus.cpp).
    void buildMenuBar();
    void buildToolWindows();
    void buildPalette();
    void showWindowsFromEnvironment();
    void releaseAll();

    // Files.
    void onNew(wxCommandEvent& event);
    void onOpen(wxCommandEvent& event);
    void onImport(wxCommandEvent& event);
    void onRecentFile(wxCommandEvent& event);
    void onClearFileHistory(wxCommandEvent& event);
    void onSave(wxCommandEvent& event);
    void onSaveAs(wxCommandEvent& event);
    void onSetAsDefault(wxCommandEvent& event);
    bool isUntitled() const;
    std::string proposedName() const;
    void restartAfterOpen(bool wasPlaying, const char* what);
    bool stopForOpen(const char* what);
    void rememberFile(const std::string& path);

    // Play and status.
    void onPlayToggleButton(wxCommandEvent& event);
    void onPlayToggleKeyEvent(wxCommandEvent& event);
    void onPlayToggleMenu(wxCommandEvent& event);
    void onIdleEvent(wxIdleEvent& event);
    void onNonGuiTimer(wxTimerEvent& event);
    void onGuiTimer(wxTimerEvent& event);
    void setText(::StaticText* text, const wxString& value);

    // Edit, view and tool windows (MainWindowCommands.cpp).
    void onUndo(wxCommandEvent& event);
    void onRedo(wxCommandEvent& event);
    void onCut(wxCommandEvent& event);
    void onCopy(wxCommandEvent& event);
    void onPaste(wxCommandEvent& event);
    void onCopyPaste(wxCommandEvent& event);
    void cutOrCopy(int mode, const char* label);
    void onDelete(wxCommandEvent& event);
    void onSelectAll(wxCommandEvent& event);
    void onSceneMove(wxCommandEvent& event);
    void onSceneHome(wxCommandEvent& event);
    void onSceneUnselectAll(wxCommandEvent& event);
    void onSceneParent(wxCommandEvent& event);
    void onSceneRename(wxCommandEvent& event);
    void onFind(wxCommandEvent& event);
    void onModeCommand(wxCommandEvent& event);
    void onGroupProperties(wxCommandEvent& event);
    void onGroupParameters(wxCommandEvent& event);
    void onMonitor(wxCommandEvent& event);
    void onLocateSource(wxCommandEvent& event);
    void onLocateTarget(wxCommandEvent& event);
    void onGroupSelected(wxCommandEvent& event);
    void onHideCables(wxCommandEvent& event);
    void onParent(wxCommandEvent& event);
    void onMediaPool(wxCommandEvent& event);
    void onParameters(wxCommandEvent& event);
    void onVorbelsTree(wxCommandEvent& event);
    void onGroupManager(wxCommandEvent& event);
    void onReWireDevices(wxCommandEvent& event);
    void onOSCServer(wxCommandEvent& event);
    void onOSCClient(wxCommandEvent& event);
    void onOSCMonitor(wxCommandEvent& event);
    void onPreferences(wxCommandEvent& event);
    void onScanPlugins(wxCommandEvent& event);
    void onScanGroups(wxCommandEvent& event);
    void onUpdatePluginsAndGroups(wxCommandEvent& event);
    void onResetHistory(wxCommandEvent& event);
    void onNothing(wxCommandEvent& event);
    void onCascadeWindows(wxCommandEvent& event);
    void onTileWindows(wxCommandEvent& event);
    void onSize(wxSizeEvent& event);
    void onMenuOpen(wxMenuEvent& event);
    void updateEditMenuItems();
    bool forwardKey(int modifiers, int keyCode);
    void forwardModuleCommand(int id);
    CommandHistory* history() const;
    VorbelDocument* document() const;

    // Help (MainWindowHelp.cpp).
    void onHelpContent(wxCommandEvent& event);
    void onAbout(wxCommandEvent& event);
    void VersionCheck(wxCommandEvent& event);

    void onCloseEvent(wxCloseEvent& event);

    VorbelInstance* instance_;
    std::int32_t hostCode_ = -1;
    bool closed_ = false;
    wxFileHistory fileHistory_;
    KToolBar* toolBar_ = nullptr;
    wxMenu* editMenu_ = nullptr;
    wxMenu* fileMenu_ = nullptr;
    wxMenu* recentMenu_ = nullptr;
    KButton* parentButton_ = nullptr;
    KToggleButton* playButton_ = nullptr;
    ::StaticText* infoText_ = nullptr;
    ::StaticText* dspText_ = nullptr;
    ::StaticText* diskText_ = nullptr;
    ::StaticText* statusText_ = nullptr;
    std::unique_ptr<RateLimiter> loadTextLimiter_;
    std::unique_ptr<RateLimiter> statusHoldLimiter_;
    std::string pendingStatusText_;
    bool statusTextPending_ = false;
    float lastDiskLoad_ = -1.0f;
    std::uint64_t playStartTime_ = 0;
    wxTimer* nonGuiTimer_ = nullptr;
    wxTimer* refreshTimer_ = nullptr;
    bool listening_ = false;
    // The undo history as the Edit menu's labels last showed it.
    std::size_t shownHistorySize_ = 0;
    std::size_t shownHistoryPosition_ = static_cast<std::size_t>(-1);

    EditorCanvas* canvas_ = nullptr;
    VorbelsTree* palette_ = nullptr;
    MediaPoolGUI* mediaPoolWindow_ = nullptr;
    ParameterPoolGUI* parametersWindow_ = nullptr;
    OSCGUI* oscServerWindow_ = nullptr;
    OSCClientGUI* oscClientWindow_ = nullptr;
    ReWireDevicesConfigGUI* reWireWindow_ = nullptr;  // only when ReWire devices were found
    OSCMonitorGUI* oscMonitorWindow_ = nullptr;
    CatalogGUI* catalogWindow_ = nullptr;

    // Autosave: off unless something switches it on.
    bool autosaveEnabled_ = false;
    double autosaveElapsedMs_ = 0.0;
    double autosaveIntervalMs_ = 0.0;

    template <typename Window>
    void forgetOnDestroy(Window*& window);

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
