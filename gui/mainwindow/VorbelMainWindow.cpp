/*
 * Builds the editor panel of one instance, connects it to timers, commands and tool windows, and
 * takes it all down again. The constructor only prepares the panel; buildGUI must run before it is
 * usable and creates toolbar, canvas, status row, palette and tool windows, then starts the
 * timers. close() and the destructor both end in releaseAll, with closed_ making sure it runs
 * once. Tool windows may be destroyed from outside, so their pointers are cleared by destroy
 * handlers and are tested for null before use.
 */
#include "gui/mainwindow/VorbelMainWindow.h"

#include "editing/CommandHistory.h"
#include "engine/config/Config.h"
#include "engine/device/DeviceManager.h"
#include "engine/idle/GuiIdleGroup.h"
#include "engine/idle/HostGUITimer.h"
#include "engine/idle/NonGuiIdleGroup.h"
#include "engine/idle/RateLimiter.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/media/MediaPool.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KToggleButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"
#include "gui/editing/CommandManager.h"
#include "gui/mainwindow/PlainCanvas.h"
#include "gui/mainwindow/ToolkitConfig.h"
#include "gui/mainwindow/VorbelsTree.h"
#include "gui/groups/CatalogGUI.h"
#include "gui/media/MediaPoolGUI.h"
#include "gui/windows/OSCClientGUI.h"
#include "gui/windows/OSCGUI.h"
#include "gui/windows/ReWireDevicesConfigGUI.h"
#include "plugin/app/ReWireManager.h"
#include "gui/windows/OSCMonitorGUI.h"
#include "persistence/VorbelDocument.h"
#include "platform/log/TraceLog.h"

#include <wx/display.h>
#include <wx/popupwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace kestro {

namespace mainwindow_build {

// A function-local static exists from its first use, so a maker can be set even during the
// start-up of other static objects.
EditorCanvasMaker& canvasMaker() {
    static EditorCanvasMaker maker;
    return maker;
}

// The refresh rate of the instance's GUI idle group, 10..60 Hz.
int refreshRate() {
    // Starts from 35, and the clamp covers a configured value as well: 100 becomes 60, and 0
    // becomes 10.
    std::int32_t rate = 35;
    readConfigInt("Application.refreshRate", rate);
    return std::clamp<std::int32_t>(rate, 10, 60);
}

// The nearest top-level frame or dialog at or above window.
wxWindow* topLevelOf(wxWindow* window) {
    // Popup windows are accepted too. The casts leave out a window that reports itself as
    // top-level but is of neither kind.
    for (wxWindow* at = window; at; at = at->GetParent())
        if (at->IsTopLevel() && (dynamic_cast<wxTopLevelWindow*>(at) || dynamic_cast<wxPopupWindow*>(at)))
            return at;
    return nullptr;
}

// A toggle: a visible window is hidden, a hidden one is shown and brought to the front. Null is
// ignored, which covers tool windows that were not built.
void showOrHide(wxWindow* window) {
    if (!window)
        return;
    if (window->IsShown()) {
        window->Hide();
        return;
    }
    window->Show(true);
    window->Raise();
}

} // namespace mainwindow_build

using namespace mainwindow_build;

// Must be called before buildGUI to have an effect on that window; a canvas that is already built
// stays.
void VorbelMainWindow::setCanvasMaker(EditorCanvasMaker maker) { canvasMaker() = std::move(maker); }

// Idle events reach a window with this extra style even when the application limits them to
// windows that ask for them.
VorbelMainWindow::VorbelMainWindow(VorbelInstance* instance, wxWindow* parent, wxWindowID id,
                                   const wxPoint& position, const wxSize& size, long style, const wxString& name)
    : wxPanel(parent, id, position, size, style, name), instance_(instance), fileHistory_(9, kFirstRecent) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
}

// After close() closed_ is set and instance_ is null, so both blocks are skipped. Without it the
// panel releases everything here, and only then clears the instance's mainWindow, which releaseAll
// still compares with this.
VorbelMainWindow::~VorbelMainWindow() {
    TraceLog::info("VorbelMainWindow::~VorbelMainWindow()");
    if (!closed_) {
        closed_ = true;
        releaseAll();
    }
    if (instance_ && instance_->mainWindow == this)
        instance_->mainWindow = nullptr;
}

void VorbelMainWindow::buildGUI(std::int32_t hostCode) {
    TraceLog::info("VorbelMainWindow::buildGUI() in");
    hostCode_ = hostCode;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // toolBar_ has to be set when this returns, since the next step uses it.
    buildMenuBar();

    toolBar_->GetSizer()->AddSpacer(2);
    // addTool hands back the control it was given, and the cast restores its type so that a caller
    // can keep the button, as is done for Parent.
    const auto button = [this](int id, const char* label) {
        return static_cast<KButton*>(toolBar_->addTool(new KButton(toolBar_, id, wxGetTranslation(label))));
    };
    const auto spacer = [this] {
        toolBar_->GetSizer()->AddSpacer(10);
        toolBar_->Layout();
    };
    button(kNew, "New");
    button(kOpen, "Open");
    button(kSave, "Save");
    spacer();
    button(kUndo, "Undo");
    button(kRedo, "Redo");
    spacer();
    parentButton_ = button(kParent, "Parent");
    spacer();
    button(kParameters, "Parameters");
    button(kMediaPool, "Media");
    button(kPalette, "Palette");
    spacer();
    playButton_ = new KToggleButton(toolBar_, kPlayButton, wxGetTranslation("off"), wxGetTranslation("on"));
    toolBar_->addTool(playButton_);
    // The width stays free (-1), while the height is fixed to what the tools need, so the sizer
    // cannot squeeze them.
    toolBar_->SetMinSize(wxSize(-1, toolBar_->GetSizer()->GetMinSize().GetHeight()));
    sizer->Add(toolBar_, 0, wxEXPAND, 0);

    TraceLog::info("VorbelMainWindow::buildGUI() new Patchbay in");
    std::int32_t width = 800, height = 600;
    readConfigInt("MainWindow.pluginModeWidth", width);
    readConfigInt("MainWindow.pluginModeHeight", height);
    const int toolHeight = toolBar_->GetSize().GetHeight();
    // With a height of 600 and a toolbar of 40 the canvas gets 600 - 20 - 40 = 540. The lower
    // bound of 1 keeps a small configured height from giving zero or a negative size.
    const wxSize canvasSize(width, std::max(1, height - 20 - toolHeight));
    // Only host codes 0 and 1 are passed on as they are; any other, 10 included, becomes -1.
    const int hostFlag = hostCode == 1 ? 1 : hostCode == 0 ? 0 : -1;
    VorbelGroup* top = nullptr;
    if (VorbelDocument* doc = document())
        top = doc->getLayout();
    // Without a maker, or when the maker returns null, the plain canvas below takes over, so
    // canvas_ is set from here on. The group top may be null when there is no document.
    if (canvasMaker())
        canvas_ = canvasMaker()(this, instance_, top, canvasSize, hostFlag);
    if (!canvas_)
        canvas_ = new PlainCanvas(this, instance_, top, canvasSize);
    TraceLog::info("VorbelMainWindow::buildGUI() new Patchbay out");
    // Whichever canvas was chosen, its window can be found under the same name.
    canvas_->canvasWindow()->SetName("Patchbay");
    sizer->Add(canvas_->canvasWindow(), 1, wxEXPAND, 0);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    infoText_ = new ::StaticText(this, wxID_ANY, "");
    dspText_ = new ::StaticText(this, wxID_ANY, "");
    diskText_ = new ::StaticText(this, wxID_ANY, "");
    statusText_ = new ::StaticText(this, wxID_ANY, "");
    // The proportions share the width as 3:1:1:2, so a row of 700 pixels gives 300, 100, 100 and
    // 200.
    row->Add(infoText_, 3, wxEXPAND, 0);
    row->Add(dspText_, 1, wxEXPAND, 0);
    row->Add(diskText_, 1, wxEXPAND, 0);
    row->Add(statusText_, 2, wxEXPAND, 0);
    sizer->Add(row, 0, wxEXPAND, 0);

    // For host code 10 palette_ stays null after this method, so other code must test it before
    // use.
    if (hostCode == 10)
        TraceLog::info("Logic Pro X, not building palette in buildGUI, defer until Palette is pressed");
    else
        buildPalette();
    buildToolWindows();

    CommandManager::instance().install(this);
    loadTextLimiter_ = std::make_unique<RateLimiter>(2.0);
    statusHoldLimiter_ = std::make_unique<RateLimiter>(0.2);
    pendingStatusText_.clear();
    statusTextPending_ = false;
    HostGUITimer::instance().addListener(this);
    // Remembers the registration, so that releaseAll removes the listener only if it was added.
    listening_ = true;
    SetSizer(sizer);
    Layout();

    const int rate = refreshRate();
    TraceLog::info("GUI Refresh in use:" + std::to_string(rate) + " Hz.");
    // The ids given to both timers select their handlers in the event table; this one fires every
    // 100 ms.
    nonGuiTimer_ = new wxTimer(this, kNonGuiTimer);
    nonGuiTimer_->Start(100);
    // The instance's GUI group limits its own rate; the timer comes at it.
    refreshTimer_ = new wxTimer(this, kGuiTimer);
    // The rate becomes a whole number of milliseconds, rounded down: 35 Hz gives 1000 / 35 = 28
    // ms, 60 Hz gives 16 ms.
    refreshTimer_->Start(std::max(1, static_cast<int>(1000.0f / static_cast<float>(rate))));

    canvas_->canvasWindow()->Refresh();
    updateParentButton();
    // The editor can open on an instance that is already playing, so button, text and start time
    // are taken from the device's state and not assumed to be stopped.
    if (instance_ && DeviceManager::instance().isPlaying(instance_, true)) {
        playButton_->setToggled(true);
        setText(statusText_, wxGetTranslation("Playing"));
        playStartTime_ = DeviceManager::instance().getSampleTime(instance_);
    } else {
        setText(statusText_, wxGetTranslation("Stopped"));
        setText(dspText_, "");
        setText(diskText_, "");
    }
    showWindowsFromEnvironment();
    TraceLog::info("VorbelMainWindow::buildGUI() out");
}

// Does nothing when the palette exists, so it can be called at start-up or later. After the
// palette was destroyed from outside, palette_ is null again and a further call builds a new one.
void VorbelMainWindow::buildPalette() {
    if (palette_)
        return;
    TraceLog::info("VorbelMainWindow::buildGUI() palette in");
    palette_ = new VorbelsTree(topLevelOf(GetParent()), this, wxSize(265, 460));
    forgetOnDestroy(palette_);
    TraceLog::info("VorbelMainWindow::buildGUI() palette out");
}

// Each block tests its own pointer, so a repeated call creates only what is absent. The three OSC
// windows are built together and depend on the server window's pointer alone. All are created
// hidden.
void VorbelMainWindow::buildToolWindows() {
    wxWindow* owner = wxGetTopLevelParent(this);
    // The pool needs the audio-file back ends, which the application binds.
    if (!mediaPoolWindow_ && MediaPool::get()) {
        mediaPoolWindow_ = new MediaPoolGUI(this, wxDefaultPosition, wxSize(600, 400));
        mediaPoolWindow_->Hide();
        forgetOnDestroy(mediaPoolWindow_);
    }
    if (!oscServerWindow_) {
        oscServerWindow_ = new OSCGUI(owner, wxDefaultPosition, wxSize(430, 600));
        oscServerWindow_->Hide();
        forgetOnDestroy(oscServerWindow_);
        oscClientWindow_ = new OSCClientGUI(owner, wxDefaultPosition, wxSize(330, 200));
        oscClientWindow_->Hide();
        forgetOnDestroy(oscClientWindow_);
        oscMonitorWindow_ = new OSCMonitorGUI(owner);
        oscMonitorWindow_->Hide();
        forgetOnDestroy(oscMonitorWindow_);
    }
    // The device list never changes while the application runs.
    if (!reWireWindow_ && ReWireManager::get() && ReWireManager::get()->deviceCount() > 0) {
        reWireWindow_ = new ReWireDevicesConfigGUI(owner, wxDefaultPosition, wxSize(300, 400));
        reWireWindow_->Hide();
        forgetOnDestroy(reWireWindow_);
    }
    if (!catalogWindow_) {
        catalogWindow_ = new CatalogGUI(this);
        catalogWindow_->Hide();
        forgetOnDestroy(catalogWindow_);
    }
}

// Takes the member pointer by reference, so the handler clears the field itself when the window
// goes away. Call it right after the window is created, because the current value is what gets
// watched.
template <typename Window>
void VorbelMainWindow::forgetOnDestroy(Window*& window) {
    // The host's window may take them down first.
    Window* watched = window;
    watched->Bind(wxEVT_DESTROY, [&window, watched](wxWindowDestroyEvent& event) {
        // Destroy events also travel up from child windows, so the event's object must be the
        // watched window. The second test leaves the field alone if it was already cleared or
        // holds a newer window.
        if (event.GetEventObject() == watched && window == watched)
            window = nullptr;
        event.Skip();
    });
}

void VorbelMainWindow::showWindowsFromEnvironment() {
    // A comma-separated list of window names, such as "OSCGUI,OSCClientGUI". It is copied into the
    // deferred call, which runs after this method has returned.
    const char* names = std::getenv("VORBEL_SHOW_WINDOWS");
    if (!names)
        return;
    // After the host has shown its window, side by side right of it, so
    // that it does not cover them.
    CallAfter([this, list = std::string(names)] {
        std::istringstream stream(list);
        std::string name;
        int x = wxGetTopLevelParent(this)->GetRect().GetRight() + 10;
        // Beside the palette, which may stand right of the editor too.
        if (palette_)
            x += palette_->GetSize().GetWidth() + 10;
        int y = 0;
        while (std::getline(stream, name, ',')) {
            if (name.empty())
                continue;
            // An unknown name and a window that was not built both end here; the rest of the list
            // is still handled.
            if (!showWindowNamed(name)) {
                TraceLog::error("VORBEL_SHOW_WINDOWS: no window named " + name);
                continue;
            }
            // The lookup by window name gives the window to move. If nothing under the top-level
            // parent has that name, the window stays shown where it is.
            if (wxWindow* shown = wxWindow::FindWindowByName(wxString::FromUTF8(name.c_str()),
                                                             wxGetTopLevelParent(this))) {
                const int width = shown->GetSize().GetWidth();
                // Starts a second row below the editor when a window would pass the right edge: on
                // a display 1440 wide, x = 1300 and width 430 give 1730, so it moves to x = 0.
                // Testing x > 0 keeps a window wider than the display from wrapping again when it
                // is already at the left.
                if (x + width > wxGetDisplaySize().GetWidth() && x > 0) {
                    x = 0;
                    y = wxGetTopLevelParent(this)->GetRect().GetBottom() + 10;
                }
                shown->Move(x, y);
                x += width + 10;
            }
        }
    });
}

// Maps a name to its window and shows it. False means either that the name is not one of these
// four or that its window does not exist.
bool VorbelMainWindow::showWindowNamed(const std::string& name) {
    wxWindow* window = name == "OSCGUI"          ? static_cast<wxWindow*>(oscServerWindow_)
                       : name == "OSCClientGUI"  ? static_cast<wxWindow*>(oscClientWindow_)
                       : name == "OSCMonitorGUI" ? static_cast<wxWindow*>(oscMonitorWindow_)
                       : name == "ReWireDevicesConfigGUI" ? static_cast<wxWindow*>(reWireWindow_)
                                                 : nullptr;
    if (!window)
        return false;
    window->Show(true);
    window->Raise();
    return true;
}

// Shows the panel and puts off the follow-up work until pending events have been handled. The
// result is that of the base class, so it tells whether the visibility changed, not whether any
// other window was opened.
bool VorbelMainWindow::Show(bool show) {
    const bool changed = wxPanel::Show(show);
    // Windows saved shown with the layout open once the editor is there;
    // after the host's window is up, so that they stand above it.
    if (show && instance_)
        CallAfter([this] {
            // Looked up when the call runs, not when it was queued: close() may have cleared
            // instance_ in between, and document() then returns null.
            if (VorbelDocument* doc = document())
                doc->reopenWindows();
        });
    // The palette opens unless the configuration holds 0.
    std::int32_t paletteShown = 1;
    readConfigInt("Palette.shown", paletteShown);
    if (show && paletteShown != 0 && palette_ && !palette_->isOpen())
        CallAfter([this] {
            // Tested again because the palette may have been opened or destroyed since the call
            // was queued, and toggle() would close an open one.
            if (palette_ && !palette_->isOpen())
                palette_->toggle();
        });
    return changed;
}

void VorbelMainWindow::onCloseEvent(wxCloseEvent&) { close(); }

// Shuts the panel down while the wxWidgets object itself lives on. A second call returns at once.
void VorbelMainWindow::close() {
    if (closed_)
        return;
    // Set before the teardown, so that a close() reached from within it returns, and the
    // destructor later does not release again.
    closed_ = true;
    TraceLog::info("VorbelMainWindow closing...");
    // Calls the base class directly, which passes by this class's own Show and its palette and
    // document handling.
    wxPanel::Show(false);
    // Has to come before the two assignments below, since it needs instance_ and compares
    // mainWindow with this.
    releaseAll();
    // The instance may be on its way out (its destructor closes us): the
    // panel, deleted later by the view, must not reach it again.
    if (instance_ && instance_->mainWindow == this)
        instance_->mainWindow = nullptr;
    instance_ = nullptr;
}

// Takes down what buildGUI created, first the sources of callbacks, then the windows, and the
// canvas window last. It also copes with a panel whose buildGUI never ran, because the pointers
// are tested or may be null when deleted.
void VorbelMainWindow::releaseAll() {
    // The existence test avoids creating the timer object during shutdown just to remove a
    // listener from it.
    if (listening_ && HostGUITimer::exists())
        HostGUITimer::instance().removeListener(this);
    listening_ = false;
    if (canvas_) {
        // The canvas lets go of group and instance first, though its window stays until the end of
        // this method.
        canvas_->setGroup(nullptr);
        canvas_->detachInstance();
    }
    if (nonGuiTimer_) {
        // Stopped before deletion, so that no further tick is sent to this panel.
        nonGuiTimer_->Stop();
        delete nonGuiTimer_;
        nonGuiTimer_ = nullptr;
    }
    if (refreshTimer_) {
        refreshTimer_->Stop();
        delete refreshTimer_;
        refreshTimer_ = nullptr;
    }
    loadTextLimiter_.reset();
    statusHoldLimiter_.reset();
    // Deleted now, not later: they leave the services' lists while the
    // services still run.
    delete palette_;
    palette_ = nullptr;
    for (wxWindow** window :
         {reinterpret_cast<wxWindow**>(&mediaPoolWindow_), reinterpret_cast<wxWindow**>(&oscClientWindow_),
          reinterpret_cast<wxWindow**>(&oscServerWindow_), reinterpret_cast<wxWindow**>(&oscMonitorWindow_),
          reinterpret_cast<wxWindow**>(&catalogWindow_)}) {
        // The field is cleared before the window is deleted, so code that runs during the deletion
        // sees null, and the destroy handler finds nothing left to clear.
        wxWindow* doomed = *window;
        *window = nullptr;
        delete doomed;
    }
    // The recent files are written only when their menu exists.
    if (recentMenu_)
        fileHistory_.Save(*toolkitConfig());
    // Writes the configuration out now and does not rely on a later flush at exit.
    toolkitConfig()->Flush();
    // An instance that has meanwhile been given another main window keeps its patchbay pointer.
    if (instance_ && instance_->mainWindow == this)
        instance_->patchbay = nullptr;
    if (canvas_) {
        // The window is fetched while canvas_ is still set, and canvas_ is cleared before Destroy,
        // so nothing reaches the canvas through this panel afterwards.
        wxWindow* window = canvas_->canvasWindow();
        canvas_ = nullptr;
        window->Destroy();
    }
}

// The panel's rectangle in screen pixels with y downwards, unlike the centre-based geometry of
// modules on the canvas.
Geometry VorbelMainWindow::getGeometry() {
    const wxRect rect = GetScreenRect();
    Geometry geometry;
    geometry.x = static_cast<float>(rect.x);
    geometry.y = static_cast<float>(rect.y);
    geometry.w = static_cast<float>(rect.width);
    geometry.h = static_cast<float>(rect.height);
    return geometry;
}

// Null without an instance, which is the state after close(), or when the command processor is of
// another type; callers must test it.
CommandHistory* VorbelMainWindow::history() const {
    return instance_ ? dynamic_cast<CommandHistory*>(instance_->getCommandProcessor()) : nullptr;
}

// Follows the same rule as history(): the result is null after close(), so deferred calls can use
// it as their test.
VorbelDocument* VorbelMainWindow::document() const {
    return instance_ ? dynamic_cast<VorbelDocument*>(instance_->getDocument()) : nullptr;
}

// clang-format off
wxBEGIN_EVENT_TABLE(VorbelMainWindow, wxPanel)
    EVT_CLOSE(VorbelMainWindow::onCloseEvent)
    EVT_IDLE(VorbelMainWindow::onIdleEvent)
    EVT_TIMER(VorbelMainWindow::kNonGuiTimer, VorbelMainWindow::onNonGuiTimer)
    EVT_TIMER(VorbelMainWindow::kGuiTimer, VorbelMainWindow::onGuiTimer)
    EVT_SIZE(VorbelMainWindow::onSize)
    EVT_MENU_OPEN(VorbelMainWindow::onMenuOpen)
    EVT_MENU(VorbelMainWindow::kNew, VorbelMainWindow::onNew)
    EVT_MENU(VorbelMainWindow::kOpen, VorbelMainWindow::onOpen)
    EVT_MENU(VorbelMainWindow::kSave, VorbelMainWindow::onSave)
    EVT_MENU(VorbelMainWindow::kSaveAs, VorbelMainWindow::onSaveAs)
    EVT_MENU(VorbelMainWindow::kSaveCopy, VorbelMainWindow::onSaveAs)
    EVT_MENU(VorbelMainWindow::kSetAsDefault, VorbelMainWindow::onSetAsDefault)
    EVT_MENU(VorbelMainWindow::kImport, VorbelMainWindow::onImport)
    EVT_MENU_RANGE(VorbelMainWindow::kFirstRecent, VorbelMainWindow::kLastRecent, VorbelMainWindow::onRecentFile)
    EVT_MENU(VorbelMainWindow::kClearHistory, VorbelMainWindow::onClearFileHistory)
    EVT_MENU(VorbelMainWindow::kPlayButton, VorbelMainWindow::onPlayToggleButton)
    EVT_MENU(VorbelMainWindow::kPlayKey, VorbelMainWindow::onPlayToggleKeyEvent)
    EVT_MENU(VorbelMainWindow::kPlayMenu, VorbelMainWindow::onPlayToggleMenu)
    EVT_MENU(VorbelMainWindow::kPreferences, VorbelMainWindow::onPreferences)
    EVT_MENU(VorbelMainWindow::kScanPlugins, VorbelMainWindow::onScanPlugins)
    EVT_MENU(VorbelMainWindow::kScanGroups, VorbelMainWindow::onScanGroups)
    EVT_MENU(VorbelMainWindow::kUpdateAll, VorbelMainWindow::onUpdatePluginsAndGroups)
    EVT_MENU(VorbelMainWindow::kResetHistory, VorbelMainWindow::onResetHistory)
    EVT_MENU(VorbelMainWindow::kMediaPool, VorbelMainWindow::onMediaPool)
    EVT_MENU(VorbelMainWindow::kParameters, VorbelMainWindow::onParameters)
    EVT_MENU(VorbelMainWindow::kGroupManager, VorbelMainWindow::onGroupManager)
    EVT_MENU(VorbelMainWindow::kPalette, VorbelMainWindow::onVorbelsTree)
    EVT_MENU(VorbelMainWindow::kReWire, VorbelMainWindow::onReWireDevices)
    EVT_MENU(VorbelMainWindow::kOSCServer, VorbelMainWindow::onOSCServer)
    EVT_MENU(VorbelMainWindow::kOSCClient, VorbelMainWindow::onOSCClient)
    EVT_MENU(VorbelMainWindow::kOSCMonitor, VorbelMainWindow::onOSCMonitor)
    EVT_MENU(VorbelMainWindow::kHelpContent, VorbelMainWindow::onHelpContent)
    EVT_MENU(VorbelMainWindow::kAbout, VorbelMainWindow::onAbout)
    EVT_MENU(VorbelMainWindow::kAboutSkin, VorbelMainWindow::onAbout)
    EVT_MENU(VorbelMainWindow::kVersionCheck, VorbelMainWindow::VersionCheck)
    EVT_MENU(VorbelMainWindow::kParent, VorbelMainWindow::onParent)
    EVT_MENU(VorbelMainWindow::kDelete, VorbelMainWindow::onDelete)
    EVT_MENU(VorbelMainWindow::kSelectAll, VorbelMainWindow::onSelectAll)
    EVT_MENU_RANGE(VorbelMainWindow::kSceneLeft, VorbelMainWindow::kZoomOut, VorbelMainWindow::onSceneMove)
    EVT_MENU(VorbelMainWindow::kSceneHome, VorbelMainWindow::onSceneHome)
    EVT_MENU(VorbelMainWindow::kUnselectAll, VorbelMainWindow::onSceneUnselectAll)
    EVT_MENU(VorbelMainWindow::kSceneParent, VorbelMainWindow::onSceneParent)
    EVT_MENU(VorbelMainWindow::kSceneRename, VorbelMainWindow::onSceneRename)
    EVT_MENU(VorbelMainWindow::kFind, VorbelMainWindow::onFind)
    EVT_MENU(1066, VorbelMainWindow::onCascadeWindows)
    EVT_MENU(1067, VorbelMainWindow::onTileWindows)
    EVT_MENU(VorbelMainWindow::kHideCables, VorbelMainWindow::onHideCables)
    EVT_MENU(VorbelMainWindow::kUndo, VorbelMainWindow::onUndo)
    EVT_MENU(VorbelMainWindow::kRedo, VorbelMainWindow::onRedo)
    EVT_MENU(VorbelMainWindow::kCut, VorbelMainWindow::onCut)
    EVT_MENU(VorbelMainWindow::kCopy, VorbelMainWindow::onCopy)
    EVT_MENU(VorbelMainWindow::kPaste, VorbelMainWindow::onPaste)
    EVT_MENU(VorbelMainWindow::kCopyPaste, VorbelMainWindow::onCopyPaste)
    EVT_MENU_RANGE(VorbelMainWindow::kModeProcessing, VorbelMainWindow::kModeBypass, VorbelMainWindow::onModeCommand)
    EVT_MENU(VorbelMainWindow::kGroupProperties, VorbelMainWindow::onGroupProperties)
    EVT_MENU(VorbelMainWindow::kGroupParameters, VorbelMainWindow::onGroupParameters)
    EVT_MENU(VorbelMainWindow::kMonitor, VorbelMainWindow::onMonitor)
    EVT_MENU(VorbelMainWindow::kLocateSource, VorbelMainWindow::onLocateSource)
    EVT_MENU(VorbelMainWindow::kLocateTarget, VorbelMainWindow::onLocateTarget)
    EVT_MENU(VorbelMainWindow::kGroupSelected, VorbelMainWindow::onGroupSelected)
    EVT_MENU(1001, VorbelMainWindow::onNothing)
    EVT_MENU(1025, VorbelMainWindow::onNothing)
    EVT_MENU(1026, VorbelMainWindow::onNothing)
    EVT_MENU(1058, VorbelMainWindow::onNothing)
    EVT_MENU(1065, VorbelMainWindow::onNothing)
wxEND_EVENT_TABLE()
// clang-format on

} // namespace kestro
