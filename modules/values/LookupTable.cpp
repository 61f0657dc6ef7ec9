/*
 * Turns each input sample into a position in a circular table and returns the value there, by the
 * chosen interpolation. Changes enter through parameterChanged, which writes into an array of
 * atomics; the processing calls only load from it, so a lookup takes no lock but may meet a table
 * that is partly updated. A media-pool file arrives by one of two routes: as parameter changes
 * when it is picked, or straight into the array after a load. Points near both ends are repeated
 * beyond them, and those copies must be renewed whenever the points change.
 */
#include "modules/values/LookupTable.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "modules/values/Saturate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace kestro {

namespace {
namespace lookup_table {

constexpr const char* kNone = "        None";
constexpr const char* kModes[] = {"Truncation", "Rounding", "2-point linear", "4-point spline4",
                                  "4-point hermite", "6-point spline"};
constexpr const char* kOutputNames[] = {"Value"};
constexpr int kAudioKind = 0;

// 512 points keep the bare id; another size appends its count, so 1024 gives
// com.kestro.LookupTable1024.
std::string typeIdFor(std::int32_t n) {
    return n == 512 ? std::string("com.kestro.LookupTable") : "com.kestro.LookupTable" + std::to_string(n);
}

// The table position of x: its whole part, truncated toward zero, wrapped
// into 0 .. n - 1, and the fraction d (negative for a negative input).
// Inputs above -1 and below 2^31 convert to an int directly; the rest wrap
// the truncated double (a large one fits no int); NaN and the infinities
// read point 0.
struct Position {
    std::int64_t whole;
    double d;
};

Position positionOf(double x, std::int32_t n) {
    // This path leaves the whole part unwrapped, and lookUp's mask finishes the job: with 512
    // points, 700.5 gives 700 and 0.5, and 700 & 511 is 188.
    if (x > -1.0 && x < 2147483648.0) {
        const auto i = static_cast<std::int32_t>(x);
        return {i, x - i};
    }
    if (!std::isfinite(x))
        return {0, 0.0};
    // With 512 points, -3.25 truncates to -3, fmod keeps the sign, and adding 512 gives point 509
    // with d = -0.25.
    const double f = std::trunc(x);
    double wrapped = std::fmod(f, static_cast<double>(n));
    if (wrapped < 0)
        wrapped += n;
    return {static_cast<std::int64_t>(wrapped), x - f};
}

// Halves go up: 2.5 gives 3 and -0.5 gives 0, while -0.6 gives -1, which wraps to the last point.
// NaN and the infinities give 0.
std::int64_t roundedOf(double x, std::int32_t n) {
    const double r = std::floor(x + 0.5);
    if (!std::isfinite(r))
        return 0;
    double wrapped = std::fmod(r, static_cast<double>(n));
    if (wrapped < 0)
        wrapped += n;
    return static_cast<std::int64_t>(wrapped);
}

// The first channel of the pool's audio file of that shortcut name, its
// first frames up to n in count; null for none (or "None").
const Sample* firstChannel(const std::string& name, std::int32_t n, std::int32_t& count) {
    const KxAudioFile* file = name == kNone ? nullptr : MediaPool::instance().findAudio(name);
    if (!file || file->getNumChannels() == 0)
        return nullptr;
    // Clamped while still unsigned, so a frame count too large for an int cannot turn negative.
    count = static_cast<std::int32_t>(std::min<std::uint32_t>(file->getNumFrames(), static_cast<std::uint32_t>(n)));
    return file->getChannelData(0);
}

} // namespace lookup_table
} // namespace

LookupTable::LookupTable(std::int32_t points)
    : KitModule({.typeId = "", .typeName = "Lookup Table", .ports = {.sampleIn = 1, .sampleOut = 1},
                 .capabilitiesOn = CapSampleMode, .outputNames = lookup_table::kOutputNames}),
      n_(points), table_(new std::atomic<double>[static_cast<std::size_t>(points) + 8]) {
    setTypeId(lookup_table::typeIdFor(points));
    // Covers the spare entries at both ends too, so each index from -4 to N + 3 holds a value.
    for (std::size_t k = 0; k < static_cast<std::size_t>(n_) + 8; ++k)
        table_[k].store(0.0, std::memory_order_relaxed);
    // Spreads one sine period over the table: of 512 points, point 128 defaults to sin(pi / 2) =
    // 1.
    const double step = 2.0 * std::numbers::pi / n_;
    for (std::int32_t i = 0; i < n_; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "Point %d", static_cast<int>(i));
        declare(i, NumberDecl{.name = name, .value = std::sin(i * step), .min = -1.0, .max = 1.0,
                              .precision = 6, .flagB = true});
    }
    declare(interpolationId(), ChoiceDecl{.name = "Interpolation", .choices = lookup_table::kModes, .value = 2});
    Parameter* file = declare(audioFileId(), TextDecl{.name = "Audio File", .value = lookup_table::kNone,
                                                      .gui = GuiChoice});
    file->setProperty("isMediaPoolAudio", "1");
    // Added first, as choice 0, which mediaFileRemoved falls back to.
    file->addChoice(lookup_table::kNone);
    MediaPool& pool = MediaPool::instance();
    for (const std::string& path : pool.audioFileNames)
        file->addChoice(pool.getShortcutName(path));
    declare(shortcutId(), NumberDecl{.name = "MediaPool Shortcut", .gui = GuiMediaPoolShortcut, .exported = false,
                                     .flagB = true});
    // Comes after the Audio File parameter is declared, since the pool's notices look that
    // parameter up.
    pool.addUser(this, lookup_table::kAudioKind);
}

LookupTable::~LookupTable() {
    if (MediaPool* pool = MediaPool::get())
        pool->removeUser(this, lookup_table::kAudioKind);
}

void LookupTable::initDSP() {
    // The points read as zero from here until parameterChanged writes them again; ParamAllChanged
    // refills the whole table.
    for (std::int32_t k = -4; k < n_ + 2; ++k)
        put(k, 0.0);
}

void LookupTable::updateChannelNames() {
    KitModule::updateChannelNames();
    inputName_ = n_ == 512 ? std::string("Index [0,511]") : "Index[0," + std::to_string(n_ - 1) + "]";
    if (!inputs.empty())
        inputs[0].name = inputName_;
}

// Copies the ends across the seam: with 512 points, t[-1] repeats t[511] and t[512] repeats t[0].
// Linear mode reads t[j + 1] unmasked, so a stale copy would bend the segment from point 511 to
// point 0.
void LookupTable::makeGuards() {
    put(-2, at(n_ - 2));
    put(-1, at(n_ - 1));
    put(n_, at(0));
    put(n_ + 1, at(1));
    put(n_ + 2, at(2));
}

// Writes a point and the guard that repeats it, so a single edit needs no makeGuards: with 512
// points, point 1 also goes to 513 and point 511 to -1.
void LookupTable::setPoint(std::int32_t k, double v) {
    put(k, v);
    if (k <= 2)
        put(n_ + k, v);
    if (k >= n_ - 2)
        put(k - n_, v);
}

void LookupTable::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id >= 0 && id < n_) {
        setPoint(id, static_cast<double>(value<float>(id)));
    } else if (id == interpolationId()) {
        mode_.store(values::nearestChoice(value(id, 2.0), Spline6), std::memory_order_relaxed);
    } else if (id == audioFileId()) {
        const std::string name = getParameter(id)->getStringValue();
        // A name already taken in is skipped, so a repeated notice does not overwrite points
        // edited since.
        if (name != loadedFile_)
            chooseFile(name);
    } else if (id == ParamAllChanged) {
        // The order matters: the points come from the parameters first, then a newly named file is
        // laid over them. The other way round its samples would be lost.
        for (std::int32_t j = 0; j < n_; ++j)
            put(j, value(j, 0.0));
        makeGuards();
        mode_.store(values::nearestChoice(value(interpolationId(), 2.0), Spline6), std::memory_order_relaxed);
        const std::string name = getParameter(audioFileId())->getStringValue();
        if (name != loadedFile_)
            copyFileLocally(name);
    }
}

// Each point is set and fired as a parameter, so links and the panel follow.
void LookupTable::chooseFile(const std::string& name) {
    // Recorded before the search, so a name the pool does not have is not tried again until
    // another name replaces it.
    loadedFile_ = name;
    std::int32_t m = 0;
    const Sample* samples = lookup_table::firstChannel(name, n_, m);
    if (!samples)
        return;
    for (std::int32_t j = 0; j < n_; ++j) {
        Parameter* point = getParameter(j);
        // A short file is padded: 300 frames in a table of 512 leave points 300 to 511 at zero.
        if (j < m)
            setParameter(point, static_cast<double>(samples[j]));
        else
            setParameter(point, 0.0f);
        fireParameterUpdate(point, true);
    }
    makeGuards();
}

// After a load: the file's samples go straight into the table; the saved
// points stay as they are.
void LookupTable::copyFileLocally(const std::string& name) {
    loadedFile_ = name;
    std::int32_t m = 0;
    const Sample* samples = lookup_table::firstChannel(name, n_, m);
    if (!samples)
        return;
    for (std::int32_t j = 0; j < n_; ++j)
        put(j, j < m ? static_cast<double>(samples[j]) : 0.0);
    makeGuards();
}

void LookupTable::mediaFileAdded(const std::string&, const std::string& shortcut, int kind) {
    if (kind != lookup_table::kAudioKind)
        return;
    getParameter(audioFileId())->addChoice(shortcut);
}

void LookupTable::mediaFileRemoved(const std::string&, const std::string& shortcut, int kind) {
    if (kind != lookup_table::kAudioKind)
        return;
    Parameter* file = getParameter(audioFileId());
    // Compared before the choice is removed, while the parameter can still hold the name.
    const bool chosen = file->getStringValue() == shortcut;
    file->removeChoice(shortcut);
    if (chosen) {
        setParameter(file, std::int32_t{0});
        fireParameterUpdate(file, true);
    }
}

double LookupTable::lookUp(double x) const {
    // N is a power of two, so N - 1 serves as a bit mask that wraps negative neighbours too: -1 &
    // 511 is 511.
    const std::int32_t m = n_ - 1;
    // Loaded once, so a change of mode cannot mix two formulas in one lookup.
    const std::int32_t mode = mode_.load(std::memory_order_relaxed);
    if (mode == Rounding)
        return at(static_cast<std::int32_t>(lookup_table::roundedOf(x, n_)) & m);
    const lookup_table::Position p = lookup_table::positionOf(x, n_);
    const std::int32_t i = static_cast<std::int32_t>(p.whole);
    const double d = p.d;
    // Masked before the neighbour offset: i may be the largest int.
    auto y = [&](std::int32_t k) { return at(((i & m) + k) & m); };
    switch (mode) {
    case Truncation:
        return at(i & m);
    case Linear: {
        const std::int32_t j = i & m;
        // With 512 points, x = 511.25 gives t[511] + (t[512] - t[511]) * 0.25, where t[512] is the
        // guard copy of point 0.
        return at(j) + (at(j + 1) - at(j)) * d;
    }
    case Spline4: {
        // A fifth-degree polynomial in d that gives y0 at d = 0 and y1 at d = 1, so neighbouring
        // segments join. Its reads are masked and need no guards.
        const double ym1 = y(-1), y0 = y(0), y1 = y(1), y2 = y(2);
        return y0 + 0.5 * d *
                        ((y1 - ym1) +
                         d * ((ym1 - 2.0 * y0 + y1) +
                              d * (9.0 * (y1 - y0) + 3.0 * (ym1 - y2) +
                                   d * (15.0 * (y0 - y1) + 5.0 * (y2 - ym1) +
                                        d * (6.0 * (y1 - y0) + 2.0 * (ym1 - y2))))));
    }
    case Hermite4: {
        // A cubic from y0 to y1 that leaves y0 with slope (y1 - ym1) / 2. For the values 0, 0, 1,
        // 1 and d = 0.5 it gives 0.5.
        const double ym1 = y(-1), y0 = y(0), y1 = y(1), y2 = y(2);
        return y0 + d * (0.5 * (y1 - ym1) +
                         d * (ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2 + d * (0.5 * (y2 - ym1) + 1.5 * (y0 - y1))));
    }
    default: {
        const double ym2 = y(-2), ym1 = y(-1), y0 = y(0), y1 = y(1), y2 = y(2), y3 = y(3);
        // Spline6 lands here. At d = 1 the five terms add up to 24 * (y1 - y0), which the factor
        // brings back to y1 - y0 within about 3e-8 of its size, so segments meet at the points.
        const double k1 = 2.0 * (ym2 - y2) + 16.0 * (y1 - ym1);
        const double k2 = -ym2 + 16.0 * ym1 - 30.0 * y0 + 16.0 * y1 - y2;
        const double k3 = -9.0 * ym2 + 39.0 * ym1 - 70.0 * y0 + 66.0 * y1 - 33.0 * y2 + 7.0 * y3;
        const double k4 = 13.0 * ym2 - 64.0 * ym1 + 126.0 * y0 - 124.0 * y1 + 61.0 * y2 - 12.0 * y3;
        const double k5 = 5.0 * (y3 - ym2) + 25.0 * (ym1 - y2) + 50.0 * (y1 - y0);
        return y0 + (d * 0.0416666679084301) * (k1 + d * (k2 + d * (k3 + d * (k4 + d * k5))));
    }
    }
}

void LookupTable::process() {
    const Sample* in = sampleIn[0];
    Sample* out = sampleOut[0];
    const std::int32_t frames = dspInfo->bufferSize;
    for (std::int32_t s = 0; s < frames; ++s)
        out[s] = static_cast<Sample>(lookUp(in[s]));
}

void LookupTable::processSample() { sampleOutValues[0] = static_cast<Sample>(lookUp(sampleInValues[0])); }

} // namespace kestro
