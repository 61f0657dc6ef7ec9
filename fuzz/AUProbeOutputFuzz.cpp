// Arbitrary bytes as what the probe helper wrote for an Audio Unit (the
// unit runs inside it, so any bytes may come): only cache lines of the
// probed codes are kept, each reads back as a record of those codes, and
// the line written for it to the cache is one line of eleven fields.
#include "hosting/au/AUInfo.h"
#include "hosting/vst2/VSTProbeClient.h"
#include "platform/log/TraceLog.h"

#include <cstdlib>
#include <string>

namespace {
class NullSink : public kestro::LogSink {
public:
    void writeLine(kestro::LogLevel, std::string_view) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestro;
    static NullSink sink;
    TraceLog::setSink(&sink);
    VSTProbeClient::Result result;
    VSTProbeClient::parseOutput(std::string(reinterpret_cast<const char*>(data), size), "1;2;3", result);
    for (const std::string& line : result.auLines) {
        AUInfo info;
        if (!parseAUCacheLine(line, info) || info.manufacturer != 1 || info.type != 2 || info.subtype != 3)
            std::abort();
        // Texts lose their separators to '_', the numbers stay.
        const std::string written = auCacheLine(info);
        AUInfo back;
        if (written.find_first_of("\n\r") != std::string::npos || !parseAUCacheLine(written, back) ||
            back.key != info.key || back.version != info.version || back.ins != info.ins || back.outs != info.outs ||
            back.multiConfig != info.multiConfig || back.unitName.size() != info.unitName.size())
            std::abort();
    }
    return 0;
}
