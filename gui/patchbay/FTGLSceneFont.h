#pragma once

#include "gui/patchbay/SceneFont.h"

#include <memory>
#include <string>

class FTFont;

namespace kestro {

// A FreeType face drawn through FTGL's texture fonts, with Unicode (UTF-8)
// text.
class FTGLSceneFont : public SceneFont {
public:
    // Null when the file cannot be read or the size not set. resolution 0:
    // the library's default.
    static std::unique_ptr<FTGLSceneFont> load(const std::string& file, double size, unsigned resolution);
    ~FTGLSceneFont() override;

    double advance(const std::string& text) override;
    void render(const std::string& text) override;

    static std::string utf8(unsigned codePoint);

private:
    explicit FTGLSceneFont(std::unique_ptr<FTFont> font);
    std::unique_ptr<FTFont> font_;
};

} // namespace kestro
