#pragma once

#include "engine/osc/OSCCallback.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class ParameterSource;

// A text parameter an OSC method sets. Text parameters belong to the GUI
// thread: the receive thread keeps the whole text here (the latest wins)
// and posts a module command; the GUI thread, running it, applies the text.
class OSCTextHandOver {
public:
    // OSC receive thread: keeps the first argument when it is a string.
    // False when there is none, and so nothing to post.
    bool keep(const std::vector<OSCArgument>& arguments);
    // GUI thread: sets parameter id of owner to the kept text and tells its
    // listeners. False when no text waits (an earlier command took it).
    bool applyTo(ParameterSource& owner, std::int32_t id);

private:
    std::mutex lock_;
    std::optional<std::string> text_;
};

} // namespace kestro
