#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kestro::auhost {

// A WAV file of 32-bit float samples (the format WavFile::write writes)
// written while a render goes: blocks are interleaved into a buffer made
// once and written out in large pieces; close() puts the lengths into the
// header. A plain file is written beside its path and renamed over it by a
// close that succeeds, so a render that fails keeps the file there before;
// a device or a pipe (/dev/null, /dev/stdout) is written into directly.
//
// Threads: open and close on one thread, append on one thread at a time
// (the render thread between them).
class WavWriter {
public:
    // Frames the buffer holds before it is written out (little-endian
    // floats, as the format has them).
    static constexpr std::size_t kBufferFrames = 32768;

    // The most data bytes a WAV file can announce (its lengths are 32-bit).
    static constexpr std::uint64_t kLargestData = 0xFFFFFF00u - 64;

    // largestData: the data bytes the file may hold (tests give less).
    explicit WavWriter(std::uint64_t largestData = kLargestData) : largestData_(largestData) {}
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // False with a one-line reason in error. frames: the frames the render
    // will append, announced from the start for a pipe, whose header
    // cannot be written again at close; more than the file can announce
    // are refused here, with nothing written.
    bool open(const std::string& path, double sampleRate, std::uint32_t channels, std::string& error,
              std::uint64_t frames = 0);
    // frames samples of each channel (a null channel is silence). The
    // frames that would take the file past the length it can announce are
    // dropped, and close then fails.
    void append(const float* const* channels, std::size_t frames);
    // Writes what is left and the header's lengths, then puts the file in
    // place; on false the path holds what it held before open.
    bool close(std::string& error);
    // close without putting the file in place (close then only does that),
    // so that a command's other outputs can be made first; a writer
    // destroyed before its close leaves the path as it was.
    bool finish(std::string& error);

    std::uint64_t frames() const { return frames_; }

private:
    bool flush();
    // Keeps the first failure's errno when failed is true.
    void noteFailure(bool failed);

    std::uint64_t largestData_;
    std::string path_;
    std::string target_;     // path_ through its links
    std::string temporary_;  // beside target_; empty when written in place
    std::FILE* file_ = nullptr;
    double sampleRate_ = 44100.0;
    std::uint32_t channels_ = 0;
    std::vector<float> buffer_;  // interleaved, kBufferFrames frames
    std::size_t buffered_ = 0;   // frames in buffer_
    std::uint64_t frames_ = 0;
    bool failed_ = false;
    int failure_ = 0;  // errno of the first failed write: the render's calls change errno
    bool tooLong_ = false;
    bool finished_ = false;  // finish succeeded; the rename is left to close
    std::uint64_t announced_ = 0;  // frames the header written at open holds
};

} // namespace kestro::auhost
