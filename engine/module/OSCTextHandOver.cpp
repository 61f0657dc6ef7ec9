/*
 * Passes one text between two threads through an optional guarded by a mutex. An empty string
 * still counts as waiting text, since only the optional's state is tested.
 */
#include "engine/module/OSCTextHandOver.h"

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

namespace kestro {

bool OSCTextHandOver::keep(const std::vector<OSCArgument>& arguments) {
    if (arguments.empty() || arguments[0].type != OSCArgument::String)
        return false;
    std::lock_guard<std::mutex> hold(lock_);
    text_ = arguments[0].stringValue;
    return true;
}

bool OSCTextHandOver::applyTo(ParameterSource& owner, std::int32_t id) {
    std::optional<std::string> text;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Swapping with an empty optional takes the text and clears the slot in one step. The lock
        // ends here, so setting the parameter and running its listeners never holds up keep.
        text.swap(text_);
    }
    if (!text)
        return false;
    if (Parameter* p = owner.getParameter(id)) {
        owner.setParameter(p, *text);
        owner.fireParameterUpdate(p, true);
    }
    return true;
}

} // namespace kestro
