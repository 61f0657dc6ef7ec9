// A plug-in's state in the layout: plugGetChunk's bytes, copied at once,
// compressed and kept as "pluginData" with its two sizes; plugSetChunk
// gets back exactly those bytes, or nothing when the stored attributes do
// not hold together. A module without an instance keeps them as read.

#include "hosting/sdk/VorbelPlug.h"

#include "engine/parameters/Parameter.h"
#include "hosting/sdk/PlugChunk.h"
#include "platform/log/TraceLog.h"

#include <memory>

namespace kestro {

namespace {
namespace plugstate {

constexpr const char* kData = "pluginData";
constexpr const char* kSize = "pluginDataSize";
constexpr const char* kCompressedSize = "pluginDataSizeCompressed";

} // namespace plugstate
} // namespace

void VorbelPlug::preSave() {
    Vorbel::preSave();
    if (!isRunning())
        return;
    // What the plug-in says now replaces what was loaded: an empty state,
    // or one that cannot be compressed, saves no chunk.
    attributes.erase(plugstate::kData);
    attributes.erase(plugstate::kSize);
    attributes.erase(plugstate::kCompressedSize);
    void* bytes = nullptr;
    std::int64_t length = 0;
    dispatch(plugGetChunk, &bytes, &length);
    if (length < 1 || !bytes)
        return;
    PlugChunk::Attributes stored;
    int code = 0;
    if (!PlugChunk::encode(static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(length), stored,
                           code)) {
        TraceLog::error("VorbelPlug::preSave compress error: " + std::to_string(code));
        return;
    }
    setAttribute(plugstate::kData, stored.data);
    setAttribute(plugstate::kSize, stored.size);
    setAttribute(plugstate::kCompressedSize, stored.compressedSize);
}

bool VorbelPlug::keepStoredPorts(const PortCounts& counts) {
    if (!pluginUnloaded())
        return false;
    freeChannels();
    applyPortCounts(pluginPorts(counts, true));
    return createChannels();
}

Parameter* VorbelPlug::keepStoredParameter(std::int32_t id, const std::string& text) {
    return textParameter(*this, id, text);
}

void VorbelPlug::postLoad() {
    Vorbel::postLoad();
    if (!hasAttribute(plugstate::kData) || !hasAttribute(plugstate::kSize) || !hasAttribute(plugstate::kCompressedSize))
        return;
    const PlugChunk::Attributes stored{getAttribute(plugstate::kData), getAttribute(plugstate::kSize),
                                       getAttribute(plugstate::kCompressedSize)};
    PlugChunk::Decoded decoded = PlugChunk::decode(stored);
    if (!decoded.ok) {
        TraceLog::error("plugin " + getTypeId() + " (" + getUID() + "): the stored state is not restored: " +
                        decoded.error);
        return;
    }
    if (!isRunning())
        return;
    std::int64_t length = static_cast<std::int64_t>(decoded.bytes.size());
    dispatch(plugSetChunk, decoded.bytes.data(), &length);
}

} // namespace kestro
