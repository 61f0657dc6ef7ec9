#pragma once

#include "engine/config/ConfigKeys.h"

#include <cstdint>
#include <string>

// The user's preferences: integers and texts under dotted keys (see
// ConfigKeys.h) in the domain kConfigDomain. Readers pass a variable that
// already holds their default; an absent key, or one stored with the other
// type, leaves it untouched. Writes are visible to reads in this process at
// once and reach disk on flushConfig(); reads also see what other processes
// flushed. Any thread except the render thread (file I/O, blocking lock).

namespace kestro {

// True and value set when the key holds a number that fits 32 bits.
bool readConfigInt(const std::string& key, std::int32_t& value);
// True and value set when the key holds a text of at most 2047 bytes;
// longer texts read as absent.
bool readConfigString(const std::string& key, std::string& value);
void writeConfigInt(const std::string& key, std::int32_t value);
void writeConfigString(const std::string& key, const std::string& value);
// Writes pending changes to disk; failures are logged.
void flushConfig();

} // namespace kestro
