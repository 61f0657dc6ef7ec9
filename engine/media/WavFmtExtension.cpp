#include "engine/media/WavFmtExtension.h"

#include "engine/media/Sndfile.h"
#include "platform/log/TraceLog.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestro {

namespace {
namespace wav_fmt_extension {

// The header before the data is small: a few chunks of some bytes each.
constexpr std::size_t kMaxHeader = 4096;

std::uint32_t word(const unsigned char* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void putWord(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace wav_fmt_extension
} // namespace

void WavFmtExtension::reserve(SNDFILE* file, std::int32_t format) {
    const std::int32_t sub = format & SF_FORMAT_SUBMASK;
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || (sub != SF_FORMAT_FLOAT && sub != SF_FORMAT_DOUBLE))
        return;
    Sndfile* sf = Sndfile::attachedInstance();
    if (!sf || !sf->sf_set_chunk || !file)
        return;
    static const char room[2] = {};
    SF_CHUNK_INFO chunk{};
    std::memcpy(chunk.id, "JUNK", 4);
    chunk.id_size = 4;
    chunk.datalen = sizeof room;
    chunk.data = const_cast<char*>(room);
    sf->sf_set_chunk(file, &chunk);
}

bool WavFmtExtension::complete(const std::string& systemPath) {
    using namespace wav_fmt_extension;
    // Only the regular file the library wrote: a FIFO put in its place would
    // hold this thread (the disk thread, for a recorder's take) in the read
    // for good, and opening it without O_NONBLOCK could wait as long.
    const int descriptor = ::open(systemPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        TraceLog::error("Cannot complete the WAV header of " + systemPath + ": no longer a regular file");
        return false;
    }
    FILE* file = ::fdopen(descriptor, "r+b");
    if (!file) {
        ::close(descriptor);
        return false;
    }
    std::vector<unsigned char> head(kMaxHeader);
    head.resize(std::fread(head.data(), 1, head.size(), file));
    // RIFF, WAVE, then a fmt chunk of 16 bytes whose tag is not PCM (1).
    const bool needed = head.size() >= 44 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
                        std::memcmp(head.data() + 8, "WAVEfmt ", 8) == 0 && word(&head[16]) == 16 &&
                        (head[20] | head[21] << 8) != 1;
    std::size_t filler = 0;
    for (std::size_t at = 36; needed && at + 8 <= head.size();) {
        const std::uint32_t size = word(&head[at + 4]);
        if (std::memcmp(&head[at], "data", 4) == 0)
            break;
        if ((std::memcmp(&head[at], "JUNK", 4) == 0 || std::memcmp(&head[at], "PAD ", 4) == 0) && size >= 2 &&
            at + 8 + size <= head.size()) {
            filler = at;
            break;
        }
        at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    if (filler == 0) {
        std::fclose(file);
        return true;
    }
    // fmt grows by two bytes of cbSize 0; what lies between moves up by
    // two; the filler gives them up. The file keeps its length.
    const std::uint32_t size = word(&head[filler + 4]);
    std::vector<unsigned char> out(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(filler + 8 + size));
    putWord(&out[16], 18);
    out[36] = out[37] = 0;
    std::memcpy(&out[38], &head[36], filler - 36);
    std::memcpy(&out[filler + 2], &head[filler], 4);
    putWord(&out[filler + 6], size - 2);
    std::memset(&out[filler + 10], 0, size - 2);
    const bool written = std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        TraceLog::error("Cannot complete the WAV header of " + systemPath);
    return written && closed;
}

} // namespace kestro
