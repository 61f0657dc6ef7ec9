/*
 * Lists and builds the built-in modules from one compiled table. The first list request copies the
 * table's records and makes one generator per identifier, so creation finds no type before that
 * request or after a clear. A creation goes from the identifier to its generator, from there to
 * the maker bound to the entry's class, and ends with the context and then the first name being
 * set on the new module.
 */
#include "engine/factory/BasicVorbelsFactory.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/module/UnknownVorbel.h"
#include "platform/log/TraceLog.h"

#include <cstdio>

namespace kestro {

namespace {

constexpr std::size_t kNameBufferSize = 128;
// snprintf's limit counts the terminating zero, so names keep 126 characters.
constexpr std::size_t kNameLimit = 127;

// Builds the entry's class through the maker its module family bound. The
// maker is looked up at each creation, so a family may bind after the
// catalogue was built.
class CatalogueGenerator : public Generator {
public:
    explicit CatalogueGenerator(const BuiltinEntry& entry) : entry_(entry) {}

    Vorbel* create() override {
        if (const ModuleMaker maker = BuiltinCatalogue::makerFor(entry_.className))
            return maker(entry_.generator);
        TraceLog::errorf("BasicVorbelsFactory: class %s of %s is not available, using a placeholder",
                         entry_.className, entry_.typeId);
        return new UnknownVorbel(entry_.typeId);
    }

private:
    // Refers into the static table, which outlives every generator, so nothing is copied.
    const BuiltinEntry& entry_;
};

} // namespace

BasicVorbelsFactory::~BasicVorbelsFactory() { clear(); }

void BasicVorbelsFactory::buildBuiltinCatalogue() {
    const auto table = BuiltinCatalogue::entries();
    catalogue.reserve(table.size());
    for (const BuiltinEntry& entry : table) {
        catalogue.push_back(entry.info());
        generators[entry.typeId] = std::make_unique<CatalogueGenerator>(entry);
    }
}

void BasicVorbelsFactory::getList(std::vector<VorbelInfo>& list) {
    if (catalogue.empty())
        buildBuiltinCatalogue();
    list.reserve(catalogue.size());
    TraceLog::infof("VorbelFactory size: %zu", catalogue.size());
    if (&list != &catalogue)
        list.assign(catalogue.begin(), catalogue.end());
}

Vorbel* BasicVorbelsFactory::create(VorbelContext* context, const std::string& typeId) {
    // The old value goes into the name: the first request for an identifier gives a name ending in
    // _0, the second one in _1. A failed request uses up its number too.
    const std::int32_t n = instanceCounters[typeId]++;
    const auto it = generators.find(typeId);
    if (it == generators.end()) {
        TraceLog::errorf("new instance of *%s* unknown type!", typeId.c_str());
        return nullptr;
    }
    Vorbel* module = it->second->create();
    if (!module)
        return nullptr;
    // The context first: the rename below goes through it.
    module->setContext(context);
    char name[kNameBufferSize] = {};
    std::snprintf(name, kNameLimit, "%s_%d", module->getTypeName().c_str(), static_cast<int>(n));
    module->setName(name);
    return module;
}

void BasicVorbelsFactory::clear() {
    instanceCounters.clear();
    generators.clear();
    catalogue.clear();
}

AliasMap BasicVorbelsFactory::buildLegacyAliases(VorbelFactory* factory) {
    AliasMap aliases;
    aliases["com.kestro.Mixer"] = AliasTarget{"com.kestro.MonoMixer8", factory};
    return aliases;
}

std::int32_t BasicVorbelsFactory::getInstanceCounter(const std::string& typeId) const {
    const auto it = instanceCounters.find(typeId);
    // Uses find, so asking about an identifier never requested gives 0 and adds no counter.
    return it == instanceCounters.end() ? 0 : it->second;
}

} // namespace kestro
