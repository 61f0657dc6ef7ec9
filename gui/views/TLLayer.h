#pragma once

#include <cstdint>

class wxCursor;
class wxDC;
class wxRect;

namespace kestro {

// What a timeline layer asks of the window that hosts it. GUI thread.
class TLLayerParent {
public:
    virtual ~TLLayerParent() = default;
    // A layer's content width changed: the host recomputes its scroll bar.
    virtual void extentChanged() = 0;
    // Captures the mouse unless the host has it already.
    virtual void captureMouse() = 0;
    // Releases the mouse capture if the host has it.
    virtual void releaseMouse() = 0;
    virtual void setCursor(const wxCursor& cursor) = 0;
};

// The host of a waveform layer.
class TLLayerWaveParent : public TLLayerParent {
public:
    // The user selected frames first .. last.
    virtual void rangeSelected(std::int64_t first, std::int64_t last) = 0;
    // The data or the markers changed: repaint.
    virtual void refresh() = 0;
};

// A drawn, mouse- and keyboard-driven object inside a horizontally
// scrolling host window. Positions are client pixels of the host; the
// host's scroll offset is in pixels of content. GUI thread.
class TLLayer {
public:
    // Bits of the modifiers the host hands over with a mouse event.
    enum Modifier : std::uint8_t { ModAlt = 1, ModShift = 2, ModControl = 4, ModMeta = 8 };
    // Bits of the mouse state a host may keep.
    enum MouseState : std::uint32_t { LeftReleased = 0x01, LeftDown = 0x02, Dragging = 0x10, Moved = 0x20 };

    explicit TLLayer(TLLayerParent* parent) : parent_(parent) {}
    virtual ~TLLayer() = default;
    TLLayer(const TLLayer&) = delete;
    TLLayer& operator=(const TLLayer&) = delete;

    virtual void draw(wxDC& dc, const wxRect& area, std::int32_t scrollOffset, std::int32_t reserved) = 0;
    virtual void keyDown(std::int64_t keyCode) {}
    virtual void keyUp(std::int64_t keyCode) {}
    virtual void leftDown(std::int32_t x, std::int32_t y) {}
    virtual void leftDoubleClick(std::int32_t x, std::int32_t y) {}
    virtual void leftUp(std::int32_t x, std::int32_t y) {}
    virtual void mouseMovedTo(std::int32_t x, std::int32_t y) {}
    virtual void wheelUp(std::int32_t x, std::int32_t y, double amount) {}
    virtual void wheelDown(std::int32_t x, std::int32_t y, double amount) {}
    // Without clearing it.
    bool needsRedraw() const { return redrawRequested_; }
    // Answers and clears the request.
    bool takeActivationRequest() {
        const bool asked = activationRequested_;
        activationRequested_ = false;
        return asked;
    }
    void setOrigin(std::int32_t x, std::int32_t y) {
        originX_ = x;
        originY_ = y;
    }
    // The content size in pixels.
    virtual void getExtent(std::int32_t& width, std::int32_t& height) = 0;
    // The content position kept in view when the width changes while this
    // layer is active.
    virtual void getAnchor(std::int32_t& x, std::int32_t& y, std::int32_t previousWidth) = 0;
    std::uint8_t getModifiers() const { return modifiers_; }
    void setModifiers(std::uint8_t bits) { modifiers_ = bits; }
    void addModifiers(std::uint8_t bits) { modifiers_ = static_cast<std::uint8_t>(modifiers_ | bits); }
    void removeModifiers(std::uint8_t bits) { modifiers_ = static_cast<std::uint8_t>(modifiers_ & ~bits); }
    std::uint32_t getMouseState() const { return mouseState_; }
    void setMouseState(std::uint32_t bits) { mouseState_ = bits; }
    void addMouseState(std::uint32_t bits) { mouseState_ |= bits; }
    void removeMouseState(std::uint32_t bits) { mouseState_ &= ~bits; }
    virtual void sizeChanged(std::int32_t width, std::int32_t height) {}
    virtual void idle(double elapsedMs) {}

protected:
    void requestRedraw() { redrawRequested_ = true; }
    void redrawn() { redrawRequested_ = false; }
    void requestActivation() { activationRequested_ = true; }
    TLLayerParent* parent() const { return parent_; }
    std::int32_t originX() const { return originX_; }
    std::int32_t originY() const { return originY_; }

private:
    TLLayerParent* const parent_;
    std::int32_t originX_ = 0;
    std::int32_t originY_ = 0;
    bool redrawRequested_ = false;
    bool activationRequested_ = false;
    std::uint8_t modifiers_ = 0;
    std::uint32_t mouseState_ = 0;
};

} // namespace kestro
