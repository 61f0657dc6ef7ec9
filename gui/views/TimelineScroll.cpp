/*
 * Converts between content pixels and scroll bar units, keeping offset_ a multiple of kUnit.
 */
#include "gui/views/TimelineScroll.h"

namespace kestro {

void TimelineScroll::resize(std::int32_t clientWidth, std::int32_t clientHeight) {
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    viewWidth_ = clientWidth;
    viewHeight_ = clientHeight - kBarHeight;
}

TimelineScroll::Rect TimelineScroll::barRect() const {
    return {0, clientHeight_ - kBarHeight, clientWidth_ - 15, kBarHeight};
}

// In single precision, as the thumb always was.
bool TimelineScroll::extentChanged(std::int32_t newWidth, bool hasAnchor, std::int32_t anchorX,
                                   std::int32_t currentThumb, Bar& bar) {
    if (newWidth == extent_)
        return false;
    std::int32_t thumb = currentThumb;
    // Growing from 1000 to 2000 pixels moves thumb 20 to 200 * (20 / 100) = 40. The test above
    // avoids dividing by a zero extent.
    if (extent_ > 0)
        thumb = static_cast<std::int32_t>(static_cast<float>(newWidth) * 0.1f *
                                          (static_cast<float>(thumb) / (static_cast<float>(extent_) * 0.1f)));
    extent_ = newWidth;
    // Anchor 1000 in a 500 pixel view gives 100 - 25 = 75, so offset 750 puts the anchor at x 250.
    if (hasAnchor)
        thumb = static_cast<std::int32_t>(static_cast<float>(anchorX) * 0.1f) -
                static_cast<std::int32_t>(static_cast<float>(viewWidth_) * 0.05f);
    if (newWidth <= viewWidth_ || thumb < 0)
        thumb = 0;
    offset_ = thumb * kUnit;
    bar = {thumb, viewWidth_ / kUnit, newWidth / kUnit + 2, kUnit};
    return true;
}

double TimelineScroll::wheelAmount(std::int32_t rotation, std::int32_t delta) {
    if (delta == 0)
        return 0.0;
    // Integer division drops partial steps: 100 over 120 gives 0, while 3 over 1 gives 0.3.
    return (rotation / delta) * 0.1;
}

} // namespace kestro
