#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/image.h>

#include <string>

class wxWindow;

namespace kestro {

// The skin as the toolkit draws it: colours as wxColour, the button frame
// images, the face that stands for "Lucida Grande" and the overlay textures.
// The text side is Skin (plugin/app/services). GUI thread.
class SkinLook {
public:
    // The face the system's "Lucida Grande" text uses here.
    static constexpr char kFaceName[] = "DejaVu Sans";

    // A toolkit colour for a skin colour index (Skin::colourAt); each part
    // 255 x the component, clamped to 0..255; alpha always 255.
    static wxColour toWxColour(int index);
    // Colour 22 as the window's background when the skin gives one.
    static void applySkinWindowBackground(wxWindow* window);
    // The skin's button frame ("kbutton.down" or "kbutton.up"); an empty
    // image when the skin names none or it does not load (logged).
    static const wxImage& buttonImage(bool down);
    // pointSize of the system's label face.
    static wxFont labelFont(int pointSize);
    // The backing scale factor of a window's top-level window.
    static double scaleOf(wxWindow* window);

    // The overlay textures, in the current OpenGL context.
    static unsigned muteTexture;
    static unsigned passThroughTexture;
    static void loadTextures();
    // One image file into a new texture: flipped vertically, the mask
    // colour made transparent. Errors are logged.
    static void loadSkinTexture(const std::string& path, unsigned& textureName);
};

} // namespace kestro
