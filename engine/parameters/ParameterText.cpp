// Parameter: the text forms of values, the choice list and the property maps.

#include "engine/parameters/Parameter.h"

#include "engine/parameters/ParameterTextGuard.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace kestro {

namespace {

// Rounded like toInteger, but to 64 bits for the "%ld" display form.
long long roundedToLong(double value) {
    // NaN fails both range tests below and would reach the cast, whose result is then undefined.
    if (std::isnan(value))
        return 0;
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(value);
    // The limit is 2^63 as a double. LLONG_MAX is one less and has no exact double, so the test
    // must include equality to keep 2^63 itself away from the cast.
    if (r >= 9.2233720368547758e18)
        return LLONG_MAX;
    if (r <= -9.2233720368547758e18)
        return LLONG_MIN;
    return static_cast<long long>(r);
}

// The match is exact, so "TRUE" or " 1" is refused. On refusal value stays as it was, which both
// callers rely on.
bool parseBoolText(const std::string& text, bool& value) {
    if (text == "true" || text == "1") {
        value = true;
        return true;
    }
    if (text == "false" || text == "0") {
        value = false;
        return true;
    }
    return false;
}

// The save form of a double (KDoubleToString) writes what is no finite
// number as printf does; those words read back as the value written.
bool readNumberText(const std::string& text, double& value) {
    if (KStringToDouble(text.c_str(), value))
        return true;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The sign of a NaN is invisible to comparisons but kept in its bits; copysign sets it so that
    // "-nan" and "nan" give different values.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* word;
        double value;
    } words[] = {{"inf", kInf}, {"-inf", -kInf}, {"nan", nan}, {"-nan", std::copysign(nan, -1.0)}};
    for (const auto& w : words)
        if (text == w.word) {
            value = w.value;
            return true;
        }
    return false;
}

} // namespace

int Parameter::choiceIndexOf(const std::string& text) const {
    // With equal choices in the list the first one wins.
    const auto it = std::find(choices_.begin(), choices_.end(), text);
    return it == choices_.end() ? -1 : static_cast<int>(it - choices_.begin());
}

int Parameter::currentChoiceIndex() const {
    int index = -1;
    // The lambda only assigns, so running it again would give a clean result; a text outside the
    // list leaves -1.
    ParameterTextGuard::readWhole(this, [&] { index = choiceIndexOf(stringValue_); });
    return index;
}

void Parameter::copyText(std::string& out) const {
    ParameterTextGuard::readWhole(this, [&] { out = stringValue_; });
}

// A choice selected on the render thread then fits the text's buffer: no
// allocation there, and readers elsewhere never meet a freed one.
void Parameter::keepChoiceRoom() {
    std::size_t longest = 0;
    for (const std::string& choice : choices_)
        longest = std::max(longest, choice.size());
    // The buffer moves only when a choice is longer than any room so far. The write guard covers
    // reserve because that call may free the old buffer under a reader.
    if (longest <= stringValue_.capacity())
        return;
    const ParameterTextGuard::Write writing(this);
    stringValue_.reserve(longest);
}

// --- text of a value ----------------------------------------------------------------

bool Parameter::getValueText(std::string& out) const {
    switch (type_) {
    case TypeDouble: {
        const double v = doubleValue();
        // A non-zero precision shows the number even when there is a choice list; only precision 0
        // leads to choice names or whole numbers.
        if (precision_ != 0) {
            KDoubleToString(out, false, v);
            return true;
        }
        if (hasChoiceList() && v >= 0.0 && v < static_cast<double>(choices_.size())) {
            // 2.6 of three choices rounds to 3, past the list: that shows
            // as a number like any other value beyond it.
            const std::int32_t index = toInteger(v);
            if (index >= 0 && static_cast<std::size_t>(index) < choices_.size()) {
                out = choices_[static_cast<std::size_t>(index)];
                return true;
            }
        }
        // toInteger answers 32 bits, so a value such as 3000000000 shows in full only in the round
        // behaviour form.
        out = useRoundBehavior() ? std::to_string(roundedToLong(v)) : std::to_string(toInteger(v));
        return true;
    }
    case TypeString:
        copyText(out);
        return true;
    case TypeBool:
        out = boolValue() ? "1" : "0";
        return true;
    case TypeInt: {
        // Read once, so that the range test and the index use the same number even if the value
        // changes meanwhile.
        const std::int32_t v = intValue();
        if (hasChoiceList() && v >= 0 && static_cast<std::size_t>(v) < choices_.size())
            out = choices_[static_cast<std::size_t>(v)];
        else
            out = std::to_string(v);
        return true;
    }
    }
    return false;
}

// The form that setValue reads back. It never gives a choice name for a number, because setValue
// does not look names up for the double and int types.
bool Parameter::getValueAsString(std::string& out) const {
    switch (type_) {
    case TypeDouble:
        KDoubleToSavedString(out, doubleValue());
        return true;
    case TypeString:
        copyText(out);
        return true;
    case TypeBool:
        out = boolValue() ? "1" : "0";
        return true;
    case TypeInt:
        out = std::to_string(intValue());
        return true;
    }
    return false;
}

// Must write the same forms as getValueAsString. The parameter's type decides which field of the
// record is read.
bool Parameter::recordValueToString(const ParameterPresetRecord& record, std::string& out) const {
    switch (type_) {
    case TypeDouble:
        KDoubleToSavedString(out, record.doubleValue);
        return true;
    case TypeString:
        out = record.stringValue;
        return true;
    case TypeBool:
        out = record.boolValue ? "1" : "0";
        return true;
    case TypeInt:
        out = std::to_string(record.intValue);
        return true;
    }
    return false;
}

// --- text to value --------------------------------------------------------------------

void Parameter::setValue(const std::string& text) {
    switch (type_) {
    case TypeDouble: {
        double v = 0.0;
        if (readNumberText(text, v))
            storeDouble(v);
        else
            TraceLog::error("Parameter::setValue.str KStringToDouble error");
        break;
    }
    case TypeString:
        // With a choice list, only a listed text is taken; otherwise the old text stays and an
        // error is logged.
        if (!hasChoiceList() || choiceIndexOf(text) >= 0) {
            // The guard lasts to the end of this block and so covers the assignment, which may
            // replace the buffer.
            const ParameterTextGuard::Write writing(this);
            stringValue_ = text;
        } else
            TraceLog::error("Parameter::setValue.str choice isn't there: " + text);
        break;
    case TypeBool: {
        bool v = false;
        // A text that is no bool leaves the value alone, without a log line.
        if (parseBoolText(text, v))
            storeBool(v);
        break;
    }
    case TypeInt:
        storeInt(leadingInteger(text));
        break;
    }
}

// True means the type is known, not that the text was readable: on a bad double or bool the record
// keeps its earlier value. Strings are not checked against the choices here, unlike in setValue.
bool Parameter::setValueToBasic(ParameterPresetRecord& record, const std::string& text) const {
    switch (type_) {
    case TypeDouble: {
        double v = 0.0;
        if (readNumberText(text, v))
            record.doubleValue = v;
        else
            TraceLog::error("Parameter::setValueToBasic KStringToDouble error");
        return true;
    }
    case TypeString:
        record.stringValue = text;
        return true;
    case TypeBool:
        parseBoolText(text, record.boolValue);
        return true;
    case TypeInt:
        record.intValue = leadingInteger(text);
        return true;
    }
    return false;
}

// --- choices ------------------------------------------------------------------------------

const ChoiceList& Parameter::getChoices() const { return choices_; }

void Parameter::addChoices(const ChoiceList& choices) {
    choices_.insert(choices_.end(), choices.begin(), choices.end());
    keepChoiceRoom();
    if (choices.empty()) {
        hasChoices_ = false;
        setMax(0.0);
        return;
    }
    hasChoices_ = true;
    // The count covers the choices already present: with min_ 0, two old ones and one new one give
    // a maximum of 2.
    setMax(min_ + static_cast<double>(choices_.size()) - 1.0);
}

bool Parameter::addChoice(const std::string& choice) {
    choices_.push_back(choice);
    keepChoiceRoom();
    setMax(static_cast<double>(choices_.size()) - 1.0);
    hasChoices_ = true;
    return true;
}

bool Parameter::insertChoice(const std::string& before, const std::string& choice) {
    // An empty before means append, while a before that is not in the list changes nothing.
    // Inserting x before b in a, b gives a, x, b and a maximum of 2.
    if (before.empty()) {
        choices_.push_back(choice);
    } else {
        const auto it = std::find(choices_.begin(), choices_.end(), before);
        if (it == choices_.end())
            return false;
        choices_.insert(it, choice);
    }
    keepChoiceRoom();
    setMax(static_cast<double>(choices_.size()) - 1.0);
    return true;
}

bool Parameter::removeChoice(const std::string& choice) {
    // Only the first of several equal choices is removed.
    const int index = choiceIndexOf(choice);
    if (index < 0)
        return false;
    return removeChoiceAt(static_cast<std::size_t>(index));
}

bool Parameter::removeChoiceAt(std::size_t index) {
    if (index >= choices_.size())
        return false;
    // Later choices move down by one, so an index taken earlier may name another choice: once b
    // leaves a, b, c, index 1 is c. The text buffer needs no check, as the longest choice cannot
    // grow.
    choices_.erase(choices_.begin() + static_cast<std::ptrdiff_t>(index));
    // Without this case an empty list would set the maximum to -1.
    if (choices_.empty()) {
        setMax(0.0);
        hasChoices_ = false;
    } else {
        setMax(static_cast<double>(choices_.size()) - 1.0);
    }
    return true;
}

void Parameter::renameChoiceAt(const std::string& choice, std::size_t index) {
    if (index < choices_.size()) {
        choices_[index] = choice;
        // The new name may be longer than any before; the count, and with it the maximum, stays
        // the same.
        keepChoiceRoom();
    }
}

void Parameter::clearChoices() {
    choices_.clear();
    hasChoices_ = false;
    setMax(0.0);
}

// --- properties ---------------------------------------------------------------------------

bool Parameter::hasProperty(std::string_view key) const { return properties_.find(key) != properties_.end(); }

bool Parameter::getProperty(std::string_view key, std::string& out) const {
    const auto it = properties_.find(key);
    if (it == properties_.end())
        return false;
    out = it->second;
    return true;
}

void Parameter::setProperty(std::string_view key, const std::string& value) {
    // The map needs a key of its own, since the view may point at text that does not last. An
    // existing value is overwritten.
    properties_.insert_or_assign(std::string(key), value);
}

void Parameter::copyPropertiesTo(PropertyMap& map) const {
    // insert does not overwrite, so a key already in map keeps its value there.
    for (const auto& entry : properties_)
        map.insert(entry);
}

void* Parameter::getObjectProperty(std::string_view key) const {
    const auto it = objectProperties_.find(key);
    // Null stands both for a missing key and for a stored null pointer.
    return it == objectProperties_.end() ? nullptr : it->second;
}

void Parameter::setObjectProperty(std::string_view key, void* value) {
    // Only the pointer is stored and nothing here deletes the object, so it has to outlive its use
    // through this entry.
    objectProperties_.insert_or_assign(std::string(key), value);
}

void Parameter::copyObjectPropertiesTo(ObjectPropertyMap& map) const {
    // Copies the pointers, so both maps then refer to the same objects; keys already in map are
    // kept.
    for (const auto& entry : objectProperties_)
        map.insert(entry);
}

} // namespace kestro
