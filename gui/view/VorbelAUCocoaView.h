#pragma once

#include "platform/au/AUViewFactory.h"

#include <cstdint>

namespace kestro {

class VorbelMainWindow;
class wxPanelFromRef;
class wxWindowFromRef;

// The plug-in's editor view: entering a window it builds the frame that
// stands for the host's window, the child standing for the view and the
// editor panel inside (made the instance's main window); every move and
// the view's end delete them again, the panel first.
//
// Host's main thread (the toolkit's) only.
class VorbelAUCocoaView {
public:
    static constexpr int kDefaultWidth = 800;
    static constexpr int kDefaultHeight = 600;
    // The editor panel's frame style: the toolkit's default frame style.
    static constexpr long kPanelStyle = 541072960;

    VorbelAUCocoaView(au::AudioUnit unit, int width, int height);
    ~VorbelAUCocoaView();
    VorbelAUCocoaView(const VorbelAUCocoaView&) = delete;
    VorbelAUCocoaView& operator=(const VorbelAUCocoaView&) = delete;

    // The size from "MainWindow.pluginModeWidth" and "…Height".
    static void configuredSize(int& width, int& height);

    void setMainWindow(VorbelMainWindow* window) { mainWindow_ = window; }
    void setPanel(wxPanelFromRef* panel) { panel_ = panel; }
    void setAudioUnit(au::AudioUnit unit) { au_ = unit; }
    void setCloseCallback(au::AUViewCloseProc proc, void* userData);

    void viewWillMoveToSuperview(void* superview) { parentView_ = superview; }
    void viewWillMoveToWindow(void* window);

    bool geometry(au::AUViewGeometry& out) const;
    VorbelMainWindow* mainWindow() const { return mainWindow_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void deleteEditor();

    VorbelMainWindow* mainWindow_ = nullptr;
    wxPanelFromRef* panel_ = nullptr;
    wxWindowFromRef* frame_ = nullptr;
    au::AudioUnit au_ = nullptr;
    void* parentView_ = nullptr;
    int width_;
    int height_;
    au::AUViewCloseProc closeProc_ = nullptr;
    void* closeUserData_ = nullptr;
};

// The factory table the bundle exports as "VorbelAUCocoaViewFactory".
const au::AUViewFactoryInterface* vorbelAUCocoaViewFactory();

} // namespace kestro
