#include "gui/mainwindow/VorbelMainWindow.h"

#include "engine/idle/GuiIdleGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/media/MediaPool.h"
#include "gui/controls/KButton.h"
#include "gui/media/MediaPoolGUI.h"
#include "gui/patchbay/Patchbay.h"
#include "persistence/VorbelDocument.h"
#include "gui/windows/OSCClientGUI.h"
#include "gui/windows/OSCGUI.h"
#include "gui/windows/OSCMonitorGUI.h"
#include "platform/log/TraceLog.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <sstream>

#include <wx/settings.h>

namespace kestro {

namespace {

// The group limits its own rate; the timer only has to come often enough.
constexpr int kIdleTimerMs = 16;

} // namespace

VorbelMainWindow::VorbelMainWindow(VorbelInstance* instance, wxWindow* parent, wxWindowID id,
                                   const wxPoint& position, const wxSize& size, long style, const wxString& name)
    : wxPanel(parent, id, position, size, style, name), instance_(instance) {
    SetBackgroundStyle(wxBG_STYLE_SYSTEM);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
    idleTimer_.SetOwner(this);
    Bind(wxEVT_TIMER, &VorbelMainWindow::onIdleTimer, this);
    idleTimer_.Start(kIdleTimerMs);
}

void VorbelMainWindow::onIdleTimer(wxTimerEvent&) {
    if (instance_ && instance_->mainWindow == this)
        if (GuiIdleGroup* group = instance_->getGuiIdleGroup())
            group->tick();
}

VorbelMainWindow::~VorbelMainWindow() {
    idleTimer_.Stop();
    delete mediaPool_;
    mediaPool_ = nullptr;
    destroyAuxiliaryWindows();
    if (instance_ && instance_->mainWindow == this) {
        Patchbay::detachFrom(instance_);
        instance_->mainWindow = nullptr;
        instance_->patchbay = nullptr;
    }
}

void VorbelMainWindow::buildGUI(std::int32_t hostCode) {
    hostCode_ = hostCode;
    // The pool needs the audio-file back ends, which the application binds.
    if (!mediaPool_ && MediaPool::get()) {
        mediaPool_ = new MediaPoolGUI(this, wxDefaultPosition, wxSize(600, 400));
        mediaPool_->Hide();
        // The toolkit may end the window first when the process closes.
        mediaPool_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
            if (event.GetEventObject() == mediaPool_)
                mediaPool_ = nullptr;
            event.Skip();
        });
        mediaButton_ = new KButton(this, kMediaButtonId, "Media");
        mediaButton_->Move(4, 4);
        Bind(wxEVT_MENU, [this](wxCommandEvent&) { toggleMediaPool(); }, kMediaButtonId);
    }
    if (instance_ && !instance_->patchbay)
        Patchbay::fillPanel(this, instance_);
    buildAuxiliaryWindows();
    const char* names = std::getenv("VORBEL_SHOW_WINDOWS");
    if (!names)
        return;
    // After the host has shown its window, side by side right of it, so
    // that it does not cover them.
    CallAfter([this, list = std::string(names)] {
        std::istringstream stream(list);
        std::string name;
        int x = wxGetTopLevelParent(this)->GetRect().GetRight() + 10;
        int y = 0;
        while (std::getline(stream, name, ',')) {
            if (name.empty())
                continue;
            if (!showWindowNamed(name)) {
                TraceLog::error("VORBEL_SHOW_WINDOWS: no window named " + name);
                continue;
            }
            if (wxWindow* shown = wxWindow::FindWindowByName(wxString::FromUTF8(name.c_str()),
                                                             wxGetTopLevelParent(this))) {
                const int width = shown->GetSize().GetWidth();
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

void VorbelMainWindow::buildAuxiliaryWindows() {
    if (oscGUI_)
        return;
    wxWindow* owner = wxGetTopLevelParent(this);
    oscGUI_ = new OSCGUI(owner, wxDefaultPosition, wxSize(430, 600));
    oscGUI_->Hide();
    oscClientGUI_ = new OSCClientGUI(owner, wxDefaultPosition, wxSize(330, 200));
    oscClientGUI_->Hide();
    oscMonitorGUI_ = new OSCMonitorGUI(owner);
    oscMonitorGUI_->Hide();
    // The host's window may take them down first.
    forgetOnDestroy(oscGUI_);
    forgetOnDestroy(oscClientGUI_);
    forgetOnDestroy(oscMonitorGUI_);
}

template <typename Window>
void VorbelMainWindow::forgetOnDestroy(Window*& window) {
    Window* watched = window;
    watched->Bind(wxEVT_DESTROY, [&window, watched](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == watched && window == watched)
            window = nullptr;
        event.Skip();
    });
}

void VorbelMainWindow::destroyAuxiliaryWindows() {
    // Deleted now, not later: they leave the services' lists while the
    // services still run.
    for (wxWindow* window : {static_cast<wxWindow*>(oscGUI_), static_cast<wxWindow*>(oscClientGUI_),
                             static_cast<wxWindow*>(oscMonitorGUI_)})
        delete window;
}

namespace mainwindow_aux {

void raise(wxTopLevelWindow* window) {
    if (!window)
        return;
    window->Show(true);
    window->Raise();
}

} // namespace mainwindow_aux

using namespace mainwindow_aux;

void VorbelMainWindow::showOSCServerWindow() { raise(oscGUI_); }
void VorbelMainWindow::showOSCClientWindow() { raise(oscClientGUI_); }
void VorbelMainWindow::showOSCMonitorWindow() { raise(oscMonitorGUI_); }

bool VorbelMainWindow::showWindowNamed(const std::string& name) {
    if (name == "OSCGUI")
        showOSCServerWindow();
    else if (name == "OSCClientGUI")
        showOSCClientWindow();
    else if (name == "OSCMonitorGUI")
        showOSCMonitorWindow();
    else
        return false;
    return true;
}

void VorbelMainWindow::toggleMediaPool() {
    if (!mediaPool_)
        return;
    if (mediaPool_->IsShown()) {
        mediaPool_->Hide();
        return;
    }
    mediaPool_->Show();
    mediaPool_->Raise();
}

bool VorbelMainWindow::Show(bool show) {
    const bool changed = wxPanel::Show(show);
    // Windows saved shown with the layout open once the editor is there;
    // after the host's window is up, so that they stand above it.
    if (show && instance_)
        CallAfter([this] {
            if (!instance_)
                return;
            if (auto* document = dynamic_cast<VorbelDocument*>(instance_->getDocument()))
                document->reopenWindows();
        });
    return changed;
}

void VorbelMainWindow::close() {
    // The instance is going: forget it; the view deletes the panel later.
    if (instance_ && instance_->mainWindow == this) {
        Patchbay::detachFrom(instance_);
        instance_->mainWindow = nullptr;
        instance_->patchbay = nullptr;
    }
    idleTimer_.Stop();
    instance_ = nullptr;
}

Geometry VorbelMainWindow::getGeometry() {
    const wxRect rect = GetScreenRect();
    Geometry geometry;
    geometry.x = static_cast<float>(rect.x);
    geometry.y = static_cast<float>(rect.y);
    geometry.w = static_cast<float>(rect.width);
    geometry.h = static_cast<float>(rect.height);
    return geometry;
}

} // namespace kestro
