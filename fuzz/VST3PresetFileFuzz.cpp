// Arbitrary bytes as a .vstpreset file: every chunk the reader accepts
// must lie inside the file, and a plug-in reading one through its stream
// must get exactly the chunk's bytes. The whole-file load runs too.
#include "fuzz/MemoryFile.h"
#include "hosting/vst3/VST3MemoryStream.h"
#include "hosting/vst3/VST3PresetFile.h"
#include "platform/log/TraceLog.h"

#include <cstdlib>
#include <cstring>
#include <vector>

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
    const std::vector<std::uint8_t> bytes(data, data + size);
    std::string classHex;
    std::vector<VST3PresetFile::Chunk> chunks;
    if (VST3PresetFile::parse(bytes, classHex, chunks)) {
        for (const VST3PresetFile::Chunk& c : chunks) {
            if (c.offset > size || c.size > size - c.offset)
                std::abort();
            VST3MemoryStream stream(bytes.data() + c.offset, static_cast<std::int64_t>(c.size));
            std::vector<std::uint8_t> got(c.size + 1);
            std::int32_t read = 0;
            stream.read(got.data(), static_cast<std::int32_t>(got.size()), &read);
            if (static_cast<std::uint64_t>(read) != c.size ||
                (c.size > 0 && std::memcmp(got.data(), bytes.data() + c.offset, c.size) != 0))
                std::abort();
        }
    }
    static fuzz::MemoryFile memory("preset.vstpreset");
    const std::string& path = memory.hold(data, size);
    // No plug-in: the file is read and checked, nothing is handed on.
    (void)VST3PresetFile::load(path, "{" + classHex + "}", nullptr, nullptr);
    return 0;
}
