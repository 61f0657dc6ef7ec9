/*
 * Draws a module as a box in the patchbay scene and keeps the box and the module's stored places
 * in step. createModuleBodies builds one body for an ordinary module and two for a duplex one,
 * first giving the latter a place for each side. The side index picks the body's slot in the
 * module's geometries, both when the constructor reads its position and when a move writes it back
 * through storeGeometry. The width is worked out in render, from connector counts and the name.
 * Without a scene the scale is 1 and no text is drawn.
 */
#include "gui/patchbay/Body.h"

#include "engine/group/VorbelGroup.h"
#include "engine/module/UnknownVorbel.h"
#include "engine/module/Vorbel.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/sync/SyncSource.h"
#include "gui/patchbay/Connector.h"
#include "gui/patchbay/GLHeaders.h"
#include "gui/patchbay/Scene.h"
#include "gui/patchbay/SceneFont.h"
#include "plugin/app/services/Skin.h"

#include <algorithm>
#include <cstdio>

namespace kestro {

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

double sceneScale(Scene* scene) { return scene ? scene->backingScale : 1.0; }

} // namespace

// Decides by substrings of the type id. For an UnknownVorbel the id matches none of the duplex
// names, so the type name it carries is searched instead.
bool Body::isDuplex(Vorbel* module) {
    const std::string& type = module->getTypeId();
    if (contains(type, "SlaveDuplex") || contains(type, "AudioDuplex") || contains(type, "com.kestro.OSCMIDI"))
        return true;
    if (!contains(type, "com.kestro.UnknownVorbel"))
        return false;
    auto* unknown = dynamic_cast<UnknownVorbel*>(module);
    return unknown && (contains(unknown->getTypeName(), "SlaveDuplex") ||
                       contains(unknown->getTypeName(), "AudioDuplex"));
}

// The places must be stored before the bodies are built, because the constructor reads its slot
// from the module. A duplex module that already has two or more places keeps them. The caller gets
// side 0; side 1 is built under the same parent.
Body* createModuleBodies(GLObject* parent, Vorbel* module, const std::array<float, 3>& p, double width,
                         double height) {
    if (!Body::isDuplex(module))
        return new Body(parent, module, p, 0, width, height);
    std::vector<Geometry>& places = module->getGeometries();
    if (places.size() == 1) {
        // One stored place is split in two: y 200 puts side 0 at 150 and leaves side 1 at 200. It
        // is copied first, since places refers to the module's own vector, which setGeometry may
        // change.
        const Geometry stored = places[0];
        Geometry lowered = stored;
        lowered.y -= 50.0f;
        module->setGeometry(lowered, 0);
        module->setGeometry(stored, 1);
    } else if (places.empty()) {
        const auto w = static_cast<float>(width), h = static_cast<float>(height);
        // With nothing stored, the sides go 50 below and 50 above p: y 100 gives 50 and 150.
        module->setGeometry({p[0], p[1] - 50.0f, w, h}, 0);
        module->setGeometry({p[0], p[1] + 50.0f, w, h}, 1);
    }
    Body* first = new Body(parent, module, p, 0, width, height);
    new Body(parent, module, p, 1, width, height);
    return first;
}

Body::Body(GLObject* parentObject, Vorbel* owner, const std::array<float, 3>& p, std::int32_t boxSide, double w,
           double h)
    : GLObject(parentObject, p[0], p[1], p[2]), width(w), height(h), module(owner), side(boxSide) {
    scene = dynamic_cast<Scene*>(parentObject);
    seenName = module->getName();
    setContext(module->getContext());
    std::vector<Geometry>& places = module->getGeometries();
    // A stored place overrides p. The connectors are laid out from position after this, so they
    // follow the stored place too.
    if (static_cast<std::size_t>(side) < places.size()) {
        position[0] = places[static_cast<std::size_t>(side)].x;
        position[1] = places[static_cast<std::size_t>(side)].y;
    }
    const std::size_t n = places.size();
    const double scale = sceneScale(scene);
    const Skin& skin = Skin::instance();
    const float x = position[0], y = position[1];
    // With two or more places, inputs belong to side 0 and outputs, further down, to side 1. With
    // fewer, the one body gets both.
    if (!(n >= 2 && side != 0)) {
        // The size is cut to a whole number and connectors start two sizes apart: with s 10 and x
        // 100 they stand at 100, 120 and 140. Inputs sit on the edge at y + height, outputs hang s
        // below y.
        const double s = static_cast<int>(skin.connectorInSpacing * scale);
        std::int32_t i = 0;
        for (const ChannelInfo& port : module->getChannels(0)) {
            auto* c = new Connector(this, Connector::Input, static_cast<std::int32_t>(port.kind), i,
                                    static_cast<std::int32_t>(port.indexInKind), s, s,
                                    {static_cast<float>(x + 2 * s * i), static_cast<float>(y + height), 0.0f});
            c->lineScale = scale;
            ++i;
        }
    }
    if (!(n >= 2 && side != 1)) {
        const double s = static_cast<int>(skin.connectorOutSpacing * scale);
        std::int32_t i = 0;
        for (const ChannelInfo& port : module->getChannels(1)) {
            auto* c = new Connector(this, Connector::Output, static_cast<std::int32_t>(port.kind), i,
                                    static_cast<std::int32_t>(port.indexInKind), s, s,
                                    {static_cast<float>(x + 2 * s * i), static_cast<float>(y - s), 0.0f});
            c->lineScale = scale;
            ++i;
        }
    }
    // The skin comes first and the module's own colour last; the other way round, applySkin would
    // overwrite top and bottom colour.
    applySkin();
    // The width handed in serves until the first render measures the real one.
    widthStale = true;
    group = dynamic_cast<VorbelGroup*>(module);
    polyphonic = dynamic_cast<PolyphonicVorbel*>(module);
    adapter = dynamic_cast<DSPAdapter*>(module);
    if (module->hasCustomBodyColour()) {
        const float* c = module->getCustomColour();
        setColour(c[0], c[1], c[2], c[3]);
    }
}

Body::~Body() = default;

// Measuring is skipped while mode and name are as last seen. Whatever else alters the width, such
// as a new channel count, takes effect only once widthStale is set or one of those two changes.
void Body::refreshWidth() {
    const std::int32_t mode = module->getRequestedMode();
    const std::string& name = module->getName();
    if (!widthStale && mode == seenMode && name == seenName)
        return;
    seenMode = mode;
    seenName = name;
    widthStale = false;
    const double scale = sceneScale(scene);
    const Skin& skin = Skin::instance();
    const auto ins = static_cast<double>(module->getChannels(0).size());
    const auto outs = static_cast<double>(module->getChannels(1).size());
    const int inSpan = static_cast<int>(ins * skin.connectorInSpacing * 2 * scale);
    const int outSpan = static_cast<int>(outs * skin.connectorOutSpacing * 2 * scale);
    const double advance = scene ? scene->textAdvance(Scene::NormalFont, name) : 0.0;
    const int nameSpan = static_cast<int>(static_cast<int>(advance) + 5 * scale);
    // The widest need wins. With spacings of 10 and scale 1, 3 inputs need 60 and 2 outputs 40; a
    // name 80 wide needs 85, so the width is 85 + 5 = 90.
    width = std::max({inSpan, outSpan, nameSpan}) + 5 * scale;
}

// The type name is left out where the name already contains it: "Bass" of type "Synth" gives "Bass
// ( Synth )", but "Synth 2" stays as it is.
std::string Body::hoverText() const {
    const std::string& name = module->getName();
    const std::string& display = module->getTypeName();
    if (display.empty() || name.find(display) != std::string::npos)
        return name;
    return name + " ( " + display + " )";
}

// Selection is passed down to the children, whereas setHover marks this body alone.
void Body::setSelected(bool s) {
    selected = s;
    redrawMark = true;
    for (GLObject* child : children)
        child->setSelected(s);
}

void Body::setHover(bool h) {
    hover = h;
    redrawMark = true;
    if (scene)
        scene->showInfo(h ? hoverText() : std::string());
}

void Body::applySkin() {
    GLObject::applySkin();
    const Skin& skin = Skin::instance();
    hoverColour = glColour(skin.bodyHoverColour);
    selectedColour = glColour(skin.bodySelectedColour);
    topColour = glColour(skin.bodyTopColour);
    bottomColour = glColour(skin.bodyBottomColour);
    nameColour = glColour(skin.bodyFontColour);
    activeTagColour = glColour(skin.statusActiveFontColour);
    inactiveTagColour = glColour(skin.statusInactiveFontColour);
}

// A skin with equal top and bottom colours gets a flat custom colour as well. Otherwise the bottom
// is the top darkened by its own brightness l: (1, 0.5, 0) gives l of about 0.59 and a bottom of
// about (0.59, 0.30, 0). The weights add up to 1, so white stays white.
void Body::setColour(float r, float g, float b, float a) {
    const Skin& skin = Skin::instance();
    topColour = {r, g, b, a};
    if (skin.bodyTopColour == skin.bodyBottomColour) {
        bottomColour = topColour;
    } else {
        const float l = 0.299f * r + 0.587f * g + 0.114f * b;
        bottomColour = {r * l, g * l, b * l, a};
    }
    hasCustomColour = true;
}

void Body::resetColour() {
    const Skin& skin = Skin::instance();
    topColour = glColour(skin.bodyTopColour);
    bottomColour = glColour(skin.bodyBottomColour);
    hasCustomColour = false;
}

// hasCustomColour remembers whether the body wears a colour of its own; action is taken when that
// and the module's answer disagree.
void Body::syncWithModule() {
    if (hasCustomColour && !module->hasCustomBodyColour()) {
        resetColour();
    } else if (!hasCustomColour && module->hasCustomBodyColour()) {
        const float* c = module->getCustomColour();
        setColour(c[0], c[1], c[2], c[3]);
    }
}

// Writing to this side's slot leaves the other half of a duplex module where it is.
void Body::storeGeometry(float x, float y, float w, float h) { module->setGeometry({x, y, w, h}, side); }

void Body::moveBy(double dx, double dy, double dz) {
    GLObject::moveBy(dx, dy, dz);
    std::vector<Geometry>& places = module->getGeometries();
    Geometry g = static_cast<std::size_t>(side) < places.size() ? places[static_cast<std::size_t>(side)] : Geometry{};
    // The base call has already moved position. With no stored place that new position is taken as
    // it stands, and adding dx again would count the move twice; a stored place still holds the
    // old spot and needs the step added. From x 100 with dx 5, both ways store 105. A stored size
    // is kept.
    if (static_cast<std::size_t>(side) >= places.size()) {
        g.x = position[0];
        g.y = position[1];
    } else {
        g.x += static_cast<float>(dx);
        g.y += static_cast<float>(dy);
    }
    storeGeometry(g.x, g.y, g.w, g.h);
}

// The base call has to run first, because the place stored is read from position after the move.
void Body::moveTreeBy(const std::array<float, 3>& d) {
    GLObject::moveTreeBy(d);
    storeGeometry(position[0], position[1], 0.0f, 0.0f);
}

void Body::setPosition(double x, double y, double z) {
    GLObject::setPosition(x, y, z);
    storeGeometry(position[0], position[1], 0.0f, 0.0f);
}

void Body::setTreePosition(const std::array<float, 3>& p) {
    GLObject::setTreePosition(p);
    storeGeometry(p[0], p[1], 0.0f, 0.0f);
}

// What the base call finds goes into out ahead of this body. The edges count as inside.
void Body::hit(int x, int y, std::vector<GLObject*>& out) {
    GLObject::hit(x, y, out);
    if (position[0] <= x && x <= position[0] + width && position[1] <= y && y <= position[1] + height)
        out.push_back(this);
}

void Body::hitBox(int x1, int y1, int x2, int y2, std::vector<GLObject*>& out) {
    GLObject::hitBox(x1, y1, x2, y2, out);
    if (spanMet(x1, x2, position[0], width) && spanMet(y1, y2, position[1], height))
        out.push_back(this);
}

// The box is drawn from (0, 0) to (w, h) without adding position. refreshWidth must come before w
// is taken, or a renamed module would be drawn at its old width.
void Body::render(int) {
    refreshWidth();
    const double scale = sceneScale(scene);
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // An UnknownVorbel is drawn in the defective colour even if it reports itself active.
    const bool active = module->isActive() && dynamic_cast<UnknownVorbel*>(module) == nullptr;
    // Hover beats selection, which beats the module's state, so a hovered defective body still
    // shows the hover colour. The box is filled opaque, whatever alpha the colour has.
    GLColour low = hover ? hoverColour : selected ? selectedColour : active ? bottomColour : defectiveColour;
    GLColour high = hover ? hoverColour : selected ? selectedColour : active ? topColour : defectiveColour;
    glBegin(GL_QUADS);
    glColor4f(low.r, low.g, low.b, 1.0f);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glColor4f(high.r, high.g, high.b, 1.0f);
    glVertex2f(w, h);
    glVertex2f(0.0f, h);
    glEnd();
    const std::int32_t mode = module->getRequestedMode();
    if (mode != 0 && scene) {
        // Mode 1 picks one texture and any other non-zero mode the other; a texture of 0 draws
        // nothing. The picture stands just right of the box, from w + 1 to w + 20, level with its
        // top.
        if (unsigned texture = scene->overlayTexture(mode == 1)) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            glBegin(GL_QUADS);
            glTexCoord2f(0.0f, 1.0f);
            glVertex2f(w + 1.0f, h - 20.0f);
            glTexCoord2f(1.0f, 1.0f);
            glVertex2f(w + 20.0f, h - 20.0f);
            glTexCoord2f(1.0f, 0.0f);
            glVertex2f(w + 20.0f, h);
            glTexCoord2f(0.0f, 0.0f);
            glVertex2f(w + 1.0f, h);
            glEnd();
            // Texturing is switched off again so that the outline below is drawn in its plain
            // colour.
            glDisable(GL_TEXTURE_2D);
        }
    }
    glLineWidth(static_cast<float>(0.7 * scale));
    glColor4f(outlineColour.r, outlineColour.g, outlineColour.b, outlineColour.a);
    glBegin(GL_LINE_LOOP);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glVertex2f(w, h);
    glVertex2f(0.0f, h);
    glEnd();
    if (scene) {
        glColor4f(nameColour.r, nameColour.g, nameColour.b, nameColour.a);
        scene->drawText(group ? Scene::Italic2xFont : Scene::Normal2xFont, module->getName(), 5 * scale, 5 * scale, 0.5);
        renderTags(scale);
    }
    redrawMark = false;
}

// Builds the short labels shown beside the box. The third value is the label's height before
// scaling, so the source, follower and voice or rate labels keep their own rows even when one is
// absent.
std::vector<Body::Tag> Body::statusTags() const {
    std::vector<Tag> tags;
    const std::int32_t caps = module->getCapabilities();
    if (caps & CapSyncSource)
        if (auto* source = dynamic_cast<SyncSource*>(module))
            tags.push_back({"m" + std::to_string(source->getSourceSyncInfo().sourceId), Tag::Active, 0.0});
    if (caps & CapSyncFollower) {
        // A follower with nothing to follow still gets an "s", without a number and in the
        // inactive colour.
        if (SyncSource* followed = module->getSyncSource())
            tags.push_back({"s" + std::to_string(followed->getSourceSyncInfo().sourceId), Tag::Active, 10.0});
        else
            tags.push_back({"s", Tag::Inactive, 10.0});
    }
    char text[32] = {};
    if (polyphonic) {
        std::snprintf(text, sizeof text, "p(%d)", static_cast<int>(polyphonic->getVoiceCount()));
    } else if (adapter) {
        // A multiplier of 2 gives "dsp(2x)" and 0.5 gives "dsp(0.5000x)"; exactly 1 takes the
        // second form as well. The polyphonic label goes before this one if both casts succeeded.
        const double m = adapter->getSampleRateMultiplier();
        if (m > 1.0)
            std::snprintf(text, sizeof text, "dsp(%dx)", static_cast<int>(m));
        else
            std::snprintf(text, sizeof text, "dsp(%.4fx)", m);
    }
    if (text[0])
        tags.push_back({text, Tag::Active, 18.0});
    return tags;
}

// Uses scene without a check, so it must be called with one present, as render does.
void Body::renderTags(double scale) {
    for (const Tag& tag : statusTags()) {
        // The text is cut to the size of tagText, and the cut text is what gets measured and
        // drawn.
        std::snprintf(tagText, sizeof tagText, "%s", tag.text.c_str());
        const double w = static_cast<int>(scene->textAdvance(Scene::StateFont, tagText));
        const GLColour& c = tag.colour == Tag::Active ? activeTagColour : inactiveTagColour;
        if (tag.colour == Tag::Red)
            glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
        else
            glColor4f(c.r, c.g, c.b, c.a);
        // Labels are set flush right, ending 2 units left of the box: one 20 wide starts at x -22.
        scene->drawText(Scene::State2xFont, tagText, -(w + 2), tag.y * scale, 0.5);
    }
}

} // namespace kestro
