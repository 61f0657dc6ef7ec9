// Arbitrary bytes as a preferences file (another program, or a person, may
// have written it): reading must keep what it cannot parse, and every
// entry it reads must write back to a line that reads the same.
#include "fuzz/MemoryFile.h"
#include "platform/log/TraceLog.h"
#include "platform/prefs/PreferencesCodec.h"
#include "platform/prefs/PreferencesFile.h"

#include <cstdlib>
#include <string_view>

namespace {
class NullSink : public kestro::LogSink {
public:
    void writeLine(kestro::LogLevel, std::string_view) override {}
};

void checkLine(std::string_view line) {
    using kestro::PreferencesCodec;
    const auto entry = PreferencesCodec::parseLine(line);
    if (!entry)
        return;
    const auto again = PreferencesCodec::parseLine(PreferencesCodec::formatLine(entry->key, entry->value));
    if (!again || again->key != entry->key || !(again->value == entry->value))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestro;
    static NullSink sink;
    TraceLog::setSink(&sink);
    static fuzz::MemoryFile memory("preferences");
    const std::string& path = memory.hold(data, size);
    PreferencesFile file(path);
    (void)file.copyValue("OSC.servers");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        checkLine(text.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
