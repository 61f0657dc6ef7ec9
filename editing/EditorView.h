#pragma once

#include "engine/module/LinkInfo.h"

#include <cstdint>
#include <string>

namespace kestro {

class Vorbel;
class VorbelGroup;

// Where a removed box stood: its position and size in scene units.
struct BoxPlace {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

// The editor as the commands see it: the scene of the group it shows, with
// one box per module box and one cable per link, and the few controls
// around it that commands touch. The patchbay implements it with its
// scene; HeadlessView keeps records.
//
// GUI thread only.
class EditorView {
public:
    virtual ~EditorView() = default;

    // --- shown group -------------------------------------------------------------------
    virtual VorbelGroup* shownGroup() = 0;
    // Shows group and rebuilds the scene from the layout.
    virtual void showGroup(VorbelGroup* group) = 0;
    // The "Parent" button of the main window.
    virtual void enableParentButton(bool enabled) = 0;

    // --- boxes and cables --------------------------------------------------------------
    // The module's boxes; a box takes its place from the module's stored
    // geometry and (x, y) only when it has none. width is the initial
    // width, height the initial height in device pixels.
    virtual void makeBodies(Vorbel* module, float x, float y, float width, float height) = 0;
    // Removes the module's boxes; false when it had none. last receives
    // the place of the last box removed.
    virtual bool removeBodies(const std::string& uid, BoxPlace* last) = 0;
    virtual bool hasBodies(const std::string& uid) = 0;
    // The drawn size of the module's box of index; false when there is none.
    virtual bool boxSize(const std::string& uid, std::uint32_t index, float& w, float& h) = 0;
    virtual void makeCable(const LinkInfo& link) = 0;
    // False when the scene has no cable for link.
    virtual bool removeCable(const LinkInfo& link) = 0;
    // Moves the box of index of the module (and its connectors).
    virtual void moveBox(const std::string& uid, std::uint32_t index, float x, float y) = 0;
    // Custom colour of every box of the module (red, green, blue, alpha in
    // 0..1), or back to the skin's colours.
    virtual void colourBodies(const std::string& uid, const float rgba[4]) = 0;
    virtual void resetBodyColour(const std::string& uid) = 0;

    // --- selection -----------------------------------------------------------------------
    virtual void unselectAll() = 0;
    virtual void selectBodies(const std::string& uid) = 0;
    virtual void selectCable(const LinkInfo& link) = 0;

    // --- the rest ------------------------------------------------------------------------
    // Sets the redraw flag and refreshes the whole area.
    virtual void refresh() = 0;
    // Device pixels per point.
    virtual double backingScale() = 0;
    virtual std::int32_t pasteCounter() = 0;
    virtual void setPasteCounter(std::int32_t counter) = 0;
    // The last click point in scene coordinates (pan taken off).
    virtual void clickPoint(float& x, float& y) = 0;
    virtual void setArrowCursor() = 0;
    virtual void statusMessage(const std::string& text) = 0;
};

} // namespace kestro
