/*
 * Writes paths so that they fit into one field of a cache line, and reads such lines back. Reading
 * also copes with lines whose paths were never escaped, by checking the form of the text and, in
 * doubt, the disk.
 */
#include "hosting/scan/CachePathText.h"

#include <sys/stat.h>

#include <cstring>

namespace kestro {

namespace {

constexpr char kEscaped[] = "%;:,\t\r\n";
constexpr char kHex[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::string escapeCachePath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // strchr also finds the string's closing zero, so a zero byte is ruled out first. A ';'
        // (0x3B) becomes "%3B".
        if (c != '\0' && std::strchr(kEscaped, c)) {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescapeCachePath(const std::string& text) {
    if (text.find('%') == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // One '%' without two hex digits after it leaves the whole text undecoded.
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
            return text;  // no escaped form: an old cache's path
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // The decoded path wins unless only the raw text exists on disk; if neither exists, it is
    // still the decoded one.
    return !exists(out) && exists(text) ? text : out;
}

bool splitFileListLine(const std::string& line, char sep, std::string& path, std::string& size,
                       std::string& mtime) {
    // With ':' as separator, "/a:b:120:99" gives "/a:b", "120" and "99". A separator at 0 is
    // refused because last - 1 would wrap around.
    const auto last = line.rfind(sep);
    if (last == std::string::npos || last == 0)
        return false;
    const auto middle = line.rfind(sep, last - 1);
    if (middle == std::string::npos || middle == 0)
        return false;
    path = unescapeCachePath(line.substr(0, middle));
    size = line.substr(middle + 1, last - middle - 1);
    mtime = line.substr(last + 1);
    return true;
}

} // namespace kestro
