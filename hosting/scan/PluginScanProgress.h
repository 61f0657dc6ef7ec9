#pragma once

#include <cstddef>
#include <string>

namespace kestro {

// The window that shows a plug-in scan's progress. The GUI side installs
// one when it runs on a display; without one a scan shows nothing. GUI
// thread only.
class PluginScanProgress {
public:
    virtual ~PluginScanProgress() = default;
    // A modal window titled title with message, for maximum steps.
    virtual void start(const std::string& title, const std::string& message, std::size_t maximum) = 0;
    virtual void step(std::size_t index, const std::string& message) = 0;
    virtual void finish() = 0;

    // Not owned; null (the default) shows no progress.
    static void install(PluginScanProgress* progress);
    static PluginScanProgress* get();
};

} // namespace kestro
