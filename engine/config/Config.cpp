/*
 * Typed access to the preferences store, over one fixed domain. Readers assign to the caller's
 * variable only after the type and size checks pass, which is what keeps the caller's default
 * intact on failure.
 */
#include "engine/config/Config.h"

#include "platform/log/TraceLog.h"
#include "platform/prefs/Preferences.h"

#include <limits>

namespace kestro {

namespace {
// Texts were read through a 2048-byte buffer; longer ones never fitted.
constexpr std::size_t kMaxTextBytes = 2047;
} // namespace

bool readConfigInt(const std::string& key, std::int32_t& value) {
    const auto stored = Preferences::copyValue(kConfigDomain, key);
    if (!stored)
        return false;
    const auto* number = std::get_if<std::int64_t>(&*stored);
    // Checked before narrowing: a stored 3000000000 exceeds 2147483647 and is refused, not
    // wrapped.
    if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(*number);
    return true;
}

bool readConfigString(const std::string& key, std::string& value) {
    const auto stored = Preferences::copyValue(kConfigDomain, key);
    if (!stored)
        return false;
    const auto* text = std::get_if<std::string>(&*stored);
    // A text of 2047 bytes passes and one of 2048 is refused whole, not cut.
    if (!text || text->size() > kMaxTextBytes)
        return false;
    value = *text;
    return true;
}

void writeConfigInt(const std::string& key, std::int32_t value) {
    // Widened because readConfigInt looks for a 64-bit integer.
    Preferences::setValue(kConfigDomain, key, static_cast<std::int64_t>(value));
}

void writeConfigString(const std::string& key, const std::string& value) {
    Preferences::setValue(kConfigDomain, key, value);
}

void flushConfig() {
    TraceLog::info("flushConfig called");
    // Callers are not told of a failure; it goes to the log alone.
    if (!Preferences::synchronize(kConfigDomain))
        TraceLog::error("CFPreferencesSynchronize failed!");
}

} // namespace kestro
