// Layout and selection text in, whatever it is: builds what it can, writes
// it again and throws it away.

#include "engine/group/VorbelGroup.h"
#include "fuzz/FuzzModules.h"
#include "persistence/LayoutText.h"
#include "persistence/XMLSerializer.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestro;
    test::FakeEngineContext& engine = fuzz::fuzzEngine();
    engine.events.clear();  // the fake keeps every event it was sent
    engine.kinds.clear();
    const std::string text(reinterpret_cast<const char*>(data), size);

    TiXmlDocument document;
    // Through the reader's own parse, which refuses nesting too deep for it.
    layout_text::parseDocument(document, text.c_str());
    const TiXmlElement* root = document.FirstChildElement();
    if (root && root->ValueStr() == "BoardLayout") {
        XMLSerializer reader;
        reader.usePresetCache = true;
        reader.serializerInstance = &engine;
        std::unique_ptr<VorbelGroup> top(reader.build(root));
        if (top) {
            top->finishLoad();
            top->prepareSave();
            std::ostringstream out;
            XMLSerializer writer;
            writer.saveVorbelGroup(out, top.get(), 1);
            writer.saveParameterLinks(out, top.get(), false);
            writer.saveSyncLinks(out, top.get());
            writer.saveMIDIFeedbacks(out, top.get());
        }
    } else {
        VorbelGroup target(nullptr);
        target.init(&engine, engine.getDSPInfo());
        XMLSerializer reader;
        Vorbel* last = nullptr;
        reader.loadSelection(text, &target, &engine, nullptr, size % 2 == 0, &last, size % 3 == 0);
        if (last) {
            std::ostringstream out;
            XMLSerializer writer;
            writer.saveSingleSelection(last, out);
        }
    }
    return 0;
}
