// A stand-in for the TAFL bundle: the nine entry points over a tiny format
// libsndfile refuses: "FAKETAFL", then rate, channels and frames as 32-bit
// little-endian integers, then interleaved 32-bit floats. Opening sends one
// log line at each of the levels 0 to 3. Built without "Readd" when
// FAKE_TAFL_INCOMPLETE is set.
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
using LogSink = void (*)(const char*, int);
// One callback shared by all open files: Open sends its lines here, SetLogCallback replaces it,
// and null turns logging off.
LogSink sink = nullptr;

// What a handle points to. Its position counts frames, and Seek, Readf and Reads move it along
// with the stream so the frames left can be worked out from it.
struct FakeFile {
    FILE* stream = nullptr;
    std::int32_t channels = 0;
    std::int64_t frames = 0;
    std::int64_t position = 0;
};

// Byte offset of the first sample: 8 bytes of magic plus three 4-byte integers.
constexpr long kDataStart = 20;
} // namespace

extern "C" {

__attribute__((visibility("default"))) std::intptr_t Open(const char* path, void* info, std::int32_t mode) {
    // Logging comes before every check, so a refused open sends its four lines too.
    if (sink) {
        for (int level = 0; level < 4; ++level) {
            char text[64];
            std::snprintf(text, sizeof text, "open level %d", level);
            sink(text, level);
        }
    }
    // Only the low two bits count and they must be exactly 1: 0x11 passes, 2 and 3 are refused.
    if ((mode & 3) != 1)
        return 0;
    FILE* stream = std::fopen(path, "rb");
    if (!stream)
        return 0;
    char magic[8];
    std::int32_t header[3];
    // Once both reads succeed the stream stands at byte 20, which matches position 0, so reading
    // can start without a Seek.
    if (std::fread(magic, 1, 8, stream) != 8 || std::memcmp(magic, "FAKETAFL", 8) != 0 ||
        std::fread(header, 4, 3, stream) != 3) {
        std::fclose(stream);
        return 0;
    }
    // The handle owns this object and its stream until Close releases both.
    auto* file = new FakeFile{stream, header[1], header[2], 0};
    std::int64_t frames = header[2];
    std::int32_t format = 0x7F0006; // our own container code, float samples
    auto* bytes = static_cast<std::uint8_t*>(info);
    // The fields go in by byte offset, 20 bytes in all: frames (widened to 64 bits) at 0, rate at
    // 8, channels at 12, format at 16.
    std::memcpy(bytes + 0, &frames, 8);
    std::memcpy(bytes + 8, &header[0], 4);
    std::memcpy(bytes + 12, &header[1], 4);
    std::memcpy(bytes + 16, &format, 4);
    return reinterpret_cast<std::intptr_t>(file);
}

__attribute__((visibility("default"))) void Close(std::intptr_t handle) {
    auto* file = reinterpret_cast<FakeFile*>(handle);
    std::fclose(file->stream);
    delete file;
}

__attribute__((visibility("default"))) std::int64_t Seek(std::intptr_t handle, std::int64_t frame, std::int32_t) {
    auto* file = reinterpret_cast<FakeFile*>(handle);
    // A frame equal to the length is allowed and stands at the end. With 2 channels, frame 10 is
    // byte 20 + 10 * 2 * 4 = 100.
    if (frame < 0 || frame > file->frames ||
        std::fseek(file->stream, kDataStart + static_cast<long>(frame * file->channels * 4), SEEK_SET) != 0)
        return -1;
    return file->position = frame;
}

__attribute__((visibility("default"))) std::int64_t Readf(std::intptr_t handle, float* buffer, std::int64_t frames) {
    auto* file = reinterpret_cast<FakeFile*>(handle);
    // Clips the request to what is left: at frame 90 of 100, asking for 64 gives 10.
    const std::int64_t wanted = frames < file->frames - file->position ? frames : file->frames - file->position;
    // One item is a whole frame, so the result is already in frames.
    const std::size_t got = std::fread(buffer, 4 * file->channels, static_cast<std::size_t>(wanted), file->stream);
    file->position += static_cast<std::int64_t>(got);
    return static_cast<std::int64_t>(got);
}

__attribute__((visibility("default"))) std::int64_t Reads(std::intptr_t handle, std::int16_t* buffer,
                                                           std::int64_t frames) {
    auto* file = reinterpret_cast<FakeFile*>(handle);
    float sample;
    std::int64_t done = 0;
    // Both counters advance only after a full frame, so a read that fails partway is not counted.
    for (; done < frames && file->position < file->frames; ++done, ++file->position)
        for (std::int32_t k = 0; k < file->channels; ++k) {
            if (std::fread(&sample, 4, 1, file->stream) != 1)
                return done;
            // The cast drops the fraction: 0.5 becomes 16383.
            buffer[done * file->channels + k] = static_cast<std::int16_t>(sample * 32767.0f);
        }
    return done;
}

__attribute__((visibility("default"))) std::int64_t Readi(std::intptr_t, std::int32_t*, std::int64_t) { return 0; }

#ifndef FAKE_TAFL_INCOMPLETE
__attribute__((visibility("default"))) std::int64_t Readd(std::intptr_t, double*, std::int64_t) { return 0; }
#endif

__attribute__((visibility("default"))) void GetFormatInfo(std::intptr_t, char* description) {
    std::snprintf(description, 256, "%s", "Fake TAFL float");
}

__attribute__((visibility("default"))) void SetLogCallback(LogSink callback) { sink = callback; }
}
