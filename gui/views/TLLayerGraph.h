#pragma once

#include "engine/module/CurveDB.h"
#include "gui/views/TLLayer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// The host of a curve layer: a timeline host that is also the curve's store
// (it forwards to the module's CurveDB) and shows a point's values.
class TLLayerGraphParent : public TLLayerParent, public CurveDB {
public:
    virtual void showValues(double x, double y) = 0;
};

// The curve editor's layer: break points of one CurveDB curve as circles
// joined by a polyline over a numbered grid, with the owner's play
// positions. A press adds or selects a point, a drag moves it (removing a
// point on its columns, or in slide mode shifting those to its right), a
// double click repositions it by typed values, Backspace/Delete remove the
// selection, "+"/"-" and the wheel zoom (1 to 8192 pixels per unit of x).
//
// Content pixels: column int(x * scale), row int((h - 1) - (h - 1) * y);
// drawn at (column - scroll + 5, row + 12) in the host's area, whose graph
// is 10 pixels narrower and 24 lower. The layer keeps three indexes over the
// points (by x, by id, by pixel column: one point per column) and tells the
// owner of every change the user makes. GUI thread.
class TLLayerGraph : public TLLayer {
public:
    struct PointRecord {
        std::uint64_t id = 0;
        double x = 0.0, y = 0.0;
        double pixelX = 0.0, pixelY = 0.0;
    };
    // The "Reposition Point" dialog: shown with the point's texts, true on
    // OK with what was typed.
    using PositionAsker = std::function<bool(std::string& x, std::string& y)>;

    static constexpr std::int32_t kLeft = 5;
    static constexpr std::int32_t kTop = 12;
    static constexpr std::uint32_t kMinScale = 1;
    static constexpr std::uint32_t kMaxScale = 8192;

    explicit TLLayerGraph(TLLayerGraphParent* owner);
    ~TLLayerGraph() override = default;

    void draw(wxDC& dc, const wxRect& area, std::int32_t scrollOffset, std::int32_t reserved) override;
    void keyDown(std::int64_t keyCode) override;
    void leftDown(std::int32_t x, std::int32_t y) override;
    void leftDoubleClick(std::int32_t x, std::int32_t y) override;
    void leftUp(std::int32_t x, std::int32_t y) override;
    void mouseMovedTo(std::int32_t x, std::int32_t y) override;
    void wheelUp(std::int32_t x, std::int32_t y, double amount) override;
    void wheelDown(std::int32_t x, std::int32_t y, double amount) override;
    void getExtent(std::int32_t& width, std::int32_t& height) override;
    void getAnchor(std::int32_t& x, std::int32_t& y, std::int32_t previousWidth) override {}
    void idle(double elapsedMs) override;
    // What draw does before it strokes: takes the host's area (graph 10
    // pixels narrower, 24 lower) and scroll offset, and the extent; the
    // pixel positions follow when drawn or updated.
    void arrange(std::int32_t areaWidth, std::int32_t areaHeight, std::int32_t scrollOffset);
    void updatePixels();

    // Removes the point at exactly that column / with that id / at exactly
    // that x, telling the owner.
    void removePointAtColumn(double column);
    void removePointById(std::uint64_t id);
    void removePointAtX(double x);
    // Empties the model and reads the owner's curve again.
    void reloadPoints();
    // Sets the y of the point at exactly x, without telling the owner.
    void movePointAutomated(double x, double y);
    // Backspace/Delete: removes the selected points (not undoable).
    void deleteSelection();

    std::int32_t toPixelX(double x) const;
    std::int32_t toPixelY(double y) const;
    double toValueX(std::int32_t column) const;
    double toValueY(std::int32_t row) const;
    std::uint32_t snapColumn(std::uint32_t column) const;

    // Ids under a graph-relative point (3 pixels around), or on its columns.
    std::uint64_t hitTest(std::int32_t x, std::int32_t y) const;
    std::uint64_t columnHit(std::int32_t x) const { return columnHitExcept(0, x); }
    std::uint64_t columnHitExcept(std::uint64_t id, std::int32_t x) const;
    bool pixelsOfColumn(double column, std::pair<double, double>& pixels) const;

    const std::map<double, PointRecord>& points() const { return points_; }
    const std::map<double, double>& pixelIndex() const { return pixelIndex_; }
    const std::set<double>& selection() const { return selection_; }
    void clearSelection() { selection_.clear(); }
    std::uint32_t scale() const { return scale_; }
    std::int32_t height() const { return height_; }
    std::int64_t extent() const { return extent_; }
    bool playPositionShown() const { return playPositionShown_; }
    std::size_t polylineCount() const { return polyline_.size(); }
    void setSnapToGrid(bool on) { snapToGrid_ = on; }
    void setShowGrid(bool on) { showGrid_ = on; }

    static void setPositionAskerForTests(PositionAsker asker);

private:
    void insertPoint(double x, double y);
    void loadPoints();
    // False (logged) when the graph is too low to turn rows into values.
    bool graphUsable(const char* what) const;
    void addPointAtPixel(std::int32_t gx, std::int32_t gy);
    void dragPoint(std::uint64_t id, std::int32_t gx, std::int32_t gy);
    void slidePoint(std::uint64_t id, std::int32_t gx, std::int32_t gy);
    PointRecord shiftPoint(std::uint64_t id, std::int32_t offset);
    // The record of point id; end() when there is none.
    std::map<double, PointRecord>::iterator pointById(std::uint64_t id);
    // Drops a record from the points, the pixel index and the selection.
    void takeOut(std::map<double, PointRecord>::iterator point);
    void movePointTo(std::uint64_t id, double x, double y);
    void removePoint(std::uint64_t id, double pixelX, double x);
    std::uint64_t hitTestExcept(std::uint64_t id, std::int32_t x, std::int32_t y) const;
    void updateExtent(double value);
    void zoom(bool in);
    bool insideView(double x) const;
    void drawGraph(wxDC& dc, const wxRect& graph);
    void drawGrid(wxDC& dc, const wxRect& graph);
    void drawEntrySegment(wxDC& dc, const wxRect& graph);
    void drawPoints(wxDC& dc, const wxRect& graph);

    TLLayerGraphParent* owner_;
    std::int32_t height_ = 555;
    std::map<double, PointRecord> points_;
    std::map<std::uint64_t, double> pointIds_;
    std::map<double, double> pixelIndex_;
    std::set<double> selection_;
    std::uint64_t lastId_ = 0;
    std::int32_t lastX_ = 0, lastY_ = 0;
    bool pointMoved_ = false;
    std::uint64_t draggedId_ = 0;
    bool pixelsStale_ = false;
    bool reloaded_ = true;
    std::vector<std::pair<double, double>> polyline_;
    bool showGrid_ = true;
    bool playPositionShown_ = false;
    std::int32_t gridUnits_ = 1;
    double playPosition_ = 0.0;
    std::vector<double> playPositions_;
    std::vector<double> newPlayPositions_;
    bool severalPositions_ = false;
    std::int64_t extent_ = 0;
    double extentValue_ = 0.0;
    std::uint32_t scale_ = 128;
    std::int32_t scroll_ = 0;
    std::int32_t visibleWidth_ = -1;
    double lastPixelX_ = 0.0;
    bool slideMode_ = false;
    bool snapToGrid_ = false;
};

} // namespace kestro
