// The plug-in's parameters as module parameters, its programs as the
// choices of "Preset Number", and the port rebuild after the plug-in
// changed its pins or latency.

#include "hosting/vst2/VorbelVST.h"

#include "engine/group/VorbelGroup.h"
#include "engine/instance/GraphLockOwner.h"
#include "engine/instance/VorbelContext.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestro {

using namespace vst2;

namespace {
namespace vstparams {

// Names a port by its kind and its position among ports of that kind, which survives a rebuild
// where channel numbers may shift. If a MIDI output follows two sample outputs it is channel 2;
// with a third sample output it becomes channel 3, but is still MIDI port 0.
struct PortRef {
    PortKind kind;
    std::uint32_t indexInKind;
};

// Takes the channel number as an index into the list. Out of range it returns false and leaves the
// result unwritten, which applyIOChange() takes as a cable that cannot be restored.
bool portOf(const std::vector<ChannelInfo>& ports, std::int32_t channel, PortRef& out) {
    if (channel < 0 || static_cast<std::size_t>(channel) >= ports.size())
        return false;
    out = {ports[channel].kind, ports[channel].indexInKind};
    return true;
}

// The reverse of portOf(), usually asked of the rebuilt list; -1 means that the port no longer
// exists.
std::int32_t channelOf(const std::vector<ChannelInfo>& ports, const PortRef& ref) {
    for (const ChannelInfo& c : ports)
        if (c.kind == ref.kind && c.indexInKind == ref.indexInKind)
            return static_cast<std::int32_t>(c.channelId);
    return -1;
}

} // namespace vstparams
} // namespace

// Setting parametersCreated_ at the end changes what setParameter() does: until then it stores
// values for later, from then on it passes them to the base class.
void VorbelVST::createPluginParameters() {
    const auto version = static_cast<std::int32_t>(dispatch(effGetVstVersion));
    for (std::int32_t j = 0; j < numParams_; ++j)
        makePluginParameter(j, version);
    parametersCreated_ = true;
}

// programsPresent_ remembers the state, and a call that would not change it returns at once, so
// the parameter is not added to or removed from the pool twice in a row.
void VorbelVST::setPresetNumberExported(bool on) {
    Parameter* preset = getParameter(ParamPresetNumber);
    if (!preset || programsPresent_ == on)
        return;
    preset->setExported(on);
    preset->setFlagB(on);
    // Switching off touches the pool only if there is one, so that a removal does not ask for an
    // instance that does not exist yet; switching on always goes to the pool.
    if (ParameterPool::exists() || on) {
        if (on)
            ParameterPool::instance().addParameter(preset);
        else
            ParameterPool::instance().removeParameter(preset);
    }
    programsPresent_ = on;
}

// Collects the program names in the way the plug-in supports, then restores its selection and
// gives the names to the preset parameter. The preset is exported only if at least one name was
// found.
void VorbelVST::readProgramsAtLoad() {
    // Program names are read silently; the choices of "Preset Number"
    // become the names.
    std::vector<std::string> names;
    // Names past the last a bank can list are not read: a nonsense count
    // would keep the load reading for ever.
    const std::int32_t count = std::min(effect_->numPrograms, kMaxPrograms);
    const auto categories = static_cast<std::int32_t>(dispatch(effGetNumProgramCategories));
    // With no programs there is nothing to ask for; -1 then also keeps the restore step below from
    // selecting anything.
    const std::int32_t current = count < 1 ? -1 : static_cast<std::int32_t>(dispatch(effGetProgram));
    // Selects the program in order to ask its name, so every use moves the plug-in's current
    // program. An empty name gives false, which the first loop takes as the end of the list.
    auto readName = [&](std::int32_t i, std::string& name) {
        char buffer[128] = {};
        dispatch(effSetProgram, 0, i, nullptr, 0.0f, true);
        dispatch(effGetProgramName, 0, 0, buffer, 0.0f, true);
        buffer[127] = '\0';
        name = buffer;
        return !name.empty();
    };
    try {
        // A plug-in without categories that was not found by VSTPluginMain is read by selection
        // alone. Otherwise names are asked by index, with zero categories treated as one; a
        // negative category count reads nothing.
        if (categories == 0 && !foundVSTPluginMain_) {
            for (std::int32_t i = 0; i < count; ++i) {
                std::string name;
                if (!readName(i, name))
                    break;
                names.push_back(name);
            }
        } else if (categories >= 0) {
            const std::int32_t groups = categories == 0 ? 1 : categories;
            std::int32_t i = 0;
            // The index runs on across the categories. An empty name ends one category, and the
            // next starts at that same index: if index 4 is empty in category 0, category 1 tries
            // 4 again, and if it is empty there too, a two-category plug-in ends with four names.
            for (std::int32_t g = 0; g < groups && i < count; ++g) {
                for (; i < count; ++i) {
                    char buffer[128] = {};
                    std::string name;
                    // The indexed query leaves the current program alone, so selecting is only the
                    // fallback for a plug-in that does not answer 1.
                    if (dispatch(effGetProgramNameIndexed, i, g, buffer) == 1) {
                        buffer[127] = '\0';
                        name = buffer;
                    } else {
                        readName(i, name);
                    }
                    if (name.empty())
                        break;
                    names.push_back(name);
                }
            }
        }
    } catch (...) {
        // The names read so far stand.
    }
    // This stands after the catch, so the selection is restored even when reading the names was
    // cut short by an exception.
    if (current != -1)
        dispatch(effSetProgram, 0, current);
    Parameter* preset = getParameter(ParamPresetNumber);
    if (preset) {
        // The old choices go even if no name was read, so the list cannot show programs that are
        // no longer reported.
        preset->clearChoices();
        preset->addChoices(names);
        choicesChanged(preset);
    }
    TraceLog::infof("Presets: %zu", names.size());
    if (names.empty()) {
        if (preset) {
            preset->setExported(false);
            preset->setFlagB(false);
        }
        programsPresent_ = false;
    } else {
        if (preset) {
            preset->setExported(true);
            preset->setFlagB(true);
            // Program numbers start at 0, so three names give a maximum of 2. The names are known
            // not to be empty here, so the unsigned subtraction cannot wrap.
            preset->setMax(static_cast<double>(names.size() - 1));
            if (current >= 0)
                preset->setValue(current);
        }
        programsPresent_ = true;
    }
}

// Reads the names again while the plug-in is running, for example after loadFx() has loaded a
// bank, and brings the preset's range, its export state and both windows into line. With
// updateChoices false, the preset's list of choices is left as it is.
void VorbelVST::readProgramNames(bool updateChoices) {
    if (!isLoaded())
        return;
    std::vector<std::string> names;
    const std::int32_t count = std::min(effect_->numPrograms, kMaxPrograms);
    const auto categoryCount = static_cast<std::int32_t>(dispatch(effGetNumProgramCategories));
    // Asked before any name is read, because the fallback in readOne selects programs and would
    // change the answer.
    const auto current = static_cast<std::int32_t>(dispatch(effGetProgram));
    // Zero categories count as one if the plug-in was found by VSTPluginMain, so that the indexed
    // query is tried with category 0; for other plug-ins zero leads to the loop that selects.
    const std::int32_t categories = categoryCount != 0 ? categoryCount : (foundVSTPluginMain_ ? 1 : 0);
    // One program: false ends the reading of the run.
    auto readOne = [&](std::int32_t i, bool tryIndexed, std::int32_t category) {
        char buffer[128] = {};
        if (tryIndexed && dispatch(effGetProgramNameIndexed, i, category, buffer) == 1) {
            buffer[127] = '\0';
        } else {
            try {
                dispatch(effSetProgram, 0, i, nullptr, 0.0f, true);
                dispatch(effGetProgramName, 0, 0, buffer, 0.0f, true);
            } catch (...) {
                // The plug-in may have written a name before it threw. That contradiction is
                // reported once, and the program is left out either way.
                buffer[127] = '\0';
                if (buffer[0])
                    reportOnce("is saying there's no presets for that index but said there was one and also return a name for it.");
                return false;
            }
            buffer[127] = '\0';
        }
        if (!buffer[0]) {
            reportOnce("is saying there's more presets but return 0 presets.");
            return false;
        }
        names.emplace_back(buffer);
        return true;
    };
    if (categories == 0) {
        for (std::int32_t i = 0; i < count; ++i)
            if (!readOne(i, false, 0))
                break;
    } else if (categories > 0) {
        std::int32_t i = 0;
        // The break leaves only the inner loop, so the next category goes on from the index that
        // failed, as in readProgramsAtLoad(). Once the index reaches the count, the remaining
        // categories do nothing.
        for (std::int32_t g = 0; g < categories; ++g)
            for (; i < count; ++i)
                if (!readOne(i, true, g))
                    break;
    }
    Parameter* preset = getParameter(ParamPresetNumber);
    if (!names.empty() && preset) {
        preset->setMax(static_cast<double>(names.size() - 1));
        if (!programsPresent_)
            setPresetNumberExported(true);
        // The value is set only if the current program has a name in the list. With 5 names and
        // current program 7, value and update are skipped, and the choices are replaced by the
        // later step instead.
        if (current >= 0 && static_cast<std::size_t>(current) < names.size()) {
            preset->setValue(current);
            if (updateChoices) {
                preset->clearChoices();
                preset->addChoices(names);
                choicesChanged(preset);
                // Marks the choices as done, so that the step further down does not fill them and
                // announce them a second time.
                updateChoices = false;
            }
            fireParameterUpdate(preset, true);
        }
    } else if (names.empty() && programsPresent_) {
        setPresetNumberExported(false);
    }
    if (updateChoices && preset) {
        preset->clearChoices();
        preset->addChoices(names);
        choicesChanged(preset);
    }
    for (VSTGUIBase* window : {editorWindow_, genericWindow_}) {
        if (!window)
            continue;
        window->clearPrograms();
        for (const std::string& name : names)
            window->addProgramName(name);
        window->enablePrograms(!names.empty());
        if (current >= 0 && static_cast<std::size_t>(current) < names.size())
            window->selectProgram(current);
    }
}

// Until the plug-in's parameters exist, values for ids from 0 up are kept in pendingValues_, a
// later one replacing an earlier one for the same id; negative ids go to the base class at once.
// Text that is not a number is logged and dropped, yet the result is still true.
bool VorbelVST::setParameter(std::int32_t id, const std::string& text) {
    if (id < 0 || parametersCreated_)
        return Vorbel::setParameter(id, text);
    double value = 0.0;
    if (KStringToDouble(text.c_str(), value))
        pendingValues_[id] = static_cast<float>(value);
    else
        TraceLog::error("VorbelVST::setParameter: KStringToDouble error");
    return true;
}

// The base class comes first, then the id decides: notes-off setting or a change of everything,
// program choice, mode, or one of the plug-in's own parameters. Each of the first three returns,
// so the plug-in's parameter branch comes last.
void VorbelVST::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id != ParamAllChanged)
        queueWindowUpdate(id);
    if (id == kSendNotesOffId || id == ParamAllChanged) {
        // Stays true if the parameter does not exist, so notes-off is sent unless it was switched
        // off explicitly.
        bool on = true;
        if (Parameter* p = getParameter(kSendNotesOffId))
            p->getValue(on);
        sendNotesOff_ = on;
        if (!on)
            TraceLog::info(typeName + " explicitely won't send all notes off");
        if (id == ParamAllChanged && isLoaded())
            for (std::int32_t i = 0; i < numParams_; ++i)
                if (Parameter* p = getParameter(i)) {
                    // The value is narrowed to float before it is compared, since the plug-in
                    // works in floats: 0.1 as a double is not equal to 0.1f, and every such value
                    // would be sent again.
                    double v = 0.0;
                    p->getValue(v);
                    // A value the plug-in holds already is not sent again:
                    // plug-ins that scale it to their own range would not
                    // get back exactly what they had.
                    if (static_cast<float>(v) != getPluginParameter(i))
                        setPluginParameter(i, static_cast<float>(v));
                }
        return;
    }
    if (id == ParamPresetNumber) {
        if (!isLoaded())
            return;
        std::int32_t wanted = 0;
        if (Parameter* p = getParameter(ParamPresetNumber))
            p->getValue(wanted);
        const std::int32_t count = effect_->numPrograms;
        if (count < 1 || wanted < 0 || wanted >= count)
            return;
        const auto current = static_cast<std::int32_t>(dispatch(effGetProgram));
        // Choosing the current program again does nothing unless forceProgram_ is set, as it is
        // while loadFx() has the names read after a bank.
        if (wanted == current && !forceProgram_)
            return;
        dispatch(effSetProgram, 0, wanted);
        // A new program can change every value, so all are read back from the plug-in into the
        // module's parameters and the windows.
        for (std::int32_t i = 0; i < numParams_; ++i)
            if (Parameter* p = getParameter(i)) {
                p->setValue(static_cast<double>(getPluginParameter(i)));
                fireParameterUpdate(p, false);
                queueWindowUpdate(i);
            }
        return;
    }
    if (id == ParamMode) {
        std::int32_t mode = 0;
        if (parameter)
            parameter->getValue(mode);
        // Only a request: collectEvents() takes the flag on the render thread and puts the
        // notes-off events at the start of its next block.
        if ((mode == ModeMute || mode == ModeBypass) && sendNotesOff_)
            notesOffPending_.store(true);
        return;
    }
    // The plug-in's parameters use their own index as id, so ids from 0 to numParams_ - 1 go
    // straight to the plug-in.
    if (id >= 0 && id < numParams_ && isLoaded() && parameter) {
        double v = 0.0;
        parameter->getValue(v);
        setPluginParameter(id, static_cast<float>(v));
    }
}

// Prefers the plug-in's own text, with its unit in brackets: display "-6.0" and label "dB" give
// "-6.0 (dB)". An empty display, or a parameter that is not the plug-in's, falls back to the base
// class.
bool VorbelVST::getParameterDisplay(Parameter* parameter, std::string& out) {
    if (parameter && isLoaded() && parameter->getId() >= 0 && parameter->getId() < numParams_) {
        char label[128] = {};
        char display[128] = {};
        dispatch(effGetParamLabel, parameter->getId(), 0, label);
        dispatch(effGetParamDisplay, parameter->getId(), 0, display);
        label[127] = display[127] = '\0';
        if (display[0]) {
            out = display;
            if (label[0])
                out += std::string(" (") + label + ")";
            return true;
        }
    }
    return Vorbel::getValueText(parameter, out);
}

bool VorbelVST::getValueText(Parameter* parameter, std::string& out) { return getParameterDisplay(parameter, out); }

void VorbelVST::deferredRefresh() {
    // Cleared before the work starts, so a request raised while the refresh is running stays set
    // and is not wiped at the end.
    refreshPending_.store(false);
    const auto current = static_cast<std::int32_t>(dispatch(effGetProgram));
    if (Parameter* preset = getParameter(ParamPresetNumber)) {
        std::int32_t shown = 0;
        preset->getValue(shown);
        // A negative answer is not taken as a program, and an unchanged number causes no update.
        if (shown != current && current >= 0) {
            preset->setValue(current);
            fireParameterUpdate(preset, true);
        }
    }
    for (std::int32_t i = 0; i < numParams_; ++i) {
        Parameter* p = getParameter(i);
        if (!p)
            continue;
        char name[128] = {};
        // Names are asked again along with the values, because a plug-in may rename its
        // parameters; setName() is called only where the text differs.
        dispatch(effGetParamName, i, 0, name);
        name[127] = '\0';
        if (p->getName() != name)
            p->setName(name);
        p->setValue(static_cast<double>(getPluginParameter(i)));
        fireParameterUpdate(p, false);
    }
}

// Rebuilds buffers and channels for the plug-in's present pins, with the graph lock taken by the
// caller. The order matters: the channels are freed while the old counts still hold, then the
// counts change, and only then are buffers and channels made from them.
void VorbelVST::addLatencyOutputLocked() {
    freeChannels();
    // Pins changed again to nonsense since the change was posted: the
    // ports keep the counts they had.
    const std::int32_t ins = effect_->numInputs;
    const std::int32_t outs = effect_->numOutputs;
    if (pinsInRange(ins, outs)) {
        sampleInCount = static_cast<std::uint32_t>(ins);
        pluginOutputs_ = static_cast<std::uint32_t>(outs);
    }
    // Starts again from the plug-in's own outputs, so repeated rebuilds do not pile up latency
    // outputs. With 2 outputs and a latency above 0 the module has 3, and index 2, which equals
    // pluginOutputs_, is the one writeLatencyOutput() fills.
    sampleOutCount = pluginOutputs_;
    if (latency_.load() > 0.0f) {
        TraceLog::info(typeName + " adding an extra output for latency");
        ++sampleOutCount;
    }
    allocatePluginBuffers();
    createChannels();
    nameLatencyOutput();
    updatePinNames();
}

// Takes the module's cables off, rebuilds the ports and puts the cables back on the ports with the
// same kind and position. A cable whose port is gone is not restored. Afterwards the module is in
// Process mode.
void VorbelVST::applyIOChange() {
    if (!isLoaded())
        return;
    VorbelGroup* group = getParentGroup();
    std::vector<LinkInfo> cables;
    // The cables are gathered in a list of their own first, so that the group's links are not
    // walked while they are being removed.
    if (group)
        for (const LinkInfo& l : group->getLinks())
            if (l.producerId == getUID() || l.listenerId == getUID())
                cables.push_back(l);
    for (const LinkInfo& l : cables)
        group->unlinkVorbels(l, true);
    // Copies, not references: the rebuild replaces the channels, and the old lists are needed
    // afterwards to find out which port each cable was on.
    const std::vector<ChannelInfo> oldInputs = getChannels(DirectionInput);
    const std::vector<ChannelInfo> oldOutputs = getChannels(DirectionOutput);
    // The ports are rebuilt under the graph lock, so no render walks them
    // half made.
    auto* lockOwner = dynamic_cast<GraphLockOwner*>(getContext());
    // Remembered so that GraphUnlock() is called only if GraphLock() succeeded.
    const bool locked = lockOwner && lockOwner->GraphLock();
    addLatencyOutputLocked();
    if (locked)
        lockOwner->GraphUnlock();
    // Taken by value, since its channel numbers are rewritten before it is linked again.
    for (LinkInfo l : cables) {
        // Both ends: a cable from the module to its own input has two.
        vstparams::PortRef ref{};
        if (l.producerId == getUID()) {
            if (!vstparams::portOf(oldOutputs, l.producerChannel, ref))
                continue;
            l.producerChannel = vstparams::channelOf(getChannels(DirectionOutput), ref);
            if (l.producerChannel < 0)
                continue;
        }
        if (l.listenerId == getUID()) {
            if (!vstparams::portOf(oldInputs, l.listenerChannel, ref))
                continue;
            l.listenerChannel = vstparams::channelOf(getChannels(DirectionInput), ref);
            if (l.listenerChannel < 0)
                continue;
        }
        if (group)
            group->linkVorbels(l, true);
    }
    // The three mode fields and the mode parameter are set alike, so a module that stood in Mute
    // or Bypass before the change is in Process after it and the parameter shows the same.
    useFades = 1;
    requestedMode = ModeProcess;
    settledMode = ModeProcess;
    blockMode = ModeProcess;
    if (Parameter* mode = getParameter(ParamMode))
        mode->setValue(static_cast<std::int32_t>(ModeProcess));
}

} // namespace kestro
