/*
 * Stores records by parameter id; getRecord inserts a missing one, so test with hasRecord to leave
 * the map unchanged.
 */
#include "engine/module/Preset.h"

namespace kestro {

Preset::Preset(const std::string& name, bool readOnly) : name(name), readOnly(readOnly) {}

ParameterPresetRecord& Preset::getRecord(std::int32_t id) { return records[id]; }

bool Preset::hasRecord(std::int32_t id) const { return records.count(id) != 0; }

} // namespace kestro
