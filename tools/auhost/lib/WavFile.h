#pragma once

#include <string>
#include <vector>

namespace kestro::auhost {

// Audio files of the host program, read and written with libsndfile as
// 32-bit float, one vector per channel.
struct WavFile {
    double sampleRate = 44100.0;
    std::vector<std::vector<float>> channels;

    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }

    // False with a one-line reason in error. A file whose data ends before
    // the frames its header announces is read as far as it goes, with a
    // one-line warning naming the frames read.
    static bool read(const std::string& path, WavFile& out, std::string& error, std::string* warning = nullptr);
    // A WAV file of 32-bit float samples (IEEE float format with its fact
    // chunk).
    bool write(const std::string& path, std::string& error) const;
    // The bytes write writes; false when the file would be too long (path
    // only names it in error).
    bool encode(const std::string& path, std::string& bytes, std::string& error) const;
};

} // namespace kestro::auhost
