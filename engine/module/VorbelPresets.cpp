// Vorbel: the preset bank.
//
// A preset stores the parameters with ids 0 and up plus "Mode" and "Use
// fades". "Preset Number" selects the current preset and its choices are
// the preset names in bank order. A dynamic preset takes the live values
// back before another one is recalled and when the layout is saved; a
// read-only preset keeps what it was given.

#include "engine/module/Preset.h"
#include "engine/module/Vorbel.h"

#include "engine/module/ModuleWindows.h"
#include "engine/module/PresetLimit.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"
#include "platform/log/TraceLog.h"

#include <cstdio>
#include <vector>

namespace kestro {

namespace {

// Keeps a module's bank of presets: it snapshots live parameters into records, sends records back
// through setParameter, and adds, copies, reorders or removes entries. A preset is addressed by
// its index, so the bank, currentPreset and the choices of the preset number parameter have to
// stay in step. currentPreset is -1 while nothing is selected. Live edits reach the bank through
// updateCurrentPreset, which runs before a save, a reorder, a copy from the current preset and,
// unless recallWithoutStore is set, a recall.
bool isStoredId(std::int32_t id) { return id >= 0 || id == ParamMode || id == ParamUseFades; }

void storeLiveValues(ParameterSource& module, Preset& preset) {
    ParameterList all;
    module.getParameters(all);
    for (const Parameter* p : all)
        if (isStoredId(p->getId()))
            p->savePresetRecord(preset.getRecord(p->getId()), true);
}

// Merges rather than replaces: names found only in the target survive. Copying {a:1} onto {a:0,
// b:2} gives {a:1, b:2}.
void copyAttributes(const std::map<std::string, std::string>& from, std::map<std::string, std::string>& to) {
    for (const auto& [name, value] : from)
        to[name] = value;
}

// The hasUserMin and hasUserMax flags are only ever raised here. With a default minimum of 0, a
// userMin of 0.2 sets the flag, and a later userMin of 0 leaves it set. Without a parameter there
// is no default to compare with, so the flags keep their state while the limits are still written.
void updateRange(ParameterPresetRecord& record, const Parameter* p, bool locked, double userMin, double userMax,
                 double mutationFactor) {
    record.userMin = userMin;
    record.userMax = userMax;
    if (p) {
        record.hasUserMin = record.hasUserMin || userMin != p->getDefaultUserMin();
        record.hasUserMax = record.hasUserMax || userMax != p->getDefaultUserMax();
    }
    record.lockedForRandom = locked;
    record.mutationFactor = mutationFactor;
}

bool poolHas(ParameterSource* module) {
    return ParameterPool::exists() && ParameterPool::instance().isSourceRegistered(module);
}

} // namespace

void Vorbel::updateCurrentPreset() {
    if (currentPreset < 0 || static_cast<std::size_t>(currentPreset) >= presets.size())
        return;
    Preset& preset = *presets[static_cast<std::size_t>(currentPreset)];
    if (preset.readOnly)
        return;
    storeLiveValues(*this, preset);
    copyAttributes(attributes, preset.attributes);
}

// Storing comes before the records are read, so recalling the current dynamic preset brings back
// its live values, while a read-only one returns to what it stored.
void Vorbel::recallPreset(std::uint32_t index) {
    if (index >= presets.size())
        return;
    if (!recallWithoutStore)
        updateCurrentPreset();
    // Copies: the propagations below may reach code that changes the bank.
    const std::map<std::int32_t, ParameterPresetRecord> records = presets[index]->records;
    const std::map<std::string, std::string> recalledAttributes = presets[index]->attributes;
    for (const auto& [id, record] : records) {
        // A record whose parameter the module does not have is skipped and stays in the bank.
        Parameter* p = isStoredId(id) ? getParameter(id) : nullptr;
        if (!p)
            continue;
        p->loadPresetRecord(record, false);
        // The parameter's own type picks the field of the record to read; a type not listed gets
        // only loadPresetRecord.
        switch (p->getType()) {
        case TypeDouble:
            setParameter(p, record.doubleValue);
            break;
        case TypeString:
            setParameter(p, record.stringValue);
            break;
        case TypeBool:
            setParameter(p, static_cast<std::int32_t>(record.boolValue ? 1 : 0));
            break;
        case TypeInt:
            setParameter(p, record.intValue);
            break;
        }
        if (!dynamic_cast<VirtualParameter*>(p) && !p->isStrict())
            fireParameterUpdate(p, true);
    }
    // Set only after the loop, so code reached by the updates above still sees the previous index.
    currentPreset = static_cast<std::int32_t>(index);
    // Replaced as a whole, not merged: attributes the recalled preset lacks disappear from the
    // module.
    attributes = recalledAttributes;
}

void Vorbel::getPresetNames(std::vector<std::string>& out) {
    for (const std::unique_ptr<Preset>& preset : presets)
        out.push_back(preset->name);
}

void Vorbel::saveState() {
    updateCurrentPreset();
    internalSave();
}

void Vorbel::loadState() { internalLoad(); }

// Returns the new number of presets, not an index: adding the third returns 3, and its index is 2.
// The new preset is not selected. The size limit is not checked here; refusePresetAdd does that.
std::int32_t Vorbel::addPreset(bool readOnly, bool captureAttributes) {
    const bool first = presets.empty();
    if (first) {
        presets.reserve(16);
        if (captureAttributes)
            prepareSave();
    }
    // Large enough for the longest result: 7 characters of text, up to 20 digits of a 64-bit count
    // and the terminator make 28.
    char name[32];
    std::snprintf(name, sizeof name, "%s %zu", "Preset", presets.size() + 1);
    Preset* preset = presets.emplace_back(std::make_unique<Preset>(name, readOnly)).get();
    // Stores directly, because updateCurrentPreset would turn a read-only preset away and leave it
    // without values.
    storeLiveValues(*this, *preset);
    Parameter* number = getParameter(ParamPresetNumber);
    if (number)
        number->addChoice(name);
    if (first && captureAttributes)
        preset->attributes = attributes;
    // The first preset makes the number parameter visible; removePreset undoes this when the last
    // one goes.
    if (presets.size() == 1 && number) {
        number->setExported(true);
        number->setFlagB(true);
        if (poolHas(this))
            ParameterPool::instance().addParameter(number);
    }
    return static_cast<std::int32_t>(presets.size());
}

// Returns true when the bank is full, so the caller must not add. One preset below the limit is
// still accepted.
bool refusePresetAdd(Vorbel& module) {
    if (module.getPresets().size() < kMaxAddedPresets)
        return false;
    TraceLog::errorf("%s holds %zu presets, the most it keeps: no preset added", module.getTypeName().c_str(),
                     kMaxAddedPresets);
    return true;
}

// Changes the stored records only; nothing is sent to the live parameters.
void Vorbel::resetPreset(std::uint32_t index) {
    if (index >= presets.size())
        return;
    Preset& preset = *presets[index];
    for (auto& [id, record] : preset.records) {
        const Parameter* p = isStoredId(id) ? getParameter(id) : nullptr;
        if (!p)
            continue;
        record.userMin = p->getDefaultUserMin();
        record.userMax = p->getDefaultUserMax();
        p->setValueToBasic(record, p->getDefaultText());
        record.mutationFactor = p->getDefaultMutationFactor();
        record.lockedForRandom = false;
    }
    preset.attributes.clear();
}

// The destination keeps its name and read-only flag, and also any record or attribute the source
// does not have.
void Vorbel::copyPreset(std::uint32_t from, std::uint32_t to) {
    if (from >= presets.size() || to >= presets.size())
        return;
    const bool fromCurrent = static_cast<std::int32_t>(from) == currentPreset;
    if (fromCurrent)
        updateCurrentPreset();
    const Preset& source = *presets[from];
    Preset& destination = *presets[to];
    // A read-only current preset may show edits it does not hold: what is
    // live is copied. Any other preset gives what it stores.
    if (source.readOnly && fromCurrent) {
        storeLiveValues(*this, destination);
        copyAttributes(attributes, destination.attributes);
        return;
    }
    for (const auto& [id, record] : source.records)
        if (isStoredId(id))
            destination.getRecord(id) = record;
    copyAttributes(source.attributes, destination.attributes);
}

void Vorbel::removePreset(std::uint32_t index) {
    if (index >= presets.size())
        return;
    const auto removed = static_cast<std::int32_t>(index);
    // With -1 set, the recall of a neighbour finds no current preset to store the live values
    // into.
    if (removed == currentPreset)
        currentPreset = -1;
    presets.erase(presets.begin() + removed);
    Parameter* number = getParameter(ParamPresetNumber);
    if (number)
        number->removeChoiceAt(index);

    if (presets.empty()) {
        currentPreset = -1;
        if (number) {
            number->setExported(false);
            number->setFlagB(false);
            if (ParameterPool::exists())
                ParameterPool::instance().removeParameter(number);
        }
        return;
    }
    // Also reached when nothing was selected before the removal.
    if (currentPreset == -1) {
        // The neighbour takes the removed preset's place.
        const std::int32_t select = index < presets.size() ? removed : removed - 1;
        setParameter(number, select);
        fireParameterUpdate(number, true);
        return;
    }
    // The current preset moved down with the rest: follow it, or its live
    // values would later be stored into the preset that took its place.
    if (removed < currentPreset) {
        // Removing index 1 while 3 is current makes it 2. No update is fired, as the same preset
        // stays selected.
        --currentPreset;
        setParameter(number, currentPreset);
    }
}

void Vorbel::renamePreset(std::uint32_t index, const std::string& name) {
    if (index >= presets.size())
        return;
    presets[index]->name = name;
    if (Parameter* number = getParameter(ParamPresetNumber))
        number->renameChoiceAt(name, index);
}

// The order lists old indices in their new sequence: {2, 0} on three presets keeps the third and
// the first and drops the second. The read-only map also uses old indices, and a preset missing
// from it becomes dynamic.
void Vorbel::reorderPresets(const std::vector<std::int64_t>& order,
                            const std::map<std::int64_t, bool>& readOnlyByIndex) {
    // Must run while currentPreset still matches the old bank and the old read-only flags apply.
    updateCurrentPreset();
    const auto count = static_cast<std::int64_t>(presets.size());
    std::vector<bool> taken(presets.size(), false);
    std::vector<std::unique_ptr<Preset>> bank;
    ChoiceList names;
    for (const std::int64_t old : order) {
        // Each preset has one owner: a position named twice, or one that
        // does not exist, is left out.
        if (old < 0 || old >= count || taken[static_cast<std::size_t>(old)]) {
            TraceLog::errorf("Vorbel::reorderPresets %s: preset %lld skipped", uid.c_str(),
                             static_cast<long long>(old));
            continue;
        }
        // The move below leaves a null entry behind, so a repeated index must be caught by this
        // mark before it is dereferenced.
        taken[static_cast<std::size_t>(old)] = true;
        std::unique_ptr<Preset>& preset = presets[static_cast<std::size_t>(old)];
        const auto readOnly = readOnlyByIndex.find(old);
        preset->readOnly = readOnly != readOnlyByIndex.end() && readOnly->second;
        names.push_back(preset->name);
        bank.push_back(std::move(preset));
    }
    // The presets left out go with the old bank.
    presets.swap(bank);

    Parameter* number = getParameter(ParamPresetNumber);
    if (number) {
        number->clearChoices();
        number->addChoices(names);
    }
    if (window)
        ModuleWindows::get().rebuildPresetList(window);

    // currentPreset still holds an index into the old bank. With A, B, C reordered to C, A, B and
    // index 0 current, storing now would write A's live values into C.
    recallWithoutStore = 1;
    if (number) {
        std::int32_t position = 0;
        number->getValue(position);
        setParameter(number, position);
        fireParameterUpdate(number, true);
        choicesChanged(number);
    }
    // Left set, later recalls would drop the live edits of the preset being left.
    recallWithoutStore = 0;
}

std::vector<std::unique_ptr<Preset>>& Vorbel::getPresets() { return presets; }

// Does not create a record that is absent. Without a parameter the stored value stays and only the
// range, lock and mutation factor change.
void Vorbel::setPresetParameterRange(std::uint32_t index, std::int32_t id, Parameter* parameter,
                                     const std::string& value, bool locked, double userMin, double userMax,
                                     double mutationFactor) {
    if (index >= presets.size() || !presets[index]->hasRecord(id))
        return;
    ParameterPresetRecord& record = presets[index]->getRecord(id);
    if (parameter)
        parameter->setValueToBasic(record, value);
    updateRange(record, parameter, locked, userMin, userMax, mutationFactor);
}

// Presets without a record for this id are passed over, and stored values are not touched.
void Vorbel::setParameterRangeInAllPresets(std::int32_t id, bool locked, double userMin, double userMax,
                                           double mutationFactor) {
    const Parameter* own = getParameter(id);
    for (const std::unique_ptr<Preset>& preset : presets)
        if (preset->hasRecord(id))
            updateRange(preset->getRecord(id), own, locked, userMin, userMax, mutationFactor);
}

void Vorbel::setPresetAttribute(std::uint32_t index, const std::string& name, const std::string& value) {
    if (index < presets.size())
        presets[index]->attributes[name] = value;
}

void Vorbel::clearPresets() {
    presets.clear();
    if (Parameter* number = getParameter(ParamPresetNumber))
        number->clearChoices();
    // From here updateCurrentPreset does nothing until a preset is recalled.
    currentPreset = -1;
}

} // namespace kestro
