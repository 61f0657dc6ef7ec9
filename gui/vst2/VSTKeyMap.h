#pragma once

#include <cstdint>

namespace kestro {

// A toolkit key as a hosted VST2 editor gets it: index (the character: the
// key code below 300, letters in lower case, Return as 3), value (the
// VstVirtualKey, 0 for any other key) and opt (one modifier: Control 8,
// else Shift 1, else Alt 2) of effEditKeyDown and effEditKeyUp.
struct VSTPluginKey {
    std::int32_t character = 0;
    std::intptr_t virtualKey = 0;
    float modifier = 0.0f;
};

VSTPluginKey vstPluginKey(int keyCode, bool control, bool shift, bool alt);

} // namespace kestro
