#pragma once

#include "engine/media/MIDIFileWriter.h"
#include "engine/module/MIDIEvent.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

namespace kestro {

// The naming and writing of the standard MIDI files ("takes") that the loop
// buffers and the recorder produce from what they captured. Main thread.
struct TakeSettings {
    bool newFilePerRecord = false;  // "Create new file for each record"
    bool neverOverwrite = false;    // "Never overwrite files"
    bool type1 = true;              // "Save as Type 1 file"
};

class TakeFile {
public:
    static constexpr std::int32_t kDivision = 960;

    // The File text split at the last "." of its file name (a "." in a
    // folder does not count); without one the extension is "mid".
    static void split(const std::string& fileText, std::string& base, std::string& extension);
    // "0007" for 7, "12345" for 12345.
    static std::string counterText(std::int32_t counter);
    // The name to write: the File text, or base_NNNN.ext for a new file per
    // record; with "Never overwrite files" and that name taken, the name
    // with the local date and time, and then the first free "_N" after it.
    static std::string chooseName(const std::string& fileText, std::int32_t counter, const TakeSettings& settings,
                                  std::time_t now);
    // Writes the take; false, with the path logged, when the file could not
    // be created or written.
    static bool write(const std::string& path, const std::multimap<double, MIDIEvent>& events,
                      const std::multimap<double, TempoSignature>& tempoMap, bool type1);
};

} // namespace kestro
