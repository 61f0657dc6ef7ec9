#pragma once

#include "engine/factory/AliasTarget.h"
#include "engine/factory/Generator.h"
#include "engine/factory/VorbelFactory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// The sub-factory of every built-in module type: the compiled catalogue
// (BuiltinCatalogue, in palette order), one generator per type and one
// instance counter per requested type identifier, from which new modules
// take their first names ("%s_%d").
//
// A generator builds its module through the maker that the module family
// bound to the entry's class (BuiltinCatalogue::bindMaker); while no maker is
// bound, it makes an UnknownVorbel that keeps the type identifier, so a
// catalogue entry never yields nothing.
//
// GUI thread only, no lock; one per process, owned by the Factory.
class BasicVorbelsFactory : public VorbelFactory {
public:
    BasicVorbelsFactory() = default;
    ~BasicVorbelsFactory() override;

    // Builds the catalogue when it is empty, then replaces list's contents
    // with copies of every entry in catalogue order. Logs "VorbelFactory
    // size: <n>" on every call.
    void getList(std::vector<VorbelInfo>& list) override;
    // Advances the counter of typeId first (also for unknown identifiers and
    // failed creations), then builds the module, gives it context and asks
    // for its first name: its own display name, "_" and the counter's old
    // value, cut to 126 characters. Null, with an error line, for an
    // identifier that is not built in.
    Vorbel* create(VorbelContext* context, const std::string& typeId) override;
    // Forgets counters, generators and catalogue.
    void clear() override;

    // The legacy identifiers the Factory resolves through this factory.
    static AliasMap buildLegacyAliases(VorbelFactory* factory);

    // The number of creation requests made for typeId so far.
    std::int32_t getInstanceCounter(const std::string& typeId) const;

private:
    void buildBuiltinCatalogue();

    std::map<std::string, std::int32_t> instanceCounters;
    std::map<std::string, std::unique_ptr<Generator>> generators;
    std::vector<VorbelInfo> catalogue;
};

} // namespace kestro
