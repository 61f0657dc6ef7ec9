#pragma once

#include "tests/fixtures/LogCapture.h"

#include <string>

namespace kestro::test {

// A plug-in scan's summary as the log has it: one entry, every line of it.
// Its problem lines name the bundles' paths, so the message the scan shows
// (cut past 255 characters) holds more or less of it depending on where the
// tree is checked out; tests read the lines here.
inline std::string scanSummary(const LogCapture& log) {
    for (const std::string& message : log.messages())
        if (message.find(" plugin(s) found") != std::string::npos)
            return message;
    return {};
}

// The summary as the scan shows it: past 255 characters, its first 225 and
// a pointer to the log.
inline std::string shownSummary(const std::string& summary) {
    return summary.size() > 255 ? summary.substr(0, 225) + "... [more in vorbel.log file]" : summary;
}

} // namespace kestro::test
