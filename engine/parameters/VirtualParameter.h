#pragma once

#include "engine/parameters/Parameter.h"

namespace kestro {

// A proxy: a parameter of one source (a group) that stands for a parameter
// of another source (a module inside the group, or an inner group's proxy).
// It has its own name, id and control kind but no value, range or choices
// of its own: readings go to the target, and every change is made through
// the target's owner and then propagated from the target, so the target's
// module reacts and every other link of the target follows. The target's
// owner links the target to the proxy, so those propagations reach the
// proxy and its group is told too.
//
// increment and decrement change the target without telling anybody; the
// propagating forms are setIncrementedValue and setDecrementedValue.
//
// Construction and destruction on the GUI thread; delete the proxy before
// its target. A proxy made without a target (or with a target that has no
// owner) logs an error line and acts as a plain bool parameter.
class VirtualParameter : public Parameter {
public:
    // Takes the target's name (announced as a rename from the empty name)
    // and control kind.
    VirtualParameter(ParameterSource* owner, std::int32_t id, Parameter* target);
    // Takes the given name (not announced) and control kind.
    VirtualParameter(ParameterSource* owner, std::int32_t id, Parameter* target, const std::string& name,
                     ParameterGuiKind guiKind);
    ~VirtualParameter() override;

    Parameter* getTarget() const { return target_; }
    // GUI thread. Leaves the target (which must still exist) and follows
    // another one, or none: a hosted plug-in re-makes its parameters when
    // their list changes.
    void retarget(Parameter* target);

    // --- the proxy's own ----------------------------------------------------------
    ParameterGuiKind getGuiKind() const override;
    // The proxy's own control (the exported-parameters dialog sets it).
    void setGuiKind(ParameterGuiKind kind) { ownGuiKind_ = kind; }
    bool isSaveable() const override;
    void setSaveable(bool saveable) override;
    void copyValueFrom(const Parameter* other) override;

    // --- changes through the target's owner ---------------------------------------------
    using Parameter::setValue;
    void setValue(std::int32_t value) override;
    void setValue(const std::string& value) override;
    void setValue(bool value) override;
    void setValue(float value) override;
    void setValue(double value) override;
    void setIncrementedValue(std::int32_t steps, double value) override;
    void setDecrementedValue(std::int32_t steps, double value) override;

    // --- forwarded to the target ---------------------------------------------------------
    ParameterType getType() const override;
    bool isExported() const override;
    void setExported(bool exported) override;
    bool isEditable() const override;
    void setEditable(bool editable) override;
    bool getFlagB() const override;
    bool getValue(std::int32_t& out) const override;
    bool getValue(float& out) const override;
    bool getValue(double& out) const override;
    bool getValue(bool& out) const override;
    const std::string& getStringValue() const override;
    bool getValueText(std::string& out) const override;
    bool getValueAsString(std::string& out) const override;
    bool recordValueToString(const ParameterPresetRecord& record, std::string& out) const override;
    bool setValueToBasic(ParameterPresetRecord& record, const std::string& text) const override;
    bool normalizedToValue(double& out, double x) const override;
    double valueToNormalized() const override;
    std::uint16_t getPrecision() const override;
    double getMin() const override;
    double getMax() const override;
    double getStep() const override;
    double getUserMin() const override;
    double getUserMax() const override;
    bool setUserMin(double x) override;
    bool setUserMax(double x) override;
    void setMin(double x) override;
    void setMax(double x) override;
    double getDefaultUserMin() const override;
    double getDefaultUserMax() const override;
    const ChoiceList& getChoices() const override;
    void addChoices(const ChoiceList& choices) override;
    bool addChoice(const std::string& choice) override;
    bool insertChoice(const std::string& before, const std::string& choice) override;
    bool removeChoice(const std::string& choice) override;
    bool removeChoiceAt(std::size_t index) override;
    void renameChoiceAt(const std::string& choice, std::size_t index) override;
    void clearChoices() override;
    bool hasChoices() const override;
    void copyDefinitionFrom(const Parameter* other, bool withValue) override;
    void loadPresetRecord(const ParameterPresetRecord& record, bool withValue) override;
    void savePresetRecord(ParameterPresetRecord& record, bool withValue) const override;
    const std::string& getUnit() const override;
    ParameterCurve getCurve() const override;
    void setLockedForRandom(bool locked) override;
    bool isLockedForRandom() const override;
    void setMutationFactor(double factor) override;
    double getMutationFactor() const override;
    double getDefaultMutationFactor() const override;
    bool isStrict() const override;
    const std::string& getDefaultText() const override;
    bool hasProperty(std::string_view key) const override;
    bool getProperty(std::string_view key, std::string& out) const override;
    void setProperty(std::string_view key, const std::string& value) override;
    void copyPropertiesTo(PropertyMap& map) const override;
    void* getObjectProperty(std::string_view key) const override;
    void setObjectProperty(std::string_view key, void* value) override;
    void copyObjectPropertiesTo(ObjectPropertyMap& map) const override;
    bool increment(std::int32_t steps) override;
    bool decrement(std::int32_t steps) override;

private:
    void attach();
    void detach();
    ParameterSource* targetOwner() const;
    // Sets the target through its owner with the setter of type T, then
    // propagates from the target when the owner took it.
    template <class T>
    void setThroughOwner(T value);

    Parameter* target_ = nullptr;
    ParameterGuiKind ownGuiKind_ = GuiNone;
    bool attached_ = false;
};

} // namespace kestro
