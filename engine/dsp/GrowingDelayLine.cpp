/*
 * Grows a delay line in steps shared between two threads, with at most one new and one replaced
 * line waiting in the atomic slots. A size asked for on the render side is picked up by the idle
 * call, which allocates and publishes the line; the render side then swaps it in and leaves the
 * old one for the next idle call to delete. Nothing here copies the old samples, so a swapped-in
 * line starts as zeros.
 */
#include "engine/dsp/GrowingDelayLine.h"

#include "engine/instance/VorbelContext.h"
#include "platform/log/TraceLog.h"

#include <cstdlib>
#include <new>

namespace kestro {

void GrowingDelayLine::FreeBuffer::operator()(double* p) const { std::free(p); }

GrowingDelayLine::GrowingDelayLine(const char* owner, std::uint32_t initialSize, std::uint32_t growthLimit)
    : owner_(owner), initialSize_(initialSize), growthLimit_(growthLimit) {}

GrowingDelayLine::~GrowingDelayLine() { free(); }

GrowingDelayLine::Line* GrowingDelayLine::make(std::uint32_t size) const {
    auto made = std::unique_ptr<Line>(new (std::nothrow) Line);
    if (!made)
        return nullptr;
    // calloc: large lines come as zero pages, not as a long memset.
    made->buffer.reset(static_cast<double*>(std::calloc(size, sizeof(double))));
    if (!made->buffer) {
        TraceLog::errorf("%s: no memory for a delay line of %u samples", owner_, size);
        return nullptr;
    }
    made->size = size;
    // Works as a wrap only for a power of two: size 8 gives mask 7, and write index 7 plus one,
    // masked, lands on 0, the first slot.
    made->mask = size - 1;
    made->writeIndex = made->mask;
    return made.release();
}

void GrowingDelayLine::prepare(VorbelContext* context, GuiIdleListener* listener) {
    if (context != idleContext_) {
        if (idleContext_)
            idleContext_->removeGuiIdleListener(listener);
        idleContext_ = context;
        if (idleContext_)
            idleContext_->addGuiIdleListener(listener);
    }
    createIfNone();
}

void GrowingDelayLine::detach(VorbelContext* current, GuiIdleListener* listener) {
    // A module detached from its context (none now) has nobody to tell.
    if (idleContext_ && idleContext_ == current)
        idleContext_->removeGuiIdleListener(listener);
    idleContext_ = nullptr;
}

void GrowingDelayLine::createIfNone() {
    if (line_)
        return;
    line_ = make(initialSize_);
    madeSize_ = line_ ? initialSize_ : 0;
}

void GrowingDelayLine::free() {
    delete line_;
    line_ = nullptr;
    delete grownLine_.exchange(nullptr);
    delete retiredLine_.exchange(nullptr);
    wantedSize_.store(0);
    madeSize_ = 0;
}

void GrowingDelayLine::onIdle() {
    delete retiredLine_.exchange(nullptr, std::memory_order_acquire);
    const std::uint32_t wanted = wantedSize_.load(std::memory_order_relaxed);
    // A new line not yet fetched holds back the next one, which would overwrite its only pointer.
    if (wanted <= madeSize_ || grownLine_.load(std::memory_order_acquire))
        return;
    madeSize_ = wanted;  // tried once, also when it fails
    if (Line* made = make(wanted))
        grownLine_.store(made, std::memory_order_release);
}

void GrowingDelayLine::takeGrown() {
    // Waits until the idle call has taken the last replaced line, since the store below would
    // overwrite the only pointer to it.
    if (!line_ || !grownLine_.load(std::memory_order_acquire) || retiredLine_.load(std::memory_order_acquire))
        return;
    Line* fresh = grownLine_.exchange(nullptr, std::memory_order_acq_rel);
    retiredLine_.store(line_, std::memory_order_release);
    line_ = fresh;
}

void GrowingDelayLine::askFor(double need) {
    if (!line_ || line_->size > growthLimit_)
        return;
    // The smallest power of two above need, bounded so that one huge delay
    // cannot take all the memory.
    const std::uint32_t maxSize = 2 * growthLimit_;
    std::uint32_t size = line_->size;
    // A need equal to the size still doubles it: need 1024 on a line of 1024 asks for 2048.
    while (size < maxSize && static_cast<double>(size) <= need)
        size <<= 1;
    if (size > wantedSize_.load(std::memory_order_relaxed))
        wantedSize_.store(size, std::memory_order_relaxed);
}

} // namespace kestro
