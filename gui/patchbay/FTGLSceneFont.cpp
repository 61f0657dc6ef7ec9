/*
 * Loads a font face through FTGL and passes measuring and drawing on to it.
 */
#include "gui/patchbay/FTGLSceneFont.h"

#include "gui/patchbay/GLHeaders.h"

#include <FTGL/ftgl.h>

namespace kestro {

std::unique_ptr<FTGLSceneFont> FTGLSceneFont::load(const std::string& file, double size, unsigned resolution) {
    if (file.empty())
        return nullptr;
    auto font = std::make_unique<FTTextureFont>(file.c_str());
    if (font->Error())
        return nullptr;
    // Sizes are cut to whole points, at least 1: 12.7 gives 12 and 0.4 gives 1.
    const auto points = static_cast<unsigned>(size > 1.0 ? size : 1.0);
    const bool sized = resolution ? font->FaceSize(points, resolution) : font->FaceSize(points);
    if (!sized)
        return nullptr;
    font->CharMap(ft_encoding_unicode);
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<FTGLSceneFont>(new FTGLSceneFont(std::move(font)));
}

FTGLSceneFont::FTGLSceneFont(std::unique_ptr<FTFont> font) : font_(std::move(font)) {}

FTGLSceneFont::~FTGLSceneFont() = default;

double FTGLSceneFont::advance(const std::string& text) { return font_->Advance(text.c_str()); }

void FTGLSceneFont::render(const std::string& text) { font_->Render(text.c_str()); }

std::string FTGLSceneFont::utf8(unsigned c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        // The two-byte form holds code points below 0x800. For 0xE9 the upper bits give 0xC3 and
        // the lower six give 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace kestro
