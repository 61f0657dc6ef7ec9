/*
 * Chooses the name a take is saved under and writes it there. chooseName builds its candidates
 * from the parts split returns and tests them on disk; write does not repeat that test and
 * replaces whatever the target holds.
 */
#include "modules/midiseq/TakeFile.h"

#include "engine/files/FileUtils.h"
#include "platform/files/SafeFiles.h"
#include "platform/log/TraceLog.h"

#include <cstdio>

namespace kestro {

void TakeFile::split(const std::string& fileText, std::string& base, std::string& extension) {
    const std::size_t slash = fileText.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = fileText.find_last_of('.');
    // A dot before the name belongs to a folder: "/takes.v2/solo" stays whole as the base and gets
    // "mid".
    if (dot == std::string::npos || dot < nameStart) {
        base = fileText;
        extension = "mid";
        return;
    }
    base = fileText.substr(0, dot);
    extension = fileText.substr(dot + 1);
}

std::string TakeFile::counterText(std::int32_t counter) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d", counter);
    return text;
}

std::string TakeFile::chooseName(const std::string& fileText, std::int32_t counter, const TakeSettings& settings,
                                 std::time_t now) {
    std::string base, extension;
    split(fileText, base, extension);
    // Kept as typed when no counter is wanted, so "solo" is written without an extension, while
    // its stamped name below ends in ".mid".
    std::string name = fileText;
    if (settings.newFilePerRecord)
        name = base + "_" + counterText(counter) + "." + extension;
    if (!settings.neverOverwrite || !fileExists(name))
        return name;
    char stamp[64];
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    // For "solo.mid" and counter 7 the stem is "solo_0007_" and the stamp; the counter stays so
    // that the takes remain in order by name.
    const std::string stem = base + (settings.newFilePerRecord ? "_" + counterText(counter) : "") + "_" + stamp;
    name = stem + "." + extension;
    // Two takes in one second: the second one gets the first free number.
    for (int n = 1; fileExists(name); ++n)
        name = stem + "_" + std::to_string(n) + "." + extension;
    return name;
}

bool TakeFile::write(const std::string& path, const std::multimap<double, MIDIEvent>& events,
                     const std::multimap<double, TempoSignature>& tempoMap, bool type1) {
    // Written beside the file and renamed over it, so that a take that fails
    // keeps the one saved there before.
    const std::string target = resolveSaveTarget(path);
    const std::string temporary = createFileBeside(target, &events);
    FILE* file = temporary.empty() ? nullptr : std::fopen(temporary.c_str(), "wb");
    if (!file) {
        removeFile(temporary);
        TraceLog::error("MIDI take could not be created: " + path);
        return false;
    }
    MIDIFileWriter writer;
    writer.file = file;
    writer.ppq = kDivision;
    writer.path = path;
    // The order matters: the old take is replaced only once the new one is written and synced, and
    // a failure at any step leads to the removal below.
    if (writer.write(events, tempoMap, type1 ? 1 : 0) && syncFile(temporary) && replaceFile(temporary, target))
        return true;
    removeFile(temporary);
    return false;
}

} // namespace kestro
