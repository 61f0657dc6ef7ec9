#pragma once

#include "engine/names/NamedObject.h"
#include "engine/parameters/ParameterGuiKind.h"
#include "engine/parameters/ParameterTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class ParameterSource;
class Vorbel;

using ChoiceList = std::vector<std::string>;
using PropertyMap = std::map<std::string, std::string, std::less<>>;
using ObjectPropertyMap = std::map<std::string, void*, std::less<>>;

// One named, numbered value of a module: a double, a text, a truth value or
// an int, with a hard range, a narrower user range, a step, a curve to and
// from the normalised 0..1 position, optional choices and text properties.
//
// A parameter only stores. It never tells anybody about a change: the
// owning ParameterSource propagates changes over links and to the owner.
// No setter clamps; a value may lie outside both ranges. Only the range
// operations keep min <= userMin <= userMax <= max.
//
// Threads: the value getters and setters of double, int and bool values may
// run on any thread, the render thread included (they never allocate or
// lock). Text values belong to the GUI thread, except that propagation on
// the render thread selects choices and copies texts over links: without
// allocating, once the text held its longest value (a choice list keeps
// room for its longest choice), and the text getters elsewhere still read
// whole texts. Everything else belongs to the GUI thread.
class Parameter : public NamedObject {
public:
    // Text parameter: precision, ranges, step and mutation factors 0,
    // locked for random.
    Parameter(ParameterSource* owner, std::int32_t id, const std::string& name,
              const std::string& value, ParameterGuiKind guiKind, bool exported,
              const std::string& unit = std::string(), ParameterCurve curve = CurveLinear);
    Parameter(ParameterSource* owner, std::int32_t id, const std::string& name,
              const char* value, ParameterGuiKind guiKind, bool exported,
              const std::string& unit = std::string(), ParameterCurve curve = CurveLinear)
        : Parameter(owner, id, name, std::string(value ? value : ""), guiKind, exported, unit, curve) {}

    // Double parameter: user range = (min, max), mutation factor 0.1. An
    // empty default text becomes the value in its display form.
    Parameter(ParameterSource* owner, std::int32_t id, const std::string& name,
              ParameterGuiKind guiKind, bool exported, double value, double min, double max,
              double step, const std::string& unit, std::uint16_t precision,
              ParameterCurve curve = CurveLinear, const std::string& defaultText = std::string());

    // Int parameter: step 1, user range = (min, max), mutation factor 0.1.
    Parameter(ParameterSource* owner, std::int32_t id, const std::string& name,
              std::int32_t value, ParameterGuiKind guiKind, bool exported,
              const std::string& unit, std::int32_t min, std::int32_t max,
              ParameterCurve curve = CurveLinear);

    // Bool parameter: range and user range 0..1, step 1, mutation factor 0.1.
    Parameter(ParameterSource* owner, std::int32_t id, const std::string& name, bool value,
              ParameterGuiKind guiKind, bool exported, ParameterCurve curve = CurveLinear);

    ~Parameter() override;

    // --- identity and flags -------------------------------------------------
    virtual ParameterType getType() const;
    virtual ParameterGuiKind getGuiKind() const;
    virtual bool isExported() const;          // offered to the pool (links) and OSC
    virtual void setExported(bool exported);
    virtual bool isEditable() const;
    virtual void setEditable(bool editable);
    virtual bool isSaveable() const;
    virtual void setSaveable(bool saveable);
    virtual bool getFlagB() const;            // second export flag
    virtual void setFlagB(bool flag);
    virtual std::int32_t getId() const;
    ParameterSource* getOwner() const { return owner_; }
    // The owner seen as a module; null when the owner is no module.
    Vorbel* getOwnerModule() const { return ownerModule_; }

    // --- values: reading in any type -----------------------------------------
    // Each writes out and answers true; false (out untouched) for an unknown
    // type. A text that matches no choice, or cannot be read as a number,
    // leaves out untouched.
    virtual bool getValue(std::int32_t& out) const;
    virtual bool getValue(float& out) const;
    virtual bool getValue(double& out) const;
    virtual bool getValue(bool& out) const;
    virtual const std::string& getStringValue() const;

    // --- values: writing from any type ---------------------------------------
    // None checks a range or tells anybody; see the source for propagation.
    virtual void setValue(std::int32_t value);
    virtual void setValue(const std::string& value);
    virtual void setValue(bool value);
    virtual void setValue(float value);
    virtual void setValue(double value);
    void setValue(const char* value) { setValue(std::string(value ? value : "")); }

    // Store the value reached by stepping; the step count is for proxies.
    virtual void setIncrementedValue(std::int32_t steps, double value);
    virtual void setDecrementedValue(std::int32_t steps, double value);

    // --- text forms -----------------------------------------------------------
    // Display text: choices, precision and round behaviour apply.
    virtual bool getValueText(std::string& out) const;
    // Save form for layouts and presets: "." as decimal separator, no choices.
    virtual bool getValueAsString(std::string& out) const;
    virtual bool recordValueToString(const ParameterPresetRecord& record, std::string& out) const;
    // Parses text into the record's value field of this parameter's type.
    virtual bool setValueToBasic(ParameterPresetRecord& record, const std::string& text) const;

    // --- normalisation ------------------------------------------------------
    // Value at normalised position x under the curve and user range; false
    // (out untouched) for an unknown curve.
    virtual bool normalizedToValue(double& out, double x) const;
    virtual double valueToNormalized() const;

    // --- ranges -------------------------------------------------------------
    virtual std::uint16_t getPrecision() const;
    virtual double getMin() const;
    virtual double getMax() const;
    double getRangeMin() const { return getMin(); }
    double getRangeMax() const { return getMax(); }
    virtual double getStep() const;
    virtual double getUserMin() const;
    virtual double getUserMax() const;
    // Refused (false, nothing changes) outside the hard range or across the
    // other end. A double or int value pushed out keeps its normalised place.
    virtual bool setUserMin(double x);
    virtual bool setUserMax(double x);
    // Never refused; a user range that reached the old end follows the new one.
    virtual void setMin(double x);
    virtual void setMax(double x);
    virtual void setDefaultUserRange(double lo, double hi);
    virtual double getDefaultUserMin() const;
    virtual double getDefaultUserMax() const;

    // --- choices ------------------------------------------------------------
    // The choice operations keep max at the last index; none tells anybody
    // (the owner's choicesChanged does).
    virtual const ChoiceList& getChoices() const;
    virtual void addChoices(const ChoiceList& choices);
    virtual bool addChoice(const std::string& choice);
    virtual bool insertChoice(const std::string& before, const std::string& choice);
    virtual bool removeChoice(const std::string& choice);
    virtual bool removeChoiceAt(std::size_t index);
    virtual void renameChoiceAt(const std::string& choice, std::size_t index);
    virtual void clearChoices();
    virtual bool hasChoices() const;

    // --- comparison, copying, presets ---------------------------------------
    virtual bool sameValue(const Parameter* other) const;
    // Takes the other's value through the normalised form.
    virtual void copyValueFrom(const Parameter* other);
    // Ranges, lock, mutation factor, choices and properties; the value too
    // when withValue.
    virtual void copyDefinitionFrom(const Parameter* other, bool withValue);
    virtual void loadPresetRecord(const ParameterPresetRecord& record, bool withValue);
    virtual void savePresetRecord(ParameterPresetRecord& record, bool withValue) const;

    // --- display and randomisation settings -----------------------------------
    virtual const std::string& getUnit() const;
    virtual ParameterCurve getCurve() const;
    virtual void setLockedForRandom(bool locked);
    virtual bool isLockedForRandom() const;
    virtual void setMutationFactor(double factor);
    virtual double getMutationFactor() const;
    virtual double getDefaultMutationFactor() const;
    // Strict bool parameters become true from a number only above 0.9999.
    virtual void setStrict(bool strict);
    virtual bool isStrict() const;
    virtual const std::string& getDefaultText() const;
    virtual void setDefaultText(const std::string& text);
    const char* getFormat() const { return format_; }

    // --- properties -----------------------------------------------------------
    virtual bool hasProperty(std::string_view key) const;
    virtual bool getProperty(std::string_view key, std::string& out) const;
    virtual void setProperty(std::string_view key, const std::string& value);
    // Inserts every pair; keys already in the map keep their value.
    virtual void copyPropertiesTo(PropertyMap& map) const;
    virtual void* getObjectProperty(std::string_view key) const;
    virtual void setObjectProperty(std::string_view key, void* value);
    virtual void copyObjectPropertiesTo(ObjectPropertyMap& map) const;

    // --- stepping -------------------------------------------------------------
    // Move by whole steps inside the user range without telling anybody;
    // true when the value moved.
    virtual bool increment(std::int32_t steps);
    virtual bool decrement(std::int32_t steps);

    // --- round behaviour ----------------------------------------------------------
    // Whether floating values become integers by rounding to nearest (ties to
    // even) or by truncation. Settled by the first constructor of the process
    // from "Parameter.useRoundBehavior" (default 1).
    static bool useRoundBehavior();
    // Float-to-int conversion under the round behaviour, saturating at the
    // int32 limits (NaN gives 0).
    static std::int32_t toInteger(double value);

    // Tests: replaces the configuration store as the reader of the integer
    // keys (answers false for an absent key); null restores the store.
    using ConfigIntReader = bool (*)(const char* key, std::int32_t& value);
    static void setConfigIntReader(ConfigIntReader reader);
    // Tests: forget the settled round behaviour so the next constructor
    // reads the configuration again.
    static void resetRoundBehaviour();

protected:
    // For proxies, which take their target's type after construction.
    void assignType(ParameterType type) { type_ = type; }
    // other's display text as a text parameter takes it over a link: a
    // number's decimal mark is '.' whatever the locale, since the text is
    // saved and sent as it is. Replaces out.
    static bool copiedText(const Parameter& other, std::string& out);

private:
    // 0.9999 as a 32-bit float, widened: the strict threshold for doubles.
    static constexpr double kStrictThreshold = 0.9998999834060669;

    static void initRoundBehaviour();
    static std::int32_t leadingInteger(const std::string& text);
    static std::int32_t saturate(long long value);
    void initCommon(ParameterSource* owner, std::int32_t id, bool exported, ParameterGuiKind guiKind,
                    ParameterCurve curve);
    bool hasChoiceList() const { return hasChoices_ && !choices_.empty(); }
    int choiceIndexOf(const std::string& text) const;
    // The text, its choice index: whole even while the render thread changes it.
    int currentChoiceIndex() const;
    void copyText(std::string& out) const;
    // Gives the text room for the longest choice.
    void keepChoiceRoom();
    void selectChoice(std::size_t index);
    bool readAsDouble(double& out) const;
    void assignNumber(double value);
    void replaceValueAfterRangeChange(double normalised);

    double doubleValue() const { return doubleValue_.load(std::memory_order_relaxed); }
    void storeDouble(double v) { doubleValue_.store(v, std::memory_order_relaxed); }
    std::int32_t intValue() const { return intValue_.load(std::memory_order_relaxed); }
    void storeInt(std::int32_t v) { intValue_.store(v, std::memory_order_relaxed); }
    bool boolValue() const { return boolValue_.load(std::memory_order_relaxed); }
    void storeBool(bool v) { boolValue_.store(v, std::memory_order_relaxed); }

    std::int32_t id_ = 0;
    ParameterSource* owner_ = nullptr;
    // Atomic so that the render thread reads whole values; relaxed loads and
    // stores are plain moves.
    std::atomic<bool> boolValue_{false};
    std::string stringValue_;
    std::atomic<std::int32_t> intValue_{0};
    std::atomic<double> doubleValue_{0.0};
    ParameterGuiKind guiKind_ = GuiNone;
    bool exported_ = false;
    bool flagB_ = false;
    bool editable_ = true;
    bool saveable_ = true;
    std::string unit_;
    std::uint16_t precision_ = 0;
    char format_[32] = {};
    double min_ = 0.0;
    double max_ = 0.0;
    double step_ = 0.0;
    double userMin_ = 0.0;
    double userMax_ = 0.0;
    double defaultUserMin_ = 0.0;
    double defaultUserMax_ = 0.0;
    double mutationFactor_ = 0.0;
    double defaultMutationFactor_ = 0.0;
    ParameterType type_ = TypeDouble;
    ParameterCurve curve_ = CurveLinear;
    ChoiceList choices_;
    bool lockedForRandom_ = false;
    bool strict_ = false;
    bool hasChoices_ = false;
    std::string defaultText_;
    PropertyMap properties_;
    ObjectPropertyMap objectProperties_;
    Vorbel* ownerModule_ = nullptr;
};

} // namespace kestro
