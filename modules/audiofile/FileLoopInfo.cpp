#include "modules/audiofile/FileLoopInfo.h"

#include "platform/log/TraceLog.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <system_error>
#include <vector>

namespace kestro {
namespace file_loop_infos {

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n')
                ++k;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::vector<std::string> splitTokens(const std::string& line) {
    std::vector<std::string> tokens;
    std::string token;
    for (const char c : line) {
        if (c == ';') {
            tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty())
        tokens.push_back(token);
    return tokens;
}

bool isNumber(const std::string& token) {
    double v = 0.0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), v);
    return error == std::errc() && end == token.data() + token.size();
}

// The line's 12 settings follow its shortcut, which may itself hold ';'
// (file names may): a line of more tokens whose second is no number has
// its shortcut in all but the last 12. Extra tokens after a plain
// shortcut's settings are still ignored.
void joinShortcut(std::vector<std::string>& tokens) {
    constexpr std::size_t kSettings = 12;
    if (tokens.size() <= kSettings + 1 || isNumber(tokens[1]))
        return;
    const std::size_t parts = tokens.size() - kSettings;
    for (std::size_t k = 1; k < parts; ++k)
        tokens[0] += ';' + tokens[k];
    tokens.erase(tokens.begin() + 1, tokens.begin() + static_cast<std::ptrdiff_t>(parts));
}

void refuse(const std::string& shortcut, const char* what, const std::string& token) {
    TraceLog::error("AudioFileLooper2::postLoad() " + shortcut + ": " + what + " \"" + token +
                    "\" out of range, default kept");
}

// A decimal token within [low, high]; the value read so far when the
// token is not accepted whole (logged), nothing when out of range.
bool readDouble(const std::vector<std::string>& tokens, std::size_t index, double low, double high,
                const std::string& shortcut, const char* what, double& value) {
    if (index >= tokens.size())
        return false;
    const std::string& token = tokens[index];
    // In the C form whatever locale the host set (strtod would read "0.5"
    // as 0 under a decimal comma).
    double v = 0.0;
    const char* end = std::from_chars(token.data(), token.data() + token.size(), v).ptr;
    if (end == token.data() || end != token.data() + token.size())
        TraceLog::error(std::string("AudioFileLooper2::postLoad()") + what + " decoding");
    if (!std::isfinite(v) || v < low || v > high) {
        refuse(shortcut, what, token);
        return false;
    }
    value = v;
    return true;
}

bool readInt(const std::vector<std::string>& tokens, std::size_t index, long low, long high,
             const std::string& shortcut, const char* what, std::int32_t& value) {
    if (index >= tokens.size())
        return false;
    const std::string& token = tokens[index];
    errno = 0;
    const long v = std::strtol(token.c_str(), nullptr, 10);
    if (errno != 0 || v < low || v > high) {
        refuse(shortcut, what, token);
        return false;
    }
    value = static_cast<std::int32_t>(v);
    return true;
}

} // namespace

std::string format(const std::map<std::string, FileLoopInfo>& records) {
    std::ostringstream out;
    // The line is stored with the layout and read back in the C form: a
    // host's global locale must not group digits or put a decimal comma.
    out.imbue(std::locale::classic());
    for (const auto& [shortcut, r] : records)
        out << shortcut << ';' << r.amplitude << ';' << r.interpolation << ';' << r.numerator << ';' << r.denominator
            << ';' << r.beats << ';' << r.tempo << ';' << r.inFrame << ';' << r.outFrame << ';' << r.meterAdaptation
            << ';' << r.stretchType << ';' << r.pitch << ';' << r.grainSize << ";\n";
    return out.str();
}

void parse(const std::string& text, std::map<std::string, FileLoopInfo>& records) {
    for (const std::string& line : splitLines(text)) {
        std::vector<std::string> t = splitTokens(line);
        joinShortcut(t);
        if (t.empty() || t[0].empty())
            continue;
        const std::string& name = t[0];
        FileLoopInfo r;
        r.grainSize = 800.0f;
        double d = 0.0;
        if (readDouble(t, 1, 0.0, 3.1622776601683795, name, "fileamp", d))
            r.amplitude = static_cast<float>(d);
        readInt(t, 2, 0, 5, name, "interpolation", r.interpolation);
        readInt(t, 3, 1, 64, name, "numerator", r.numerator);
        std::int32_t den = r.denominator;
        if (readInt(t, 4, 1, 32, name, "denominator", den)) {
            if ((den & (den - 1)) == 0)
                r.denominator = den;
            else
                refuse(name, "denominator", t[4]);
        }
        // Beats of 0 would give an endless timeline; more than 256 bars do not fit.
        if (readDouble(t, 5, 1e-9, 256.0, name, "num_beats", d))
            r.beats = d;
        if (readDouble(t, 6, 1.0, 999.0, name, "bpm", d))
            r.tempo = d;
        readInt(t, 7, 0, 2147483646L, name, "in", r.inFrame);
        readInt(t, 8, 1, 2147483647L, name, "out", r.outFrame);
        if (r.outFrame <= r.inFrame) {
            TraceLog::error("AudioFileLooper2::postLoad() " + name + ": out not after in, defaults kept");
            r.inFrame = 0;
            r.outFrame = 1;
        }
        readInt(t, 9, 0, 1, name, "meter adaptation", r.meterAdaptation);
        readInt(t, 10, 0, 2, name, "stretch type", r.stretchType);
        if (readDouble(t, 11, -1200.0, 1200.0, name, "pitch", d))
            r.pitch = static_cast<float>(d);
        if (readDouble(t, 12, 10.0, 4000.0, name, "stretch0", d))
            r.grainSize = static_cast<float>(d);
        r.rootKey = 255;
        r.looping = false;
        records[name] = r;
    }
}

} // namespace file_loop_infos
} // namespace kestro
