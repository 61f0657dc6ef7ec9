// The compressed preset block of a layout's module and group elements: the
// preset document, its final '>' replaced by a NUL, compressed with zlib and
// encoded in base64, with the document's size and the byte sum of the
// compressed data as attributes.

#include "persistence/PresetSerializer.h"

#include "engine/files/MessageBox.h"
#include "engine/module/UnknownVorbel.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/Base64.h"
#include "persistence/HostedPluginModule.h"
#include "persistence/LayoutText.h"
#include "persistence/PresetCache.h"
#include "platform/log/TraceLog.h"

#include <tinyxml.h>
#include <zlib.h>

#include <sstream>
#include <vector>

namespace kestro {

using namespace layout_text;

namespace {

// A placeholder keeps the block of the module it stands for, unread, and
// writes it back so the real module finds its presets again.
constexpr char kKeptBlock[] = "Presets";
// These keys put the block's attributes and text into the placeholder's private texts. The
// "Presets" key above is the marker for the whole set: its presence decides whether a block is
// written back, and its value is not tested.
constexpr char kKeptSize[] = "Presets.uSize";
constexpr char kKeptSum[] = "Presets.checkSum";
constexpr char kKeptText[] = "Presets.text";

// zlib never expands data beyond about 1032:1; a larger claim is a lie.
constexpr std::uint64_t kMaxInflateRatio = 1032;

std::string privateText(const UnknownVorbel& module, const char* key) {
    std::string text;
    module.getPrivateText(key, text);
    return text;
}

// Size and checksum are stored as the texts found in the element, not as parsed numbers, so even a
// damaged block goes back with the values it came with. The marker tells a kept block with empty
// texts from no block.
void keepBlock(UnknownVorbel& module, const TiXmlElement* element) {
    module.setPrivateText(kKeptBlock, "1");
    module.setPrivateText(kKeptSize, attributeText(element, "uSize"));
    module.setPrivateText(kKeptSum, attributeText(element, "checkSum"));
    module.setPrivateText(kKeptText, firstText(element));
}

// False, with nothing written, when the module is no placeholder or keeps no block. The kept texts
// came from a file and can hold any character, hence the escaping of the attributes too.
bool writeKeptBlock(std::ostream& out, Vorbel& module, int depth) {
    auto* placeholder = dynamic_cast<UnknownVorbel*>(&module);
    std::string marker;
    if (!placeholder || !placeholder->getPrivateText(kKeptBlock, marker))
        return false;
    tabs(out, depth);
    out << "<Presets uSize=\"";
    SerializerBase::writeEscaped(out, privateText(*placeholder, kKeptSize));
    out << "\" checkSum=\"";
    SerializerBase::writeEscaped(out, privateText(*placeholder, kKeptSum));
    out << "\">";
    SerializerBase::writeEscaped(out, privateText(*placeholder, kKeptText));
    out << "</Presets>\n";
    out.flush();
    return true;
}

// Appends the cached presets in place of the module's own.
void replay(const PresetCacheEntry& entry, Vorbel& module) {
    module.clearPresets();
    for (const CachedPreset& cached : entry.presets) {
        // addPreset gives a 1-based position: a result of 3 means index 2. Anything below 1 ends
        // the replay, and the presets added so far stay.
        const std::int32_t added = module.addPreset(cached.readOnly, false);
        if (added < 1)
            return;
        const auto index = static_cast<std::uint32_t>(added - 1);
        if (cached.hasName)
            module.renamePreset(index, cached.name);
        for (const CachedParameter& p : cached.parameters)
            module.setPresetParameterRange(index, p.id, module.getParameter(p.id), p.valueText, p.lockedForRandom,
                                           p.userMin, p.userMax, p.mutationFactor);
        for (const auto& [name, value] : cached.attributes)
            module.setPresetAttribute(index, name, value);
    }
}

// Decides only whether the user sees a message about presets of another type; the load returns
// false either way.
bool silentlySkipsForeignPresets(Vorbel& module) {
    if (module.getTypeId() == UnknownVorbel::kTypeId)
        return true;
    const auto* hosted = dynamic_cast<HostedPluginModule*>(&module);
    return hosted && hosted->getHostedPluginKind() == HostedPluginModule::kVST2;
}

} // namespace

void PresetSerializer::savePresetsToStreamCompressed(std::ostream& out, Vorbel& module, int depth) {
    // A placeholder has its block in private texts rather than in its preset list, so this is
    // where that block gets written. For other modules without presets the call writes nothing.
    if (module.getPresets().empty()) {
        writeKeptBlock(out, module, depth);
        return;
    }
    std::ostringstream document;
    savePresets(document, module);
    std::string payload = document.str();
    if (payload.empty())
        return;
    // Replacing the last character leaves the length as it was: a document of 500 bytes is
    // announced as uSize 500, with the NUL counted.
    payload.back() = '\0';

    // compressBound gives the worst-case size, so the output buffer cannot be too small. compress
    // then lowers compressedLength to the bytes really produced, and only those are encoded and
    // summed.
    uLongf compressedLength = compressBound(static_cast<uLong>(payload.size()));
    std::vector<Bytef> compressed(compressedLength);
    const int rc = compress(compressed.data(), &compressedLength, reinterpret_cast<const Bytef*>(payload.data()),
                            static_cast<uLong>(payload.size()));
    if (rc != Z_OK) {
        // A block that cannot be read back would lose the presets quietly;
        // failing the stream makes the save report it.
        TraceLog::errorf("PresetSerializer::savePresetsToStreamCompressed compress error: %d", rc);
        out.setstate(std::ios::failbit);
        return;
    }
    std::string text;
    const std::int64_t checkSum = base64Encode(compressed.data(), compressedLength, text);
    const ClassicNumbers classic(out);
    tabs(out, depth);
    out << "<Presets uSize=\"" << payload.size() << "\" checkSum=\"" << checkSum << "\">";
    writeEscaped(out, text);
    out << "</Presets>\n";
    out.flush();
}

// The checks run from cheap to costly: element name, placeholder, cache, base64, checksum,
// announced size, decompression, XML, type. The module's presets are touched only by a cache hit
// or by the final loadPresets, so a block refused before that leaves them as they were.
bool PresetSerializer::loadPresetsCompressed(const TiXmlElement* element, Vorbel& module) {
    if (!element || element->ValueStr() != "Presets")
        return false;
    // This comes before every check of the content, so a placeholder also keeps a block that would
    // not decode.
    if (auto* placeholder = dynamic_cast<UnknownVorbel*>(&module)) {
        keepBlock(*placeholder, element);
        return true;
    }
    const std::uint64_t uSize = leadingUnsigned64(attribute(element, "uSize"));
    const std::int64_t checkSum = leadingInt64(attribute(element, "checkSum"));
    const std::string text = firstText(element);
    const std::string& uid = module.getUID();

    // A hit skips decoding and all checks, since the same text was loaded before. Entries are
    // remembered under the document's type but looked up under the module's, so a block accepted
    // for a module of a different type is decoded each time.
    if (usePresetCache)
        if (const PresetCacheEntry* entry = PresetCache::instance().find(module.getTypeId(), text)) {
            replay(*entry, module);
            return true;
        }

    std::vector<std::uint8_t> compressed;
    std::size_t count = 0;
    std::int64_t sum = 0;
    if (!base64Decode(text, count, sum, compressed)) {
        TraceLog::error("Presets block is not base64 for " + uid);
        return false;
    }
    if (sum != checkSum) {
        TraceLog::error("Presets checksum mismatch for " + uid);
        return false;
    }
    // This bounds the allocation below before any memory is taken on the word of the file. With 10
    // compressed bytes the limit is 10 * 1032 + 64 = 10384, so a claim of 10385 is refused; the 64
    // leaves room for very small blocks.
    if (uSize == 0 || uSize > kMaxDocumentSize || uSize > static_cast<std::uint64_t>(count) * kMaxInflateRatio + 64) {
        TraceLog::errorf("Presets size %llu out of range for %s", static_cast<unsigned long long>(uSize), uid.c_str());
        return false;
    }
    // One byte more than announced, so the text always ends in a NUL.
    std::vector<char> document(static_cast<std::size_t>(uSize) + 1, '\0');
    // On input, length is the room zlib may fill; on output, the bytes written. Passing uSize and
    // not the buffer's full size keeps the last byte NUL. Longer data makes uncompress fail, and
    // shorter data shows as length != uSize.
    uLongf length = static_cast<uLongf>(uSize);
    const int rc = uncompress(reinterpret_cast<Bytef*>(document.data()), &length, compressed.data(),
                              static_cast<uLong>(count));
    if (rc != Z_OK || length != uSize) {
        TraceLog::errorf("Presets block does not decompress to its size for %s (zlib %d, %lu of %llu bytes)",
                         uid.c_str(), rc, static_cast<unsigned long>(length), static_cast<unsigned long long>(uSize));
        return false;
    }

    TiXmlDocument parsed;
    const char* stop = parseDocument(parsed, document.data());
    // Parsing may end at the NUL or at a line feed; any other character there means further
    // content. A null stop is not refused here, and the root and type checks below decide.
    if (stop && *stop != '\0' && *stop != '\n') {
        TraceLog::error("Presets block holds more than a preset document for " + uid);
        return false;
    }
    const TiXmlElement* root = parsed.FirstChildElement("VorbelPresets");
    const char* type = attribute(root, "type");
    if (!type) {
        TraceLog::error("Presets block holds no preset document for " + uid);
        return false;
    }
    // The document's own type, not the module's, goes along as the cache key.
    if (typeAccepted(module.getTypeId(), type))
        return loadPresets(root, module, type, text);
    if (!silentlySkipsForeignPresets(module))
        showMessage("Presets are not for this type of vorbel", kMessageError);
    return false;
}

} // namespace kestro
