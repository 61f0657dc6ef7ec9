/*
 * Brings up a unit's editor without a real host window. open() reads the factory's name from the
 * unit, resolves it as a symbol in the bundle, creates the view and moves it into the superview
 * and window tokens. view_ is the state the other methods depend on: while it is null, close() and
 * reenter() do nothing and geometry() answers false.
 */
#include "tools/auhost/lib/EditorHost.h"

#include "platform/au/AUConstants.h"
#include "platform/au/PropertyList.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "tools/auhost/lib/UnitSession.h"

#include <cstdio>

namespace kestro::auhost {

EditorHost::~EditorHost() { close(); }

bool EditorHost::open(UnitSession& session, std::string& error) {
    au::AudioUnitCocoaViewInfo info{};
    au::UInt32 size = sizeof info;
    const au::OSStatus status = au::AudioUnitGetProperty(session.unit().unit(), au::kAudioUnitProperty_CocoaUI,
                                                         au::kAudioUnitScope_Global, 0, &info, &size);
    if (status != au::noErr) {
        error = "unit " + session.unitName() + " has no editor view: " + UnitSession::statusText(status);
        return false;
    }
    // The host owns what the property handed over.
    std::string className;
    // The name is copied into className, so both objects can be deleted ahead of the first return
    // below.
    if (info.mCocoaAUViewClass[0] && info.mCocoaAUViewClass[0]->is(au::PropertyList::Kind::String))
        className = info.mCocoaAUViewClass[0]->asString();
    delete info.mCocoaAUViewBundleLocation;
    delete info.mCocoaAUViewClass[0];
    if (className.empty()) {
        error = "unit " + session.unitName() + " names no view factory";
        return false;
    }
    void* symbol = session.bundle().symbol(className, error);
    if (!symbol)
        return false;
    factory_ = reinterpret_cast<au::AUViewFactoryFunction>(symbol)();
    if (!factory_) {
        error = "view factory " + className + " gives nothing (a build without the GUI?)";
        return false;
    }
    view_ = factory_->uiViewForAudioUnit(session.unit().unit(), 0, 0);
    if (!view_) {
        error = "view factory " + className + " made no view";
        return false;
    }
    // Registered before the view enters a window, so a close request is caught from the start. The
    // view keeps this object's address, which is why an EditorHost cannot be copied.
    factory_->setCloseCallback(view_, &EditorHost::onCloseRequest, this);
    factory_->viewWillMoveToSuperview(view_, &superviewToken_);
    factory_->viewWillMoveToWindow(view_, &windowToken_);
    au::AUViewGeometry geometry{};
    // Asking for the geometry is how a failed window is noticed. close() then takes the view back
    // out and releases it, leaving view_ null.
    if (!factory_->windowGeometry(view_, &geometry)) {
        error = "the editor view built no window (see the plug-in's log)";
        close();
        return false;
    }
    return true;
}

void EditorHost::reenter() {
    if (!view_)
        return;
    // A null window means leaving it. The superview stays as it was.
    factory_->viewWillMoveToWindow(view_, nullptr);
    factory_->viewWillMoveToWindow(view_, &windowToken_);
}

void EditorHost::close() {
    if (!view_)
        return;
    // Undoes open() in reverse order: window, superview, then the view itself. Clearing view_
    // makes a second call harmless, such as the destructor's after an explicit close().
    factory_->viewWillMoveToWindow(view_, nullptr);
    factory_->viewWillMoveToSuperview(view_, nullptr);
    factory_->release(view_);
    view_ = nullptr;
}

bool EditorHost::geometry(au::AUViewGeometry& out) const {
    return view_ && factory_->windowGeometry(view_, &out);
}

std::string EditorHost::describe(const au::AUViewGeometry& g) {
    // Negative positions keep their sign behind the plus: 800 by 600 at 10, -5 gives
    // "800x600+10+-5".
    char line[128];
    std::snprintf(line, sizeof line, "editor window 0x%llx %dx%d+%d+%d", static_cast<unsigned long long>(g.xWindow),
                  g.width, g.height, g.x, g.y);
    return line;
}

// Only notes the request. The view is still inside its own callback here, so taking it down is
// left to whoever polls closeRequested().
void EditorHost::onCloseRequest(void* self) { static_cast<EditorHost*>(self)->closeRequested_ = true; }

} // namespace kestro::auhost
