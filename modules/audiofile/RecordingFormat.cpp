#include "modules/audiofile/RecordingFormat.h"

#include "engine/media/StreamedAudioFileWrite.h"

#include <algorithm>
#include <cctype>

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

} // namespace kestro::recording_format
