// The curve layer keeps a drawing model of the owner's points in three
// ordered maps: x -> record, id -> x, pixel column -> x (one point per
// column, the later one winning). Every user edit changes the model and is
// reported to the owner as deletePoint/addPoint pairs, so the module stays
// the store. Pixel positions are recomputed only when the scale, the height,
// the scroll offset or the curve changed.

#include "gui/views/TLLayerGraph.h"

#include "engine/util/StringUtils.h"
#include "gui/dialogs/TextEntryDialog.h"
#include "gui/views/DeletePointsCommand.h"
#include "platform/log/TraceLog.h"

#include <wx/dc.h>
#include <wx/defs.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace kestro {

namespace {
namespace curve_layer {

// Used both as the starting room of the polyline and as the spare room added when it has to grow.
constexpr std::size_t kPolylineRoom = 100;
// In x units. It keeps the dragged point out of the range to its right in slidePoint, and widens
// the range passed over on the left by the same amount.
constexpr double kSlideEpsilon = 0.0001;

// Empty until a test sets it; leftDoubleClick takes an empty asker as the sign to open the real
// dialog.
TLLayerGraph::PositionAsker& asker() {
    static TLLayerGraph::PositionAsker instance;
    return instance;
}

// Both texts are overwritten only when the dialog is confirmed with two values; otherwise they
// stay as they were and the answer is false.
bool askWithDialog(std::string& x, std::string& y) {
    MultipleTextEntryDialog dialog(nullptr, "Reposition Point", {"x", "y"},
                                   {wxString::FromUTF8(x), wxString::FromUTF8(y)});
    if (dialog.ShowModal() != wxID_OK || dialog.values.size() < 2)
        return false;
    x = dialog.values[0].ToStdString(wxConvUTF8);
    y = dialog.values[1].ToStdString(wxConvUTF8);
    return true;
}

// Channels run from 0 to 1 and the product is cut, not rounded: 0.5 becomes 127.
wxColour colour(double r, double g, double b, double a) {
    return wxColour(static_cast<unsigned char>(r * 255), static_cast<unsigned char>(g * 255),
                    static_cast<unsigned char>(b * 255), static_cast<unsigned char>(a * 255));
}

void line(wxGraphicsContext& gc, double x0, double y0, double x1, double y1) { gc.StrokeLine(x0, y0, x1, y1); }

// A pixel coordinate as an int: huge or non-finite values stay inside the type.
std::int32_t toInt(double v) {
    // NaN would pass through the clamp unchanged, and casting it to an integer is undefined, so
    // non-finite values become 0 first.
    if (!std::isfinite(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

} // namespace curve_layer
} // namespace

// The same object is kept twice: the base class sees it as a host for scrolling and mouse capture,
// owner_ as the source and store of the curve.
TLLayerGraph::TLLayerGraph(TLLayerGraphParent* owner) : TLLayer(owner), owner_(owner) {
    polyline_.reserve(curve_layer::kPolylineRoom);
    playPositions_.reserve(8);
    newPlayPositions_.reserve(8);
    loadPoints();
}

void TLLayerGraph::setPositionAskerForTests(PositionAsker asker) { curve_layer::asker() = std::move(asker); }

// --- arithmetic ----------------------------------------------------------------------------

std::int32_t TLLayerGraph::toPixelX(double x) const { return curve_layer::toInt(x * scale_); }

// Row 0 is the top and stands for 1, the last row for 0. With a height of 101, y = 0.25 gives 100
// - 25 = row 75, and toValueY turns row 75 back into 0.25.
std::int32_t TLLayerGraph::toPixelY(double y) const {
    const double h1 = height_ - 1;
    return curve_layer::toInt(h1 - h1 * y);
}

double TLLayerGraph::toValueX(std::int32_t column) const { return static_cast<double>(column) / scale_; }

double TLLayerGraph::toValueY(std::int32_t row) const {
    // A graph lower than two rows has no value scale; callers refuse first.
    if (height_ < 2)
        return 0.0;
    return static_cast<double>(height_ - 1 - row) / (height_ - 1);
}

// Rounds to the nearest grid column, with ties going down. With a step of 40, column 59 gives 40,
// 60 lies halfway and also gives 40, and 61 gives 80. The column is unsigned, so callers must rule
// out negative values before the cast.
std::uint32_t TLLayerGraph::snapColumn(std::uint32_t column) const {
    const std::uint64_t step = static_cast<std::uint64_t>(scale_) * static_cast<std::uint64_t>(gridUnits_);
    // The test for 0 has to come first, since the remainder would divide by it.
    if (step == 0 || column % step == 0)
        return column;
    const std::uint64_t below = column - column % step;
    const std::uint64_t above = below + step;
    return static_cast<std::uint32_t>(column - below <= above - column ? below : std::min<std::uint64_t>(above, UINT32_MAX));
}

bool TLLayerGraph::graphUsable(const char* what) const {
    if (height_ >= 2)
        return true;
    TraceLog::info(std::string("TLLayerGraph: the graph is too low to ") + what);
    return false;
}

// --- hit tests -------------------------------------------------------------------------------

std::uint64_t TLLayerGraph::hitTestExcept(std::uint64_t id, std::int32_t x, std::int32_t y) const {
    // x is a column of the view and the index holds content columns, hence the scroll offset. With
    // an offset of 100 and x = 20 the columns 117 to 123 are searched. Rows do not scroll, so y is
    // compared as it is. The leftmost match wins, not the nearest.
    const double from = static_cast<double>(scroll_) + x - 3, to = static_cast<double>(scroll_) + x + 3;
    for (auto it = pixelIndex_.lower_bound(from); it != pixelIndex_.end() && it->first <= to; ++it) {
        const auto point = points_.find(it->second);
        if (point == points_.end() || point->second.id == id)
            continue;
        if (point->second.pixelY >= y - 3 && point->second.pixelY <= y + 3)
            return point->second.id;
    }
    return 0;
}

// Passing 0 excepts no point, as 0 is also the answer for "nothing hit".
std::uint64_t TLLayerGraph::hitTest(std::int32_t x, std::int32_t y) const { return hitTestExcept(0, x, y); }

// Looks at columns only: a point within three columns counts at whatever height it sits.
std::uint64_t TLLayerGraph::columnHitExcept(std::uint64_t id, std::int32_t x) const {
    const double from = static_cast<double>(scroll_) + x - 3, to = static_cast<double>(scroll_) + x + 3;
    for (auto it = pixelIndex_.lower_bound(from); it != pixelIndex_.end() && it->first <= to; ++it) {
        const auto point = points_.find(it->second);
        if (point != points_.end() && point->second.id != id)
            return point->second.id;
    }
    return 0;
}

bool TLLayerGraph::pixelsOfColumn(double column, std::pair<double, double>& pixels) const {
    // An exact lookup on a double works because the columns stored are whole numbers.
    const auto it = pixelIndex_.find(column);
    if (it == pixelIndex_.end())
        return false;
    const auto point = points_.find(it->second);
    if (point == points_.end())
        return false;
    pixels = {point->second.pixelX, point->second.pixelY};
    return true;
}

// --- the model -----------------------------------------------------------------------------

void TLLayerGraph::insertPoint(double x, double y) {
    // A point at an x already held replaces it, in every index.
    if (const auto old = points_.find(x); old != points_.end()) {
        pointIds_.erase(old->second.id);
        // Another point may have taken over the column since, so the entry goes only if it still
        // names this x.
        if (const auto column = pixelIndex_.find(old->second.pixelX); column != pixelIndex_.end() && column->second == x)
            pixelIndex_.erase(column);
    }
    const PointRecord record{.id = ++lastId_,
                             .x = x,
                             .y = y,
                             .pixelX = static_cast<double>(toPixelX(x)),
                             .pixelY = static_cast<double>(toPixelY(y))};
    points_[x] = record;
    pointIds_[record.id] = x;
    // Two points can fall on one column: at a scale of 100, x = 0.101 and x = 0.104 both give
    // column 10. The later one takes the entry; the earlier stays in points_ but can no longer be
    // hit or drawn until the columns separate.
    pixelIndex_[record.pixelX] = x;
    requestRedraw();
}

void TLLayerGraph::loadPoints() {
    for (const auto& [x, y] : owner_->getCurves())
        insertPoint(x, y);
    // Makes the next arrange mark the pixel positions stale, since the height and scroll offset
    // used here may not be those of the next paint.
    reloaded_ = true;
}

// lastId_ goes on counting, so an id kept from before the reload finds no point instead of a wrong
// one.
void TLLayerGraph::reloadPoints() {
    points_.clear();
    pointIds_.clear();
    pixelIndex_.clear();
    selection_.clear();
    loadPoints();
    requestRedraw();
}

// Changes the drawing model only and does not call the owner. x and the column stay the same, so
// none of the indexes needs an update.
void TLLayerGraph::movePointAutomated(double x, double y) {
    const auto it = points_.find(x);
    if (it == points_.end()) {
        TraceLog::info(" movePointAutomated() point not found at x = " + std::to_string(x));
        return;
    }
    it->second.y = y;
    it->second.pixelY = toPixelY(y);
}

// The arguments are taken by value because callers pass fields of the very record that the first
// erase destroys.
void TLLayerGraph::removePoint(std::uint64_t id, double pixelX, double x) {
    points_.erase(x);
    pointIds_.erase(id);
    // The column may show another point of the same column: keep that entry.
    if (const auto column = pixelIndex_.find(pixelX); column != pixelIndex_.end() && column->second == x)
        pixelIndex_.erase(column);
    selection_.erase(pixelX);
    owner_->deletePoint(x);
}

// Removes the point that currently holds the column, which is the one the user sees; another point
// hidden under the same column stays.
void TLLayerGraph::removePointAtColumn(double column) {
    const auto it = pixelIndex_.find(column);
    if (it == pixelIndex_.end())
        return;
    const double x = it->second;
    const auto point = points_.find(x);
    if (point != points_.end())
        removePoint(point->second.id, column, x);
}

void TLLayerGraph::removePointById(std::uint64_t id) {
    const auto point = pointById(id);
    if (point != points_.end())
        removePoint(id, point->second.pixelX, point->first);
}

void TLLayerGraph::removePointAtX(double x) {
    const auto point = points_.find(x);
    if (point != points_.end())
        removePoint(point->second.id, point->second.pixelX, x);
}

void TLLayerGraph::deleteSelection() {
    DeletePointsCommand command(this);
    command.Do();
    requestRedraw();
}

void TLLayerGraph::updateExtent(double value) {
    // arrange calls this on every paint, so without this test each paint would make the host
    // recompute its scroll bar.
    if (value == extentValue_)
        return;
    extentValue_ = value;
    // The upper bound lies just inside the 64-bit range and leaves room for the 10 pixels
    // getExtent adds.
    extent_ = static_cast<std::int64_t>(std::clamp(value, 0.0, 9.0e18));
    parent()->extentChanged();
}

void TLLayerGraph::updatePixels() {
    if (!pixelsStale_)
        return;
    // The selection names columns: carry it over to the points' new columns.
    std::vector<double> selectedX;
    // The x values must be collected before the index is cleared, since it is the only way from a
    // column to its point.
    for (const double column : selection_)
        if (const auto it = pixelIndex_.find(column); it != pixelIndex_.end())
            selectedX.push_back(it->second);
    pixelIndex_.clear();
    selection_.clear();
    for (auto& [x, record] : points_) {
        record.pixelX = toPixelX(x);
        record.pixelY = toPixelY(record.y);
        pixelIndex_[record.pixelX] = x;
    }
    for (const double x : selectedX)
        if (const auto it = points_.find(x); it != points_.end())
            selection_.insert(it->second.pixelX);
    pixelsStale_ = false;
}

// --- user edits ----------------------------------------------------------------------------

void TLLayerGraph::addPointAtPixel(std::int32_t gx, std::int32_t gy) {
    if (!graphUsable("add a point"))
        return;
    const std::int32_t column = gx + scroll_;
    const double x = toValueX(column), y = toValueY(gy);
    // A point already at exactly this x is left alone; a second record would replace it in the
    // map.
    if (points_.count(x) != 0)
        return;
    // The extent only grows here. A point at column 500 with a scale of 20 makes it 500 + 200 =
    // 700, leaving ten x units of room to the right.
    if (column > lastPixelX_) {
        lastPixelX_ = column;
        updateExtent(column + 10.0 * scale_);
    }
    const PointRecord record{.id = ++lastId_, .x = x, .y = y, .pixelX = static_cast<double>(column),
                             .pixelY = static_cast<double>(gy)};
    points_[x] = record;
    pointIds_[record.id] = x;
    pixelIndex_[record.pixelX] = x;
    requestRedraw();
    owner_->addPoint(x, y);
    owner_->showValues(x, y);
}

std::map<double, TLLayerGraph::PointRecord>::iterator TLLayerGraph::pointById(std::uint64_t id) {
    const auto idIt = pointIds_.find(id);
    return idIt == pointIds_.end() ? points_.end() : points_.find(idIt->second);
}

// Takes a point out of the model without telling the owner. Its entry in pointIds_ stays and names
// the old x, so the caller has to store the record again under the same id, as dragPoint and
// movePointTo do.
void TLLayerGraph::takeOut(std::map<double, PointRecord>::iterator point) {
    const PointRecord old = point->second;
    const double oldX = point->first;
    points_.erase(point);
    if (const auto column = pixelIndex_.find(old.pixelX); column != pixelIndex_.end() && column->second == oldX)
        pixelIndex_.erase(column);
    selection_.erase(old.pixelX);
}

// Moves one point to a view position and reports it to the owner as a delete and an add. The id
// survives the move, while x, y and both pixel values are new.
void TLLayerGraph::dragPoint(std::uint64_t id, std::int32_t gx, std::int32_t gy) {
    const auto oldIt = pointById(id);
    if (oldIt == points_.end())
        return;
    const double oldX = oldIt->first;
    // Out first, so that the removal at the target x cannot hit the dragged point itself when only
    // its row has changed. The iterator is invalid afterwards, hence the copy of its x.
    takeOut(oldIt);
    std::int32_t column = gx + scroll_;
    // A negative column would wrap to a huge unsigned number in the cast, so it is raised to 0
    // before snapping.
    if (snapToGrid_)
        column = static_cast<std::int32_t>(snapColumn(static_cast<std::uint32_t>(std::max(0, column))));
    const double x = toValueX(column), y = toValueY(gy);
    // Landing on a point's x would merge two points into one record.
    removePointAtX(x);
    owner_->deletePoint(oldX);
    owner_->addPoint(x, y);
    owner_->showValues(x, y);
    points_[x] = PointRecord{.id = id, .x = x, .y = y, .pixelX = static_cast<double>(column),
                             .pixelY = static_cast<double>(gy)};
    pointIds_[id] = x;
    pixelIndex_[column] = x;
}

// Half of a move: pointIds_ already names the new x while points_ still holds the old record, so
// slidePoint must finish the job before anything looks the point up by id. The id must exist, or
// at() throws.
TLLayerGraph::PointRecord TLLayerGraph::shiftPoint(std::uint64_t id, std::int32_t offset) {
    const double x = pointIds_.at(id);
    const PointRecord& record = points_.at(x);
    const std::int32_t column = curve_layer::toInt(record.pixelX + offset);
    // The new x comes from the whole column, so finer digits are lost: at a scale of 100, x =
    // 1.234 sits on column 123, and an offset of 10 gives 1.33.
    const double newX = toValueX(column);
    pointIds_[id] = newX;
    return PointRecord{.id = id, .x = newX, .y = record.y, .pixelX = static_cast<double>(column),
                       .pixelY = record.pixelY};
}

// Moves a point and everything to its right by the same number of pixels. At a scale of 100 with
// points at 1, 2, 3 and 5, dragging 3 to column 150 gives an offset of -150: the point at 2 is
// passed over and removed, 5 goes to 3.5, and dragPoint puts the dragged one at 1.5.
void TLLayerGraph::slidePoint(std::uint64_t id, std::int32_t gx, std::int32_t gy) {
    const auto rec = pointById(id);
    if (rec == points_.end())
        return;
    const double x0 = rec->first;
    const std::int32_t offset = (gx + scroll_) - static_cast<std::int32_t>(rec->second.pixelX);
    if (offset < 0) {
        // The points the dragged one passes over.
        std::vector<double> passed;
        // The x values are gathered before anything is removed, because removing a point inside
        // the walk would invalidate the iterator.
        for (auto it = points_.lower_bound(x0 + static_cast<double>(offset) / scale_ - curve_layer::kSlideEpsilon);
             it != points_.end() && it->first < x0; ++it)
            passed.push_back(it->first);
        for (const double x : passed)
            removePointAtX(x);
    }
    std::vector<double> oldX;
    std::vector<PointRecord> moved;
    // Starts just past the dragged point, which moves last. points_ is left unchanged during this
    // walk; the new records wait in moved.
    for (auto it = points_.lower_bound(x0 + curve_layer::kSlideEpsilon); it != points_.end(); ++it) {
        oldX.push_back(it->first);
        moved.push_back(shiftPoint(it->second.id, offset));
    }
    // Every old column goes before any new one is taken: a point moving onto
    // its neighbour's old column keeps its entry.
    for (const double x : oldX) {
        const PointRecord& record = points_.at(x);
        if (const auto column = pixelIndex_.find(record.pixelX); column != pixelIndex_.end() && column->second == x)
            pixelIndex_.erase(column);
        selection_.erase(record.pixelX);
    }
    // All old records go before any new one is stored. Shifting points from 2 and 3 to 3 and 4 one
    // by one would overwrite the record at 3 and then erase it as an old one.
    for (const double x : oldX) {
        owner_->deletePoint(x);
        points_.erase(x);
    }
    for (const PointRecord& record : moved) {
        owner_->addPoint(record.x, record.y);
        points_[record.x] = record;
        pixelIndex_[record.pixelX] = record.x;
    }
    // Last, when the points on the right have moved away: dragPoint removes a point it finds at
    // its target x, and before the shift that could have been one of them.
    dragPoint(id, gx, gy);
}

// Changes the model and the status text only. leftDoubleClick reports the move to the owner
// afterwards.
void TLLayerGraph::movePointTo(std::uint64_t id, double x, double y) {
    const auto oldIt = pointById(id);
    if (oldIt == points_.end())
        return;
    std::int32_t column = toPixelX(x);
    const std::int32_t row = toPixelY(y);
    takeOut(oldIt);
    if (snapToGrid_)
        column = static_cast<std::int32_t>(snapColumn(static_cast<std::uint32_t>(std::max(0, column))));
    owner_->showValues(x, y);
    points_[x] = PointRecord{.id = id, .x = x, .y = y, .pixelX = static_cast<double>(column),
                             .pixelY = static_cast<double>(row)};
    pointIds_[id] = x;
    pixelIndex_[column] = x;
}

// --- events --------------------------------------------------------------------------------

void TLLayerGraph::zoom(bool in) {
    if (pointMoved_)
        return;
    if (in ? scale_ < 2 : scale_ > kMaxScale - 1)
        return;
    // True halves the pixels per x unit, which draws the points closer together; false doubles
    // them. Refusing to halve below 2 keeps the scale from shrinking towards 0, by which toValueX
    // divides.
    scale_ = in ? scale_ / 2 : scale_ * 2;
    lastPixelX_ = pixelIndex_.empty() ? 0.0 : pixelIndex_.rbegin()->first;
    updateExtent(lastPixelX_ + 10.0 * scale_);
    // The columns are recomputed at the next draw, where updatePixels also carries the selection
    // over to the new scale.
    pixelsStale_ = true;
    requestRedraw();
}

void TLLayerGraph::keyDown(std::int64_t keyCode) {
    switch (keyCode) {
    case WXK_BACK:
    case WXK_DELETE:
        deleteSelection();
        break;
    case '+':
    case '=':
    case WXK_ADD:
    case WXK_NUMPAD_ADD:
        zoom(true);
        break;
    case '-':
    case '_':
    case WXK_SUBTRACT:
    case WXK_NUMPAD_SUBTRACT:
        zoom(false);
        break;
    default:
        break;
    }
}

// A wheel call is one zoom step, whatever the pointer position and the amount.
void TLLayerGraph::wheelUp(std::int32_t, std::int32_t, double) { zoom(true); }

void TLLayerGraph::wheelDown(std::int32_t, std::int32_t, double) { zoom(false); }

void TLLayerGraph::leftDown(std::int32_t x, std::int32_t y) {
    // Taken before the bounds test, so a press in the margin captures too; leftUp gives the mouse
    // back without looking at the position.
    parent()->captureMouse();
    // Read once per press, so a whole drag keeps the mode it began with.
    slideMode_ = owner_->isSlideMode() != 0;
    std::int32_t gx = x - kLeft;
    const std::int32_t gy = y - kTop;
    if (gx < 0 || gy < 0 || gy >= height_ || gx >= visibleWidth_)
        return;
    if (snapToGrid_)
        gx = static_cast<std::int32_t>(snapColumn(static_cast<std::uint32_t>(gx)));
    // mouseMovedTo starts from this position, both to find the point under the press and to
    // measure how far the pointer has gone.
    lastX_ = gx;
    lastY_ = gy;
    const std::uint64_t id = hitTest(gx, gy);
    if (id != 0) {
        const PointRecord& point = points_.at(pointIds_.at(id));
        if ((getModifiers() & (ModControl | ModMeta)) != 0) {
            // erase answers 0 when the column was not selected, so one call both deselects and
            // tells whether to select instead.
            if (selection_.erase(point.pixelX) == 0) {
                selection_.insert(point.pixelX);
                owner_->showValues(point.x, point.y);
            }
        } else {
            selection_ = {point.pixelX};
            owner_->showValues(point.x, point.y);
        }
        requestRedraw();
        return;
    }
    // A press within three columns of a point but off its row does nothing: it neither selects
    // that point nor adds one beside it.
    if (columnHit(gx) == 0)
        addPointAtPixel(gx, gy);
}

void TLLayerGraph::mouseMovedTo(std::int32_t x, std::int32_t y) {
    if ((getMouseState() & (LeftDown | Dragging)) != (LeftDown | Dragging))
        return;
    const std::int32_t gx = x - kLeft;
    selection_.clear();
    if (gx < 0 || y < 0 || gx > visibleWidth_ || y >= height_ + 2 * kTop)
        return;
    // A shift of one pixel either way is taken for an unsteady hand, so a plain click does not
    // move the point.
    if (std::abs(gx - lastX_) <= 1 && std::abs(y - kTop - lastY_) <= 1)
        return;
    if (height_ < 2)
        return;  // no value scale: nothing can move
    // The margins above and below count as the edge rows: with a height of 200 a pointer below the
    // graph gives row 199, the value 0.
    const std::int32_t gy = y < kTop ? 0 : std::min(y - kTop, height_ - 1);
    // Without an id in draggedId_ the point is looked up at the last recorded pointer position,
    // within three pixels each way.
    const std::uint64_t dragged = draggedId_ != 0 ? draggedId_ : hitTest(lastX_, lastY_);
    if (dragged == 0)
        return;
    const std::uint64_t other = columnHitExcept(dragged, gx);
    if (slideMode_) {
        slidePoint(dragged, gx, gy);
    } else {
        // Outside slide mode a neighbour within three columns of the target is removed, whatever
        // its height.
        if (other != 0)
            removePointById(other);
        dragPoint(dragged, gx, gy);
    }
    // Zooming now would move the point under the pointer.
    pointMoved_ = true;
    lastX_ = gx;
    lastY_ = gy;
    draggedId_ = 0;
    requestRedraw();
}

void TLLayerGraph::leftUp(std::int32_t, std::int32_t) {
    pointMoved_ = false;
    parent()->releaseMouse();
}

void TLLayerGraph::leftDoubleClick(std::int32_t x, std::int32_t y) {
    const std::int32_t gy = y - kTop;
    std::int32_t gx = x - kLeft;
    if (gy < 0 || gx < 0 || gy >= height_ || gx >= visibleWidth_)
        return;
    if (snapToGrid_)
        gx = static_cast<std::int32_t>(snapColumn(static_cast<std::uint32_t>(gx)));
    const std::uint64_t id = hitTest(gx, gy);
    if (id == 0)
        return;
    // A copy, because movePointTo erases the record and the old x is still needed to tell the
    // owner.
    const PointRecord point = points_.at(pointIds_.at(id));
    std::string xText, yText;
    KDoubleToString(xText, false, point.x);
    KDoubleToString(yText, false, point.y);
    // A modal dialog must not run with the pointer held by the view.
    parent()->releaseMouse();
    const PositionAsker& ask = curve_layer::asker();
    if (!(ask ? ask(xText, yText) : curve_layer::askWithDialog(xText, yText)))
        return;
    double newX = 0.0, newY = 0.0;
    KStringToDouble(xText.c_str(), newX);
    KStringToDouble(yText.c_str(), newY);
    if (newX == point.x && newY == point.y)
        return;
    if (!std::isfinite(newX) || !std::isfinite(newY) || newX < 0.0 || newY < 0.0) {
        TraceLog::info("TLLayerGraph: Reposition Point refused " + xText + ", " + yText);
        return;
    }
    // The envelope refuses an x it holds: the point would be lost.
    if (newX != point.x && points_.count(newX) != 0) {
        TraceLog::info("TLLayerGraph: Reposition Point refused, a point is at x = " + xText);
        return;
    }
    if (!graphUsable("reposition a point"))
        return;
    movePointTo(id, newX, newY);
    // The delete has to come first: when only y has changed both calls carry the same x, and the
    // other order would delete the new point.
    owner_->deletePoint(point.x);
    owner_->addPoint(newX, newY);
    requestRedraw();
}

bool TLLayerGraph::insideView(double x) const {
    // Widened to 64 bits before the subtraction, as the pixel column may sit at the very end of
    // the 32-bit range.
    const std::int64_t column = static_cast<std::int64_t>(toPixelX(x)) - scroll_;
    return column >= 0 && column < visibleWidth_;
}

void TLLayerGraph::idle(double) {
    if (owner_->hasMultiplePositions()) {
        severalPositions_ = true;
        newPlayPositions_.clear();
        owner_->getPositions(newPlayPositions_);
        for (std::size_t i = 0; i < newPlayPositions_.size(); ++i) {
            if (i < playPositions_.size() && newPlayPositions_[i] == playPositions_[i])
                continue;
            // A position that has left the view still needs a repaint if the last one drew a play
            // line, which would otherwise stay on screen.
            if (insideView(newPlayPositions_[i]) || playPositionShown_)
                requestRedraw();
        }
        playPositions_ = newPlayPositions_;
        return;
    }
    const double position = owner_->getPosition();
    if (position != playPosition_) {
        playPosition_ = position;
        if (insideView(position) || playPositionShown_)
            requestRedraw();
    }
}

void TLLayerGraph::getExtent(std::int32_t& width, std::int32_t& height) {
    // The sum is made in 64 bits and then cut, so an extent of 3000000000 is reported as
    // 2147483647 instead of turning negative.
    width = static_cast<std::int32_t>(std::min<std::int64_t>(extent_ + 10, std::numeric_limits<std::int32_t>::max()));
    height = 0;
}

// --- drawing -------------------------------------------------------------------------------

void TLLayerGraph::arrange(std::int32_t areaWidth, std::int32_t areaHeight, std::int32_t scrollOffset) {
    const std::int32_t graphHeight = areaHeight - 2 * kTop;
    // The comparison needs the values of the last paint, so it must stay above the lines that
    // overwrite them.
    if (graphHeight != height_ || scrollOffset != scroll_ || reloaded_) {
        pixelsStale_ = true;
        reloaded_ = false;
    }
    height_ = graphHeight;
    scroll_ = scrollOffset;
    visibleWidth_ = areaWidth - 2 * kLeft;
    lastPixelX_ = pixelIndex_.empty() ? 0.0 : pixelIndex_.rbegin()->first;
    updateExtent(lastPixelX_ + 10.0 * scale_);
}

void TLLayerGraph::draw(wxDC& dc, const wxRect& area, std::int32_t scrollOffset, std::int32_t) {
    arrange(area.width, area.height, scrollOffset);
    drawGraph(dc, wxRect(0, 0, visibleWidth_, height_));
    redrawn();
}

void TLLayerGraph::drawGraph(wxDC& dc, const wxRect& graph) {
    if (pixelIndex_.size() > polyline_.capacity()) {
        TraceLog::info("TLLayerGraph::drawGraph need bigger point array: " + std::to_string(pixelIndex_.size()));
        polyline_.reserve(pixelIndex_.size() + curve_layer::kPolylineRoom);
    }
    // Has to run before the drawing below, which finds points by column. The grid comes first and
    // the points last, so the points lie on top.
    updatePixels();
    drawGrid(dc, graph);
    drawEntrySegment(dc, graph);
    drawPoints(dc, graph);
}

void TLLayerGraph::drawGrid(wxDC& dc, const wxRect& graph) {
    // The play positions and the border lines are drawn further down, so they go with the grid
    // when it is off.
    if (!showGrid_)
        return;
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    if (!gc)
        return;
    // Has to be above 0: it divides below and moves the loop forward.
    const std::int64_t step = static_cast<std::int64_t>(scale_) * gridUnits_;
    const std::int64_t w = graph.width, h = graph.height;
    gc->SetPen(wxPen(curve_layer::colour(0, 0, 0, 0.5), 1));
    gc->SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_ROMAN).Bold().FaceName("DejaVu Serif")),
                curve_layer::colour(0, 0, 0, 0.6));
    // Rounds the scroll offset up to the next grid line: with an offset of 130 and a step of 40
    // that is 169 / 40 = 4, so column 160. The label counts steps and reads 4.
    std::int64_t g = scroll_ <= 0 ? 0 : (scroll_ + step - 1) / step * step;
    for (; g < scroll_ + w; g += step) {
        const double x = static_cast<double>(g + kLeft - scroll_);
        curve_layer::line(*gc, x, kTop, x, h + kTop);
        char number[24];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(g / step));
        double tw = 0, th = 0, descent = 0, leading = 0;
        gc->GetTextExtent(number, &tw, &th, &descent, &leading);
        // The text is placed by its top edge; taking off the height above the baseline puts every
        // label's baseline at 22.
        gc->DrawText(number, x + 2, 22 - (th - descent));
    }
    const auto drawPosition = [&](double position) {
        const std::int64_t column = static_cast<std::int64_t>(toPixelX(position)) - scroll_;
        if (column < 0 || column >= w)
            return false;
        curve_layer::line(*gc, column + kLeft, kTop, column + kLeft, h + kTop);
        return true;
    };
    gc->SetPen(wxPen(curve_layer::colour(0, 0, 1, 0.5), 1));
    playPositionShown_ = false;
    if (severalPositions_) {
        // The draw call stands before the ||, so every position is drawn even after one has
        // already been visible.
        for (const double position : playPositions_)
            playPositionShown_ = drawPosition(position) || playPositionShown_;
    } else {
        playPositionShown_ = drawPosition(playPosition_);
    }
    gc->SetPen(wxPen(curve_layer::colour(0, 0, 0, 0.25), 1));
    curve_layer::line(*gc, kLeft, kTop, w + kLeft, kTop);
    curve_layer::line(*gc, kLeft, h + kTop, w + kLeft, h + kTop);
    gc->SetPen(wxPen(curve_layer::colour(0, 0, 0, 0.15), 1));
    curve_layer::line(*gc, kLeft, h / 2 + kTop, w + kLeft, h / 2 + kTop);
}

// Draws the piece of curve between the left edge and the first point at or after it, which
// drawPoints leaves out because it starts at that point. Nothing is drawn without a point on both
// sides of the edge.
void TLLayerGraph::drawEntrySegment(wxDC& dc, const wxRect&) {
    const auto a = pixelIndex_.lower_bound(scroll_);
    if (a == pixelIndex_.end() || a == pixelIndex_.begin())
        return;
    const auto b = std::prev(a);
    std::pair<double, double> pa, pb;
    if (!pixelsOfColumn(a->first, pa) || !pixelsOfColumn(b->first, pb) || pa.first == pb.first)
        return;
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    if (!gc)
        return;
    // Rows gained per pixel going left from a. With a at column 120, row 40, b at column 80, row
    // 20, and an offset of 100, m is -20 / 40 = -0.5, so the line meets the edge at row 40 - 10 =
    // 30.
    const double m = (pb.second - pa.second) / (pa.first - pb.first);
    gc->SetPen(wxPen(curve_layer::colour(1, 0, 0, 1), 1));
    curve_layer::line(*gc, kLeft, pa.second + kTop + m * (pa.first - scroll_), pa.first + kLeft - scroll_,
                      pa.second + kTop);
}

void TLLayerGraph::drawPoints(wxDC& dc, const wxRect& graph) {
    polyline_.clear();
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    if (!gc)
        return;
    gc->SetPen(*wxTRANSPARENT_PEN);
    const double last = static_cast<double>(scroll_) + graph.width;
    // Walks the column index, so a column shows one point and the polyline comes out ordered from
    // left to right.
    for (auto it = pixelIndex_.lower_bound(scroll_); it != pixelIndex_.end() && it->first <= last; ++it) {
        const auto point = points_.find(it->second);
        if (point == points_.end())
            continue;
        const float cx = static_cast<float>(point->second.pixelX - scroll_ + kLeft);
        const float cy = static_cast<float>(point->second.pixelY + kTop);
        const bool selected = selection_.count(it->first) != 0;
        gc->SetBrush(wxBrush(selected ? curve_layer::colour(0, 0, 1, 1) : curve_layer::colour(1, 0, 0, 1)));
        gc->DrawEllipse(cx - 5.0f, cy - 5.0f, 10.0f, 10.0f);
        polyline_.push_back({cx, cy});
    }
    // One point makes no line, so its circle stands alone.
    if (polyline_.size() < 2)
        return;
    gc->SetPen(wxPen(curve_layer::colour(1, 0, 0, 0.5), 1));
    std::vector<wxPoint2DDouble> strip;
    strip.reserve(polyline_.size());
    for (const auto& [x, y] : polyline_)
        strip.emplace_back(x, y);
    gc->StrokeLines(strip.size(), strip.data());
}

} // namespace kestro
