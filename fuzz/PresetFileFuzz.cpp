// Arbitrary bytes as a .vprs preset file, read from memory the way the
// preset menu and OSC read one from disk: whatever a module accepts must
// write out again and read back.
#include "fuzz/FuzzModules.h"
#include "fuzz/MemoryFile.h"
#include "persistence/PresetSerializer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestro;
    test::FakeEngineContext& engine = fuzz::fuzzEngine();
    engine.events.clear(); // the fake keeps every event it was sent
    engine.kinds.clear();
    std::unique_ptr<Vorbel> module(Factory::get()->newInstance(&engine, "com.kestro.Gain", std::string()));
    if (!module)
        return 0;
    module->init(&engine, engine.getDSPInfo());
    static fuzz::MemoryFile memory("presets.vprs");
    const std::string& path = memory.hold(data, size);
    PresetSerializer reader;
    reader.usePresetCache = size % 2 == 1;
    (void)PresetSerializer::presetsBelongsToVorbel(*module, path);
    if (reader.loadPresetsFromFile(*module, path)) {
        std::ostringstream out;
        PresetSerializer::savePresets(out, *module);
        const std::string text = out.str();
        const std::string& again = memory.hold(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        std::unique_ptr<Vorbel> other(Factory::get()->newInstance(&engine, "com.kestro.Gain", std::string()));
        other->init(&engine, engine.getDSPInfo());
        PresetSerializer back;
        if (!back.loadPresetsFromFile(*other, again))
            std::abort();
    }
    return 0;
}
