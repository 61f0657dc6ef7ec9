#pragma once

#include <string>

namespace kestro {

// The folder "Application.baseDir" names, under which "layouts", "presets"
// and "plugins" are looked for. The configuration key wins; when it is
// absent the plug-in's own Resources folder stands in, so the layouts the
// bundle ships are found without the user setting anything.
//
// setFallback is called once at start-up (before any instance opens a
// layout); read from any non-render thread.
class ApplicationBaseDir {
public:
    static void setFallback(const std::string& folder);
    static std::string read();
};

} // namespace kestro
