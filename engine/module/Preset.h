#pragma once

#include "engine/parameters/ParameterTypes.h"

#include <cstdint>
#include <map>
#include <string>

namespace kestro {

// One named snapshot in a module's preset bank: the stored parameters'
// values, user ranges, mutation settings and locks, plus a copy of the
// module's attributes. A read-only ("static") preset is never updated
// from the current values. Owned by its module; GUI thread.
class Preset {
public:
    Preset(const std::string& name, bool readOnly);

    // The record of the id, created with default fields when absent.
    ParameterPresetRecord& getRecord(std::int32_t id);
    bool hasRecord(std::int32_t id) const;

    std::string name;
    std::map<std::int32_t, ParameterPresetRecord> records;
    std::map<std::string, std::string> attributes;
    bool readOnly = false;
};

} // namespace kestro
