#include "tools/auhost/lib/WavFile.h"

#include "platform/files/SafeFiles.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace kestro::auhost {

namespace {

std::uint32_t wavWord(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Frames the data chunk of a RIFF WAVE file announces, or -1 when the file
// is no such file or announces nothing (libsndfile reads what is there and
// does not say when the data ends early).
long long wavAnnouncedFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[12];
    if (!in.read(head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return -1;
    std::uint32_t blockAlign = 0;
    char chunk[8];
    while (in.read(chunk, sizeof chunk)) {
        const std::uint32_t size = wavWord(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 14) {
            char format[14];
            if (!in.read(format, sizeof format))
                return -1;
            blockAlign = static_cast<unsigned char>(format[12]) | (static_cast<unsigned char>(format[13]) << 8);
            in.seekg(static_cast<std::streamoff>(size - sizeof format + (size & 1)), std::ios::cur);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            return blockAlign > 0 && size != 0xFFFFFFFFu ? static_cast<long long>(size / blockAlign) : -1;
        } else {
            in.seekg(static_cast<std::streamoff>(size + (size & 1)), std::ios::cur);
        }
    }
    return -1;
}

} // namespace

bool WavFile::read(const std::string& path, WavFile& out, std::string& error, std::string* warning) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 1024 || info.frames < 0) {
        sf_close(file);
        error = "cannot read " + path + ": unusable channel count";
        return false;
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    const long long announced = wavAnnouncedFrames(path);
    if (warning && (got < info.frames || announced > got))
        *warning = path + " ends early: " + std::to_string(got) + " frames read of " +
                   std::to_string(announced > info.frames ? announced : static_cast<long long>(info.frames)) +
                   " announced";
    WavFile result;
    result.sampleRate = info.samplerate;
    result.channels.assign(info.channels, std::vector<float>(static_cast<std::size_t>(got)));
    for (sf_count_t f = 0; f < got; ++f)
        for (int c = 0; c < info.channels; ++c)
            result.channels[c][f] = interleaved[static_cast<std::size_t>(f) * info.channels + c];
    out = std::move(result);
    return true;
}

// Written by hand rather than through libsndfile, whose float files have a
// fmt chunk without its size field (or an extensible one that readers such
// as sox still warn about): WAVE_FORMAT_IEEE_FLOAT with the 18-byte fmt
// chunk and the fact chunk the format asks for with non-PCM data.
bool WavFile::write(const std::string& path, std::string& error) const {
    std::string bytes;
    if (!encode(path, bytes, error))
        return false;
    // Beside the file and renamed over it: a write that fails keeps the file there before.
    if (!writeFileSafely(path, bytes.data(), bytes.size(), this)) {
        error = "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool WavFile::encode(const std::string& path, std::string& bytes, std::string& error) const {
    if (channels.empty()) {
        error = "nothing to write to " + path + ": no channels";
        return false;
    }
    const std::size_t n = frames();
    const auto count = static_cast<std::uint32_t>(channels.size());
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(n) * count * 4;
    if (dataBytes > 0xFFFFFF00u - 64) {
        error = "cannot write " + path + ": too long for a WAV file";
        return false;
    }
    bytes.clear();
    const auto word = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto half = [&](std::uint16_t v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    };
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    bytes += "RIFF";
    word(static_cast<std::uint32_t>(4 + (8 + 18) + (8 + 4) + 8 + dataBytes));
    bytes += "WAVEfmt ";
    word(18);
    half(3);  // IEEE float
    half(static_cast<std::uint16_t>(count));
    word(rate);
    word(rate * count * 4);
    half(static_cast<std::uint16_t>(count * 4));
    half(32);
    half(0);  // no extension
    bytes += "fact";
    word(4);
    word(static_cast<std::uint32_t>(n));
    bytes += "data";
    word(static_cast<std::uint32_t>(dataBytes));
    const std::size_t head = bytes.size();
    bytes.resize(head + static_cast<std::size_t>(dataBytes));
    char* at = bytes.data() + head;
    for (std::size_t f = 0; f < n; ++f)
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const float v = f < channels[c].size() ? channels[c][f] : 0.0f;
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, 4);
            for (int i = 0; i < 4; ++i)
                *at++ = static_cast<char>((bits >> (8 * i)) & 0xFF);
        }
    return true;
}

} // namespace kestro::auhost
