// Drawing of the scene: the object tree under zoom and pan, then in window
// space the radar (bottom right), the group's path (bottom left) and the
// rubber band or the cable being dragged. Untextured geometry is drawn
// with texturing off; text turns it on around itself.

#include "gui/patchbay/Scene.h"

#include "engine/config/Config.h"
#include "gui/patchbay/FTGLSceneFont.h"
#include "gui/patchbay/GLHeaders.h"
#include "gui/patchbay/SceneFont.h"
#include "gui/skin/SkinLook.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/Skin.h"

#include <string>

namespace kestro {

namespace scene_render {

// glGetString returns null on an error, and a null must not reach the string concatenation in
// initGL.
const char* glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

void outline(double x0, double y0, double x1, double y1) {
    glBegin(GL_LINE_LOOP);
    glVertex2d(x0, y0);
    glVertex2d(x1, y0);
    glVertex2d(x1, y1);
    glVertex2d(x0, y1);
    glEnd();
}

} // namespace scene_render

using namespace scene_render;

// Needs a current GL context and does its work once. needsSetUp is cleared last; until then draw,
// resize and the pointer handlers return at once.
void Scene::initGL() {
    if (!needsSetUp)
        return;
    TraceLog::info("Entering OpenGL scene init");
    const Skin& skin = Skin::instance();
    glClearColor(skin.backgroundColour.r, skin.backgroundColour.g, skin.backgroundColour.b, 1.0f);
    pathTextColour = glColour(skin.radarFontColour);
    glDisable(GL_DEPTH_TEST);
    GLint box[4] = {};
    // resize does nothing before set-up has ended, so the first viewport is read from GL.
    glGetIntegerv(GL_VIEWPORT, box);
    viewport = {box[0], box[1], box[2], box[3]};
    TraceLog::info(std::string("OpenGL Version: ") + glText(GL_VERSION));
    TraceLog::info(std::string("OpenGL Vendor: ") + glText(GL_VENDOR));
    TraceLog::info(std::string("OpenGL Renderer: ") + glText(GL_RENDERER));
    TraceLog::info(std::string("OpenGL Extensions: ") + glText(GL_EXTENSIONS));
    std::int32_t antialiased = 1;
    readConfigInt("GL.antialiasedlines", antialiased);
    smoothLines = antialiased != 0;
    if (smoothLines) {
        glEnable(GL_LINE_SMOOTH);
        TraceLog::info("Using OpenGL Antialiased Lines");
    } else {
        glDisable(GL_LINE_SMOOTH);
        TraceLog::info("Not using OpenGL Antialiased Lines");
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    initFonts();
    // Puts the 223 characters from 0x20 to 0xFE through the normal font once during set-up;
    // drawText skips this if that face failed to load.
    std::string all;
    for (int c = 0x20; c <= 0xFE; ++c)
        all += FTGLSceneFont::utf8(static_cast<unsigned>(c));
    drawText(NormalFont, all, 0.0, 0.0, 1.0);
    TraceLog::info("Loading Textures...");
    SkinLook::loadTextures();
    TraceLog::info("Exiting OpenGL scene init");
    needsSetUp = false;
}

// Sizes are multiplied by backingScale, so the faces fit the scale in force at the call. The old
// fonts are released first, so a face that fails now leaves an empty slot and not a font of an
// earlier size.
void Scene::initFonts() {
    TraceLog::info("Scene initFonts in");
    for (auto& font : fonts_)
        font.reset();
    std::int32_t fontSize = 12, italicSize = 12, hudSize = 12;
    readConfigInt("GL.fontSize", fontSize);
    readConfigInt("GL.italicSize", italicSize);
    readConfigInt("GL.hudSize", hudSize);
    const Skin& skin = Skin::instance();
    const double s = backingScale;
    TraceLog::info("Loading Fonts...");
    struct Face {
        int index;
        const std::string* file;
        double size;
        unsigned resolution;
        const char* loadError;
    };
    // The index in each row picks the slot. The 2x faces have twice the size and are meant for
    // drawing at half scale: with hudSize 12 and scale 2, HUD2xFont is 48, and at 0.5 it covers
    // the same 24 as HUDFont.
    const Face faces[FontCount] = {
        {NormalFont, &skin.bodyFontPath, fontSize * s, 72, "Unable to load font: "},
        {HUDFont, &skin.hudFontPath, hudSize * s, 72, "Unable to load hud font: "},
        {ItalicFont, &skin.groupFontPath, italicSize * s, 72, "Unable to load italic font: "},
        {StateFont, &skin.stateFontPath, 10 * s, 0, "Unable to load state font: "},
        {Normal2xFont, &skin.bodyFontPath, 2 * s * fontSize, 0, "Unable to load font2x: "},
        {Italic2xFont, &skin.groupFontPath, 2 * s * italicSize, 0, "Unable to load italic font2x: "},
        {State2xFont, &skin.stateFontPath, 20 * s, 0, "Unable to load state font2x: "},
        {HUD2xFont, &skin.hudFontPath, 2 * s * hudSize, 0, "Unable to load hud font2x: "}};
    for (const Face& face : faces) {
        // A face that fails stays absent: its texts measure 0 and are not drawn.
        std::unique_ptr<FTGLSceneFont> font = FTGLSceneFont::load(*face.file, face.size, face.resolution);
        if (!font) {
            TraceLog::error(face.loadError + *face.file);
            continue;
        }
        fonts_[static_cast<std::size_t>(face.index)] = std::move(font);
    }
    TraceLog::info("Scene initFonts out");
}

// Takes unscaled window sizes: a width of 400 at scale 2 gives 800 pixels and a projection from
// -400 to 400. One unit is thus one pixel, with the origin in the middle.
void Scene::resize(int width, int height) {
    if (needsSetUp)
        return;
    const int w = static_cast<int>(backingScale * width), h = static_cast<int>(backingScale * height);
    glViewport(0, 0, w, h);
    setViewport(w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-w / 2.0, w / 2.0, -h / 2.0, h / 2.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// An absent font, an index out of range or an empty text draws nothing. The matrix is restored,
// but texturing is off afterwards whatever it was before. GL_MODULATE lets the current colour tint
// the glyphs, so callers set it first.
void Scene::drawText(int font, const std::string& text, double x, double y, double scale) {
    if (font < 0 || font >= FontCount || !fonts_[static_cast<std::size_t>(font)] || text.empty())
        return;
    glPushMatrix();
    glTranslated(x, y, 0.0);
    glScaled(scale, scale, 1.0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    fonts_[static_cast<std::size_t>(font)]->render(text);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}

unsigned Scene::overlayTexture(bool mute) { return mute ? SkinLook::muteTexture : SkinLook::passThroughTexture; }

void Scene::draw() {
    if (needsSetUp || !group)
        return;
    const double W = viewport[2], H = viewport[3];
    const double z = zoom();
    glDisable(GL_TEXTURE_2D);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-W / 2, W / 2, -H / 2, H / 2, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Scaling before translating keeps position in scene units: with z = 2 and position 10, a
    // point at 5 lands at 2 * (5 + 10) = 30 pixels from the middle.
    glScaled(z, z, z);
    glTranslated(position[0], position[1], 0.0);
    // Terminals are placed for the new zoom already: no ratio correction.
    zoomChanged = false;
    // With depth testing off, later children cover earlier ones.
    for (GLObject* child : children)
        drawTree(child, GL_RENDER, 1.0f);
    // Takes the pan back but keeps the zoom, because the radar's coordinates contain no pan;
    // onMouse compares them with unprojected points in the same way.
    glTranslated(-position[0], -position[1], 0.0);
    updateOverlays();
    drawOverlays();
    markTree(this, false);
}

// Expects the matrices as draw leaves them, with zoom and no pan, for the radar. The path, band
// and drag line then use window pixels, and the end restores the centred projection with an
// identity model view.
void Scene::drawOverlays() {
    const double s = backingScale;
    const double W = viewport[2], H = viewport[3];
    glLineWidth(static_cast<float>(1.3 * s));
    glColor3f(radarBoxColour.r, radarBoxColour.g, radarBoxColour.b);
    outline(radarBox[0], radarBox[1], radarBox[2], radarBox[3]);
    if (W > 0 && H > 0) {
        glColor4f(radarContentColour.r, radarContentColour.g, radarContentColour.b, radarContentColour.a);
        outline(radarContent[0], radarContent[2], radarContent[1], radarContent[3]);
        glBegin(GL_QUADS);
        glVertex2d(radarContent[0], radarContent[2]);
        glVertex2d(radarContent[1], radarContent[2]);
        glVertex2d(radarContent[1], radarContent[3]);
        glVertex2d(radarContent[0], radarContent[3]);
        glEnd();
    }
    // Window space from here: origin at the bottom left.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, W, 0.0, H, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(pathTextColour.r, pathTextColour.g, pathTextColour.b, pathTextColour.a);
    drawText(HUD2xFont, groupPath(), viewport[0] + 10, 10, 0.5);
    if (mode == RubberBand) {
        glLineWidth(static_cast<float>(s));
        glColor3f(selectionBoxColour.r, selectionBoxColour.g, selectionBoxColour.b);
        glEnable(GL_LINE_STIPPLE);
        // The two patterns are exact complements, so a change of stipplePhase swaps dashes and
        // gaps. The factor 5 stretches each pattern bit to five pixels.
        glLineStipple(5, stipplePhase == 0 ? 0xAAAA : 0x5555);
        // Pointer values run down and this projection runs up. With H = 600, pressY = 100 and
        // rectHeight = 150, the edges are at 500 and 350; negative sizes work as well.
        outline(pressX, H - pressY, pressX + rectWidth, H - (pressY + rectHeight));
        glDisable(GL_LINE_STIPPLE);
    } else if (mode == DraggingCable) {
        glColor3f(dragLineColour[0], dragLineColour[1], dragLineColour[2]);
        glBegin(GL_LINES);
        glVertex2d(mouseX, H - mouseY);
        glVertex2d(pressX, H - pressY);
        glEnd();
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-W / 2, W / 2, -H / 2, H / 2, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

} // namespace kestro
