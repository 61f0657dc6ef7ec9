#pragma once

#include "engine/module/PortCounts.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kestro {

class Parameter;
class ParameterSource;

// A hosted plug-in module whose plug-in could not be loaded here (its
// library is gone since the scan or does not open). The module stays
// inactive and is never processed, yet it keeps what the layout stored
// for it, so that the next save loses nothing and the layout works again
// where the plug-in loads: the ports of the stored counts (its cables
// survive), each stored plug-in parameter as a text, with its user range
// texts as read, and the window element as read. The hosting modules
// derive from it; the layout reader fills it after an init that did not
// load, the writer asks it for the range texts and the window.
//
// GUI thread only.
class UnloadedPlugin {
public:
    virtual ~UnloadedPlugin();

    // True after an init that did not load the plug-in.
    virtual bool pluginUnloaded() const = 0;
    // Builds the sample and MIDI ports of the stored counts (a plug-in
    // module has no others); false when the plug-in is loaded (its own
    // ports stand) or the ports could not be built. While the layout is
    // read, before the module is in a group.
    virtual bool keepStoredPorts(const PortCounts& counts) = 0;
    // The parameter of id; when absent, a new text parameter holding text.
    virtual Parameter* keepStoredParameter(std::int32_t id, const std::string& text) = 0;

    // bound is "userMin" or "userMax".
    void keepRangeText(std::int32_t id, const std::string& bound, const std::string& text);
    // False (out untouched) for a bound not kept.
    bool keptRangeText(std::int32_t id, const std::string& bound, std::string& out) const;

    // The texts of the layout's window element; the module opens no window,
    // so they and its geometry go back as read.
    struct KeptWindow {
        std::string state;
        std::string hidden;
        std::string generic;
    };
    void keepWindow(KeptWindow window) { window_ = std::move(window); }
    // Empty when the layout stored no window element.
    const std::optional<KeptWindow>& keptWindow() const { return window_; }

protected:
    // The shared forms of the two operations above: the stored counts of the
    // kinds a plug-in module has (sample and MIDI ports, and spectral ones
    // when spectral), and the parameter of id in module or a new text
    // parameter holding text.
    static PortCounts pluginPorts(const PortCounts& stored, bool spectral);
    static Parameter* textParameter(ParameterSource& module, std::int32_t id, const std::string& text);

private:
    std::map<std::pair<std::int32_t, std::string>, std::string> ranges_;
    std::optional<KeptWindow> window_;
};

} // namespace kestro
