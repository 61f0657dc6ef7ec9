#pragma once

#include "engine/instance/MainWindowInterface.h"

#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdint>
#include <string>

namespace kestro {

class KButton;
class MediaPoolGUI;
class OSCClientGUI;
class OSCGUI;
class OSCMonitorGUI;
class VorbelInstance;

// The editor panel of one instance, inside the host's window. For now it
// is the bare panel the view places: its contents (tool bar, patchbay)
// come with the main window's own classes.
//
// GUI thread only.
class VorbelMainWindow : public wxPanel, public MainWindowInterface {
public:
    static constexpr int kWindowId = 1005;
    // The "Media" button, which shows or hides the media pool window.
    static constexpr int kMediaButtonId = 21001;

    VorbelMainWindow(VorbelInstance* instance, wxWindow* parent, wxWindowID id, const wxPoint& position,
                     const wxSize& size, long style, const wxString& name);
    ~VorbelMainWindow() override;

    // The editor's contents for the host of hostCode (property 64001).
    void buildGUI(std::int32_t hostCode);
    bool Show(bool show = true) override;

    // The OSC windows, built hidden with the editor; until the main
    // window has its menu these are how they are shown. The environment
    // variable VORBEL_SHOW_WINDOWS (names such as "OSCGUI,OSCMonitorGUI")
    // shows them once the editor is built.
    void showOSCServerWindow();
    void showOSCClientWindow();
    void showOSCMonitorWindow();
    bool showWindowNamed(const std::string& name);
    OSCGUI* oscServerWindow() const { return oscGUI_; }
    OSCClientGUI* oscClientWindow() const { return oscClientGUI_; }
    OSCMonitorGUI* oscMonitorWindow() const { return oscMonitorGUI_; }

    VorbelInstance* instance() const { return instance_; }
    // Shows and raises the media pool window, or hides it when shown.
    void toggleMediaPool();
    MediaPoolGUI* mediaPool() const { return mediaPool_; }
    std::int32_t hostCode() const { return hostCode_; }

    // MainWindowInterface.
    void onPlayToggleKey() override {}
    void close() override;
    Geometry getGeometry() override;
    wxWindow* asWindow() override { return this; }

private:
    // Ticks the instance's GUI idle group (module windows) while the editor
    // is open (the instance leaves it to the editor then).
    void onIdleTimer(wxTimerEvent& event);

    VorbelInstance* instance_;
    wxTimer idleTimer_;
    std::int32_t hostCode_ = -1;
    // Built hidden with the editor; ours, deleted with the panel.
    MediaPoolGUI* mediaPool_ = nullptr;
    KButton* mediaButton_ = nullptr;
    OSCGUI* oscGUI_ = nullptr;
    OSCClientGUI* oscClientGUI_ = nullptr;
    OSCMonitorGUI* oscMonitorGUI_ = nullptr;

    void buildAuxiliaryWindows();
    void destroyAuxiliaryWindows();
    template <typename Window>
    void forgetOnDestroy(Window*& window);
};

} // namespace kestro
