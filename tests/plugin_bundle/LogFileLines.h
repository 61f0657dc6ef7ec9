#pragma once

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace kestro::test {

// Reading the plug-in's log file from outside the bundle, whose own log
// calls the test cannot see.

inline std::vector<std::string> readLogLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether a line has the log's form: level, thread, microseconds, message.
inline bool isLogLine(const std::string& line) {
    static const std::regex form(R"([IE]:[0-9]+:[0-9]+:.*)");
    return std::regex_match(line, form);
}

// The message part of a log line: after the third ':'.
inline std::string logMessageOf(const std::string& line) {
    std::size_t at = std::string::npos;
    for (int i = 0; i < 3; ++i) {
        at = line.find(':', at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos)
            return {};
    }
    return line.substr(at + 1);
}

inline std::vector<std::string> logMessagesOf(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const std::string& line : lines)
        messages.push_back(logMessageOf(line));
    return messages;
}

// Each expected prefix found in order; returns the first one missing.
inline std::optional<std::string> missingInOrder(const std::vector<std::string>& messages,
                                                 const std::vector<std::string>& prefixes) {
    std::size_t at = 0;
    for (const std::string& prefix : prefixes) {
        while (at < messages.size() && messages[at].rfind(prefix, 0) != 0)
            ++at;
        if (at == messages.size())
            return prefix;
        ++at;
    }
    return std::nullopt;
}

inline std::size_t countStartingWith(const std::vector<std::string>& messages, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
        return m.rfind(prefix, 0) == 0;
    }));
}

inline std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

} // namespace kestro::test
