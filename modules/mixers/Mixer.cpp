/*
 * Mixes strips of audio inputs to one or more speakers, with smooth gain changes, metering and
 * named strips. parameterChanged fills the caches and the pan targets, then raises changed_. On
 * the render thread processPanned takes that flag, startRamp turns the targets into increments,
 * rampedSample steps the gains and settle lands them on their ends. With steady gains vectorBlock
 * can do the whole block instead. Strip names travel apart from the audio, through commands,
 * attributes and port names. initDSP must have sized the buffers before a block is processed.
 */
#include "modules/mixers/Mixer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "modules/filters/FilterInputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <type_traits>

namespace kestro {

namespace {
namespace mixer_base {

constexpr double kRampSeconds = 0.005804988662131519;  // 256 samples at 44.1 kHz
// handleOSCMethod builds commands from this prefix and executeCommand parses them, the zero-based
// strip index following as digits: "MIXER_setStripName_2" names the third strip.
constexpr const char* kStripNamePrefix = "MIXER_setStripName_";
constexpr const char* kRefreshAll = "UI_CONTAINED_MIXERGUI_StripNames_Refresh_All";
constexpr OSCHandledMethod kHandled[] = {
    {.name = "strip_name_set", .help = "Set the name for an input strip:\n strip number: [int] name: [string]"},
};

// A pan, volume or master as the mixer uses it: held to its declared range
// (a volume of 1e308 overflows the float cache, a pan of 1e308 the surround
// angle).
double heldSetting(const Parameter& p) {
    double v = 0.0;
    p.getValue(v);
    // Only numbers are held to a range; the mute and solo flags pass through as read.
    return p.getType() == TypeDouble ? finiteSettingWithin(v, p.getMin(), p.getMax()) : v;
}

std::string numbered(const char* prefix, std::uint32_t n) {
    std::string name = prefix + std::to_string(n);
    // No name built here reaches the cut: "Volume Channel " has 15 characters and a 32-bit number
    // at most 10 digits, 25 in all.
    if (name.size() > 31)
        name.resize(31);
    return name;
}

// The parameter stays declared and keeps its id, so the layout of four ids per strip holds
// whatever is hidden.
void hide(Parameter* p) {
    if (!p)
        return;
    p->setExported(false);
    p->setSaveable(false);
    p->setFlagB(false);
}

// Where the whole-block path sums a speaker's strips: the output itself
// when samples are doubles, the spare block otherwise.
template <class T>
double* sumBuffer(T* out, double* spare) {
    // The test has to be made at compile time: with float samples, returning out as a double
    // pointer would not compile.
    if constexpr (std::is_same_v<T, double>)
        return out;
    else
        return spare;
}

// The index is zero-based, so "StripName0" belongs to the strip shown by default as "Strip 1".
std::string attributeName(std::int32_t strip) {
    char name[32];
    std::snprintf(name, sizeof name, "StripName%d", strip);
    return name;
}

} // namespace mixer_base
} // namespace

// Each strip takes four parameter ids and the master the last one: 8 strips give ids 0 to 32,
// hence caches of 33 entries. The declarations below must keep to that order of ids, because the
// caches are indexed by id directly.
Mixer::Mixer(std::uint32_t strips, std::uint32_t channels, std::uint32_t outputs, std::uint32_t speakers,
             Switches shown, const char* typeId, const char* typeName)
    : KitModule({.typeId = typeId, .typeName = typeName, .ports = {.sampleIn = strips * channels, .sampleOut = outputs},
                 .handledOSCMethods = mixer_base::kHandled}),
      strips_(strips), channels_(channels), speakers_(speakers), parameterCount_(4 * strips + 1),
      floatCache_(new RelaxedAtomic<float>[4 * strips + 1]), intCache_(new RelaxedAtomic<std::int32_t>[4 * strips + 1]),
      pans_(new RelaxedAtomic<double>[strips]), panTargets_(new RelaxedAtomic<double>[std::max(1u, strips * speakers)]),
      panGains_(strips * speakers, 0.0), panIncrements_(strips * speakers, 0.0), stripGains_(strips, 0.0),
      stripIncrements_(strips, 0.0), panEnds_(strips * speakers, 0.0), stripEnds_(strips, 0.0) {
    using namespace mixer_base;
    for (std::uint32_t i = 0; i < strips_; ++i) {
        const std::uint32_t n = i + 1;
        // The default pi/4 is the middle of the range. A sine and cosine law gives both sides
        // 0.707 there.
        Parameter* pan = declare(panId(i), NumberDecl{.name = numbered("Pan Channel ", n).c_str(),
                                                      .value = std::numbers::pi / 4.0, .min = 0.0,
                                                      .max = std::numbers::pi / 2.0});
        declare(muteId(i), FlagDecl{.name = numbered("Mute Channel ", n).c_str()});
        Parameter* solo = declare(soloId(i), FlagDecl{.name = numbered("Solo Channel ", n).c_str()});
        declare(volumeId(i), NumberDecl{.name = numbered("Volume Channel ", n).c_str(), .value = 1.0, .min = 0.0,
                                        .max = GainLimit10dB, .unit = "dB", .curve = CurveCubeGain});
        if (!shown.pan)
            hide(pan);
        if (!shown.solo)
            hide(solo);
    }
    Parameter* master = declare(masterId(), NumberDecl{.name = "Master Volume", .value = 1.0, .min = 0.0,
                                                       .max = GainLimit10dB, .unit = "dB", .curve = CurveCubeGain});
    if (!shown.master)
        hide(master);
    // updatePanGains is pure virtual in this class and can't be called while the base is being
    // built, so the targets stay at 0 until parameterChanged computes them.
    for (std::uint32_t k = 0; k < strips_ * speakers_; ++k)
        panTargets_[k] = 0.0;
}

Mixer::~Mixer() = default;

void Mixer::initDSP() {
    // The meters are built anew, so a pointer obtained from meter() earlier must be fetched again
    // after this call.
    meters_.clear();
    for (std::uint32_t k = 0; k < sampleOutCount; ++k)
        meters_.push_back(std::make_unique<MixerMeterState>());
    std::fill(stripGains_.begin(), stripGains_.end(), 0.0);
    std::fill(stripIncrements_.begin(), stripIncrements_.end(), 0.0);
    std::fill(panGains_.begin(), panGains_.end(), 0.0);
    std::fill(panIncrements_.begin(), panIncrements_.end(), 0.0);
    // The ends are cleared with the gains because processPanned can settle before any ramp has
    // started; it then lands on silence and not on the ends of an earlier run.
    std::fill(stripEnds_.begin(), stripEnds_.end(), 0.0);
    std::fill(panEnds_.begin(), panEnds_.end(), 0.0);
    master_ = masterIncrement_ = masterEnd_ = 0.0;
    dspInfoChanged();
}

void Mixer::dspInfoChanged() {
    scratch_.assign(static_cast<std::size_t>(dspInfo->blockSize), Sample(0));
    // With double samples the sums are built in the output itself, so this block stays empty.
    sums_.assign(std::is_same_v<Sample, double> ? 0 : static_cast<std::size_t>(dspInfo->blockSize), 0.0);
    // At 48 kHz the product is 278.6, rounded up to 279 samples. Rounding up also keeps the length
    // at 1 or more for any positive rate, which the division in startRamp needs.
    rampLength_ = static_cast<std::uint32_t>(std::ceil(dspInfo->sampleRate * mixer_base::kRampSeconds));
    // Cuts a running ramp short. ramping_ stays set, so the next block avoids vectorBlock and,
    // unless a new change starts another ramp, settles on the stored ends before its first sample.
    remaining_ = 0;
}

// Fills both caches for the id, whatever its type; readers take the float for gains and the
// integer for mute and solo. Callers must have checked that the id is below parameterCount_.
void Mixer::readParameter(std::int32_t id) {
    Parameter* p = getParameter(id);
    if (!p)
        return;
    std::int32_t i = 0;
    p->getValue(i);
    floatCache_[static_cast<std::size_t>(id)] = static_cast<float>(mixer_base::heldSetting(*p));
    intCache_[static_cast<std::size_t>(id)] = i;
}

void Mixer::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged) {
        for (std::uint32_t k = 0; k < parameterCount_; ++k)
            readParameter(static_cast<std::int32_t>(k));
        for (std::uint32_t s = 0; s < strips_; ++s) {
            pans_[s] = static_cast<double>(floatCache_[4 * s]);
            updatePanGains(s);
        }
    } else if (id >= 0 && static_cast<std::uint32_t>(id) < parameterCount_) {
        readParameter(id);
        // The master's id is a multiple of 4 too, so the second test is needed: with 8 strips its
        // id 32 gives 32 / 4 = 8, which is no strip.
        if (id % 4 == 0 && static_cast<std::uint32_t>(id / 4) < strips_) {
            // A single change keeps the pan in full double precision, while the branch for all
            // parameters takes it through the float cache. A pan law therefore has to expect
            // either rounding of the same setting.
            pans_[static_cast<std::size_t>(id / 4)] = mixer_base::heldSetting(*getParameter(id));
            updatePanGains(static_cast<std::uint32_t>(id / 4));
        }
    } else {
        return;
    }
    // Has to come last: the release store makes the cache and pan target writes above visible to
    // the render thread once takeChange has seen the flag.
    changed_.store(true, std::memory_order_release);
}

bool Mixer::takeChange() {
    // The plain load comes first so that a block without a change skips the costlier exchange. The
    // flag is cleared before the targets are read, so a change arriving meanwhile raises it again
    // and gets a ramp of its own.
    return changed_.load(std::memory_order_relaxed) && changed_.exchange(false, std::memory_order_acquire);
}

bool Mixer::getValueText(Parameter* parameter, std::string& out) {
    if (parameter) {
        const std::int32_t id = parameter->getId();
        if (id >= 0 && id % 4 == 0 && static_cast<std::uint32_t>(id / 4) < strips_) {
            double v = 0.0;
            parameter->getValue(v);
            out = panText(v);
            return true;
        }
    }
    return KitModule::getValueText(parameter, out);
}

bool Mixer::anySolo() const {
    for (std::uint32_t s = 0; s < strips_; ++s)
        if (intCache_[4 * s + 2] != 0)
            return true;
    return false;
}

double Mixer::stripTarget(std::uint32_t strip, bool soloed) const {
    const bool sounds = soloed ? intCache_[4 * strip + 2] != 0 : intCache_[4 * strip + 1] == 0;
    return sounds ? static_cast<double>(floatCache_[4 * strip + 3]) : 0.0;
}

double Mixer::masterTarget() const { return static_cast<double>(floatCache_[4 * strips_]); }

const Sample* Mixer::stripInput(std::uint32_t strip, std::uint32_t speaker) const {
    // With stereo strips the speaker's parity picks the channel: strip 3, speaker 1 reads input 7.
    // A mono strip feeds its one input to every speaker.
    return channels_ == 2 ? sampleIn[2 * strip + (speaker & 1u)] : sampleIn[strip];
}

// A gain left at NaN or at an infinity by a value that was one has nowhere
// to ramp from: it takes its new target at once, or every later ramp would
// stay NaN for as long as the value keeps changing.
double Mixer::rampFrom(double& current, double target) {
    if (!std::isfinite(current))
        current = target;
    return current;
}

// Starting again during a ramp is allowed: the new one leaves from the gains reached so far and
// takes the full length. Going from 0.5 to 1.0 over 256 samples, a gain grows by about 0.00195 per
// sample.
void Mixer::startRamp() {
    ramping_ = true;
    remaining_ = rampLength_;
    const double d = 1.0 / rampLength_;
    // Read once for all strips, so that a solo switched during the loop can't leave some strips
    // following the old state and others the new.
    const bool soloed = anySolo();
    for (std::uint32_t s = 0; s < strips_; ++s) {
        const double target = stripEnds_[s] = stripTarget(s, soloed);
        stripIncrements_[s] = (target - rampFrom(stripGains_[s], target)) * d;
        for (std::uint32_t k = 0; k < speakers_; ++k) {
            const std::size_t j = s * speakers_ + k;
            // The shared target is read a single time, so the end and the increment agree even if
            // another thread writes it in between.
            const double pan = panEnds_[j] = panTargets_[j];
            panIncrements_[j] = (pan - rampFrom(panGains_[j], pan)) * d;
        }
    }
    const double master = masterEnd_ = masterTarget();
    masterIncrement_ = (master - rampFrom(master_, master)) * d;
}

// Copying the ends removes the rounding error of many small additions. A strip faded out then has
// a gain of exactly 0, which the tests for zero gain rely on.
void Mixer::settle() {
    ramping_ = false;
    std::copy(stripEnds_.begin(), stripEnds_.end(), stripGains_.begin());
    std::copy(panEnds_.begin(), panEnds_.end(), panGains_.begin());
    master_ = masterEnd_;
}

// A strip whose gain to a speaker is exactly 0 (muted, not soloed, panned
// away) adds nothing there: an infinity or a NaN on its input must not turn
// the mix of the other strips into NaN through 0 x inf. Finite inputs give
// the same sums either way, the sum starting at +0. A master of exactly 0
// likewise gives silence, whatever the strips sum to.
void Mixer::rampedSample(std::int32_t i, bool advance) {
    for (std::uint32_t k = 0; k < speakers_; ++k) {
        double sum = 0.0;
        for (std::uint32_t s = 0; s < strips_; ++s) {
            const double scale = panGains_[s * speakers_ + k] * stripGains_[s];
            if (scale != 0.0)
                sum += scale * stripInput(s, k)[i];
        }
        sampleOut[k][i] = master_ == 0.0 ? Sample(0) : static_cast<Sample>(master_ * sum);
    }
    if (!advance)
        return;
    // The gains move only after all speakers have been written, since a strip's gain is shared by
    // them. The first sample of a ramp thus still has the old gains.
    for (std::uint32_t s = 0; s < strips_; ++s) {
        stripGains_[s] += stripIncrements_[s];
        for (std::uint32_t k = 0; k < speakers_; ++k)
            panGains_[s * speakers_ + k] += panIncrements_[s * speakers_ + k];
    }
    master_ += masterIncrement_;
}

// Each speaker's output is written in one pass per strip that adds
// something, the master gain taken in the last: the operations of the
// per-sample path in its order, in doubles, so the same samples. A
// strip reading the output itself (a cable from the mixer back into it)
// reads the sum as it stands, as in the passes of summing then scaling.
void Mixer::vectorBlock() {
    const std::int32_t n = dspInfo->bufferSize;
    Sample* scratch = scratch_.data();
    for (std::uint32_t k = 0; k < speakers_; ++k) {
        Sample* out = sampleOut[k];
        if (master_ == 0.0) {
            std::fill(out, out + n, Sample(0));
            continue;
        }
        // An input without a cable adds zeros to a sum that started at +0
        // and so is never -0: nothing changes. A strip of gain 0 adds
        // nothing, as in the per-sample path.
        auto adds = [&](std::uint32_t s) {
            const double scale = panGains_[s * speakers_ + k] * stripGains_[s];
            if (scale == 0.0)
                return false;
            // A silent input is skipped only for a finite gain: zero times an infinite gain is
            // NaN, which the per-sample path would put into the sum as well.
            return stripInput(s, k) != dspInfo->silentBuffer || !std::isfinite(scale);
        };
        // The value strips_ stands for no strip adding anything; otherwise the loop leaves the
        // index of the last one that does.
        std::uint32_t last = strips_;
        bool readsOutput = false;
        for (std::uint32_t s = 0; s < strips_; ++s)
            if (adds(s)) {
                last = s;
                readsOutput = readsOutput || stripInput(s, k) == out;
            }
        if (readsOutput) {
            // Clearing comes before any strip is read, so a first strip cabled to this output
            // reads zeros, and a later one the sum of the strips before it.
            std::fill(out, out + n, Sample(0));
            for (std::uint32_t s = 0; s < strips_; ++s) {
                if (!adds(s))
                    continue;
                const Sample pan = static_cast<Sample>(panGains_[s * speakers_ + k]);
                const Sample gain = static_cast<Sample>(stripGains_[s]);
                const Sample* in = stripInput(s, k);
                for (std::int32_t i = 0; i < n; ++i)
                    scratch[i] = in[i] * pan * gain;
                for (std::int32_t i = 0; i < n; ++i)
                    out[i] += scratch[i];
            }
            for (std::int32_t i = 0; i < n; ++i)
                out[i] *= static_cast<Sample>(master_);
            continue;
        }
        if (last == strips_) {
            // The product is 0 for a finite master but NaN for an infinite one, just as the
            // per-sample path gives for an empty sum.
            for (std::int32_t i = 0; i < n; ++i)
                out[i] = static_cast<Sample>(master_ * 0.0);
            continue;
        }
        // With double samples this is the output block itself, so the final pass reads and
        // overwrites the same element.
        double* sum = mixer_base::sumBuffer(out, sums_.data());
        const double master = master_;
        bool first = true;
        for (std::uint32_t s = 0; s <= last; ++s) {
            if (!adds(s))
                continue;
            const double scale = panGains_[s * speakers_ + k] * stripGains_[s];
            const Sample* in = stripInput(s, k);
            // If strips 0, 2 and 5 add something, strip 0 starts the sum, strip 2 adds to it, and
            // strip 5 adds its share and writes the output times the master. A lone strip does all
            // of this in one pass. The leading 0.0 turns a product of -0 into +0, as a sum started
            // at +0 would.
            if (first && s == last)
                for (std::int32_t i = 0; i < n; ++i)
                    out[i] = static_cast<Sample>(master * (0.0 + scale * in[i]));
            else if (first)
                for (std::int32_t i = 0; i < n; ++i)
                    sum[i] = 0.0 + scale * in[i];
            else if (s == last)
                for (std::int32_t i = 0; i < n; ++i)
                    out[i] = static_cast<Sample>(master * (sum[i] + scale * in[i]));
            else
                for (std::int32_t i = 0; i < n; ++i)
                    sum[i] += scale * in[i];
            first = false;
        }
    }
}

void Mixer::processPanned() {
    const std::int32_t b = dspInfo->bufferSize;
    // Taken before the choice of path, so a change is picked up in the middle of a ramp too. The
    // flag is cleared by reading it, so this must be the only call per block.
    const bool change = takeChange();
    // vectorBlock uses one set of gains for the whole block, so it may run only when no ramp is
    // active, waiting to settle or about to start.
    if (dspInfo->useVectors && !ramping_ && !change && b % 4 == 0) {
        vectorBlock();
    } else {
        if (change)
            startRamp();
        // With a ramp of 256 samples, blocks of 128 ramp throughout the first two and settle at
        // the end of the second. A block of 512 ramps for 256 samples, settles, and plays the
        // other 256 at the final gains.
        const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(static_cast<std::uint32_t>(b), remaining_));
        remaining_ -= static_cast<std::uint32_t>(n);
        for (std::int32_t i = 0; i < n; ++i)
            rampedSample(i, true);
        if (remaining_ == 0) {
            settle();
            for (std::int32_t i = n; i < b; ++i)
                rampedSample(i, false);
        }
    }
    meterOutputs();
}

void Mixer::meterOutputs() {
    if (!windowShown_ || !dspInfo)
        return;
    const std::int32_t b = dspInfo->bufferSize;
    const double fs = dspInfo->sampleRate;
    // fs / b is the number of blocks per second, so the factor depends on the block size but the
    // fall per second doesn't. At 48 kHz with 480 samples it is 0.5 to the power 0.1, about 0.933,
    // and ten blocks halve the level.
    const auto decay = static_cast<float>(std::pow(0.5, 10.0 / (fs / b)));
    const double seconds = b / fs;
    for (std::uint32_t k = 0; k < meters_.size() && k < sampleOutCount; ++k) {
        const Sample* out = sampleOut[k];
        double peak = 0.0;
        double signedPeak = 0.0;
        for (std::int32_t i = 0; i < b; ++i) {
            const double a = std::fabs(static_cast<double>(out[i]));
            // A NaN sample fails this comparison and is passed over, and of equal peaks the first
            // one gives the sign.
            if (a > peak) {
                peak = a;
                signedPeak = out[i];
            }
        }
        meters_[k]->measure(peak, static_cast<float>(signedPeak), decay, seconds);
    }
}

// --- windows -------------------------------------------------------------------------------

void Mixer::openUI(wxWindow* parent) {
    KitModule::openUI(parent);
    // The base runs first because window tells whether one really exists; without it no metering
    // is done.
    windowShown_ = window != nullptr;
}

void Mixer::showUI(bool show) {
    KitModule::showUI(show);
    windowShown_ = window != nullptr && show;
}

void Mixer::closeUI() {
    // Metering is switched off before the base closes the window.
    windowShown_ = false;
    KitModule::closeUI();
}

// --- strip names ---------------------------------------------------------------------------

void Mixer::nameStripPorts(std::uint32_t strip, const std::string& name) {
    for (std::uint32_t c = 0; c < channels_; ++c) {
        // Both ports of a stereo strip get the same name: strip 3 covers inputs 6 and 7.
        const std::size_t input = strip * channels_ + c;
        if (input < inputs.size())
            inputs[input].name = name;
    }
}

void Mixer::setStripName(std::int32_t index, const std::string& name) {
    if (index < 0 || static_cast<std::uint32_t>(index) >= strips_)
        return;
    stripNames_[index] = name;
    nameStripPorts(static_cast<std::uint32_t>(index), name);
    // Kept as the attribute too: the first lazy reading of the attributes
    // (getStripName before any load) must not lose a name given earlier.
    setAttribute(mixer_base::attributeName(index), name);
}

std::string Mixer::getStripName(std::int32_t index) {
    loadStripNames();
    const auto found = stripNames_.find(index);
    // The fallback counts from 1 and is not stored, so an unnamed strip gets no attribute when
    // names are saved.
    return found != stripNames_.end() ? found->second : "Strip " + std::to_string(index + 1);
}

void Mixer::preSave() {
    for (const auto& [strip, name] : stripNames_)
        setAttribute(mixer_base::attributeName(strip), name);
}

void Mixer::postLoad() {
    KitModule::postLoad();
    loadStripNames();
}

// Apart from a load, the base's post-load step must not run: it takes the
// processing mode as reached, which would cut short a fade the module is in
// (a preset recalling Mute, the panel opening during a fade).
void Mixer::loadStripNames() {
    if (namesLoaded_)
        return;
    // Puts the default port names back first, so a strip without an attribute doesn't keep the
    // name it had before the load.
    updateChannelNames();
    stripNames_.clear();
    for (std::uint32_t s = 0; s < strips_; ++s) {
        const std::string attribute = mixer_base::attributeName(static_cast<std::int32_t>(s));
        if (!hasAttribute(attribute))
            continue;
        const std::string name = getAttribute(attribute);
        stripNames_[static_cast<std::int32_t>(s)] = name;
        nameStripPorts(s, name);
    }
    namesLoaded_ = true;
}

void Mixer::updateCurrentPreset() {
    // The names have to be in the attributes before the base updates the preset.
    preSave();
    KitModule::updateCurrentPreset();
}

void Mixer::recallPreset(std::uint32_t index) {
    KitModule::recallPreset(index);
    // Without this loadStripNames would return at once and the names from before the recall would
    // stay.
    namesLoaded_ = false;
    loadStripNames();
    postModuleCommand(mixer_base::kRefreshAll);
}

bool Mixer::executeCommand(const std::string& name, const std::string& argument) {
    // The base sees every command first, but its answer counts only for names without the strip
    // prefix.
    const bool handled = KitModule::executeCommand(name, argument);
    const std::string prefix = mixer_base::kStripNamePrefix;
    if (name.rfind(prefix, 0) != 0)
        return handled;
    const std::string digits = name.substr(prefix.size());
    // std::stoi throws on text without digits and on values beyond int; nine digits at most,
    // 999999999, still fit. A malformed index is dropped yet reported as handled.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        return true;
    setStripName(std::stoi(digits), argument);
    return true;
}

// The one handled method, "strip_name_set".
void Mixer::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>& arguments) {
    if (arguments.size() != 2 || arguments[0].type != OSCArgument::Int32 || arguments[1].type != OSCArgument::String)
        return;
    const std::int32_t index = arguments[0].intValue;
    if (index < 0 || static_cast<std::uint32_t>(index) >= strips_)
        return;
    InstanceEvent rename{};
    rename.setUID(getUID());
    // The name is not set here, since the map and ports belong to the GUI thread; executeCommand
    // unpacks this text there.
    rename.setTexts(mixer_base::kStripNamePrefix + std::to_string(index), arguments[1].stringValue);
    postInstanceEvent(ModuleCommand, &rename);
    InstanceEvent refresh{};
    refresh.setUID(getUID());
    refresh.setTexts("UI_CONTAINED_MIXERGUI_StripNames_Refresh_" + std::to_string(index), "");
    // Posted after the rename, because the panel has to redraw with the new name.
    postInstanceEvent(ModuleCommand, &refresh);
}

} // namespace kestro
