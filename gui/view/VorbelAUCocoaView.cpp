/*
 * Builds the plug-in's editor for a host that drives it through a table of plain functions. The
 * host creates a view with the factory, gives it a superview and then a window; the window move
 * fetches the engine instance from the audio unit and builds frame, panel and main window inside
 * one another. The superview has to come first, because a window move without one builds nothing.
 * A move made on the toolkit's thread first deletes the earlier editor, so a null window is how
 * the host takes it down.
 */
#include "gui/view/VorbelAUCocoaView.h"


#include "engine/config/Config.h"
#include "engine/instance/VorbelInstance.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "gui/patchbay/PatchbayCanvas.h"
#include "gui/view/wxWindowFromRef.h"
#include "platform/au/AUConstants.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/log/TraceLog.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <dlfcn.h>

namespace kestro {

namespace {

constexpr au::AudioUnitPropertyID kPropertyInstance = 64000;
constexpr au::AudioUnitPropertyID kPropertyHostCode = 64001;

// The X window under a toolkit window, through GDK's own functions as the
// process has them loaded (the toolkit links GDK; its headers are not used
// here). 0 when not on X.
au::UInt64 xWindowOf(wxWindow* window) {
    using WidgetWindow = void* (*)(void*);
    using XidOf = unsigned long (*)(void*);
    // The three lookups run once, on the first call, and a function the process does not have
    // leaves a null pointer, which the test below turns into 0.
    static const auto widgetWindow = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto xidOf = reinterpret_cast<XidOf>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    static const auto isX11 = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_type"));
    if (!window || !widgetWindow || !xidOf || !isX11)
        return 0;
    // A widget that is not realised yet has no GDK window, so the result stays 0 until then.
    void* gdkWindow = widgetWindow(window->GetHandle());
    return gdkWindow ? xidOf(gdkWindow) : 0;
}

} // namespace

VorbelAUCocoaView::VorbelAUCocoaView(au::AudioUnit unit, int width, int height)
    : au_(unit), width_(width), height_(height) {}

VorbelAUCocoaView::~VorbelAUCocoaView() { deleteEditor(); }

void VorbelAUCocoaView::configuredSize(int& width, int& height) {
    std::int32_t w = kDefaultWidth, h = kDefaultHeight;
    readConfigInt(kCfgMainWindowPluginModeHeight, h);
    readConfigInt(kCfgMainWindowPluginModeWidth, w);
    // A size no window can have is the default's.
    width = w > 0 && w <= 16384 ? w : kDefaultWidth;
    // Each side is judged alone: a stored 0 x 700 gives 800 x 700, and 16384 passes while 16385
    // falls back to the default.
    height = h > 0 && h <= 16384 ? h : kDefaultHeight;
}

void VorbelAUCocoaView::setCloseCallback(au::AUViewCloseProc proc, void* userData) {
    closeProc_ = proc;
    closeUserData_ = userData;
}

// A wx window leaves its parent's child list when deleted, so going from the inside out keeps a
// parent from deleting a child that is still pointed to here. Nulling each pointer lets this run
// again, as the destructor does after a move to a null window.
void VorbelAUCocoaView::deleteEditor() {
    // The panel first, then the child standing for the view, then the frame.
    delete mainWindow_;
    mainWindow_ = nullptr;
    delete panel_;
    panel_ = nullptr;
    delete frame_;
    frame_ = nullptr;
}

void VorbelAUCocoaView::viewWillMoveToWindow(void* window) {
    // Windows belong to the toolkit's thread, the host's main thread.
    if (!wxIsMainThread()) {
        TraceLog::error("VorbelAUCocoaView: moved from another thread than the toolkit's, ignored");
        return;
    }
    deleteEditor();
    if (!window || !parentView_)
        return;

    VorbelInstance* instance = nullptr;
    // The size goes in by address as the room available and may come back changed, so it is set
    // afresh before the second query.
    au::UInt32 size = sizeof instance;
    if (au::AudioUnitGetProperty(au_, kPropertyInstance, au::kAudioUnitScope_Global, 0, &instance, &size) !=
            au::noErr ||
        !instance) {
        // Nothing to edit before the unit is initialised.
        TraceLog::error("VorbelAUCocoaView: no engine instance (unit not initialised), no editor built");
        return;
    }
    // Unlike a missing instance, a missing host code does not stop the build; buildGUI then gets
    // -1.
    std::int32_t hostCode = -1;
    size = sizeof hostCode;
    if (au::AudioUnitGetProperty(au_, kPropertyHostCode, au::kAudioUnitScope_Global, 0, &hostCode, &size) !=
        au::noErr)
        hostCode = -1;
    // The configuration is read again for each editor and replaces the size given to the
    // constructor.
    configuredSize(width_, height_);

    // The editor's canvas is the patchbay (registered with the first editor).
    static const bool patchbayCanvas = (VorbelMainWindow::setCanvasMaker(PatchbayCanvas::maker()), true);
    (void)patchbayCanvas;

    const wxSize editorSize(width_, height_);
    frame_ = new wxWindowFromRef(window, editorSize);
    // The callback is read from the members when the request comes, so it may be set after the
    // frame is built. The captured view outlives the frame, which deleteEditor deletes.
    frame_->setCloseRequest([this] {
        if (closeProc_)
            closeProc_(closeUserData_);
    });
    panel_ = new wxPanelFromRef(frame_, editorSize);
    auto* panel = new VorbelMainWindow(instance, panel_, VorbelMainWindow::kWindowId, wxPoint(0, 0), editorSize,
                                       kPanelStyle, "panel");
    // Set before buildGUI, so whatever that call reaches can already find the main window.
    instance->mainWindow = panel;
    panel->buildGUI(hostCode);
    panel->Show(true);
    mainWindow_ = panel;
    frame_->Show(true);
}

// False means there is no editor, and out is left untouched. The size is that of the whole frame,
// not of its client area.
bool VorbelAUCocoaView::geometry(au::AUViewGeometry& out) const {
    if (!frame_)
        return false;
    const wxPoint origin = frame_->GetScreenPosition();
    const wxSize size = frame_->GetSize();
    out.xWindow = xWindowOf(frame_);
    out.x = origin.x;
    out.y = origin.y;
    out.width = size.GetWidth();
    out.height = size.GetHeight();
    return true;
}

namespace {

VorbelAUCocoaView* asView(au::AUViewRef view) { return static_cast<VorbelAUCocoaView*>(view); }

// The entries are positional and must keep the order of the interface's fields. The lambdas
// capture nothing, which lets them serve as plain function pointers.
const au::AUViewFactoryInterface kFactory = {
    [] { return au::UInt32{0}; },
    [] { return "VorbelAUCocoaViewFactory"; },
    [](au::AudioUnit unit, au::Float32, au::Float32) -> au::AUViewRef {
        // A toolkit that went headless has no windows to offer.
        if (!wxTheApp) {
            TraceLog::error("VorbelAUCocoaViewFactory: the GUI toolkit is not running, no view");
            return nullptr;
        }
        int width = 0, height = 0;
        VorbelAUCocoaView::configuredSize(width, height);
        // The host owns the view from here on, until it passes it to the last entry, which deletes
        // it.
        return new VorbelAUCocoaView(unit, width, height);
    },
    [](au::AUViewRef view, au::AudioUnit unit) {
        if (view)
            asView(view)->setAudioUnit(unit);
    },
    [](au::AUViewRef view, void* superview) {
        if (view)
            asView(view)->viewWillMoveToSuperview(superview);
    },
    [](au::AUViewRef view, void* window) {
        if (view)
            asView(view)->viewWillMoveToWindow(window);
    },
    [](au::AUViewRef view, au::AUViewCloseProc proc, void* userData) {
        if (view)
            asView(view)->setCloseCallback(proc, userData);
    },
    [](au::AUViewRef view, au::AUViewGeometry* out) -> au::Boolean {
        return view && out && asView(view)->geometry(*out);
    },
    [](au::AUViewRef view) { delete asView(view); },
};

} // namespace

const au::AUViewFactoryInterface* vorbelAUCocoaViewFactory() { return &kFactory; }

} // namespace kestro
