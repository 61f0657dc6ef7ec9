#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestro {

// Writes a buffer's loop range as 32-bit float audio files: one file of K
// channels, or one mono file per channel, named from the "File" text with
// the save counter (and a time stamp when a name is taken and overwriting
// is refused). Idle thread; never the render thread.
class BufferSaver {
public:
    struct Request {
        std::string file;            // the "File" text; empty saves nothing
        std::uint32_t channels = 1;  // K
        std::int64_t start = 0;      // first frame
        std::int64_t end = 0;        // last frame, inclusive
        std::int32_t sampleRate = 44100;
        bool monoFiles = false;
        bool neverOverwrite = false;
        std::uint64_t counter = 0;
    };
    // Copies count frames from frame start of channels first .. first +
    // channelCount - 1, interleaved, into out; false when the samples are
    // gone (the buffer was released or resized meanwhile).
    using Reader = std::function<bool(std::int64_t start, std::int64_t count, std::uint32_t first,
                                      std::uint32_t channelCount, float* out)>;
    static constexpr std::size_t kChunkSamples = 32768;

    // The files written completely, in order. A file that cannot be
    // created or written is logged, removed and left out.
    static std::vector<std::string> save(const Request& request, const Reader& read);

    // The path of one file: base + "_" + counter (4 digits) [+ "_" + channel]
    // [+ "_" + stamp] + "." + extension; channel < 0 for none.
    static std::string pathFor(const std::string& file, std::uint64_t counter, std::int32_t channel,
                               const std::string& stamp);
};

} // namespace kestro
