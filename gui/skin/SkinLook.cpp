/*
 * Turns the current Skin's colours, image paths and folders into wxWidgets objects and OpenGL
 * textures. Everything is static: colours are converted on each call, button images are cached by
 * path, and the texture names sit in two shared variables that loadTextures fills. Both kinds of
 * image are read through readSkinImage, which leaves reporting a failure to its caller.
 */
#include "gui/skin/SkinLook.h"

#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/Skin.h"

#include <wx/toplevel.h>
#include <wx/wfstream.h>
#include <wx/window.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace kestro {

// OpenGL never hands out 0 as a new texture name, so 0 means not loaded yet.
unsigned SkinLook::muteTexture = 0;
unsigned SkinLook::passThroughTexture = 0;

namespace {

unsigned char skinColourPart(float component) {
    // Out-of-range components would wrap (256 giving 0): clamp them.
    const float scaled = 255.0f * component;
    // Written as a negation so that NaN, which fails every comparison, gives 0 just as negative
    // values do.
    if (!(scaled > 0.0f))
        return 0;
    // The fraction is dropped: 0.5 gives 127.5 and so 127, while 1.2 gives about 306 and is capped
    // at 255.
    return static_cast<unsigned char>(std::min(255.0f, std::trunc(scaled)));
}

bool readSkinImage(const std::string& path, wxImage& image) {
    if (path.empty() || !fileExists(path))
        return false;
    wxFileInputStream file(wxString::FromUTF8(path));
    if (!file.IsOk())
        return false;
    wxBufferedInputStream in(file);
    // The PNG reader is added when the toolkit starts (WxToolkit).
    wxLogNull quiet;
    // The file's content picks the reader, not its ending.
    return image.LoadFile(in, wxBITMAP_TYPE_ANY) && image.IsOk();
}

} // namespace

wxColour SkinLook::toWxColour(int index) {
    const SkinColour c = Skin::instance().colourAt(index);
    return wxColour(skinColourPart(c.r), skinColourPart(c.g), skinColourPart(c.b), 255);
}

void SkinLook::applySkinWindowBackground(wxWindow* window) {
    if (window && Skin::instance().hasWindowBackground())
        window->SetBackgroundColour(toWxColour(Skin::kWindowBackground));
}

const wxImage& SkinLook::buttonImage(bool down) {
    // Loaded once per path: a skin change names other files.
    static std::map<std::string, wxImage> loaded;
    const Skin& skin = Skin::instance();
    const std::string& path = down ? skin.buttonDownImagePath : skin.buttonUpImagePath;
    auto it = loaded.find(path);
    if (it == loaded.end()) {
        wxImage image;
        // An empty path is no error and is not logged. A failed load is cached as an empty image,
        // so it is logged once and the file is not tried again.
        if (!path.empty() && !readSkinImage(path, image)) {
            TraceLog::error("loading through stream failed! for: " + path);
            image = wxImage();
        }
        it = loaded.emplace(path, image).first;
    }
    // A std::map does not move its elements on insertion, so references handed out earlier stay
    // valid.
    return it->second;
}

wxFont SkinLook::labelFont(int pointSize) {
    return wxFont(wxFontInfo(std::max(1, pointSize)).FaceName(kFaceName));
}

double SkinLook::scaleOf(wxWindow* window) {
    wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
    return top ? top->GetContentScaleFactor() : 1.0;
}

void SkinLook::loadTextures() {
    const Skin& skin = Skin::instance();
    // Looks in the skin's own folder first, then in the default skin's. A path missing from both
    // is still returned, and loadSkinTexture then reports that it cannot be loaded.
    auto pathOf = [&skin](const std::string& name, const char* message) {
        const std::string inSkin = skin.skinFolder + "/" + name;
        if (fileExists(inSkin))
            return inSkin;
        const std::string inDefault = skin.defaultSkinFolder + "/" + name;
        if (!fileExists(inDefault))
            TraceLog::error(message + inDefault);
        return inDefault;
    };
    loadSkinTexture(pathOf(skin.muteImage, "mutefile doesn't exist?: "), muteTexture);
    loadSkinTexture(pathOf(skin.passthroughImage, "ptfile doesn't exist?: "), passThroughTexture);
}

void SkinLook::loadSkinTexture(const std::string& path, unsigned& textureName) {
    GLuint name = 0;
    glGenTextures(1, &name);
    textureName = name;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // OpenGL's default minifying filter expects mipmaps. Only level 0 is uploaded here, so without
    // this line the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    wxImage image;
    if (!readSkinImage(path, image))
        TraceLog::error("loading through stream also failed! for: " + path);
    if (!image.IsOk() || image.GetWidth() == 0 || image.GetHeight() == 0) {
        showMessage("Unable to load: " + path, kMessageError);
        return;
    }
    // PNG files carry their mask colour as all-or-nothing alpha, which the
    // toolkit reads as an alpha channel: that is the mask again. Any other
    // alpha is not used.
    if (!image.HasMask() && image.HasAlpha()) {
        const unsigned char* alpha = image.GetAlpha();
        bool binary = true;
        // Stops at the first value between 0 and 255. A single alpha of 128 leaves the image
        // without a mask, and it is uploaded as plain RGB.
        for (std::size_t i = 0, n = static_cast<std::size_t>(image.GetWidth()) * image.GetHeight(); i < n && binary;
             ++i)
            binary = alpha[i] == 0 || alpha[i] == 255;
        if (binary)
            image.ConvertAlphaToMask();
    }
    // OpenGL rows run bottom-up.
    image = image.Mirror(false);
    const int w = image.GetWidth(), h = image.GetHeight();
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 96 & 95 is 64, so
    // 96 is refused. Zero would pass this test, but was turned away above.
    if ((w & (w - 1)) != 0 || (h & (h - 1)) != 0) {
        showMessage("Image size not a power of 2: " + path, kMessageError);
        return;
    }
    // The pixel rows have no padding. With the default alignment of 4, an RGB row 2 pixels wide, 6
    // bytes, would be read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const unsigned char* rgb = image.GetData();
    if (image.HasMask()) {
        const unsigned char mr = image.GetMaskRed(), mg = image.GetMaskGreen(), mb = image.GetMaskBlue();
        std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
        for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; ++i) {
            const unsigned char r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
            rgba[4 * i] = r;
            rgba[4 * i + 1] = g;
            rgba[4 * i + 2] = b;
            // Colour alone decides: each pixel equal to the mask colour becomes fully transparent,
            // the others fully opaque.
            rgba[4 * i + 3] = (r == mr && g == mg && b == mb) ? 0 : 255;
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    }
}

} // namespace kestro
