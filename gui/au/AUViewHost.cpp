/*
 * Opens a hosted unit's own view through the factory function its bundle exports, and takes it
 * down again. open() asks the unit for the factory's name, looks the symbol up in the loaded
 * bundle and has the factory make the view; view_ is set only while a view is open, and the other
 * methods rely on that.
 */
#include "gui/au/AUViewHost.h"

#include "platform/au/AUConstants.h"
#include "platform/au/PropertyList.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/au/host/ComponentRegistry.h"
#include "platform/au/host/PluginBundle.h"

#include <memory>

namespace kestro {

using namespace au;

AUViewHost::~AUViewHost() { close(); }

// An earlier view is closed first, so one host can be opened repeatedly. A failure leaves view_
// null.
bool AUViewHost::open(AudioUnit unit, std::function<void()> closeRequest, std::string& why) {
    close();
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) != noErr) {
        why = "no view";
        return false;
    }
    // The host owns what the property handed over.
    std::unique_ptr<PropertyList> location(info.mCocoaAUViewBundleLocation), name(info.mCocoaAUViewClass[0]);
    if (!location || !name || !name->is(PropertyList::Kind::String) || name->asString().empty()) {
        why = "the view names no factory";
        return false;
    }
    const PluginBundle* bundle = ComponentRegistry::instance().bundleOf(AudioComponentInstanceGetComponent(unit));
    if (!bundle) {
        why = "the view's bundle is not loaded";
        return false;
    }
    void* symbol = bundle->symbol(name->asString(), why);
    if (!symbol)
        return false;
    factory_ = reinterpret_cast<AUViewFactoryFunction>(symbol)();
    view_ = factory_ ? factory_->uiViewForAudioUnit(unit, 200, 200) : nullptr;
    if (!view_) {
        why = "the factory " + name->asString() + " made no view";
        return false;
    }
    closeRequest_ = std::move(closeRequest);
    // closeRequest_ is stored before this call, so the callback finds it in place.
    factory_->setCloseCallback(view_, &AUViewHost::onClose, this);
    factory_->viewWillMoveToSuperview(view_, &superviewToken_);
    factory_->viewWillMoveToWindow(view_, &windowToken_);
    return true;
}

// Undoes open() in reverse: window, then superview, then release. view_ is cleared first, so a
// nested close() or geometry() during these calls sees no view.
void AUViewHost::close() {
    if (!view_)
        return;
    AUViewRef view = view_;
    view_ = nullptr;
    factory_->setCloseCallback(view, nullptr, nullptr);
    factory_->viewWillMoveToWindow(view, nullptr);
    factory_->viewWillMoveToSuperview(view, nullptr);
    factory_->release(view);
}

bool AUViewHost::geometry(AUViewGeometry& out) const { return view_ && factory_->windowGeometry(view_, &out); }

// The factory takes a plain function, so the host comes back as the untyped pointer given to
// setCloseCallback.
void AUViewHost::onClose(void* self) {
    auto* host = static_cast<AUViewHost*>(self);
    if (host->closeRequest_)
        host->closeRequest_();
}

} // namespace kestro
