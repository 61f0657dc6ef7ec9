#pragma once

#include "engine/media/MediaPoolUser.h"
#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kestro {

// Maps each input sample, read as a position in a circular table of N
// points (a power of two), to an interpolated table value. The points are
// parameters 0 .. N - 1 (a sine period by default); the table can also be
// filled from the first channel of a media-pool audio file.
class LookupTable : public KitModule, public MediaPoolUser {
public:
    enum Mode : std::int32_t { Truncation, Rounding, Linear, Spline4, Hermite4, Spline6 };

    // GUI thread.
    explicit LookupTable(std::int32_t points = 512);
    ~LookupTable() override;

    std::int32_t pointCount() const { return n_; }
    std::int32_t interpolationId() const { return n_; }
    std::int32_t audioFileId() const { return n_ + 1; }
    std::int32_t shortcutId() const { return n_ + 2; }

    void initDSP() override;
    void updateChannelNames() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // Render thread.
    void process() override;
    void processSample() override;

    // GUI thread (media pool notices).
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;

    // Any thread: point k of the table as the render side reads it (k from
    // -4 to N + 3: the guard copies).
    double tableAt(std::int32_t k) const { return at(k); }
    // Any thread: the output for one input in the current mode.
    double lookUp(double x) const;

private:
    double at(std::int32_t k) const { return table_[static_cast<std::size_t>(k + 4)].load(std::memory_order_relaxed); }
    void put(std::int32_t k, double v) { table_[static_cast<std::size_t>(k + 4)].store(v, std::memory_order_relaxed); }
    void setPoint(std::int32_t k, double v);
    void makeGuards();
    void chooseFile(const std::string& name);
    void copyFileLocally(const std::string& name);

    const std::int32_t n_;
    // N + 8 entries, t[k] at k + 4; allocated once and never moved.
    std::unique_ptr<std::atomic<double>[]> table_;
    std::atomic<std::int32_t> mode_{Linear};
    std::string loadedFile_;
    std::string inputName_;
};

} // namespace kestro
