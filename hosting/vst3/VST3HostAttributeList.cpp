/*
 * Keeps named values in a map of records, each with a type tag and either a fixed-size payload or
 * a byte buffer. Setters refuse a null id and replace the whole record; getters look a null id up
 * as the empty name and report kResultFalse when nothing is found. The list is reference counted
 * and deletes itself when the last reference is released.
 */
#include "hosting/vst3/VST3HostAttributeList.h"

#include <algorithm>
#include <cstring>

namespace kestro {

using namespace vst3;

tresult VST3HostAttributeList::queryInterface(const TUID iid, void** obj) {
    if (FUnknown_iid.matches(iid) || IAttributeList_iid.matches(iid)) {
        // The pointer handed out carries its own reference, which the receiver has to release.
        addRef();
        *obj = static_cast<IAttributeList*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

std::uint32_t VST3HostAttributeList::addRef() { return static_cast<std::uint32_t>(++refCount_); }

std::uint32_t VST3HostAttributeList::release() {
    // Copied to a local, because the member is gone once the object has deleted itself.
    const std::int32_t left = --refCount_;
    if (left == 0)
        delete this;
    return static_cast<std::uint32_t>(left);
}

void VST3HostAttributeList::removeAttribute(const char* id) { attributes_.erase(id ? id : ""); }

tresult VST3HostAttributeList::setInt(AttrID id, std::int64_t value) {
    if (!id)
        return kInvalidArgument;
    // Erasing first makes the next line create a fresh record, so no buffer or size of an earlier
    // string or binary value is left in it.
    removeAttribute(id);
    AttributeRecord& r = attributes_[id];
    r.payload = value;
    r.type = kInt;
    return kResultOk;
}

tresult VST3HostAttributeList::getInt(AttrID id, std::int64_t& value) {
    auto it = attributes_.find(id ? id : "");
    if (it == attributes_.end())
        return kResultFalse;
    value = it->second.payload;
    return kResultOk;
}

tresult VST3HostAttributeList::setFloat(AttrID id, double value) {
    if (!id)
        return kInvalidArgument;
    removeAttribute(id);
    AttributeRecord& r = attributes_[id];
    // The bytes of the double are stored unchanged in the payload, and getFloat copies them back
    // the same way, so no rounding takes place.
    std::memcpy(&r.payload, &value, sizeof value);
    r.type = kFloat;
    return kResultOk;
}

tresult VST3HostAttributeList::getFloat(AttrID id, double& value) {
    auto it = attributes_.find(id ? id : "");
    if (it == attributes_.end())
        return kResultFalse;
    std::memcpy(&value, &it->second.payload, sizeof value);
    return kResultOk;
}

tresult VST3HostAttributeList::setString(AttrID id, const TChar* string) {
    if (!id)
        return kInvalidArgument;
    removeAttribute(id);
    AttributeRecord& r = attributes_[id];
    std::uint32_t n = 0;
    while (string && string[n])
        ++n;
    r.buffer.assign(reinterpret_cast<const unsigned char*>(string),
                    reinterpret_cast<const unsigned char*>(string) + n * sizeof(TChar));
    // size counts TChar units without a terminator: "Hello" is 5, though the buffer holds 10
    // bytes. A null string is stored as an empty one.
    r.size = n;
    r.type = kString;
    return kResultOk;
}

tresult VST3HostAttributeList::getString(AttrID id, TChar* string, std::uint32_t sizeInBytes) {
    auto it = attributes_.find(id ? id : "");
    if (it == attributes_.end())
        return kResultFalse;
    const std::uint32_t room = sizeInBytes / sizeof(TChar);
    if (!string || room == 0)
        return kResultOk;
    const std::uint32_t units = it->second.type == kString ? it->second.size : 0;
    // One unit is kept for the terminator. With 8 bytes there is room for 4 units, so "Hello"
    // comes back as "Hel". A value that is no string gives an empty text.
    const std::uint32_t n = std::min(units, room - 1);
    if (n > 0)
        std::memcpy(string, it->second.buffer.data(), n * sizeof(TChar));
    string[n] = 0;
    return kResultOk;
}

tresult VST3HostAttributeList::setBinary(AttrID id, const void* data, std::uint32_t sizeInBytes) {
    if (!id)
        return kInvalidArgument;
    removeAttribute(id);
    AttributeRecord& r = attributes_[id];
    if (data && sizeInBytes)
        r.buffer.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + sizeInBytes);
    // Null data is stored as an empty value, whatever size came with it.
    r.size = data ? sizeInBytes : 0;
    r.type = kBinary;
    return kResultOk;
}

tresult VST3HostAttributeList::getBinary(AttrID id, const void*& data, std::uint32_t& sizeInBytes) {
    auto it = attributes_.find(id ? id : "");
    if (it == attributes_.end()) {
        sizeInBytes = 0;
        return kResultFalse;
    }
    const AttributeRecord& r = it->second;
    // Points into the record without a copy, so it holds only until this attribute is set again or
    // removed, or the list is deleted. Changing other attributes does not move it.
    data = r.buffer.data();
    // The result is in bytes, so a string's units are converted: 5 units give 10. Numbers have no
    // buffer and give 0.
    sizeInBytes = r.type == kBinary ? r.size : r.type == kString ? r.size * sizeof(TChar) : 0;
    return kResultOk;
}

} // namespace kestro
