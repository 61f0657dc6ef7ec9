// Parameter: comparison, copying between parameters and preset records.

#include "engine/parameters/Parameter.h"

#include "engine/parameters/ParameterProperties.h"
#include "engine/parameters/ParameterTextGuard.h"
#include "platform/log/TraceLog.h"

#include <cmath>

namespace kestro {

// --- comparison and copying ------------------------------------------------------------

bool Parameter::copiedText(const Parameter& other, std::string& out) {
    if (!other.getValueText(out))
        return false;
    // Only the number form; a choice's name keeps its commas.
    if (other.getType() == TypeDouble && other.getPrecision() != 0)
        for (char& c : out)
            if (c == ',')
                c = '.';
    return true;
}

bool Parameter::sameValue(const Parameter* other) const {
    if (!other || other->getId() != id_ || other->getType() != type_)
        return false;
    // The own stored fields, never the virtual getters: a proxy compares its
    // own fields here.
    switch (type_) {
    case TypeDouble: {
        double theirs = 0.0;
        other->getValue(theirs);
        const double mine = doubleValue();
        return !(mine < theirs) && !(mine > theirs); // NaN counts as equal
    }
    case TypeString: {
        std::string theirs;
        other->getValueText(theirs);
        bool same = false;
        ParameterTextGuard::readWhole(this, [&] { same = stringValue_ == theirs; });
        return same;
    }
    case TypeBool: {
        bool theirs = false;
        other->getValue(theirs);
        return boolValue() == theirs;
    }
    case TypeInt: {
        std::int32_t theirs = 0;
        other->getValue(theirs);
        return intValue() == theirs;
    }
    }
    return false;
}

void Parameter::copyValueFrom(const Parameter* other) {
    if (!other || other == this)
        return;
    const double n = other->valueToNormalized();
    switch (type_) {
    case TypeDouble: {
        double v = 0.0;
        if (normalizedToValue(v, n))
            storeDouble(v);
        break;
    }
    case TypeString:
        if (hasChoiceList() && other->getType() != TypeString) {
            const double c = static_cast<double>(choices_.size());
            const double f = std::trunc(c * n);
            const std::size_t index = (f >= 0.0 && f < c) ? static_cast<std::size_t>(f) : choices_.size() - 1;
            selectChoice(index);
        } else if (TraceLog::isRenderThread()) {
            // Straight into the own buffer, which keeps its room: a text
            // made apart would allocate on every copy of a long text.
            const ParameterTextGuard::Write writing(this);
            copiedText(*other, stringValue_);
        } else {
            std::string text;
            if (copiedText(*other, text)) {
                const ParameterTextGuard::Write writing(this);
                stringValue_ = text;
            }
        }
        break;
    case TypeBool:
        storeBool(strict_ ? n >= kStrictThreshold : n >= 0.5);
        break;
    case TypeInt: {
        double v = 0.0;
        if (normalizedToValue(v, n))
            storeInt(toInteger(v));
        break;
    }
    }
}

void Parameter::copyDefinitionFrom(const Parameter* other, bool withValue) {
    if (!other || other == this)
        return;
    min_ = other->getMin();
    max_ = other->getMax();
    userMin_ = other->getUserMin();
    userMax_ = other->getUserMax();
    lockedForRandom_ = other->isLockedForRandom();
    mutationFactor_ = other->getMutationFactor();
    choices_ = other->getChoices();
    hasChoices_ = !choices_.empty();
    keepChoiceRoom();
    properties_.clear();
    other->copyPropertiesTo(properties_);
    objectProperties_.clear();
    other->copyObjectPropertiesTo(objectProperties_);
    if (!withValue)
        return;
    switch (type_) {
    case TypeDouble: {
        double v = doubleValue();
        other->getValue(v);
        storeDouble(v);
        break;
    }
    case TypeString: {
        // Made apart: the text is replaced whole, under the guard, and
        // copied so that the buffer keeps its room for the choices.
        std::string text = stringValue_;
        other->getValueText(text);
        const ParameterTextGuard::Write writing(this);
        stringValue_ = text;
        break;
    }
    case TypeBool: {
        bool v = boolValue();
        other->getValue(v);
        storeBool(v);
        break;
    }
    case TypeInt: {
        std::int32_t v = intValue();
        other->getValue(v);
        storeInt(v);
        break;
    }
    }
}

// --- presets ------------------------------------------------------------------------------

void Parameter::savePresetRecord(ParameterPresetRecord& record, bool withValue) const {
    record.userMin = userMin_;
    record.hasUserMin = userMin_ != defaultUserMin_;
    record.userMax = userMax_;
    record.hasUserMax = userMax_ != defaultUserMax_;
    record.lockedForRandom = lockedForRandom_;
    record.mutationFactor = mutationFactor_;
    if (hasProperty(ParameterProperty::IsMutableSaveable))
        record.saveable = saveable_;
    if (!withValue)
        return;
    switch (type_) {
    case TypeDouble:
        record.doubleValue = doubleValue();
        break;
    case TypeString:
        getValueText(record.stringValue);
        break;
    case TypeBool:
        record.boolValue = boolValue();
        break;
    case TypeInt:
        record.intValue = intValue();
        break;
    }
}

void Parameter::loadPresetRecord(const ParameterPresetRecord& record, bool withValue) {
    userMin_ = record.hasUserMin ? record.userMin : defaultUserMin_;
    userMax_ = record.hasUserMax ? record.userMax : defaultUserMax_;
    // A record from a file may hold a range no setter would take; the
    // controls map onto the user range, so it stays within the hard one.
    // Texts and flags keep theirs: a placeholder's texts hold a plug-in's.
    if (type_ == TypeDouble || type_ == TypeInt) {
        if (!(min_ <= userMin_ && userMin_ <= max_))
            userMin_ = defaultUserMin_;
        if (!(min_ <= userMax_ && userMax_ <= max_))
            userMax_ = defaultUserMax_;
        if (userMin_ > userMax_) {
            userMin_ = defaultUserMin_;
            userMax_ = defaultUserMax_;
        }
    }
    lockedForRandom_ = record.lockedForRandom;
    mutationFactor_ = record.mutationFactor;
    if (!withValue)
        return;
    switch (type_) {
    case TypeDouble:
        storeDouble(record.doubleValue);
        break;
    case TypeString: {
        const ParameterTextGuard::Write writing(this);
        stringValue_ = record.stringValue;
        break;
    }
    case TypeBool:
        storeBool(record.boolValue);
        break;
    case TypeInt:
        storeInt(record.intValue);
        break;
    }
}

} // namespace kestro
