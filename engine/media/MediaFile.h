#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// The kinds of pool files; also the kind argument of the pool's notices.
enum MediaKind : int { kMediaAudio = 0, kMediaMIDI = 1, kMediaPVOC = 2 };

// One line of a file's information table. Tables sort by intValue when
// valueType is not 0, by textValue when it is.
struct MediaInfoRow {
    enum ValueType : std::int32_t { kText = 0, kInteger = 1, kReal = 2 };
    std::int64_t id = 0;
    std::string label;
    std::int32_t valueType = kText;
    std::int64_t intValue = 0;
    double realValue = 0.0;
    std::string textValue;
    std::string displayText;
};

// A file held by the media pool: audio, a standard MIDI file or a
// phase-vocoder analysis.
class MediaFile {
public:
    // GUI thread (asks the pool for the shortcut name). Appends, never clears.
    virtual bool getInfo(std::vector<MediaInfoRow>& rows) = 0;
    virtual ~MediaFile() = default;
    virtual int getKind() const = 0;
};

namespace media_rows {
// Helpers for building rows; id is the row's position.
void addText(std::vector<MediaInfoRow>& rows, const char* label, const std::string& value);
void addInteger(std::vector<MediaInfoRow>& rows, const char* label, std::int64_t value, const std::string& display);
void addReal(std::vector<MediaInfoRow>& rows, const char* label, double value, const std::string& display);
// "%zu bytes", "... kilobytes" from 1024, "... megabytes" from 1 MiB.
std::string sizeText(std::size_t bytes);
} // namespace media_rows

} // namespace kestro
