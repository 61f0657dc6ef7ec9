/*
 * Declares the host's implementation of a VST3 message: an id string, an attribute list made on
 * demand and an atomic reference count.
 */
#pragma once

#include "platform/vst3/VST3ABI.h"

#include <atomic>
#include <string>

namespace kestro {

class VST3HostAttributeList;

// A message a plug-in sends between its component and its controller.
class VST3HostMessage : public vst3::IMessage {
public:
    VST3HostMessage() = default;
    virtual ~VST3HostMessage();

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;

    vst3::FIDString getMessageID() override;
    void setMessageID(vst3::FIDString id) override;
    vst3::IAttributeList* getAttributes() override;

private:
    std::string messageId_;
    // Tells a null id from an empty one, which messageId_ alone cannot.
    bool hasId_ = false;
    VST3HostAttributeList* attributes_ = nullptr;
    // Starts at one: the creator holds the first reference.
    std::atomic<std::int32_t> refCount_{1};
};

} // namespace kestro
