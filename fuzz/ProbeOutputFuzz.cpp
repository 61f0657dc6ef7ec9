// Arbitrary bytes as what the plug-in probe helper wrote on its pipe (the
// helper runs plug-ins of other makers, so any bytes may come): the reader
// must keep every record's fields free of line ends and tabs, and an
// exception line must leave no record behind.
#include "hosting/vst2/VSTProbeClient.h"
#include "platform/log/TraceLog.h"

#include <cstdlib>
#include <string>

namespace {
class NullSink : public kestro::LogSink {
public:
    void writeLine(kestro::LogLevel, std::string_view) override {}
};

bool clean(const std::string& field) { return field.find_first_of("\t\n") == std::string::npos; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestro;
    static NullSink sink;
    TraceLog::setSink(&sink);
    VSTProbeClient::Result result;
    VSTProbeClient::parseOutput(std::string(reinterpret_cast<const char*>(data), size), "/fuzz/probed.so", result);
    if (result.outcome == VSTProbeClient::Outcome::Exception && !result.records.empty())
        std::abort();
    for (const VSTPluginRecord& r : result.records)
        if (!clean(r.path) || !clean(r.fileName) || !clean(r.effectName) || !clean(r.vendor) || !clean(r.typeId))
            std::abort();
    for (const std::string& line : result.vst3Lines)
        if (line.find('\n') != std::string::npos)
            std::abort();
    return 0;
}
