/*
 * Ties a growing delay line to the module's life: prepared in initDSP, served from OnIdle and
 * detached in the destructor.
 */
#include "engine/module/GrowingLineModule.h"

namespace kestro {

GrowingLineModule::GrowingLineModule(const ModuleShape& shape, const char* owner)
    : KitModule(shape), delayLine(owner, kInitialSize, kGrowthLimit) {}

GrowingLineModule::~GrowingLineModule() { delayLine.detach(getContext(), this); }

void GrowingLineModule::initDSP() { delayLine.prepare(getContext(), this); }

void GrowingLineModule::OnIdle(double) { delayLine.onIdle(); }

std::uint32_t GrowingLineModule::getDelayLineSize() const { return delayLine.size(); }

// Calls takeGrown first, so that the null test sees the line that is current after it.
bool GrowingLineModule::lineReady() {
    delayLine.takeGrown();
    return delayLine.line() != nullptr;
}

// Cubic over four neighbouring samples: t = 0 gives s0, t = 1 gives s1, and k1 is the slope at s0.
// The mask wraps the indexes, so at i = 0 the unsigned i - 1 becomes the mask itself, the highest
// slot.
double GrowingLineModule::cubicAt(const GrowingDelayLine::Line& l, std::uint32_t i, double t) {
    const double* b = l.buffer.get();
    const std::uint32_t mask = l.mask;
    const double sN = b[(i - 1u) & mask];
    const double s0 = b[i & mask];
    const double s1 = b[(i + 1u) & mask];
    const double s2 = b[(i + 2u) & mask];
    const double k1 = 0.5 * (s1 - sN);
    const double k2 = sN - 2.5 * s0 + 2.0 * s1 - 0.5 * s2;
    const double k3 = 0.5 * (s2 - sN) + 1.5 * (s0 - s1);
    return ((k3 * t + k2) * t + k1) * t + s0;
}

} // namespace kestro
