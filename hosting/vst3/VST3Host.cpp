/*
 * Gives plug-ins one shared host object that tells its name and makes messages and attribute
 * lists. createInstance serves a request only when class id and interface id both name the same
 * one of these two types; otherwise it sets the result to null. The host keeps no pointer to an
 * object it made, so its lifetime is up to whoever received it.
 */
#include "hosting/vst3/VST3Host.h"

#include "hosting/vst3/VST3HostAttributeList.h"
#include "hosting/vst3/VST3HostMessage.h"

namespace kestro {

using namespace vst3;

VST3Host* VST3Host::instance() {
    static VST3Host* host = new VST3Host();
    return host;
}

tresult VST3Host::queryInterface(const TUID iid, void** obj) {
    if (FUnknown_iid.matches(iid) || IHostApplication_iid.matches(iid)) {
        *obj = static_cast<IHostApplication*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kResultFalse;
}

tresult VST3Host::getName(String128 name) {
    toString128("Kestro Vorbel", name);
    return kResultOk;
}

tresult VST3Host::createInstance(TUID cid, TUID iid, void** obj) {
    if (IMessage_iid.matches(cid) && IMessage_iid.matches(iid)) {
        *obj = static_cast<IMessage*>(new VST3HostMessage());
        return kResultOk;
    }
    if (IAttributeList_iid.matches(cid) && IAttributeList_iid.matches(iid)) {
        *obj = static_cast<IAttributeList*>(new VST3HostAttributeList());
        return kResultOk;
    }
    *obj = nullptr;
    return kResultFalse;
}

} // namespace kestro
