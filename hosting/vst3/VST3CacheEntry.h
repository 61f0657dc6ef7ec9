#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestro {

// One audio-module class of a .vst3 bundle; one line of "vst3_x64.cache".
struct VST3CacheEntry {
    std::string path;     // the bundle, full path
    std::string name;     // the class name
    std::string vendor;   // the factory's vendor
    std::string classId;  // braced upper-case hex text; the module type id
    std::int32_t instrument = 0;
    std::int32_t simpleMode = 0;
    std::uint32_t ioVariant = 0;
    std::int32_t inputs = 0;
    std::int32_t outputs = 0;

    bool operator==(const VST3CacheEntry&) const = default;
};

// A bundle failed while it was probed.
class VST3LoadingException : public std::runtime_error {
public:
    explicit VST3LoadingException(const std::string& message) : std::runtime_error(message) {}
};

// Questions one bundle in this process (the probe helper runs it): loads it
// through the bundle cache, reads its factory and appends one entry per
// "Audio Module Class" (none for a bundle that cannot be used, with a log
// line).
void probeVST3Bundle(const std::string& path, std::vector<VST3CacheEntry>& out);

// The cache line: every field followed by sep; the path is escaped
// (escapeCachePath), a separator, "\n" or "\r" inside another text field
// becomes "_" so that it cannot shift the fields.
std::string joinVST3Entry(const VST3CacheEntry& e, char sep);
// Back from a line; false for a line without four text fields.
bool parseVST3Entry(const std::string& line, char sep, VST3CacheEntry& e);

} // namespace kestro
