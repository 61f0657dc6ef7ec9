/*
 * Makes one parameter stand in for another by passing calls on to a target pointer. A value change
 * goes to the target's owner, which is asked to store it and then to fire an update with the
 * target as its origin, while readings of value, range, choices and properties go straight to the
 * target. The constructors and retarget register the proxy with that owner and detach undoes it,
 * so target and owner must both outlive the attachment. Without a target, calls fall back to the
 * state kept in the base class; value changes also do so when the target has no owner.
 */
#include "engine/parameters/VirtualParameter.h"

#include "engine/parameters/ParameterProperties.h"
#include "engine/parameters/ParameterSource.h"
#include "platform/log/TraceLog.h"

#include <cmath>

namespace kestro {

// The base starts as an unnamed bool without a control; attach later gives it the target's type.
VirtualParameter::VirtualParameter(ParameterSource* owner, std::int32_t id, Parameter* target)
    : Parameter(owner, id, std::string(), false, GuiNone, true, CurveLinear), target_(target) {
    if (target_) {
        // Named before attach, so that the error line for a target without an owner can show the
        // name.
        setName(target_->getName());
        ownGuiKind_ = target_->getGuiKind();
    }
    // Runs for a null target too: attach then logs the error and leaves the proxy unattached.
    attach();
}

VirtualParameter::VirtualParameter(ParameterSource* owner, std::int32_t id, Parameter* target,
                                   const std::string& name, ParameterGuiKind guiKind)
    : Parameter(owner, id, name, false, GuiNone, true, CurveLinear), target_(target), ownGuiKind_(guiKind) {
    attach();
}

// The target's owner links the target to this proxy, so that changes of the
// target reach it, and keeps it as a proxy (and as a choice watcher when the
// target's choices change while the layout runs).
void VirtualParameter::attach() {
    ParameterSource* owner = targetOwner();
    // A null owner covers two cases, no target and a target without an owner. Both return before
    // attached_ is set, so detach has nothing to undo later.
    if (!owner) {
        TraceLog::errorf("VirtualParameter(%d) %s has no target with an owner", getId(), getName().c_str());
        return;
    }
    // Stores the target's type in the base part, where copyValueFrom reads it. Doing this before
    // addLink means that a change arriving over the link already finds the right case.
    assignType(target_->getType());
    // The registrations are keyed by this id, and detach asks the target for it again, so it must
    // not change while the proxy is attached.
    const std::int32_t targetId = target_->getId();
    owner->addLink(targetId, this);
    owner->addProxy(targetId, this);
    if (target_->hasProperty(ParameterProperty::IsDynamicChoice))
        owner->addChoiceWatcher(targetId, this);
    // Set last, so true means that the owner holds registrations of this proxy.
    attached_ = true;
}

// Without this the owner would keep pointers to a destroyed proxy.
VirtualParameter::~VirtualParameter() { detach(); }

void VirtualParameter::detach() {
    // Makes a second call harmless, and covers a proxy that never attached, whose target_ may be
    // null and could not be read below.
    if (!attached_)
        return;
    attached_ = false;
    // Not tested for null, because attach found an owner. The target must therefore still exist
    // and still have that owner.
    ParameterSource* owner = targetOwner();
    const std::int32_t targetId = target_->getId();
    // Asks the target again instead of remembering the answer, so the property has to be as it was
    // in attach for the watcher to be removed.
    if (target_->hasProperty(ParameterProperty::IsDynamicChoice))
        owner->removeChoiceWatcher(targetId, this);
    owner->removeLink(targetId, this);
    owner->removeProxy(targetId, this);
}

void VirtualParameter::retarget(Parameter* target) {
    // Has to run before target_ changes, since detach finds the owner and the id through the old
    // pointer.
    detach();
    target_ = target;
    // A null target skips attach, so no error is logged. Calls then fall back to the base, whose
    // type stays the one assigned by the last attach.
    if (target_)
        attach();
}

// Looked up at each use instead of being cached. The change methods treat no target and no owner
// alike and use the base's own value.
ParameterSource* VirtualParameter::targetOwner() const { return target_ ? target_->getOwner() : nullptr; }

// --- the proxy's own ------------------------------------------------------------------

ParameterGuiKind VirtualParameter::getGuiKind() const { return ownGuiKind_; }
// The value lives in the target, so the proxy offers none of its own for saving. setSaveable
// ignores its argument, which keeps this answer fixed.
bool VirtualParameter::isSaveable() const { return false; }
void VirtualParameter::setSaveable(bool) {}

// A value arriving over a link. Differences below what the target can tell
// apart are dropped, so a change that comes back to the proxy from its own
// target ends there instead of starting another propagation.
void VirtualParameter::copyValueFrom(const Parameter* other) {
    if (!other || other == this)
        return;
    ParameterSource* owner = targetOwner();
    if (!owner) {
        Parameter::copyValueFrom(other);
        return;
    }
    bool set = false;
    // Uses the type that attach stored in the base, not the forwarded getType.
    switch (Parameter::getType()) {
    case TypeDouble: {
        // The value travels as a 0..1 position because source and target may differ in range and
        // curve. A source at 0.5 moves a linear target that runs from 0 to 200 to v = 100.
        const double n = other->valueToNormalized();
        double current = 0.0;
        double v = 0.0;
        target_->getValue(current);
        // A target with a curve that cannot be mapped back returns false here, and the incoming
        // value is dropped.
        if (target_->normalizedToValue(v, n)) {
            const double diff = std::fabs(v - current);
            const ParameterCurve curve = target_->getCurve();
            const bool gain = curve == CurveCubeGain || curve == CurveDecibel;
            // For the gain curves 1e-7 is the limit that decides. Halving a linear gain from
            // 0.00001 to 0.000005 is a 6 dB change but a difference of only 5e-6, which the
            // coarser limit would drop. A NaN difference fails both tests and writes nothing.
            if (diff > 1e-5 || (gain && diff > 1e-7)) {
                owner->setParameter(target_, v);
                set = true;
            }
        }
        break;
    }
    case TypeString:
        // A source that is not text can only select a choice by its position, so it goes through
        // the normalised scale. Text sources, and targets without choices, are compared as text
        // below.
        if (target_->hasChoices() && other->getType() != TypeString) {
            const double n = other->valueToNormalized();
            double current = 0.0;
            double v = 0.0;
            target_->getValue(current);
            if (target_->normalizedToValue(v, n) && std::fabs(v - current) > 1e-5) {
                owner->setParameter(target_, v);
                set = true;
            }
        } else {
            std::string mine;
            std::string theirs;
            target_->getValueText(mine);
            // The source's text is copied into a local string, so the comparison and the write use
            // the same text even if the source changes in between.
            copiedText(*other, theirs);
            if (mine != theirs) {
                owner->setParameter(target_, theirs);
                set = true;
            }
        }
        break;
    case TypeBool: {
        bool mine = false;
        bool theirs = false;
        target_->getValue(mine);
        other->getValue(theirs);
        // No tolerance is needed for a bool: equality alone ends the round trip.
        if (mine != theirs) {
            owner->setParameter(target_, theirs);
            set = true;
        }
        break;
    }
    case TypeInt: {
        const double n = other->valueToNormalized();
        double v = 0.0;
        std::int32_t current = 0;
        target_->getValue(current);
        if (target_->normalizedToValue(v, n)) {
            // Compared after conversion to a whole number, so source movement that stays on the
            // same integer writes nothing.
            const std::int32_t wanted = toInteger(v);
            if (wanted != current) {
                owner->setParameter(target_, wanted);
                set = true;
            }
        }
        break;
    }
    }
    // Comes after the write, so that whatever follows the target reads the new value.
    if (set)
        owner->fireParameterUpdate(target_, true);
}

// --- changes through the target's owner --------------------------------------------------

template <class T>
void VirtualParameter::setThroughOwner(T value) {
    ParameterSource* owner = targetOwner();
    if (!owner) {
        // The qualified name is needed: a plain setValue would dispatch to the override, which
        // calls this method again without end.
        Parameter::setValue(value);
        return;
    }
    if (owner->setParameter(target_, value))
        owner->fireParameterUpdate(target_, true);
}

// The explicit template argument keeps the type exact, so setParameter is called with the type the
// caller used. For text it is a reference, which avoids a copy in the by-value parameter.
void VirtualParameter::setValue(std::int32_t value) { setThroughOwner<std::int32_t>(value); }
void VirtualParameter::setValue(const std::string& value) { setThroughOwner<const std::string&>(value); }
void VirtualParameter::setValue(bool value) { setThroughOwner<bool>(value); }
void VirtualParameter::setValue(float value) { setThroughOwner<float>(value); }
void VirtualParameter::setValue(double value) { setThroughOwner<double>(value); }

void VirtualParameter::setIncrementedValue(std::int32_t steps, double value) {
    ParameterSource* owner = targetOwner();
    if (!owner) {
        Parameter::setIncrementedValue(steps, value);
        return;
    }
    // The value is stored as given; steps is not added to it and only tells fireIncrement how far
    // the move went.
    if (owner->setParameter(target_, value))
        owner->fireIncrement(target_, steps);
}

void VirtualParameter::setDecrementedValue(std::int32_t steps, double value) {
    ParameterSource* owner = targetOwner();
    if (!owner) {
        Parameter::setDecrementedValue(steps, value);
        return;
    }
    // The direction lies in the choice of fireDecrement; steps is passed on unchanged.
    if (owner->setParameter(target_, value))
        owner->fireDecrement(target_, steps);
}

// --- forwarded to the target ----------------------------------------------------------------

ParameterType VirtualParameter::getType() const {
    // The forwards below share this shape. The call on target_ is virtual, so a target that is
    // itself a proxy passes it on to its own target, while the qualified base call prevents
    // recursion. Only target_ is tested, not its owner.
    return target_ ? target_->getType() : Parameter::getType();
}

bool VirtualParameter::isExported() const {
    return target_ ? target_->isExported() : Parameter::isExported();
}

void VirtualParameter::setExported(bool exported) {
    // Returning a void expression is valid C++ and lets the setters keep the same shape as the
    // readers. The target is changed directly, and nothing is fired from here.
    return target_ ? target_->setExported(exported) : Parameter::setExported(exported);
}

bool VirtualParameter::isEditable() const {
    return target_ ? target_->isEditable() : Parameter::isEditable();
}

void VirtualParameter::setEditable(bool editable) {
    return target_ ? target_->setEditable(editable) : Parameter::setEditable(editable);
}

bool VirtualParameter::getFlagB() const {
    return target_ ? target_->getFlagB() : Parameter::getFlagB();
}

bool VirtualParameter::getValue(std::int32_t& out) const {
    return target_ ? target_->getValue(out) : Parameter::getValue(out);
}

bool VirtualParameter::getValue(float& out) const {
    return target_ ? target_->getValue(out) : Parameter::getValue(out);
}

bool VirtualParameter::getValue(double& out) const {
    return target_ ? target_->getValue(out) : Parameter::getValue(out);
}

bool VirtualParameter::getValue(bool& out) const {
    return target_ ? target_->getValue(out) : Parameter::getValue(out);
}

const std::string& VirtualParameter::getStringValue() const {
    // The reference comes from the target without a copy here, so do not keep it across a retarget
    // or the target's destruction.
    return target_ ? target_->getStringValue() : Parameter::getStringValue();
}

bool VirtualParameter::getValueText(std::string& out) const {
    return target_ ? target_->getValueText(out) : Parameter::getValueText(out);
}

bool VirtualParameter::getValueAsString(std::string& out) const {
    return target_ ? target_->getValueAsString(out) : Parameter::getValueAsString(out);
}

bool VirtualParameter::recordValueToString(const ParameterPresetRecord& record, std::string& out) const {
    return target_ ? target_->recordValueToString(record, out) : Parameter::recordValueToString(record, out);
}

bool VirtualParameter::setValueToBasic(ParameterPresetRecord& record, const std::string& text) const {
    return target_ ? target_->setValueToBasic(record, text) : Parameter::setValueToBasic(record, text);
}

bool VirtualParameter::normalizedToValue(double& out, double x) const {
    // When a proxy's target is another proxy, copyValueFrom of the outer one reaches the innermost
    // range and curve through this forward.
    return target_ ? target_->normalizedToValue(out, x) : Parameter::normalizedToValue(out, x);
}

double VirtualParameter::valueToNormalized() const {
    return target_ ? target_->valueToNormalized() : Parameter::valueToNormalized();
}

std::uint16_t VirtualParameter::getPrecision() const {
    return target_ ? target_->getPrecision() : Parameter::getPrecision();
}

double VirtualParameter::getMin() const {
    return target_ ? target_->getMin() : Parameter::getMin();
}

double VirtualParameter::getMax() const {
    return target_ ? target_->getMax() : Parameter::getMax();
}

double VirtualParameter::getStep() const {
    return target_ ? target_->getStep() : Parameter::getStep();
}

double VirtualParameter::getUserMin() const {
    return target_ ? target_->getUserMin() : Parameter::getUserMin();
}

double VirtualParameter::getUserMax() const {
    return target_ ? target_->getUserMax() : Parameter::getUserMax();
}

bool VirtualParameter::setUserMin(double x) {
    // Changes the target's own range, so other proxies of the same target see the new limit on
    // their next reading.
    return target_ ? target_->setUserMin(x) : Parameter::setUserMin(x);
}

bool VirtualParameter::setUserMax(double x) {
    return target_ ? target_->setUserMax(x) : Parameter::setUserMax(x);
}

void VirtualParameter::setMin(double x) {
    return target_ ? target_->setMin(x) : Parameter::setMin(x);
}

void VirtualParameter::setMax(double x) {
    return target_ ? target_->setMax(x) : Parameter::setMax(x);
}

double VirtualParameter::getDefaultUserMin() const {
    return target_ ? target_->getDefaultUserMin() : Parameter::getDefaultUserMin();
}

double VirtualParameter::getDefaultUserMax() const {
    return target_ ? target_->getDefaultUserMax() : Parameter::getDefaultUserMax();
}

const ChoiceList& VirtualParameter::getChoices() const {
    // The proxy keeps no list of its own while it has a target; the editing methods below act on
    // the target's choices as well.
    return target_ ? target_->getChoices() : Parameter::getChoices();
}

void VirtualParameter::addChoices(const ChoiceList& choices) {
    return target_ ? target_->addChoices(choices) : Parameter::addChoices(choices);
}

bool VirtualParameter::addChoice(const std::string& choice) {
    return target_ ? target_->addChoice(choice) : Parameter::addChoice(choice);
}

bool VirtualParameter::insertChoice(const std::string& before, const std::string& choice) {
    return target_ ? target_->insertChoice(before, choice) : Parameter::insertChoice(before, choice);
}

bool VirtualParameter::removeChoice(const std::string& choice) {
    return target_ ? target_->removeChoice(choice) : Parameter::removeChoice(choice);
}

bool VirtualParameter::removeChoiceAt(std::size_t index) {
    return target_ ? target_->removeChoiceAt(index) : Parameter::removeChoiceAt(index);
}

void VirtualParameter::renameChoiceAt(const std::string& choice, std::size_t index) {
    return target_ ? target_->renameChoiceAt(choice, index) : Parameter::renameChoiceAt(choice, index);
}

void VirtualParameter::clearChoices() {
    return target_ ? target_->clearChoices() : Parameter::clearChoices();
}

bool VirtualParameter::hasChoices() const {
    return target_ ? target_->hasChoices() : Parameter::hasChoices();
}

void VirtualParameter::copyDefinitionFrom(const Parameter* other, bool withValue) {
    // Redefines the target, not the proxy: ownGuiKind_ is left as it is.
    return target_ ? target_->copyDefinitionFrom(other, withValue) : Parameter::copyDefinitionFrom(other, withValue);
}

void VirtualParameter::loadPresetRecord(const ParameterPresetRecord& record, bool withValue) {
    // Bypasses setThroughOwner, so a value loaded with the record reaches the target without an
    // update fired by the proxy.
    return target_ ? target_->loadPresetRecord(record, withValue) : Parameter::loadPresetRecord(record, withValue);
}

void VirtualParameter::savePresetRecord(ParameterPresetRecord& record, bool withValue) const {
    // Still fills the record from the target when called directly, although isSaveable answers
    // false.
    return target_ ? target_->savePresetRecord(record, withValue) : Parameter::savePresetRecord(record, withValue);
}

const std::string& VirtualParameter::getUnit() const {
    return target_ ? target_->getUnit() : Parameter::getUnit();
}

ParameterCurve VirtualParameter::getCurve() const {
    return target_ ? target_->getCurve() : Parameter::getCurve();
}

void VirtualParameter::setLockedForRandom(bool locked) {
    return target_ ? target_->setLockedForRandom(locked) : Parameter::setLockedForRandom(locked);
}

bool VirtualParameter::isLockedForRandom() const {
    return target_ ? target_->isLockedForRandom() : Parameter::isLockedForRandom();
}

void VirtualParameter::setMutationFactor(double factor) {
    return target_ ? target_->setMutationFactor(factor) : Parameter::setMutationFactor(factor);
}

double VirtualParameter::getMutationFactor() const {
    return target_ ? target_->getMutationFactor() : Parameter::getMutationFactor();
}

double VirtualParameter::getDefaultMutationFactor() const {
    return target_ ? target_->getDefaultMutationFactor() : Parameter::getDefaultMutationFactor();
}

bool VirtualParameter::isStrict() const {
    return target_ ? target_->isStrict() : Parameter::isStrict();
}

const std::string& VirtualParameter::getDefaultText() const {
    return target_ ? target_->getDefaultText() : Parameter::getDefaultText();
}

bool VirtualParameter::hasProperty(std::string_view key) const {
    // With nested proxies this carries IsDynamicChoice outwards, so attach of the outer proxy also
    // registers it as a choice watcher with the inner proxy's owner.
    return target_ ? target_->hasProperty(key) : Parameter::hasProperty(key);
}

bool VirtualParameter::getProperty(std::string_view key, std::string& out) const {
    return target_ ? target_->getProperty(key, out) : Parameter::getProperty(key, out);
}

void VirtualParameter::setProperty(std::string_view key, const std::string& value) {
    return target_ ? target_->setProperty(key, value) : Parameter::setProperty(key, value);
}

void VirtualParameter::copyPropertiesTo(PropertyMap& map) const {
    return target_ ? target_->copyPropertiesTo(map) : Parameter::copyPropertiesTo(map);
}

void* VirtualParameter::getObjectProperty(std::string_view key) const {
    return target_ ? target_->getObjectProperty(key) : Parameter::getObjectProperty(key);
}

void VirtualParameter::setObjectProperty(std::string_view key, void* value) {
    // The pointer is passed on untouched; the proxy takes no ownership of it.
    return target_ ? target_->setObjectProperty(key, value) : Parameter::setObjectProperty(key, value);
}

void VirtualParameter::copyObjectPropertiesTo(ObjectPropertyMap& map) const {
    return target_ ? target_->copyObjectPropertiesTo(map) : Parameter::copyObjectPropertiesTo(map);
}

bool VirtualParameter::increment(std::int32_t steps) {
    // The target works out the new value itself, whereas setIncrementedValue is handed one.
    return target_ ? target_->increment(steps) : Parameter::increment(steps);
}

bool VirtualParameter::decrement(std::int32_t steps) {
    return target_ ? target_->decrement(steps) : Parameter::decrement(steps);
}

} // namespace kestro
