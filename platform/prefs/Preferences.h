#pragma once

#include "platform/prefs/PreferenceValue.h"

#include <optional>
#include <string>

namespace kestro {

class PreferencesFile;

// The per-user preferences store: one PreferencesFile per domain, kept in
// "<config home>/<domain>.conf" (config home from XdgFolders, resolved when
// the domain is first used). A domain is a plain file name: not empty, not
// "." or "..", no '/' and no NUL; other names are refused with an error
// line. Any thread, never the render thread.
class Preferences {
public:
    static bool isValidDomain(const std::string& domain);
    // Path of the domain's file; empty for an invalid domain or when there
    // is no config home.
    static std::string domainPath(const std::string& domain);

    static std::optional<PreferenceValue> copyValue(const std::string& domain,
                                                    const std::string& key);
    static bool setValue(const std::string& domain, const std::string& key, PreferenceValue value);
    // Writes the domain's pending values to its file; false on failure.
    static bool synchronize(const std::string& domain);

    // Tests only: forgets every domain and its unsynchronized values, as a
    // new process would start.
    static void resetForTests();

private:
    static PreferencesFile* domainFile(const std::string& domain);
};

} // namespace kestro
