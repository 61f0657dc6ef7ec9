#include "modules/basic/AllpassFilter2.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

// Per sample with input x and delay D: e = max(D, 1), f its integer and t
// its fraction. The line is written at writeIndex, which moves down,
// so the input of f samples ago sits at writeIndex + f. The four points
// around it are interpolated with a Catmull-Rom cubic at t; the allpass
// coefficient h = (1 - T) / (1 + T) follows the fraction q of the
// raw delay, T = q + 1, or q + 2 when that is below 0.5.

namespace kestro {

namespace {
namespace allpass_filter2 {

constexpr double kIndexRange = 4294967296.0;  // positions wrap at 2^32 before the mask
// Input 0 keeps its default name.
constexpr const char* kInputNames[] = {nullptr, "Delay Length (in samples) [0, 65535]"};

} // namespace allpass_filter2
} // namespace

AllpassFilter2::AllpassFilter2()
    : KitModule({.typeId = "com.kestro.AllpassFilter2", .typeName = "Allpass Filter 2",
                 .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                 .inputNames = allpass_filter2::kInputNames}) {}

AllpassFilter2::~AllpassFilter2() {
    // A module detached from its context (none now) has nobody to tell.
    if (idleContext && idleContext == getContext())
        idleContext->removeGuiIdleListener(this);
    freeLines();
}

void AllpassFilter2::FreeBuffer::operator()(double* p) const { std::free(p); }

AllpassFilter2::DelayLine* AllpassFilter2::makeLine(std::uint32_t size) {
    auto made = std::unique_ptr<DelayLine>(new (std::nothrow) DelayLine);
    if (!made)
        return nullptr;
    // calloc: large lines come as zero pages, not as a long memset.
    made->buffer.reset(static_cast<double*>(std::calloc(size, sizeof(double))));
    if (!made->buffer)
        return nullptr;
    made->size = size;
    made->mask = static_cast<std::int32_t>(size - 1);
    made->writeIndex = made->mask;
    return made.release();
}

void AllpassFilter2::createLineIfNone() {
    if (line)
        return;
    line = makeLine(kInitialSize);
    if (!line)
        TraceLog::errorf("AllpassFilter2: no memory for a delay line of %u samples", kInitialSize);
    madeSize = line ? kInitialSize : 0;
}

void AllpassFilter2::freeLines() {
    delete line;
    line = nullptr;
    delete grownLine.exchange(nullptr);
    delete retiredLine.exchange(nullptr);
    wantedSize.store(0);
    madeSize = 0;
}

void AllpassFilter2::initDSP() {
    VorbelContext* context = getContext();
    if (context != idleContext) {
        if (idleContext)
            idleContext->removeGuiIdleListener(this);
        idleContext = context;
        if (idleContext)
            idleContext->addGuiIdleListener(this);
    }
    createLineIfNone();
}

void AllpassFilter2::start() {
    createLineIfNone();
    previousOutput = 0.0;
    previousInterpolated = 0.0;
}

void AllpassFilter2::stop() {
    KitModule::stop();
    freeLines();
}

std::uint32_t AllpassFilter2::getDelayLineSize() const { return line ? line->size : 0; }

void AllpassFilter2::OnIdle(double) {
    delete retiredLine.exchange(nullptr, std::memory_order_acquire);
    const std::uint32_t wanted = wantedSize.load(std::memory_order_relaxed);
    if (wanted <= madeSize || grownLine.load(std::memory_order_acquire))
        return;
    madeSize = wanted;  // tried once, also when it fails
    DelayLine* made = makeLine(wanted);
    if (!made) {
        TraceLog::errorf("AllpassFilter2: no memory for a delay line of %u samples", wanted);
        return;
    }
    grownLine.store(made, std::memory_order_release);
}

void AllpassFilter2::takeGrownLine() {
    if (!line || !grownLine.load(std::memory_order_acquire) || retiredLine.load(std::memory_order_acquire))
        return;
    DelayLine* fresh = grownLine.exchange(nullptr, std::memory_order_acq_rel);
    retiredLine.store(line, std::memory_order_release);
    line = fresh;
}

void AllpassFilter2::askForGrowth(double need) {
    // The smallest power of two above need, bounded so that one huge delay
    // cannot take all the memory.
    std::uint32_t size = line->size;
    while (size < kMaxSize && static_cast<double>(size) <= need)
        size <<= 1;
    if (size > wantedSize.load(std::memory_order_relaxed))
        wantedSize.store(size, std::memory_order_relaxed);
}

double AllpassFilter2::filter(double x, double delay) {
    DelayLine& l = *line;
    const std::uint32_t mask = static_cast<std::uint32_t>(l.mask);
    double e = delay > 1.0 ? delay : 1.0;
    if (std::isinf(e))
        e = allpass_filter2::kIndexRange - 1.0;
    const double f = std::trunc(e);
    const double t = e - f;
    const double range = allpass_filter2::kIndexRange;
    const auto fIndex = static_cast<std::uint32_t>(f < range ? f : std::fmod(f, range));
    const std::uint32_t r = (static_cast<std::uint32_t>(l.writeIndex) + fIndex) & mask;
    if (static_cast<double>(l.size) < f + 2.0 && l.size <= kGrowthLimit)
        askForGrowth(f + 2.0);

    double* b = l.buffer.get();
    b[l.writeIndex] = x;
    l.writeIndex = static_cast<std::int32_t>((static_cast<std::uint32_t>(l.writeIndex) - 1u) & mask);

    const double sN = b[(r - 1u) & mask];
    const double s0 = b[r];
    const double s1 = b[(r + 1u) & mask];
    const double s2 = b[(r + 2u) & mask];
    const double k1 = 0.5 * (s1 - sN);
    const double k2 = sN - 2.5 * s0 + 2.0 * s1 - 0.5 * s2;
    const double k3 = 0.5 * (s2 - sN) + 1.5 * (s0 - s1);
    const double u = ((k3 * t + k2) * t + k1) * t + s0;

    // A delay that is not finite has no fraction; taking it as
    // NaN would poison the feedback for good.
    const double q = std::isfinite(delay) ? delay - std::trunc(delay) : 0.0;
    double T = q + 1.0;
    if (T < 0.5)
        T = q + 2.0;
    const double h = (1.0 - T) / (1.0 + T);

    const double y = h * u + previousInterpolated - h * previousOutput;
    previousInterpolated = u;
    previousOutput = y;
    return y;
}

void AllpassFilter2::process() {
    const std::int32_t n = dspInfo->bufferSize;
    Sample* out = sampleOut[SignalOut];
    takeGrownLine();
    if (!line) {
        std::fill(out, out + n, Sample(0));
        return;
    }
    const Sample* x = sampleIn[SignalIn];
    const Sample* delay = sampleIn[DelayIn];
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(filter(x[i], delay[i]));
}

void AllpassFilter2::processSample() {
    takeGrownLine();
    sampleOutValues[SignalOut] =
        line ? static_cast<Sample>(filter(sampleInValues[SignalIn], sampleInValues[DelayIn])) : Sample(0);
}

} // namespace kestro
