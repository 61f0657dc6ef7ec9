// The plug-in's own editor view inside the module's editor window: the
// view is created by the controller, framed by the module (whose frame
// face also gives the Linux run loop), attached to the window's panel by
// its X window id, and sized by the plug-in through resizeView.

#include "hosting/vst3/VorbelVST3.h"

#include "engine/instance/VorbelContext.h"
#include "engine/parameters/Parameter.h"
#include "hosting/vst3/VST3EditorWindow.h"
#include "platform/log/TraceLog.h"
#include "platform/runloop/VST3RunLoop.h"

namespace kestro {

using namespace vst3;

namespace {
VST3WindowFactory* installedFactory = nullptr;

// A view size of 0 or past any display gives a default.
int usableSide(int side) { return side <= 0 || side > 5280 ? 200 : side; }
} // namespace

void VST3WindowFactory::install(VST3WindowFactory* factory) { installedFactory = factory; }
VST3WindowFactory* VST3WindowFactory::get() { return installedFactory; }

VorbelGUI* VorbelVST3::getGUI() { return editorWindow_ ? editorWindow_->gui() : nullptr; }

void VorbelVST3::openUI(wxWindow* parent) { openEditor(parent); }

void VorbelVST3::showUI(bool show) {
    if (editorWindow_)
        editorWindow_->show(show);
}

void VorbelVST3::applyName(const std::string& name) {
    Vorbel::applyName(name);
    if (editorWindow_)
        editorWindow_->setTitle(name);
}

bool VorbelVST3::openEditor(wxWindow* parent) {
    if (editorWindow_) {
        editorWindow_->show(true);
        return true;
    }
    VST3WindowFactory* factory = VST3WindowFactory::get();
    if (!controller_ || !factory || !isActive())
        return false;
    plugView_ = controller_->createView("editor");
    if (!plugView_) {
        TraceLog::info("no view! generic?");
        return false;
    }
    plugView_->setFrame(static_cast<IPlugFrame*>(&handler_));
    ViewRect rect{};
    if (plugView_->getSize(&rect) == kResultOk)
        TraceLog::info("w x h : " + std::to_string(rect.right - rect.left) + " x " +
                       std::to_string(rect.bottom - rect.top));
    if (plugView_->isPlatformTypeSupported(kPlatformTypeX11) != kResultOk) {
        TraceLog::info(getName() + " offers no X11 view");
        dropView(false);
        return false;
    }
    editorWindow_ = factory->createEditor(*this, parent, usableSide(rect.right - rect.left),
                                          usableSide(rect.bottom - rect.top));
    if (!editorWindow_) {
        dropView(false);
        return false;
    }
    const tresult r = plugView_->attached(editorWindow_->nativeView(), kPlatformTypeX11);
    if (r != kResultOk) {
        TraceLog::error(getName() + " refused to attach its view: " + std::to_string(r));
        VST3EditorWindow* window = editorWindow_;
        editorWindow_ = nullptr;
        window->destroy();
        dropView(false);
        return false;
    }
    // A view that wants another size while attaching asks through resizeView.
    viewAttached_ = true;
    updateWindow_.store(editorWindow_);
    editorWindow_->show(true);
    if (VorbelContext* context = getContext())
        context->addGuiIdleListener(editorWindow_->idleListener());
    return true;
}

void VorbelVST3::dropView(bool attached) {
    if (!plugView_)
        return;
    TraceLog::info(getName() + " view closed after " + std::to_string(runLoop_->ticks()) + " run loop timer ticks");
    if (attached)
        plugView_->removed();
    plugView_->setFrame(nullptr);
    plugView_->release();
    plugView_ = nullptr;
    viewAttached_ = false;
}

void VorbelVST3::openUIOff() {
    if (Parameter* openUI = getParameter(ParamOpenUI)) {
        openUI->setValue(false);
        fireParameterUpdate(openUI, false);
    }
}

void VorbelVST3::editorClosed() {
    // The window is going away by its own close: it is only forgotten.
    updateWindow_.store(nullptr);
    if (editorWindow_) {
        if (VorbelContext* context = getContext())
            context->removeGuiIdleListener(editorWindow_->idleListener());
        editorWindow_ = nullptr;
    }
    dropView(viewAttached_);
    openUIOff();
}

void VorbelVST3::closeUI() {
    VST3EditorWindow* window = editorWindow_;
    editorWindow_ = nullptr;
    updateWindow_.store(nullptr);
    if (window) {
        if (VorbelContext* context = getContext())
            context->removeGuiIdleListener(window->idleListener());
    }
    // The view goes before the window it sits in.
    dropView(viewAttached_);
    if (window) {
        window->destroy();
        openUIOff();
    }
}

tresult VorbelVST3::resizeView(IPlugView* view, ViewRect* newSize) {
    if (!view || view != plugView_ || !editorWindow_ || !newSize)
        return kResultOk;
    const int width = newSize->right - newSize->left;
    const int height = newSize->bottom - newSize->top;
    if (width <= 0 || height <= 0 || width > 5280 || height > 5280)
        return kInvalidArgument;
    editorWindow_->setEditorSize(width, height);
    plugView_->onSize(newSize);
    return kResultOk;
}

} // namespace kestro
