#pragma once

#include <cstdint>

namespace kestro {

// The horizontal scroll arithmetic every timeline host shares: a scroll bar
// in units of 10 pixels along the bottom 16 pixels of the client area, kept
// in step with the widest layer. No toolkit: the host applies the numbers.
class TimelineScroll {
public:
    static constexpr std::int32_t kBarHeight = 16;
    static constexpr std::int32_t kUnit = 10;

    struct Bar {
        std::int32_t position = 0;
        std::int32_t thumb = 0;
        std::int32_t range = 0;
        std::int32_t page = kUnit;
    };
    struct Rect {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
    };

    // The client size changed: the drawing area loses the bar's strip.
    void resize(std::int32_t clientWidth, std::int32_t clientHeight);
    // Where the scroll bar goes for the client size of the last resize.
    Rect barRect() const;

    // A layer's content width changed to newWidth. With an active layer,
    // anchorX (from its getAnchor, given the previous width) is centred;
    // without, the thumb keeps its relative position. False when the width
    // is the stored one (nothing to do); else bar holds what to set.
    bool extentChanged(std::int32_t newWidth, bool hasAnchor, std::int32_t anchorX, std::int32_t currentThumb,
                       Bar& bar);
    // The scroll bar moved to thumb position.
    void scrolledTo(std::int32_t thumb) { offset_ = thumb * kUnit; }

    // Wheel rotation over wheel delta, in tenths; 0 reaches no layer.
    static double wheelAmount(std::int32_t rotation, std::int32_t delta);

    std::int32_t offset() const { return offset_; }
    std::int32_t extent() const { return extent_; }
    std::int32_t viewWidth() const { return viewWidth_; }
    std::int32_t viewHeight() const { return viewHeight_; }

private:
    std::int32_t clientWidth_ = 0;
    std::int32_t clientHeight_ = 0;
    std::int32_t viewWidth_ = 0;
    std::int32_t viewHeight_ = 0;
    std::int32_t offset_ = 0;
    std::int32_t extent_ = -1;  // none seen yet: the first report always updates
};

} // namespace kestro
