/*
 * Builds the rows of a file's information table. Each adder appends one row through addRow, then
 * fills the value field of its type and the text to show.
 */
#include "engine/media/MediaFile.h"

#include <cstdio>

namespace kestro::media_rows {

namespace {
// The reference returned lasts only until the next row is appended, because the vector may move
// its rows. Ids start at 0 when the vector starts empty.
MediaInfoRow& addRow(std::vector<MediaInfoRow>& rows, const char* label, std::int32_t type) {
    MediaInfoRow& row = rows.emplace_back();
    row.id = static_cast<std::int64_t>(rows.size() - 1);
    // No translation catalogue is loaded here, so labels pass unchanged.
    row.label = label;
    row.valueType = type;
    return row;
}
} // namespace

void addText(std::vector<MediaInfoRow>& rows, const char* label, const std::string& value) {
    MediaInfoRow& row = addRow(rows, label, MediaInfoRow::kText);
    row.textValue = value;
    row.displayText = value;
}

void addInteger(std::vector<MediaInfoRow>& rows, const char* label, std::int64_t value, const std::string& display) {
    MediaInfoRow& row = addRow(rows, label, MediaInfoRow::kInteger);
    row.intValue = value;
    row.displayText = display;
}

void addReal(std::vector<MediaInfoRow>& rows, const char* label, double value, const std::string& display) {
    MediaInfoRow& row = addRow(rows, label, MediaInfoRow::kReal);
    row.realValue = value;
    row.displayText = display;
}

// The shifts round down: 1536 bytes reads "1 kilobytes" and 1048575 bytes reads "1023 kilobytes".
std::string sizeText(std::size_t bytes) {
    char text[64];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%zu %s", bytes, "bytes");
    else if (bytes < 1048576)
        std::snprintf(text, sizeof text, "%zu %s", bytes >> 10, "kilobytes");
    else
        std::snprintf(text, sizeof text, "%zu %s", bytes >> 20, "megabytes");
    return text;
}

} // namespace kestro::media_rows
