/*
 * Implements a reference-counted message that carries an optional id and an attribute list made on
 * the first request. The message holds one reference to that list and drops it in its destructor,
 * which runs when the message's own count reaches zero.
 */
#include "hosting/vst3/VST3HostMessage.h"

#include "hosting/vst3/VST3HostAttributeList.h"

namespace kestro {

using namespace vst3;

VST3HostMessage::~VST3HostMessage() {
    if (attributes_)
        attributes_->release();
}

tresult VST3HostMessage::queryInterface(const TUID iid, void** obj) {
    if (FUnknown_iid.matches(iid) || IMessage_iid.matches(iid)) {
        addRef();
        *obj = static_cast<IMessage*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

std::uint32_t VST3HostMessage::addRef() { return static_cast<std::uint32_t>(++refCount_); }

std::uint32_t VST3HostMessage::release() {
    // The new count goes into a local, because the object and its counter may be gone by the
    // return.
    const std::int32_t left = --refCount_;
    if (left == 0)
        delete this;
    return static_cast<std::uint32_t>(left);
}

FIDString VST3HostMessage::getMessageID() { return hasId_ ? messageId_.c_str() : nullptr; }

void VST3HostMessage::setMessageID(FIDString id) {
    hasId_ = id != nullptr;
    messageId_ = id ? id : "";
}

IAttributeList* VST3HostMessage::getAttributes() {
    if (!attributes_)
        attributes_ = new VST3HostAttributeList();
    return attributes_;
}

} // namespace kestro
