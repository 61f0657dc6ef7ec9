#include "modules/audiofile/RecordingFormat.h"

#include "engine/media/StreamedAudioFileWrite.h"
#include "engine/media/Streamer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>

namespace kestro::recording_format {

std::int32_t bitsOfChoice(std::int32_t choice, std::int32_t otherwise) {
    switch (choice) {
    case 0: return 16;
    case 1: return 24;
    case 2: return 32;
    default: return otherwise;
    }
}

std::int32_t containerOfExtension(std::string extension) {
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "wav")
        return StreamedAudioFileWrite::kWAV;
    if (extension == "aif" || extension == "aiff")
        return StreamedAudioFileWrite::kAIFF;
    if (extension == "flac")
        return StreamedAudioFileWrite::kFLAC;
    if (extension == "w64")
        return StreamedAudioFileWrite::kW64;
    return -1;
}

// NaN passes a clamp; the encoder then gets a sample far out of range, and
// a FLAC encoder gives up on the whole file.
float integerSample(Sample v) { return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp<Sample>(v, -1, 1)); }

// The writer takes at most one buffer of two seconds per call.
void writeSamples(StreamedAudioFileWrite& file, const float* samples, std::uint32_t count, std::uint32_t channels,
                  bool direct) {
    const std::uint32_t frame = std::max(channels, 1u);
    const std::uint32_t run = std::max(file.capacity() / frame, 1u) * frame;
    for (std::uint32_t at = 0; at < count; at += run)
        file.write(samples + at, std::min(run, count - at), direct);
}

bool waitForEarlierWriter(Streamer& streamer, const std::string& systemPath) {
    constexpr int kWaitMs = 5000;
    for (int waited = 0; streamer.isFileOpenedInWrite(systemPath); ++waited) {
        if (waited >= kWaitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace kestro::recording_format
