/*
 * Turns a unit's parameter values into a byte block and back. encode walks the scopes and their
 * elements; decode parses a block into a list without touching a unit, and apply then writes that
 * list into one. Keeping the last two apart lets a caller reject a bad block before a parameter
 * has changed.
 */
#include "platform/au/AUParameterState.h"

#include "platform/au/AUBase.h"
#include "platform/au/AUConstants.h"

#include <cstring>

namespace kestro::au {

namespace {

// The shifts fix the byte order whatever the machine's own: 1.0f has the bits 0x3F800000 and is
// written as 3F 80 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t get32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace

std::vector<std::uint8_t> AUParameterState::encode(AUBase& unit) {
    std::vector<std::uint8_t> out;
    for (AudioUnitScope s : {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        AUScope& scope = unit.GetScope(s);
        for (UInt32 e = 0; e < scope.GetNumberOfElements(); ++e) {
            const AUElement& element = *scope.GetElement(e);
            const auto ids = element.ParameterIDs();
            // Leaves no section for such an element, so element numbers in the block can have
            // gaps.
            if (ids.empty())
                continue;
            put32(out, s);
            put32(out, e);
            put32(out, static_cast<std::uint32_t>(ids.size()));
            for (AudioUnitParameterID id : ids) {
                Float32 value = 0;
                element.TryGetParameter(id, value);
                std::uint32_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                put32(out, id);
                put32(out, bits);
            }
        }
    }
    return out;
}

bool AUParameterState::decode(const std::vector<std::uint8_t>& bytes, std::vector<Value>& values) {
    std::vector<Value> result;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 12)
            return false;
        const std::uint32_t scope = get32(&bytes[pos]);
        const std::uint32_t element = get32(&bytes[pos + 4]);
        const std::uint32_t count = get32(&bytes[pos + 8]);
        pos += 12;
        // Dividing the bytes left avoids the overflow that count * 8 could cause. In a 20-byte
        // block 8 bytes follow the header, so count may be at most 1.
        if (count > (bytes.size() - pos) / 8)
            return false;
        for (std::uint32_t i = 0; i < count; ++i, pos += 8) {
            const std::uint32_t bits = get32(&bytes[pos + 4]);
            Float32 value;
            std::memcpy(&value, &bits, sizeof value);
            result.push_back({scope, element, get32(&bytes[pos]), value});
        }
    }
    // Reached only once the whole block has parsed; an empty block also gets here and yields an
    // empty list.
    values = std::move(result);
    return true;
}

void AUParameterState::apply(AUBase& unit, const std::vector<Value>& values) {
    for (const Value& v : values) {
        // Scope numbers come straight from the block, so larger ones are dropped before GetScope
        // is called.
        if (v.scope > kAudioUnitScope_Output)
            continue;
        if (AUElement* element = unit.GetScope(v.scope).GetElement(v.element))
            element->SetExistingParameter(v.id, v.value);
    }
}

} // namespace kestro::au
