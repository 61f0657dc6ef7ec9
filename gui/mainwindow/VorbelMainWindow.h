#pragma once

#include "engine/instance/MainWindowInterface.h"

#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdint>

namespace kestro {

class KButton;
class MediaPoolGUI;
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
};

} // namespace kestro
