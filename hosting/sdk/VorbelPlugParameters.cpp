// A plug-in's parameter descriptors as the module's parameters, and the
// choices of its media-pool file parameters. The descriptors are asked for
// twice (the count, then the array); the array and every list's item names
// are zeroed before the plug-in fills them, and read no further than they
// were handed over.

#include "hosting/sdk/VorbelPlug.h"

#include "engine/media/MediaFile.h"
#include "engine/media/MediaPool.h"
#include "engine/media/PoolAudioChoice.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kestro {

namespace {
namespace plugparameters {

// A control value outside these cases becomes GuiNone, so the parameter is still created. List and
// media-file parameters pass GuiChoice themselves and ignore the result.
ParameterGuiKind controlOf(std::int32_t control) {
    switch (control) {
    case plugControlSlider: return GuiSlider;
    case plugControlCheckBox: return GuiCheckbox;
    case plugControlChoice: return GuiChoice;
    case plugControlTextBox: return GuiTextBox;
    case plugControlTextArea: return GuiTextArea;
    case plugControlButton: return GuiButton;
    case plugControlMediaPool: return GuiMediaPoolShortcut;
    case plugControlLabel: return GuiLabel;
    case plugControlLED: return GuiLED;
    default: return GuiNone;
    }
}

// Used for number parameters only; an unknown curve falls back to linear. Lists are given
// CurveSteps directly.
ParameterCurve curveOf(std::int32_t curve) {
    switch (curve) {
    case plugCurveQuadratic: return CurveSquare;
    case plugCurveCubic: return CurveCube;
    case plugCurveCubicGain: return CurveCubeGain;
    default: return CurveLinear;
    }
}

// strnlen stops at size, so a field filled to its last byte without a NUL is taken whole and
// nothing behind it is read.
std::string text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Sets what a descriptor means where the plug-in leaves it alone: every field zero, but saveable
// on. A plug-in that never touches saveable therefore still gets its parameter saved.
void presetDescriptor(PlugParameterInfo& d) {
    std::memset(&d, 0, sizeof d);
    d.saveable = 1;
}

} // namespace plugparameters
} // namespace

void VorbelPlug::createParameters() {
    std::int64_t count = 0;
    // With a null array only the count is asked for. It starts at 0, so a plug-in that writes
    // nothing ends up with no parameters.
    dispatch(plugGetParameterInfo, nullptr, &count);
    if (count < 0 || count > kMaxParameters) {
        TraceLog::errorf("plugin %s declares %lld parameters, more than %lld: refused", getTypeId().c_str(),
                         static_cast<long long>(count), static_cast<long long>(kMaxParameters));
        count = 0;
    }
    // A refused count arrives here as 0 too, so the module goes on without plug-in parameters and
    // the second call is never made.
    if (count == 0) {
        guiState = 2;
        return;
    }
    std::vector<PlugParameterInfo> descriptors(static_cast<std::size_t>(count));
    for (PlugParameterInfo& d : descriptors)
        plugparameters::presetDescriptor(d);
    // Carries the room in and the number written out. With room for 10, an answer of 12 is logged
    // and 10 are read, while -1 reads none.
    std::int64_t filled = count;
    dispatch(plugGetParameterInfo, descriptors.data(), &filled);
    if (filled > count)
        TraceLog::errorf("plugin %s filled %lld parameters into room for %lld: the rest is not read",
                         getTypeId().c_str(), static_cast<long long>(filled), static_cast<long long>(count));
    filled = std::clamp<std::int64_t>(filled, 0, count);
    for (std::int64_t i = 0; i < filled; ++i)
        addParameterFrom(descriptors[static_cast<std::size_t>(i)]);
    // Descriptors may come in any order, but pluginIds_ is kept ascending.
    std::sort(pluginIds_.begin(), pluginIds_.end());
}

void VorbelPlug::addParameterFrom(const PlugParameterInfo& d) {
    // Keeps the low 32 bits, the same mapping ownParameter uses, so an id given in a descriptor
    // and later in a callback finds the same parameter.
    const auto id = static_cast<std::int32_t>(d.id & 0xFFFFFFFF);
    // The first descriptor of an id counts.
    if (getParameter(id))
        return;
    const std::string name = plugparameters::text(d.name, sizeof d.name);
    const ParameterGuiKind control = plugparameters::controlOf(d.control);
    std::unique_ptr<Parameter> p;
    bool fixedFlags = false;
    switch (d.type) {
    case plugParameterNumber: {
        // The precision is clamped before the cast because -1 would wrap to 65535 as an unsigned
        // 16-bit value.
        const PlugNumberValue& n = d.value.number;
        p = std::make_unique<Parameter>(this, id, name, control, d.exported == 1, n.defaultValue, n.minimum,
                                        n.maximum, kNumberStep, plugparameters::text(n.unit, sizeof n.unit),
                                        static_cast<std::uint16_t>(std::clamp(n.precision, 0, 16)),
                                        plugparameters::curveOf(n.curve));
        break;
    }
    case plugParameterText:
        // The exported flag of the descriptor is not consulted for text parameters.
        p = std::make_unique<Parameter>(this, id, name,
                                        plugparameters::text(d.value.defaultText, sizeof d.value.defaultText),
                                        control, false);
        break;
    case plugParameterOnOff:
        p = std::make_unique<Parameter>(this, id, name, d.value.onOff.defaultValue == 1, control,
                                        d.exported == 1);
        p->setStrict(d.value.onOff.strict == 1);
        break;
    case plugParameterList: {
        // The count sizes the name buffer below, so it is checked first. A refusal drops this
        // parameter alone; the remaining descriptors are still read.
        const std::int32_t items = d.value.list.itemCount;
        if (items < 0 || items > kMaxListItems) {
            TraceLog::errorf("plugin %s declares %d items for parameter %d, more than %lld: refused",
                             getTypeId().c_str(), items, id, static_cast<long long>(kMaxListItems));
            return;
        }
        // One slot of PLUG_NAME_SIZE bytes per item, back to back: the name of item i starts at i
        // * PLUG_NAME_SIZE.
        std::vector<char> names(static_cast<std::size_t>(items) * PLUG_NAME_SIZE, 0);
        if (items > 0) {
            // The last argument tells the plug-in which list is meant, as a pointer to a 64-bit
            // value; hence the widened copy of the id.
            std::int64_t which = id;
            dispatch(plugGetListItemNames, names.data(), &which);
        }
        // The value is an item index: 4 items give the range 0 to 3. The max keeps an empty list
        // at 0 to 0 instead of 0 to -1.
        p = std::make_unique<Parameter>(this, id, name, d.value.list.defaultIndex, GuiChoice, true, std::string(),
                                        0, std::max(items - 1, 0), CurveSteps);
        ChoiceList choices;
        choices.reserve(static_cast<std::size_t>(items));
        for (std::int32_t i = 0; i < items; ++i)
            choices.push_back(plugparameters::text(names.data() + i * PLUG_NAME_SIZE, PLUG_NAME_SIZE));
        if (!choices.empty())
            p->addChoices(choices);
        // Makes the parameter saveable whatever the descriptor says.
        fixedFlags = true;
        break;
    }
    case plugParameterMediaFile: {
        // Starts without a file and takes its choices from the pool's audio files; no default from
        // the descriptor is read.
        p = std::make_unique<Parameter>(this, id, name, kPoolNoFile, GuiChoice, true);
        p->setProperty(ParameterProperty::IsFilename, std::string(ParameterProperty::True));
        listPoolAudioChoices(*p, MediaPool::instance());
        mediaIds_.push_back(id);
        // The module registers with the pool once, however many media-file parameters it has.
        if (!mediaUser_) {
            MediaPool::instance().addUser(this, kMediaAudio);
            mediaUser_ = true;
        }
        fixedFlags = true;
        break;
    }
    default:
        TraceLog::error("Vorbel SDK: unknown parameter type!!");
        return;
    }
    p->setFlagB(true);
    p->setSaveable(fixedFlags || d.saveable == 1);
    // Only parameters the module accepted are listed, and negative ids are left out because they
    // belong to built-in parameters.
    if (addParameter(std::move(p)) && id >= 0)
        pluginIds_.push_back(id);
}

// Takes the 64-bit index of a host callback; 4294967295 and -1 both look up id -1. The result is
// null for an unknown id, which callers must check.
Parameter* VorbelPlug::ownParameter(std::int64_t id) {
    return getParameter(static_cast<std::int32_t>(id & 0xFFFFFFFF));
}

// --- media-pool files ----------------------------------------------------------------------------

void VorbelPlug::mediaFileAdded(const std::string&, const std::string& shortcut, int kind) {
    // The choices hold audio files only, so other kinds of media leave them unchanged.
    if (kind != kMediaAudio)
        return;
    for (std::int32_t id : mediaIds_)
        if (Parameter* p = getParameter(id)) {
            p->addChoice(shortcut);
            choicesChanged(p);
        }
}

void VorbelPlug::mediaFileRemoved(const std::string&, const std::string& shortcut, int kind) {
    if (kind != kMediaAudio)
        return;
    for (std::int32_t id : mediaIds_)
        if (Parameter* p = getParameter(id)) {
            // Only the choice is removed here; the parameter's entry in mediaFiles_ and its pool
            // reference are not touched.
            p->removeChoice(shortcut);
            choicesChanged(p);
        }
}

// Each entry in mediaFiles_ stands for one reference held in the pool, so the two must change
// together. The old reference is released before the new one is taken, even when the path is the
// same. The path must not be a reference into mediaFiles_ itself: the erase would destroy the
// string before addRef reads it.
void VorbelPlug::setMediaPoolFile(std::int32_t id, const std::string& path) {
    MediaPool& pool = MediaPool::instance();
    const auto it = mediaFiles_.find(id);
    if (it != mediaFiles_.end()) {
        pool.removeRef(it->second);
        mediaFiles_.erase(it);
    }
    if (path.empty())
        return;
    pool.addRef(path);
    mediaFiles_[id] = path;
}

} // namespace kestro
