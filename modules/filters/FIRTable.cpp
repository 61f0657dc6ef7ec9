/*
 * Convolves a signal with an impulse held as individual parameters or taken from an audio file.
 * Edits go into the atomic array raw_, the length and the fade flag, and then raise version_.
 * takeSnapshot, called first by both render forms, copies that state into plain arrays which step
 * alone reads, so the inner loop touches no atomics. While applyingFile_ is above zero the copy is
 * put off and the previous impulse stays in use. The fade is applied during the copy, which leaves
 * raw_ unfaded.
 */
#include "modules/filters/FIRTable.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kestro {

namespace {
namespace fir_table {

// At least 1, because step reads point n - 1 before its loop; 0 becomes 1 and 5000 becomes 4096.
std::int32_t clampLength(std::int32_t n) { return std::clamp(n, 1, FIRTable::kPoints); }

// A point that is not a finite number (a NaN sample of a float file, a
// stored value beyond single precision) reads as 0: one such tap would make
// every output sample NaN, whatever the input, for as long as it stays.
double finitePoint(double v) { return std::isfinite(v) ? v : 0.0; }

// The first channel's first frames of a pool file, at most kPoints; empty
// without the file.
std::vector<double> firstFrames(const std::string& name) {
    const KxAudioFile* file = MediaPool::instance().findAudio(name);
    if (!file || file->getNumFrames() == 0 || file->getNumChannels() == 0)
        return {};
    // The minimum is taken while the count is still unsigned, so the cast to a signed type cannot
    // overflow: 10000 frames give 4096.
    const auto frames = static_cast<std::int32_t>(std::min<std::uint32_t>(file->getNumFrames(), FIRTable::kPoints));
    // The pool's own samples, not a single-precision copy of them.
    const Sample* data = file->getChannelData(0);
    // Zeros instead of an empty list: the callers take empty as "leave the points alone", while
    // this result is still applied as silence.
    if (!data)
        return std::vector<double>(static_cast<std::size_t>(frames), 0.0);
    std::vector<double> samples(data, data + frames);
    // Bad samples are counted so that one log line covers the whole file.
    std::size_t bad = 0;
    for (double& v : samples) {
        bad += std::isfinite(v) ? 0 : 1;
        v = finitePoint(v);
    }
    if (bad > 0)
        TraceLog::errorf("FIR Table: %zu of the first %d samples of \"%s\" are not finite numbers and read as 0", bad,
                         frames, name.c_str());
    return samples;
}

constexpr const char* kInputNames[] = {"Audio Input"};
constexpr const char* kOutputNames[] = {"Audio Output", "Latency in samples"};

} // namespace fir_table
} // namespace

FIRTable::FIRTable()
    : PoolChoiceModule({.typeId = "com.kestro.FIRTable", .typeName = "FIR Table",
                        .ports = {.sampleIn = 1, .sampleOut = 2}, .capabilitiesOn = CapSampleMode,
                        .inputNames = fir_table::kInputNames, .outputNames = fir_table::kOutputNames},
                       AudioFileId, 1) {
    // The parameter id is the point's index, which parameterChanged and chooseFile rely on. The
    // other ids start at 1560000, well clear of 0 to 4095. The longest name, "Point 4095", fits
    // the buffer with its terminator.
    for (std::int32_t i = 0; i < kPoints; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Point %u", static_cast<unsigned>(i));
        declare(i, NumberDecl{.name = name, .value = i == 0 ? 1.0 : 0.0, .min = -1.0, .max = 1.0, .precision = 6});
    }
    declareFileChoice(AudioFileId, "Audio File", false);
    declare(ShortcutId, NumberDecl{.name = "MediaPool Shortcut", .gui = GuiMediaPoolShortcut, .exported = false,
                                   .flagB = true});
    declare(LengthId, IntDecl{.name = "Length", .value = kPoints, .min = 1, .max = kPoints, .curve = CurveSteps});
    declare(FadeOutId, FlagDecl{.name = "Fade out impulse"});
    // Repeats the declared defaults: a lone 1 at point 0 passes the input through unchanged.
    for (auto& point : raw_)
        point.store(0.0, std::memory_order_relaxed);
    raw_[0].store(1.0, std::memory_order_relaxed);
}

FIRTable::~FIRTable() = default;

// The fade-out weight of point i of n: 1 - F[G - n + i] over the last G
// points, 1 before them.
double FIRTable::impulse(std::int32_t i) const {
    // The index is not checked: i must lie in 0 to kPoints - 1.
    const double r = raw_[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    const std::int32_t n = length_.load(std::memory_order_relaxed);
    if (!fadeOut_.load(std::memory_order_relaxed) || !dspInfo || !dspInfo->fadeTable || dspInfo->fadeLength <= 0)
        return r;
    const std::int32_t g = dspInfo->fadeLength;
    // With n = 100 and g = 40 the fade covers points 60 to 99 and reads table entries 0 to 39.
    // With n = 10 it covers all ten points but reads only entries 30 to 39, so a short impulse
    // starts partly faded.
    if (i < std::max(0, n - g) || i >= n)
        return r;
    return r * (1.0 - dspInfo->fadeTable[g - n + i]);
}

void FIRTable::loadAll() {
    std::int32_t bad = 0;
    for (std::int32_t i = 0; i < kPoints; ++i) {
        // Read at single precision, as parameterChanged does for a single point, so both routes
        // store the same value.
        const double v = value<float>(i);
        bad += std::isfinite(v) ? 0 : 1;
        raw_[static_cast<std::size_t>(i)].store(fir_table::finitePoint(v), std::memory_order_relaxed);
    }
    if (bad > 0)
        TraceLog::errorf("%s: %d points are not finite numbers at single precision and read as 0", getName().c_str(), bad);
    length_.store(fir_table::clampLength(value<std::int32_t>(LengthId, kPoints)), std::memory_order_relaxed);
}

void FIRTable::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id >= 0 && id < kPoints) {
        raw_[static_cast<std::size_t>(id)].store(fir_table::finitePoint(value<float>(id)), std::memory_order_relaxed);
    } else if (id == LengthId) {
        // A stored length is not clamped by loading: keep it inside the arrays.
        length_.store(fir_table::clampLength(value<std::int32_t>(LengthId, kPoints)), std::memory_order_relaxed);
    } else if (id == FadeOutId) {
        fadeOut_.store(value<bool>(FadeOutId), std::memory_order_relaxed);
    } else if (id == AudioFileId) {
        // Comparing with the last name keeps a repeated notification from reading the file again
        // and overwriting points edited since.
        const std::string name = getParameter(AudioFileId)->getStringValue();
        if (name != lastFile_)
            chooseFile(name);
    } else if (id == ParamAllChanged) {
        // A counter and not a flag: if two applications overlap, the render side waits until both
        // are done. Here it also hides the stored points that loadAll writes before the file's
        // samples replace them.
        applyingFile_.fetch_add(1, std::memory_order_acquire);
        loadAll();
        fadeOut_.store(value<bool>(FadeOutId), std::memory_order_relaxed);
        const std::string name = getParameter(AudioFileId)->getStringValue();
        if (name != lastFile_) {
            std::vector<double> samples = fir_table::firstFrames(name);
            if (!samples.empty()) {
                // Padding with zeros clears the stored points beyond the end of a short file.
                // Unlike chooseFile, this path writes raw_ directly and leaves the length as
                // loadAll set it.
                samples.resize(kPoints, 0.0);
                for (std::int32_t i = 0; i < kPoints; ++i)
                    raw_[static_cast<std::size_t>(i)].store(samples[static_cast<std::size_t>(i)],
                                                            std::memory_order_relaxed);
            }
            lastFile_ = name;
        }
        applyingFile_.fetch_sub(1, std::memory_order_release);
    } else {
        // Other ids do not affect the impulse, so they raise no version and cause no copy.
        return;
    }
    // Comes after the stores: its release pairs with the acquire load in takeSnapshot, which makes
    // the relaxed stores above visible there.
    changed();
}

// The file's first channel becomes the points and its length "Length",
// each set as a parameter so that links and the panel follow.
void FIRTable::chooseFile(const std::string& name) {
    lastFile_ = name;
    const std::vector<double> samples = fir_table::firstFrames(name);
    // Without samples the current points and length stay as they are.
    if (samples.empty())
        return;
    const auto frames = static_cast<std::int32_t>(samples.size());
    // The render side keeps the impulse it has until every point is set.
    applyingFile_.fetch_add(1, std::memory_order_acquire);
    Parameter* length = getParameter(LengthId);
    setParameter(length, frames);
    fireParameterUpdate(length, true);
    // Runs over all the points, not just the file's: 300 frames set Length to 300 and points 300
    // to 4095 to 0.
    for (std::int32_t j = 0; j < kPoints; ++j) {
        Parameter* point = getParameter(j);
        if (j < frames)
            setParameter(point, samples[static_cast<std::size_t>(j)]);
        else
            setParameter(point, 0.0f);
        fireParameterUpdate(point, true);
    }
    applyingFile_.fetch_sub(1, std::memory_order_release);
    changed();
}

void FIRTable::mediaFileRemoved(const std::string& path, const std::string& shortcut, std::int32_t kind) {
    PoolChoiceModule::mediaFileRemoved(path, shortcut, kind);
    Parameter* file = getParameter(AudioFileId);
    // The choice holds the file's shortcut, so that is compared and not the path; removing another
    // file changes nothing here.
    if (file && file->getStringValue() == shortcut) {
        setParameter(file, std::int32_t{0});
        fireParameterUpdate(file, true);
    }
}

void FIRTable::takeSnapshot() {
    // Read before the copy: an edit made during the copy raises version_ past this value, and the
    // next call copies again. The two counters start at 1 and 0, so the first call copies as well.
    const std::uint32_t version = version_.load(std::memory_order_acquire);
    // Returning while a file is being applied leaves renderVersion_ behind, so the copy is retried
    // later and not lost.
    if (version == renderVersion_ || applyingFile_.load(std::memory_order_acquire) != 0)
        return;
    renderVersion_ = version;
    renderLength_ = fir_table::clampLength(length_.load(std::memory_order_relaxed));
    for (std::int32_t i = 0; i < kPoints; ++i)
        renderImpulse_[static_cast<std::size_t>(i)] = impulse(i);
}

double FIRTable::step(double x) {
    const std::int32_t n = renderLength_;
    double* h = history_.data();
    const double* c = renderImpulse_.data();
    h[0] = x;
    // Sums from the oldest sample down, moving each one up a slot after the slot above has been
    // used. For n = 3 the order is tap 2, tap 1, tap 0; for n = 1 the loop does not run.
    double sum = c[n - 1] * h[n - 1];
    for (std::int32_t k = n - 2; k >= 0; --k) {
        sum += h[k] * c[k];
        h[k + 1] = h[k];
    }
    return sum;
}

void FIRTable::process() {
    // Must come before the latency is computed, since it may change renderLength_.
    takeSnapshot();
    const std::int32_t b = dspInfo->bufferSize;
    const auto latency = static_cast<Sample>(renderLength_ / 2);
    const Sample* x = sampleIn[0];
    Sample* y = sampleOut[AudioOut];
    Sample* l = sampleOut[LatencyOut];
    // The input sample first: an output cabled back to the input is that
    // very block.
    for (std::int32_t i = 0; i < b; ++i) {
        y[i] = static_cast<Sample>(step(x[i]));
        l[i] = latency;
    }
}

void FIRTable::processSample() {
    // Checked for each sample, but with an unchanged version it returns after one atomic load.
    takeSnapshot();
    sampleOutValues[LatencyOut] = static_cast<Sample>(renderLength_ / 2);
    sampleOutValues[AudioOut] = static_cast<Sample>(step(sampleInValues[0]));
}

} // namespace kestro
