#include "modules/envelopes/Envelope.h"

#include "engine/threads/LockRetrying.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/Preset.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

namespace kestro {

namespace {
namespace graphical_envelope {

constexpr const char* kTriggeredIn[] = {"Trigger Input"};
constexpr const char* kTriggeredOut[] = {"Envelope Output", "Activity gate"};
constexpr const char* kBasicIn[] = {"Envelope position #1", "Envelope position #2", "Envelope position #3",
                                    "Envelope position #4"};
constexpr const char* kBasicOut[] = {"Envelope Output #1", "Envelope Output #2", "Envelope Output #3",
                                     "Envelope Output #4"};

ModuleShape shapeFor(bool basic) {
    ModuleShape shape{.typeId = basic ? "com.kestro.basic.GraphicalEnvelope_4" : "com.kestro.GraphicalTriggeredEnvelope",
                      .typeName = "Graphical Envelope", .ports = {}};
    if (basic) {
        shape.ports = {.sampleIn = 4, .sampleOut = 4};
        shape.inputNames = kBasicIn;
        shape.outputNames = kBasicOut;
    } else {
        shape.ports = {.sampleIn = 1, .sampleOut = 2};
        shape.inputNames = kTriggeredIn;
        shape.outputNames = kTriggeredOut;
    }
    return shape;
}

// Numbers in log lines use the default stream format (six significant digits).
std::string streamed(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// y at x by linear interpolation between neighbours; false off the curve.
bool lookup(const std::map<double, double>& curve, double x, double& y) {
    if (curve.empty())
        return false;
    auto after = curve.lower_bound(x);
    if (after != curve.end() && after->first == x) {
        y = after->second;
        return true;
    }
    if (after == curve.begin() || after == curve.end())
        return false;
    auto before = std::prev(after);
    const double dx = after->first - before->first;
    y = dx == 0.0 ? after->second : (x - before->first) * ((after->second - before->second) / dx) + before->second;
    return true;
}

// Samples to the next point, snapped to the whole number it misses by a
// rounding: the positions carry the error of the trigger offset and of the
// block steps, and truncating 44.9999999 would start the next segment a
// sample early.
double wholeWithinRounding(double h) {
    const double whole = std::round(h);
    return std::fabs(h - whole) < 1e-6 ? whole : h;
}

} // namespace graphical_envelope
} // namespace

Envelope::Envelope(int basic) : KitModule(graphical_envelope::shapeFor(basic != 0)), basic_(basic != 0) {
    if (basic_) {
        declare(PassLastPointId, FlagDecl{.name = "Output 0 pass last point", .value = true});
        option_.store(true, std::memory_order_relaxed);
    } else {
        declare(SpeedId, NumberDecl{.name = "Speed", .value = 1.0, .min = 0.01, .max = 4.0, .unit = "x"});
        declare(ForceZeroId, FlagDecl{.name = "Force back to zero on retrigger"});
    }
    for (auto& p : channelPositions_)
        p.store(0.0, std::memory_order_relaxed);
}

Envelope::~Envelope() {
    if (registered_)
        if (VorbelContext* context = getContext())
            context->removeNonGuiIdleListener(this);
}

double Envelope::getPosition() { return running_.load(std::memory_order_relaxed) ? runPosition_.load() : 0.0; }

void Envelope::getPositions(std::vector<double>& positions) {
    if (!basic_)
        return;
    const bool on = running_.load(std::memory_order_relaxed);
    for (const auto& p : channelPositions_)
        positions.push_back(on ? p.load(std::memory_order_relaxed) : 0.0);
}

void Envelope::addPoint(double x, double y) {
    mutex_.lock();
    if (curve_.count(x) != 0) {
        TraceLog::error("Envelope::addPoint(" + graphical_envelope::streamed(x) + "," + graphical_envelope::streamed(y) +
                        ") point already exist!");
    } else {
        if (y > 1.0 || !(y >= 0.0))
            TraceLog::error("Envelope::addPoint(" + graphical_envelope::streamed(x) + "," +
                            graphical_envelope::streamed(y) + ") OUT OF BOUNDS!");
        curve_.emplace(x, y);
    }
    mutex_.unlock();
}

void Envelope::deletePoint(double x) {
    mutex_.lock();
    if (curve_.erase(x) == 0)
        TraceLog::error("Envelope::deletePoint(" + graphical_envelope::streamed(x) + ") point DOESNT exist!");
    mutex_.unlock();
}

void Envelope::onNonGuiIdle() {
    // The curve editor reloads its points from the module when it polls;
    // without an open editor there is nothing to refresh.
    refreshPending_.store(false, std::memory_order_relaxed);
}

void Envelope::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged)
        readCurve();
    if (basic_) {
        if (id == PassLastPointId || id == ParamAllChanged)
            option_.store(value<bool>(PassLastPointId, true), std::memory_order_relaxed);
        return;
    }
    if (id == SpeedId || id == ParamAllChanged)
        speed_.store(value<double>(SpeedId, 1.0), std::memory_order_relaxed);
    if (id == ForceZeroId || id == ParamAllChanged)
        option_.store(value<bool>(ForceZeroId), std::memory_order_relaxed);
}

void Envelope::initDSP() {
    if (!registered_)
        if (VorbelContext* context = getContext()) {
            context->addNonGuiIdleListener(this);
            registered_ = true;
        }
}

void Envelope::start() {
    Vorbel::start();
    running_.store(false, std::memory_order_relaxed);
    runPosition_.store(0.0, std::memory_order_relaxed);
    value_ = 0.0;
    held_.fill(0.0);
}

void Envelope::process() {
    if (basic_)
        processBasic();
    else
        processTriggered(speed_.load(std::memory_order_relaxed));
}

void Envelope::processTriggered(double s) {
    const std::int32_t n = dspInfo->bufferSize;
    const double rate = dspInfo->sampleRate;
    const Sample* trigger = sampleIn[TriggerIn];
    Sample* out = sampleOut[EnvelopeOut];
    Sample* gate = sampleOut[ActivityOut];
    double p = runPosition_.load(std::memory_order_relaxed);
    bool running = running_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < n; ++i)
        if (trigger[i] == 1.0) {
            p = -(dspInfo->bufferDuration * s * i * (1.0 / n));
            running = true;
            if (option_.load(std::memory_order_relaxed))
                value_ = 0.0;
        }
    // A value that is no number (a point at NaN, or one so far from the
    // last that the slope overflows) is forgotten where its segment ends:
    // every later ramp, and every run after it, would start from it.
    auto reached = [](double y) { return std::isfinite(y) ? y : 0.0; };
    double v = value_;
    std::int32_t at = 0;
    // A speed that cannot advance (a tempo of 0, a stored NaN) holds the run.
    bool busy = !(s > 0.0 && std::isfinite(s));
    busy = busy && running;
    while (running && !busy && at < n) {
        if (!mutex_.tryLock()) {
            busy = true;
            break;
        }
        const auto next = curve_.upper_bound(p);
        const bool found = next != curve_.end();
        const double X = found ? next->first : 0.0;
        const double Y = found ? next->second : 0.0;
        mutex_.unlock();
        if (!found) {
            running = false;
            break;
        }
        const std::int32_t r = n - at;
        const double h = graphical_envelope::wholeWithinRounding((X - p) / s * rate);
        if (h < 1.0) {
            out[at] = static_cast<Sample>(Y);
            gate[at] = 1;
            ++at;
            p = X;
            v = reached(Y);
            continue;
        }
        const double m = (Y - v) / h;
        std::int32_t k = 0;
        if (h > r) {
            k = r;
            p += r * s * (1.0 / rate);
        } else {
            // Landing on X itself: a position a rounding short of it would
            // find X again and spend one more sample on it.
            k = static_cast<std::int32_t>(h);
            p = X;
        }
        for (std::int32_t j = 0; j < k; ++j) {
            out[at + j] = static_cast<Sample>(v + j * m);
            gate[at + j] = 1;
        }
        v = reached(v + k * m);
        at += k;
    }
    // The rest of the block holds the value: with the gate on while a busy
    // curve only delays the run, off when the run has ended.
    for (; at < n; ++at) {
        out[at] = static_cast<Sample>(v);
        gate[at] = busy ? Sample(1) : Sample(0);
    }
    value_ = v;
    runPosition_.store(p, std::memory_order_relaxed);
    running_.store(running, std::memory_order_relaxed);
}

void Envelope::processBasic() {
    const std::int32_t n = dspInfo->bufferSize;
    const bool zeroOff = option_.load(std::memory_order_relaxed);
    if (zeroOff)
        held_.fill(0.0);
    if (!mutex_.tryLock()) {
        for (std::uint32_t k = 0; k < kBasicChannels; ++k)
            std::fill(sampleOut[k], sampleOut[k] + n, static_cast<Sample>(held_[k]));
        return;
    }
    const double perSample = 1.0 / dspInfo->sampleRate;
    bool active = false;
    for (std::int32_t i = 0; i < n; ++i) {
        active = false;
        for (std::uint32_t k = 0; k < kBasicChannels; ++k) {
            const double x = sampleIn[k][i] * perSample;
            double y = 0.0;
            if (graphical_envelope::lookup(curve_, x, y)) {
                active = true;
                channelPositions_[k].store(x, std::memory_order_relaxed);
                held_[k] = y;
                sampleOut[k][i] = static_cast<Sample>(y);
            } else {
                channelPositions_[k].store(0.0, std::memory_order_relaxed);
                sampleOut[k][i] = zeroOff ? Sample(0) : static_cast<Sample>(held_[k]);
            }
        }
    }
    mutex_.unlock();
    running_.store(active, std::memory_order_relaxed);
}

void Envelope::preSave() {
    std::string text;
    std::string number;
    lockRetrying(mutex_);
    for (const auto& [x, y] : curve_) {
        KDoubleToSavedString(number, x);
        text += number;
        text += ';';
        KDoubleToSavedString(number, y);
        text += number;
        text += ';';
    }
    mutex_.unlock();
    setAttribute(kAttribute, text);
}

void Envelope::postLoad() {
    Vorbel::postLoad();
    readCurve();
}

// Apart from a load, the base's post-load step must not run: it takes the
// processing mode as reached, which would cut short a fade the module is in
// (a preset recalling Mute, say).
void Envelope::readCurve() {
    std::map<double, double> loaded;
    if (hasAttribute(kAttribute)) {
        std::vector<std::string> pieces;
        splitString(getAttribute(kAttribute), ";", pieces);
        for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
            double x = 0.0;
            double y = 0.0;
            if (KStringToDouble(pieces[i].c_str(), x) && KStringToDouble(pieces[i + 1].c_str(), y))
                loaded[x] = y;
        }
    }
    // Built outside the lock so that the render side waits as little as possible.
    lockRetrying(mutex_);
    curve_.swap(loaded);
    mutex_.unlock();
}

void Envelope::updateCurrentPreset() {
    preSave();
    Vorbel::updateCurrentPreset();
}

void Envelope::copyPreset(std::uint32_t from, std::uint32_t to) {
    preSave();
    Vorbel::copyPreset(from, to);
}

void Envelope::recallPreset(std::uint32_t index) {
    Vorbel::recallPreset(index);
    readCurve();
    refreshPending_.store(true, std::memory_order_relaxed);
}

std::int32_t Envelope::addPreset(bool readOnly, bool captureAttributes) {
    preSave();
    const std::int32_t count = Vorbel::addPreset(readOnly, captureAttributes);
    const std::string contents = getAttribute(kAttribute);
    if (presets.size() == 1)
        presets[0]->attributes[kAttribute] = contents;
    if (currentPreset >= 0 && static_cast<std::size_t>(currentPreset) < presets.size() &&
        !presets[static_cast<std::size_t>(currentPreset)]->readOnly)
        presets[static_cast<std::size_t>(currentPreset)]->attributes[kAttribute] = contents;
    return count;
}

} // namespace kestro
