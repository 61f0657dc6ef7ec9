#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

class GuiIdleListener;
class VorbelContext;

// A power-of-two line of doubles that grows without the render thread ever
// allocating: the render thread asks for a size (askFor), the owner's GUI
// idle callback makes the line (onIdle), and the render thread swaps it in
// at its next block (takeGrown), handing the old line back to be freed on
// the next idle call. Sizes double from the initial one up to twice the
// growth limit; a line already beyond the limit asks for nothing.
class GrowingDelayLine {
public:
    struct FreeBuffer {
        void operator()(double* p) const;
    };
    struct Line {
        std::unique_ptr<double[], FreeBuffer> buffer;
        std::uint32_t writeIndex = 0;  // starts at mask
        std::uint32_t mask = 0;
        std::uint32_t size = 0;
    };

    // owner names the module in the log lines.
    GrowingDelayLine(const char* owner, std::uint32_t initialSize, std::uint32_t growthLimit);
    ~GrowingDelayLine();
    GrowingDelayLine(const GrowingDelayLine&) = delete;
    GrowingDelayLine& operator=(const GrowingDelayLine&) = delete;

    // GUI thread, processing held off: registers listener (the owner, whose
    // idle callback calls onIdle) with context, moving it from an earlier
    // context, and makes the first line when there is none.
    void prepare(VorbelContext* context, GuiIdleListener* listener);
    // GUI thread, the owner going away: stops the idle calls when the
    // listener is still registered with current.
    void detach(VorbelContext* current, GuiIdleListener* listener);
    // GUI thread, processing held off.
    void createIfNone();
    void free();
    // GUI thread: frees a line given back, makes the one asked for.
    void onIdle();

    // Render thread.
    void takeGrown();
    void askFor(double need);
    Line* line() const { return line_; }
    std::uint32_t size() const { return line_ ? line_->size : 0; }

private:
    Line* make(std::uint32_t size) const;

    const char* owner_;
    const std::uint32_t initialSize_;
    const std::uint32_t growthLimit_;
    Line* line_ = nullptr;
    // Render thread to idle callback: the size wanted (0: none).
    std::atomic<std::uint32_t> wantedSize_{0};
    // Idle callback to render thread: a new line; render thread back: the
    // line it replaced.
    std::atomic<Line*> grownLine_{nullptr};
    std::atomic<Line*> retiredLine_{nullptr};
    std::uint32_t madeSize_ = 0;  // GUI side: the largest size made or tried
    VorbelContext* idleContext_ = nullptr;
};

} // namespace kestro
