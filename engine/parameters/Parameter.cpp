/*
 * Holds one parameter as a number, text, bool or int and converts between that type, the types
 * callers ask for and a place between 0 and 1. Setters mostly funnel through assignNumber, while
 * text is read and written under ParameterTextGuard. A text with a choice list acts as an index
 * into that list. normalizedToValue and valueToNormalized work on the user range, which range
 * changes keep inside the hard range. The rounding mode is shared by all parameters and settled
 * when the first one is built.
 */
#include "engine/parameters/Parameter.h"

#include <charconv>

#include "engine/config/Config.h"
#include "engine/parameters/ParameterSource.h"
#include "engine/parameters/ParameterTextGuard.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestro {

namespace {

// Stored with release after roundBehaviour, so a thread that reads true here also sees the settled
// mode.
std::atomic<bool> roundSettled{false};
std::atomic<bool> roundBehaviour{true};
// Null means the setting comes from readConfigInt. A reader set after the mode is settled has no
// effect until resetRoundBehaviour.
Parameter::ConfigIntReader configReader = nullptr;

} // namespace

// --- round behaviour -----------------------------------------------------------

void Parameter::initRoundBehaviour() {
    if (roundSettled.load(std::memory_order_acquire))
        return;
    std::int32_t value = 1;
    if (configReader)
        configReader("Parameter.useRoundBehavior", value);
    else
        readConfigInt("Parameter.useRoundBehavior", value);
    // Only exactly 1 turns rounding on; any other number selects truncation. The value stays 1
    // unless the reader writes it.
    const bool on = value == 1;
    roundBehaviour.store(on, std::memory_order_relaxed);
    roundSettled.store(true, std::memory_order_release);
    if (on)
        TraceLog::info("Parameter round behaviour enabled");
}

bool Parameter::useRoundBehavior() { return roundBehaviour.load(std::memory_order_relaxed); }

void Parameter::setConfigIntReader(ConfigIntReader reader) { configReader = reader; }

// Returns to the unsettled state, so the next parameter built reads the setting again.
void Parameter::resetRoundBehaviour() {
    roundSettled.store(false);
    roundBehaviour.store(true);
}

// Converts without undefined behaviour: NaN gives 0, and values beyond 32 bits, infinities
// included, saturate before the cast.
std::int32_t Parameter::toInteger(double value) {
    if (std::isnan(value))
        return 0;
    // In the default rounding mode nearbyint sends halves to the even neighbour: 2.5 gives 2 and
    // 3.5 gives 4. Truncation gives 2 for 2.9 and -2 for -2.9.
    const double r = useRoundBehavior() ? std::nearbyint(value) : std::trunc(value);
    if (r >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (r <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<std::int32_t>(r);
}

std::int32_t Parameter::saturate(long long value) {
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// "12abc" gives 12, "abc" gives 0 and "9999999999" gives 2147483647.
std::int32_t Parameter::leadingInteger(const std::string& text) {
    // Like atoi, but a number too long for 32 bits saturates instead of
    // being undefined.
    return saturate(std::strtoll(text.c_str(), nullptr, 10));
}

// --- construction ----------------------------------------------------------------

void Parameter::initCommon(ParameterSource* owner, std::int32_t id, bool exported,
                           ParameterGuiKind guiKind, ParameterCurve curve) {
    initRoundBehaviour();
    owner_ = owner;
    id_ = id;
    guiKind_ = guiKind;
    exported_ = exported;
    flagB_ = exported;
    editable_ = true;
    saveable_ = true;
    curve_ = curve;
    // Looked up once here and kept; a parameter without an owner has no module.
    ownerModule_ = owner ? owner->asModule() : nullptr;
}

// Text has no range, step or mutation factor to set, and it starts locked for random.
Parameter::Parameter(ParameterSource* owner, std::int32_t id, const std::string& name,
                     const std::string& value, ParameterGuiKind guiKind, bool exported,
                     const std::string& unit, ParameterCurve curve)
    : NamedObject(name) {
    initCommon(owner, id, exported, guiKind, curve);
    type_ = TypeString;
    stringValue_ = value;
    defaultText_ = value;
    unit_ = unit;
    lockedForRandom_ = true;
}

// The user range and its defaults start as the full hard range. The value is not compared with min
// and max here.
Parameter::Parameter(ParameterSource* owner, std::int32_t id, const std::string& name,
                     ParameterGuiKind guiKind, bool exported, double value, double min, double max,
                     double step, const std::string& unit, std::uint16_t precision,
                     ParameterCurve curve, const std::string& defaultText)
    : NamedObject(name) {
    initCommon(owner, id, exported, guiKind, curve);
    type_ = TypeDouble;
    storeDouble(value);
    min_ = min;
    max_ = max;
    step_ = step;
    unit_ = unit;
    precision_ = precision;
    userMin_ = defaultUserMin_ = min;
    userMax_ = defaultUserMax_ = max;
    mutationFactor_ = defaultMutationFactor_ = 0.1;
    // "%.<precision>f", written without printf: a layout makes thousands.
    format_[0] = '%';
    format_[1] = '.';
    // Precision 3 gives "%.3f". The limit passed to to_chars keeps two bytes free for the 'f' and
    // the terminator written below.
    char* end = std::to_chars(format_ + 2, format_ + sizeof format_ - 2, static_cast<int>(precision)).ptr;
    end[0] = 'f';
    end[1] = '\0';
    if (defaultText.empty())
        KDoubleToString(defaultText_, false, value);
    else
        defaultText_ = defaultText;
}

Parameter::Parameter(ParameterSource* owner, std::int32_t id, const std::string& name,
                     std::int32_t value, ParameterGuiKind guiKind, bool exported,
                     const std::string& unit, std::int32_t min, std::int32_t max, ParameterCurve curve)
    : NamedObject(name) {
    initCommon(owner, id, exported, guiKind, curve);
    type_ = TypeInt;
    storeInt(value);
    unit_ = unit;
    min_ = min;
    max_ = max;
    // Integers always step by one; increment and decrement add the step count directly.
    step_ = 1.0;
    userMin_ = defaultUserMin_ = min;
    userMax_ = defaultUserMax_ = max;
    mutationFactor_ = defaultMutationFactor_ = 0.1;
    defaultText_ = std::to_string(value);
}

Parameter::Parameter(ParameterSource* owner, std::int32_t id, const std::string& name, bool value,
                     ParameterGuiKind guiKind, bool exported, ParameterCurve curve)
    : NamedObject(name) {
    initCommon(owner, id, exported, guiKind, curve);
    type_ = TypeBool;
    storeBool(value);
    // A bool carries the range 0 to 1, so code that reads the bounds can treat it like a number.
    min_ = 0.0;
    max_ = 1.0;
    step_ = 1.0;
    userMin_ = defaultUserMin_ = 0.0;
    userMax_ = defaultUserMax_ = 1.0;
    mutationFactor_ = defaultMutationFactor_ = 0.1;
    defaultText_ = value ? "1" : "0";
}

Parameter::~Parameter() {
    choices_.clear();
    properties_.clear();
}

// --- plain accessors ----------------------------------------------------------------

ParameterType Parameter::getType() const { return type_; }
ParameterGuiKind Parameter::getGuiKind() const { return guiKind_; }
bool Parameter::isExported() const { return exported_; }
void Parameter::setExported(bool exported) { exported_ = exported; }
bool Parameter::isEditable() const { return editable_; }
void Parameter::setEditable(bool editable) { editable_ = editable; }
bool Parameter::isSaveable() const { return saveable_; }
void Parameter::setSaveable(bool saveable) { saveable_ = saveable; }
bool Parameter::getFlagB() const { return flagB_; }
void Parameter::setFlagB(bool flag) { flagB_ = flag; }
std::int32_t Parameter::getId() const { return id_; }
const std::string& Parameter::getStringValue() const { return stringValue_; }
std::uint16_t Parameter::getPrecision() const { return precision_; }
double Parameter::getMin() const { return min_; }
double Parameter::getMax() const { return max_; }
double Parameter::getStep() const { return step_; }
double Parameter::getUserMin() const { return userMin_; }
double Parameter::getUserMax() const { return userMax_; }
// Changes only the defaults; the current user range stays as it is.
void Parameter::setDefaultUserRange(double lo, double hi) {
    defaultUserMin_ = lo;
    defaultUserMax_ = hi;
}
double Parameter::getDefaultUserMin() const { return defaultUserMin_; }
double Parameter::getDefaultUserMax() const { return defaultUserMax_; }
const std::string& Parameter::getUnit() const { return unit_; }
ParameterCurve Parameter::getCurve() const { return curve_; }
void Parameter::setLockedForRandom(bool locked) { lockedForRandom_ = locked; }
bool Parameter::isLockedForRandom() const { return lockedForRandom_; }
void Parameter::setMutationFactor(double factor) { mutationFactor_ = factor; }
double Parameter::getMutationFactor() const { return mutationFactor_; }
double Parameter::getDefaultMutationFactor() const { return defaultMutationFactor_; }
void Parameter::setStrict(bool strict) { strict_ = strict; }
bool Parameter::isStrict() const { return strict_; }
const std::string& Parameter::getDefaultText() const { return defaultText_; }
void Parameter::setDefaultText(const std::string& text) { defaultText_ = text; }
bool Parameter::hasChoices() const { return hasChoices_; }

// --- reading values -----------------------------------------------------------------

bool Parameter::readAsDouble(double& out) const {
    switch (type_) {
    case TypeDouble:
        out = doubleValue();
        return true;
    case TypeString: {
        // A choice list answers with the position, not the number in the text: with choices
        // "44100" and "48000", the text "48000" reads as 1.
        if (hasChoiceList()) {
            const int index = currentChoiceIndex();
            if (index < 0)
                return false;
            out = index;
            return true;
        }
        double parsed = 0.0;
        bool read = false;
        ParameterTextGuard::readWhole(this, [&] { read = KStringToDouble(stringValue_.c_str(), parsed); });
        if (!read) {
            // Copied for the log, since stringValue_ may only be read directly inside the guard.
            std::string text;
            copyText(text);
            TraceLog::error("Parameter(" + std::to_string(id_) + ")::getValue KStringToDouble error:" + text);
            return false;
        }
        out = parsed;
        return true;
    }
    case TypeBool:
        out = boolValue() ? 1.0 : 0.0;
        return true;
    case TypeInt:
        out = intValue();
        return true;
    }
    return false;
}

// True says that the type can be read, not that out was written. For unparsable text or an
// unmatched choice out keeps the caller's value, so initialise it before the call.
bool Parameter::getValue(double& out) const {
    if (type_ < TypeDouble || type_ > TypeInt)
        return false;
    readAsDouble(out);
    return true;
}

bool Parameter::getValue(float& out) const {
    if (type_ < TypeDouble || type_ > TypeInt)
        return false;
    // A local value, so that a failed read leaves the caller's float unchanged.
    double value = 0.0;
    if (readAsDouble(value))
        out = static_cast<float>(value);
    return true;
}

// Doubles follow the shared rounding mode. Plain text without a leading number gives 0 and logs
// nothing, unlike the double version; an unmatched choice leaves out unchanged.
bool Parameter::getValue(std::int32_t& out) const {
    switch (type_) {
    case TypeDouble:
        out = toInteger(doubleValue());
        return true;
    case TypeString:
        if (hasChoiceList()) {
            const int index = currentChoiceIndex();
            if (index >= 0)
                out = index;
        } else {
            std::int32_t v = 0;
            ParameterTextGuard::readWhole(this, [&] { v = leadingInteger(stringValue_); });
            out = v;
        }
        return true;
    case TypeBool:
        out = boolValue() ? 1 : 0;
        return true;
    case TypeInt:
        out = intValue();
        return true;
    }
    return false;
}

bool Parameter::getValue(bool& out) const {
    switch (type_) {
    case TypeDouble:
        // 0.5 reads as true and 0.49 as false. The negated test makes NaN true.
        out = !(doubleValue() < 0.5);
        return true;
    case TypeString: {
        bool v = false;
        // Only the exact texts "0" and "false" are false; "False" or an empty text is true. A
        // choice is judged by its text here, not by its index.
        ParameterTextGuard::readWhole(this, [&] { v = !(stringValue_ == "0" || stringValue_ == "false"); });
        out = v;
        return true;
    }
    case TypeBool:
        out = boolValue();
        return true;
    case TypeInt:
        out = intValue() != 0;
        return true;
    }
    return false;
}

// --- writing values -----------------------------------------------------------------

void Parameter::selectChoice(std::size_t index) {
    if (index < choices_.size()) {
        const ParameterTextGuard::Write writing(this);
        stringValue_ = choices_[index];
    }
}

// The double setter's work, kept out of the virtual so that internal stores
// never detour through a proxy's override.
void Parameter::assignNumber(double x) {
    switch (type_) {
    case TypeDouble:
        storeDouble(x);
        break;
    case TypeString:
        if (hasChoiceList()) {
            // toInteger would turn NaN into 0 and select the first choice, so NaN is stopped here.
            if (std::isnan(x))
                break;
            // 1.6 selects index 2 when rounding and index 1 when truncating. Indices outside the
            // list are ignored, not clamped.
            const std::int32_t index = toInteger(x);
            if (index >= 0 && static_cast<std::size_t>(index) < choices_.size())
                selectChoice(static_cast<std::size_t>(index));
        } else {
            // The text is saved and sent as it is: '.' whatever the locale.
            const ParameterTextGuard::Write writing(this);
            KDoubleToString(stringValue_, true, x);
        }
        break;
    case TypeBool:
        // A strict parameter turns on only above kStrictThreshold, the others above 0.5. NaN fails
        // both comparisons and stores false.
        storeBool(strict_ ? x > kStrictThreshold : x > 0.5);
        break;
    case TypeInt:
        storeInt(toInteger(x));
        break;
    }
}

void Parameter::setValue(double value) { assignNumber(value); }

void Parameter::setValue(float value) {
    // Bools are compared as float, before any widening to double, so a strict parameter given
    // exactly 0.9999f stays off.
    if (type_ == TypeBool) {
        storeBool(strict_ ? value > 0.9999f : value > 0.5f);
        return;
    }
    assignNumber(value);
}

// Integers are handled directly rather than through assignNumber, so neither the rounding mode nor
// the bool thresholds apply: any nonzero value turns a bool on.
void Parameter::setValue(std::int32_t value) {
    switch (type_) {
    case TypeDouble:
        storeDouble(value);
        break;
    case TypeString:
        if (hasChoiceList()) {
            if (value >= 0 && static_cast<std::size_t>(value) < choices_.size())
                selectChoice(static_cast<std::size_t>(value));
        } else {
            const ParameterTextGuard::Write writing(this);
            stringValue_ = std::to_string(value);
        }
        break;
    case TypeBool:
        storeBool(value != 0);
        break;
    case TypeInt:
        storeInt(value);
        break;
    }
}

void Parameter::setValue(bool value) {
    switch (type_) {
    case TypeDouble:
        storeDouble(value ? 1.0 : 0.0);
        break;
    case TypeString: {
        const ParameterTextGuard::Write writing(this);
        // True takes the first choice and false the last: with "On" and "Off", true stores "On",
        // whose index reads back as 0.
        if (hasChoiceList())
            stringValue_ = value ? choices_.front() : choices_.back();
        else
            stringValue_ = value ? "1" : "0";
        break;
    }
    case TypeBool:
        storeBool(value);
        break;
    case TypeInt:
        storeInt(value ? 1 : 0);
        break;
    }
}

// The step count is ignored here; the value passed in is taken as already stepped and is stored
// like any other number.
void Parameter::setIncrementedValue(std::int32_t, double value) { assignNumber(value); }
void Parameter::setDecrementedValue(std::int32_t, double value) { assignNumber(value); }

// --- normalisation --------------------------------------------------------------------

bool Parameter::normalizedToValue(double& out, double x) const {
    const double lo = userMin_;
    const double hi = userMax_;
    // Integers are always linear, whatever curve they were given.
    if (type_ == TypeInt) {
        out = lo + (hi - lo) * x;
        return true;
    }
    switch (curve_) {
    case CurveLinear:
        out = lo + (hi - lo) * x;
        return true;
    case CurveSquare:
        // On a range of 0 to 100, x = 0.5 gives 25 here and 12.5 with the cube below.
        out = lo + x * x * (hi - lo);
        return true;
    case CurveCube:
    case CurveCubeGain:
        out = lo + x * x * x * (hi - lo);
        return true;
    case CurveFrequency:
        // Spans ten octaves from 20 Hz and does not use the user range: 0 gives 20, 0.5 gives 640
        // and 1 gives 20480.
        out = 20.0 * std::pow(2.0, 10.0 * x);
        return true;
    case CurveDecibel: {
        // Interpolates linearly in gain, not in decibels. From -20 to 0 dB the gains are 0.1 and
        // 1, so x = 0.5 gives gain 0.55, about -5.2 dB.
        const double g0 = std::pow(10.0, 0.05 * lo);
        const double g1 = std::pow(10.0, 0.05 * hi);
        const double g = g0 + (g1 - g0) * x;
        // No logarithm of zero, of a negative gain or of NaN: the bottom.
        out = g > 0.0 ? 20.0 * std::log10(g) : lo;
        return true;
    }
    case CurveSteps: {
        // Splits the travel into equal zones, one per whole step. With a range of 0 to 3, x = 0.5
        // gives trunc(4 * 0.5) = 2; x = 1 would give 4, so the top is cut to 3.
        const double v = lo + std::trunc((1.0 - lo + hi) * x);
        out = v > hi ? hi : v;
        return true;
    }
    }
    return false;
}

// The way back from normalizedToValue. Numbers outside the user range can give places outside 0 to
// 1.
double Parameter::valueToNormalized() const {
    const double lo = userMin_;
    const double hi = userMax_;
    switch (type_) {
    case TypeDouble: {
        const double v = doubleValue();
        // Inverts 20 * 2^(10n): 640 Hz gives log2(32) * 0.1 = 0.5. It comes before the empty-range
        // test because it does not depend on the range.
        if (curve_ == CurveFrequency) {
            // Values at or below 0 Hz have no position; the bottom keeps
            // them from turning into -inf or NaN in linked parameters.
            const double n = log2Checked(v * 0.05) * 0.1;
            return std::isfinite(n) ? n : 0.0;
        }
        // An empty user range would divide by zero below.
        if (lo == hi)
            return 0.0;
        const double r = (v - lo) / (hi - lo);
        switch (curve_) {
        case CurveLinear:
        // Steps use the plain ratio, which lands in the right zone on the way back: with 0 to 3,
        // value 2 gives 0.667, and trunc(4 * 0.667) is 2 again.
        case CurveSteps:
            return r;
        case CurveSquare:
            // A value below the range has no real square root and takes the bottom place.
            return r >= 0.0 ? std::sqrt(r) : 0.0;
        case CurveCube:
        case CurveCubeGain:
            // The real cube root below the range inverts lo + x^3 (hi - lo).
            return r >= 0.0 ? std::pow(r, 0.3333333333333333) : -std::pow(-r, 0.3333333333333333);
        case CurveDecibel: {
            const double g0 = std::pow(10.0, 0.05 * lo);
            const double g1 = std::pow(10.0, 0.05 * hi);
            // Inverts the gain interpolation: from -20 to 0 dB, a value near -5.2 has gain 0.55,
            // and (0.55 - 0.1) / 0.9 is 0.5. A NaN result becomes 0.
            const double n = (std::pow(10.0, 0.05 * v) - g0) / (g1 - g0);
            return std::isnan(n) ? 0.0 : n;
        }
        default:
            return 0.0;
        }
    }
    case TypeInt:
        return lo == hi ? 0.0 : (intValue() - lo) / (hi - lo);
    case TypeBool:
        return boolValue() ? 1.0 : 0.0;
    case TypeString: {
        if (!hasChoiceList())
            return 0.0;
        const int index = currentChoiceIndex();
        // A single choice would divide by zero below; an unmatched text also takes the bottom.
        if (index < 0 || choices_.size() == 1)
            return 0.0;
        // Spreads the choices evenly from 0 to 1: index 1 of three gives 0.5.
        return static_cast<double>(index) / static_cast<double>(choices_.size() - 1);
    }
    }
    return 0.0;
}

// --- ranges ----------------------------------------------------------------------------

// A value outside the new user range keeps its normalised place n.
void Parameter::replaceValueAfterRangeChange(double n) {
    // Goes through assignNumber, so an integer is converted by the shared rounding mode.
    double v = 0.0;
    if (normalizedToValue(v, n))
        assignNumber(v);
}

bool Parameter::setUserMin(double x) {
    // Must be measured before the bound moves. With a linear range of 0 to 10 and value 2 the
    // place is 0.2; raising the minimum to 5 then puts the value at 5 + 5 * 0.2 = 6.
    const double n = valueToNormalized();
    // The negated form also refuses NaN. The new minimum may equal the user maximum, which leaves
    // an empty range, but it must stay below the hard maximum.
    if (!(min_ <= x && x < max_ && x <= userMax_))
        return false;
    userMin_ = x;
    switch (type_) {
    case TypeDouble:
        if (doubleValue() < x)
            replaceValueAfterRangeChange(n);
        return true;
    case TypeInt:
        if (intValue() < x)
            replaceValueAfterRangeChange(n);
        return true;
    default:
        return false;
    }
}

bool Parameter::setUserMax(double x) {
    // Measured first, as in setUserMin: with 0 to 10 and value 8 the place is 0.8, and lowering
    // the maximum to 5 gives 4.
    const double n = valueToNormalized();
    if (!(min_ < x && x <= max_ && x >= userMin_))
        return false;
    userMax_ = x;
    switch (type_) {
    case TypeDouble:
        if (doubleValue() > x)
            replaceValueAfterRangeChange(n);
        return true;
    case TypeInt:
        if (intValue() > x)
            replaceValueAfterRangeChange(n);
        return true;
    default:
        return false;
    }
}

// Moves the hard maximum and fits the user range to it; the value itself is not adjusted. The old
// bounds are saved first because the test further down needs them.
void Parameter::setMax(double x) {
    const double oldMax = max_;
    const double oldUserMax = userMax_;
    max_ = x;
    if (x < userMax_)
        userMax_ = x;
    // A user minimum above the new maximum falls back to the hard minimum.
    if (x < userMin_)
        userMin_ = min_;
    // A user maximum that sat on the old limit follows the new one, upwards too: 10 of 10 becomes
    // 20 of 20 after setMax(20), while 7 of 10 stays 7.
    if (oldMax == oldUserMax)
        userMax_ = x;
    defaultUserMax_ = x;
}

void Parameter::setMin(double x) {
    const double oldMin = min_;
    const double oldUserMin = userMin_;
    min_ = x;
    if (x > userMin_)
        userMin_ = x;
    // A user maximum below the new minimum is raised to it. With a user range of 0 to 4, setMin(6)
    // leaves 6 to 6, an empty range that valueToNormalized handles.
    if (x > userMax_)
        userMax_ = x;
    // As in setMax, a user minimum that sat on the old limit follows the new one, downwards too.
    if (oldMin == oldUserMin)
        userMin_ = x;
    defaultUserMin_ = x;
}

// --- stepping ----------------------------------------------------------------------------

bool Parameter::increment(std::int32_t steps) {
    switch (type_) {
    case TypeDouble: {
        const double v = doubleValue();
        if (v >= userMax_)
            return false;
        // From 9.8 with step 0.5 and a user maximum of 10, one step stores 10, not 10.3.
        storeDouble(std::min(userMax_, v + steps * step_));
        return true;
    }
    case TypeString: {
        if (!hasChoiceList())
            return false;
        // getValue leaves this 0 when the text matches no choice, so stepping then starts from the
        // first entry.
        std::int32_t index = 0;
        getValue(index);
        // Signed arithmetic makes this -1 for an empty list, which the next test refuses; unsigned
        // arithmetic would wrap to a huge number.
        const long long last = static_cast<long long>(choices_.size()) - 1;
        if (index >= last)
            return false;
        selectChoice(static_cast<std::size_t>(std::clamp<long long>(index + static_cast<long long>(steps), 0, last)));
        return true;
    }
    case TypeBool:
        if (boolValue())
            return false;
        storeBool(true);
        return true;
    case TypeInt: {
        // Widened so that stepping near the 32-bit limit cannot overflow. At 8 with a maximum of
        // 10, three steps give 11 and are refused; the value stays 8.
        const long long next = static_cast<long long>(intValue()) + steps;
        if (next > userMax_)
            return false;
        storeInt(saturate(next));
        return true;
    }
    }
    return false;
}

// Mirrors increment towards the user minimum, with the same split: doubles and choices are
// clamped, integers refuse to overshoot.
bool Parameter::decrement(std::int32_t steps) {
    switch (type_) {
    case TypeDouble: {
        const double v = doubleValue();
        // Written negated so that a NaN value is refused as well.
        if (!(v > userMin_))
            return false;
        storeDouble(std::max(userMin_, v - steps * step_));
        return true;
    }
    case TypeString: {
        if (!hasChoiceList())
            return false;
        std::int32_t index = 0;
        getValue(index);
        // An unmatched text also reads as 0 here, so it cannot be stepped down.
        if (index <= 0)
            return false;
        const long long last = static_cast<long long>(choices_.size()) - 1;
        selectChoice(static_cast<std::size_t>(std::clamp<long long>(index - static_cast<long long>(steps), 0, last)));
        return true;
    }
    case TypeBool:
        if (!boolValue())
            return false;
        storeBool(false);
        return true;
    case TypeInt: {
        const long long next = static_cast<long long>(intValue()) - steps;
        // At 2 with a minimum of 0, three steps give -1 and are refused, although one or two would
        // succeed.
        if (next < userMin_)
            return false;
        storeInt(saturate(next));
        return true;
    }
    }
    return false;
}

} // namespace kestro
