#pragma once

#include "platform/vst3/VST3ABI.h"

namespace kestro {

// The host context every plug-in component and controller is initialised
// with: the host's name, and messages and attribute lists on request. One
// process-wide instance, never destroyed; its reference count is not kept.
class VST3Host : public vst3::IHostApplication {
public:
    static VST3Host* instance();

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    vst3::tresult getName(vst3::String128 name) override;
    vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;

private:
    VST3Host() = default;
};

} // namespace kestro
