// The windows of a hosted VST2 plug-in: the plug-in's own editor inside an
// editor window, or the generic parameter table; both made by the GUI side.

#include "hosting/vst2/VorbelVST.h"

#include "engine/instance/VorbelContext.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"

#include <sstream>

namespace kestro {

using namespace vst2;

namespace {

// A reported editor size of 0 or past any display gives a default view.
int usableEditorSide(int side) { return side <= 0 || side > 5280 ? 400 : side; }

std::string rectText(const ERect& r) {
    std::ostringstream out;
    out << "(l:" << r.left << " r:" << r.right << " t:" << r.top << " b:" << r.bottom << ")";
    return out.str();
}

} // namespace

// The editor window takes precedence over the generic one; null means that neither exists.
VorbelGUI* VorbelVST::getGUI() {
    if (editorWindow_)
        return editorWindow_->gui();
    if (genericWindow_)
        return genericWindow_->gui();
    return nullptr;
}

// The pointer is loaded once, so the null test and the call use the same value even if another
// thread clears updateWindow_ in between. With no window the update is dropped.
void VorbelVST::queueWindowUpdate(std::int32_t id) {
    if (VSTGUIBase* window = updateWindow_.load())
        window->queueParameterUpdate(id);
}

// Shows the window that already exists for the current guiState, 1 for the editor and 0 for the
// generic table. Otherwise openEditor makes one.
void VorbelVST::openUI(wxWindow* parent) {
    if (guiState == 1 && editorWindow_) {
        editorWindow_->show(true);
        return;
    }
    if (guiState == 0 && genericWindow_) {
        genericWindow_->show(true);
        return;
    }
    openEditor(parent);
}

// guiState 2 opens nothing, 0 makes the generic table, and other values lead to the plug-in's own
// editor.
void VorbelVST::openEditor(wxWindow* parent) {
    VSTWindowFactory* factory = VSTWindowFactory::get();
    if (!isLoaded() || !factory || guiState == 2)
        return;
    VorbelContext* context = getContext();
    if (guiState == 0) {
        genericWindow_ = factory->createGeneric(*this, parent);
        if (!genericWindow_)
            return;
        updateWindow_.store(genericWindow_);
        readProgramNames(false);
        if (context)
            context->addGuiIdleListener(genericWindow_->idleListener());
        genericWindow_->show(true);
        return;
    }
    ERect* rect = nullptr;
    // The size is asked for before opening, to create the window, and again afterwards, because a
    // plug-in may settle its size only once its view exists. Without an answer the rect is all
    // zeros and the window starts at 400 by 400.
    dispatch(effEditGetRect, 0, 0, &rect);
    ERect before = rect ? *rect : ERect{};
    if (!editorWindow_) {
        editorWindow_ = factory->createEditor(*this, parent, usableEditorSide(before.right - before.left),
                                              usableEditorSide(before.bottom - before.top));
        if (!editorWindow_)
            return;
        updateWindow_.store(editorWindow_);
    }
    readProgramNames(false);
    void* view = editorWindow_->nativeView();
    if (!view) {
        reportOnce("has no native view to open its editor in");
        return;
    }
    dispatch(effEditOpen, 0, 0, view);
    // Records that effEditOpen was sent, so that the closing paths send effEditClose only for an
    // opened editor.
    editorOpen_ = true;
    // Cleared so that a plug-in which doesn't answer the second time falls back to the first rect,
    // not to a stale pointer.
    rect = nullptr;
    dispatch(effEditGetRect, 0, 0, &rect);
    ERect after = rect ? *rect : before;
    const int width = after.right - after.left;
    const int height = after.bottom - after.top;
    // Compares sizes, not positions: a move from l:0 r:640 to l:10 r:650 keeps the width at 640
    // and is not reported.
    if (width != before.right - before.left || height != before.bottom - before.top)
        reportOnce("mysteriously resized from" + rectText(before) + " to " + rectText(after));
    editorRect_ = after;
    if (width > 0 && height > 0)
        editorWindow_->fitToView(width, height);
    editorWindow_->show(true);
    if (context)
        context->addGuiIdleListener(editorWindow_->idleListener());
}

// Sides outside 1 to 5280 are ignored and the window keeps its size, whereas openEditor replaces
// them with 400.
void VorbelVST::sizeEditor(std::int32_t width, std::int32_t height) {
    // Asked by the plug-in's view, on the GUI thread.
    if (editorWindow_ && width > 0 && height > 0 && width <= 5280 && height <= 5280)
        editorWindow_->fitToView(width, height);
}

// The argument is ignored. Windows are hidden, not destroyed, and the plug-in's editor stays open
// inside, so openUI can show it again.
void VorbelVST::showUI(bool) {
    // The instance's close-window event: hide whatever is open.
    if (editorWindow_)
        editorWindow_->show(false);
    if (genericWindow_)
        genericWindow_->show(false);
}

// Resets the open-UI parameter before the windows go, unless guiState is 2.
void VorbelVST::closeUI() {
    if (!effect_)
        return;
    if (guiState != 2) {
        if (Parameter* openUI = getParameter(ParamOpenUI)) {
            openUI->setValue(false);
            fireParameterUpdate(openUI, false);
        }
    }
    closeWindowsForGood();
}

// Sends effEditClose while the window still exists, and never calls destroy(). The pointer is
// cleared last because the idle listener is fetched through it.
void VorbelVST::editorClosed() {
    // The window is being destroyed by its own close: it is only forgotten.
    VorbelContext* context = getContext();
    if (editorWindow_) {
        if (context)
            context->removeGuiIdleListener(editorWindow_->idleListener());
        updateWindow_.store(nullptr);
        if (isLoaded() && editorOpen_) {
            dispatch(effEditClose);
            editorOpen_ = false;
        }
        editorWindow_ = nullptr;
    }
    if (guiState != 2)
        if (Parameter* openUI = getParameter(ParamOpenUI)) {
            openUI->setValue(false);
            fireParameterUpdate(openUI, false);
        }
}

// Matches by pointer, so null or a window already forgotten does nothing.
void VorbelVST::windowDestroyed(VSTGUIBase* window) {
    if (window && window == editorWindow_) {
        editorClosed();
    } else if (window && window == genericWindow_) {
        updateWindow_.store(nullptr);
        if (VorbelContext* context = getContext())
            context->removeGuiIdleListener(window->idleListener());
        genericWindow_ = nullptr;
    }
}

// Each member pointer is cleared before destroy(), so a windowDestroyed call arriving from the
// destruction finds no match and nothing is closed twice. The plug-in closes its editor first,
// while the native view that holds it is still there.
void VorbelVST::closeWindowsForGood() {
    VorbelContext* context = getContext();
    updateWindow_.store(nullptr);
    if (editorWindow_) {
        VSTGUIBase* closing = editorWindow_;
        editorWindow_ = nullptr;
        if (context)
            context->removeGuiIdleListener(closing->idleListener());
        if (editorOpen_ && effect_) {
            dispatch(effEditClose);
            editorOpen_ = false;
        }
        closing->destroy();
    }
    if (genericWindow_) {
        VSTGUIBase* closing = genericWindow_;
        genericWindow_ = nullptr;
        if (context)
            context->removeGuiIdleListener(closing->idleListener());
        closing->destroy();
    }
}

// Only one window is retitled, the editor if both exist.
void VorbelVST::applyName(const std::string& name) {
    Vorbel::applyName(name);
    if (editorWindow_)
        editorWindow_->setTitle(name);
    else if (genericWindow_)
        genericWindow_->setTitle(name);
}

} // namespace kestro
