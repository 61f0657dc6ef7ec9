#pragma once

#include "platform/vst3/VST3ABI.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// The attribute list of a message between a plug-in's component and its
// controller: integers, floats, UTF-16 strings and binary blocks by id.
class VST3HostAttributeList : public vst3::IAttributeList {
public:
    enum Type : std::int32_t { kInt = 0, kFloat = 1, kString = 2, kBinary = 3 };

    VST3HostAttributeList() = default;
    virtual ~VST3HostAttributeList() = default;

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;

    vst3::tresult setInt(AttrID id, std::int64_t value) override;
    vst3::tresult getInt(AttrID id, std::int64_t& value) override;
    vst3::tresult setFloat(AttrID id, double value) override;
    vst3::tresult getFloat(AttrID id, double& value) override;
    vst3::tresult setString(AttrID id, const vst3::TChar* string) override;
    vst3::tresult getString(AttrID id, vst3::TChar* string, std::uint32_t sizeInBytes) override;
    vst3::tresult setBinary(AttrID id, const void* data, std::uint32_t sizeInBytes) override;
    vst3::tresult getBinary(AttrID id, const void*& data, std::uint32_t& sizeInBytes) override;

    void removeAttribute(const char* id);

private:
    struct AttributeRecord {
        std::int64_t payload = 0;  // the integer, or the float's bits
        std::vector<unsigned char> buffer;  // a string's units or the binary bytes
        std::uint32_t size = 0;
        std::int32_t type = kInt;
    };

    std::map<std::string, AttributeRecord> attributes_;
    std::atomic<std::int32_t> refCount_{1};
};

} // namespace kestro
