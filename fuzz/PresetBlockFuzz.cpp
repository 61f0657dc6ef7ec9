// Embedded preset blocks. The first byte chooses what the rest is: a whole
// "Presets" element as it may stand in a file, or a preset document that is
// packed into a block with a true checksum (and a size that may lie), so
// the document reader is reached as often as the block checks.

#include "engine/group/VorbelGroup.h"
#include "engine/util/Base64.h"
#include "fuzz/FuzzModules.h"
#include "persistence/LayoutText.h"
#include "persistence/PresetSerializer.h"

#include <tinyxml.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestro;
    if (size < 2)
        return 0;
    test::FakeEngineContext& engine = fuzz::fuzzEngine();
    engine.events.clear();  // the fake keeps every event it was sent
    engine.kinds.clear();
    std::unique_ptr<Vorbel> module(Factory::get()->newInstance(&engine, "com.kestro.Gain", std::string()));
    if (!module)
        return 0;
    module->init(&engine, engine.getDSPInfo());

    const std::uint8_t mode = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string element;
    if (mode % 2 == 0) {
        element = rest;
    } else {
        std::string payload = rest;
        payload.push_back('\0');
        uLongf length = compressBound(payload.size());
        std::vector<Bytef> packed(length);
        if (compress(packed.data(), &length, reinterpret_cast<const Bytef*>(payload.data()), payload.size()) != Z_OK)
            return 0;
        std::string text;
        const std::int64_t sum = base64Encode(packed.data(), length, text);
        // Mode bits 1..3 make the size lie by a little.
        const long long announced = static_cast<long long>(payload.size()) + ((mode >> 1) & 7) - 3;
        element = "<Presets uSize=\"" + std::to_string(announced) + "\" checkSum=\"" + std::to_string(sum) + "\">" +
                  text + "</Presets>";
    }
    TiXmlDocument document;
    // Through the reader's own parse, which refuses nesting too deep for it.
    layout_text::parseDocument(document, element.c_str());
    PresetSerializer reader;
    reader.usePresetCache = (mode & 16) != 0;
    if (reader.loadPresetsCompressed(document.RootElement(), *module)) {
        std::ostringstream out;
        PresetSerializer::savePresetsToStreamCompressed(out, *module, 1);
    }
    return 0;
}
