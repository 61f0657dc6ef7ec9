#pragma once

namespace kestro {

// A box of a module in the patchbay, or its window: position and size in
// pixels. The default (-1, -1, 0, 0) means "not placed yet".
struct Geometry {
    float x = -1.0f;
    float y = -1.0f;
    float w = 0.0f;
    float h = 0.0f;

    bool operator==(const Geometry&) const = default;
};

} // namespace kestro
