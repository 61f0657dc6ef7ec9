#pragma once

#include <string>

namespace kestro {

// One text face of the patchbay: its advance for layout (headless) and
// drawing at the current GL origin (needs a current context).
class SceneFont {
public:
    virtual ~SceneFont() = default;
    // Width of text in scene units at the face size.
    virtual double advance(const std::string& text) = 0;
    virtual void render(const std::string& text) = 0;
};

} // namespace kestro
