/*
 * Stands in for a user at the group properties dialog. A script queues keys with answer or a
 * refusal with cancelNext, and the next editGroupProperties call uses that up. The same parser,
 * apply, first checks the keys on a scratch object and later writes them over the dialog's
 * proposal.
 */
#include "editing/ScriptDialogs.h"

#include <charconv>
#include <vector>

namespace kestro {

namespace {

// The whole text must be a number: "12" passes, while "12x", "+3", " 3" and an empty text fail. On
// "12x" out already holds 12, so callers must look at the result first.
bool readInt(const std::string& text, std::int32_t& out) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

// Gives one part more than there are separators, empty parts included: "1." becomes "1" and "",
// and readInt then refuses the second.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// Keys are applied in the map's alphabetical order, and a failure leaves the earlier ones written.
// error may be null.
bool apply(const std::map<std::string, std::string>& keys, GroupProperties& values, std::string* error) {
    for (const auto& [key, value] : keys) {
        if (key == "name") {
            values.name = value;
        } else if (key == "author") {
            values.author = value;
        } else if (key == "path") {
            values.displayPath = value;
        } else if (key == "version") {
            const auto parts = split(value, '.');
            std::int32_t major = 0, minor = 0;
            // The range check comes before the narrowing casts: "2.65535" is taken, "2.65536" and
            // "1.2.3" are not.
            if (parts.size() != 2 || !readInt(parts[0], major) || !readInt(parts[1], minor) || major < 0 ||
                minor < 0 || major > 65535 || minor > 65535) {
                if (error)
                    *error = "version wants MAJOR.MINOR";
                return false;
            }
            values.versionMajor = static_cast<std::uint16_t>(major);
            values.versionMinor = static_cast<std::uint16_t>(minor);
        } else if (key == "ports") {
            const auto parts = split(value, ',');
            if (parts.size() != values.counts.size()) {
                if (error)
                    *error = "ports wants ten counts";
                return false;
            }
            for (std::size_t i = 0; i < parts.size(); ++i)
                if (!readInt(parts[i], values.counts[i]) || values.counts[i] < 0 || values.counts[i] > 64) {
                    if (error)
                        *error = "bad port count " + parts[i];
                    return false;
                }
        } else if (key != "at") {
            // The key "at" does not get here: it is accepted and changes nothing.
            if (error)
                *error = "unknown key " + key;
            return false;
        }
    }
    return true;
}

} // namespace

bool ScriptDialogs::answer(const std::map<std::string, std::string>& keys, std::string& error) {
    GroupProperties check;
    // A refused answer leaves the keys and the cancel flag queued before as they were; an accepted
    // one replaces both.
    if (!apply(keys, check, &error))
        return false;
    keys_ = keys;
    cancel_ = false;
    return true;
}

bool ScriptDialogs::editGroupProperties(VorbelGroup*, GroupProperties& values) {
    const bool cancelled = cancel_;
    cancel_ = false;
    // Flag and keys are taken together, so a cancelled dialog also discards its keys. With no keys
    // queued, the proposal is accepted unchanged.
    const auto keys = std::move(keys_);
    keys_.clear();
    return !cancelled && apply(keys, values, nullptr);
}

} // namespace kestro
