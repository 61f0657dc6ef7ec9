/*
 * Convolves a signal with a typed list of numbers, keeping the parsing apart from the rendering. A
 * changed text posts a command; running it builds a new Taps object without the lock, then swaps
 * it in under mutex_. Both render forms call step, which needs that mutex held because it also
 * writes the history stored beside the coefficients. process holds the lock for one block, the
 * sample form from beginSampleMode to endSampleMode. The order and the reciprocal gain are
 * atomics, so they can be read without it.
 */
#include "modules/filters/FIR.h"

#include "engine/threads/LockRetrying.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kestro {

namespace {
namespace fir_module {

constexpr const char* kOutputNames[] = {"Filtered output", "Latency (samples)"};
constexpr const char* kRates[] = {"Any",   "8000",  "9600",  "11025", "12000", "16000", "19200", "22050", "24000",
                                  "32000", "38400", "44100", "48000", "64000", "88200", "96000", "192000"};
// parameterChanged posts this name and executeCommand compares against it, so both use one
// constant.
constexpr const char* kSetZeroes = "FIR_setZeroes";
constexpr OSCHandledMethod kHandled[] = {
    {.name = "zeroes_set", .help = "Set the list of zeroes:\n[string]"},
};

} // namespace fir_module
} // namespace

FIR::FIR()
    : KitModule({.typeId = "com.kestro.FIR", .typeName = "FIR", .ports = {.sampleIn = 1, .sampleOut = 2},
                 .capabilitiesOn = CapSampleMode, .capabilitiesOff = CapRandomize,
                 .outputNames = fir_module::kOutputNames, .handledOSCMethods = fir_module::kHandled}) {
    declare(IntendedRateId, ChoiceDecl{.name = "Intented SR", .choices = fir_module::kRates});
    declare(ZeroesId, TextDecl{.name = "Zeroes", .value = "", .gui = GuiTextArea});
    declare(GainId, NumberDecl{.name = "Gain", .value = 1.0, .min = 0.1, .max = 500000.0, .precision = 5,
                               .userRange = UserRange{0.1, 100.0}});
}

FIR::~FIR() = default;

std::uint32_t FIR::order() const { return order_.load(std::memory_order_relaxed); }

void FIR::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ZeroesId || id == ParamAllChanged) {
        postModuleCommand(fir_module::kSetZeroes);
    }
    // Dividing once here leaves step only a multiplication: a gain of 4 stores 0.25.
    if (id == GainId || id == ParamAllChanged) {
        const double gain = value<double>(GainId, 1.0);
        // The range starts at 0.1, but a stored value is not clamped.
        reciprocalGain_.store(gain != 0.0 ? 1.0 / gain : 0.0, std::memory_order_relaxed);
    }
}

// The argument is not used for "FIR_setZeroes": parseZeroes reads the parameter's text when it
// runs, so a late command parses the newest text.
bool FIR::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = Vorbel::executeCommand(name, argument);
    if (name != fir_module::kSetZeroes)
        return handled;
    parseZeroes();
    return true;
}

void FIR::parseZeroes() {
    std::string text;
    if (Parameter* p = getParameter(ZeroesId))
        text = p->getStringValue();
    trimString(text, text);
    std::vector<std::string> tokens;
    splitString(text, ",", tokens);
    if (tokens.empty())
        tokens.emplace_back();
    TraceLog::infof("%s num tokens:%zu", getName().c_str(), tokens.size());
    auto taps = std::make_unique<Taps>();
    taps->coefficients.reserve(std::min(tokens.size(), kMaxTaps + 1));
    // A token that does not parse is dropped without leaving a gap, so the numbers after it move
    // up one tap.
    for (const std::string& token : tokens) {
        double v = 0.0;
        if (!KStringToDouble(token.c_str(), v))
            continue;
        // The order is a 16-bit count: a longer list is refused whole.
        if (taps->coefficients.size() == kMaxTaps) {
            TraceLog::errorf("%s: the list holds more than %zu numbers; the filter keeps its list",
                             getName().c_str(), kMaxTaps);
            return;
        }
        taps->coefficients.push_back(v);
    }
    const std::size_t m = taps->coefficients.size();
    if (taps->coefficients.empty())
        taps->coefficients.push_back(0.0);  // silence, order 0
    // step indexes the history up to the order, so it must be as long as the coefficients.
    taps->history.assign(taps->coefficients.size(), 0.0);
    const std::size_t n = taps->coefficients.size() - 1;
    // Tap 0 is not tested because step adds it separately. The list 5, 1, 0, 2 has order 3, tests
    // only k = 2 and sets the flag.
    taps->evenZeroes = true;
    for (std::size_t k = 2; k <= n; k += 2)
        taps->evenZeroes = taps->evenZeroes && taps->coefficients[k] == 0.0;
    TraceLog::infof("%s, new table of %zu zeroes. EvenZeros opt:%d", getName().c_str(), m, taps->evenZeroes ? 1 : 0);

    // Only the swap and the order store happen under the lock, so a render block seldom finds it
    // busy because of a parse.
    lockRetrying(mutex_);
    taps_.swap(taps);
    order_.store(static_cast<std::uint32_t>(n), std::memory_order_relaxed);
    mutex_.unlock();
    // The old tables are freed here, off the render thread.
}

void FIR::stop() {
    Vorbel::stop();
    // A parse in progress brings a cleared history of its own.
    if (!mutex_.tryLock())
        return;
    if (taps_)
        std::fill(taps_->history.begin(), taps_->history.end(), 0.0);
    mutex_.unlock();
}

// Both forms weight the newest sample by the first number of the list; the
// even-zero form only skips the zero products.
double FIR::step(Taps& taps, double x, double g) {
    const std::size_t n = taps.coefficients.size() - 1;
    double* h = taps.history.data();
    const double* c = taps.coefficients.data();
    // The gain is applied on entry, so a gain change leaves the samples already in the history at
    // their old scale.
    h[0] = g * x;
    if (taps.evenZeroes) {
        double sum = c[0] * h[0];
        for (std::size_t k = 1; k <= n; k += 2)
            sum += c[k] * h[k];
        // The ranges overlap, so the copy must run from the end; a forward copy would spread h[0]
        // over the whole history.
        std::copy_backward(h, h + n, h + n + 1);
        return sum;
    }
    // Runs from the oldest sample to the newest, so each slot is used before the shift overwrites
    // it. The oldest tap stands outside the loop because its sample has nowhere to move.
    double sum = c[n] * h[n];
    for (std::size_t k = n; k-- > 0;) {
        sum += c[k] * h[k];
        h[k + 1] = h[k];
    }
    return sum;
}

void FIR::process() {
    const std::int32_t b = dspInfo->bufferSize;
    const Sample latency = static_cast<Sample>(order() * 0.5);
    Sample* y = sampleOut[FilteredOut];
    Sample* l = sampleOut[LatencyOut];
    if (!mutex_.tryLock()) {
        std::fill(y, y + b, Sample(0));
        std::fill(l, l + b, latency);
        return;
    }
    if (!taps_) {
        std::fill(y, y + b, Sample(0));
        std::fill(l, l + b, latency);
    } else {
        // Loaded once, so one gain holds for the whole block; processSample loads it for each
        // sample.
        const double g = reciprocalGain_.load(std::memory_order_relaxed);
        const Sample* x = sampleIn[0];
        // Each input sample is read before the outputs' sample is written:
        // an output cabled back to the input is that very block.
        for (std::int32_t i = 0; i < b; ++i) {
            y[i] = static_cast<Sample>(step(*taps_, x[i], g));
            l[i] = latency;
        }
    }
    mutex_.unlock();
}

// The lock is kept across the processSample calls. If it is busy here, they output silence until a
// later beginSampleMode gets it.
void FIR::beginSampleMode() { sampleModeLocked_ = mutex_.tryLock(); }

void FIR::processSample() {
    sampleOutValues[LatencyOut] = static_cast<Sample>(order() * 0.5);
    if (!sampleModeLocked_ || !taps_) {
        sampleOutValues[FilteredOut] = 0;
        return;
    }
    sampleOutValues[FilteredOut] =
        static_cast<Sample>(step(*taps_, sampleInValues[0], reciprocalGain_.load(std::memory_order_relaxed)));
}

void FIR::endSampleMode() {
    // Unlocks only what beginSampleMode locked; clearing the flag keeps a repeated end from
    // unlocking again.
    if (sampleModeLocked_)
        mutex_.unlock();
    sampleModeLocked_ = false;
}

// The one handled method, "zeroes_set".
void FIR::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>& arguments) {
    std::string text;
    if (!arguments.empty() && arguments[0].type == OSCArgument::String)
        text = arguments[0].stringValue;
    Parameter* zeroes = getParameter(ZeroesId);
    setParameter(zeroes, text);
    fireParameterUpdate(zeroes, true);
}

} // namespace kestro
