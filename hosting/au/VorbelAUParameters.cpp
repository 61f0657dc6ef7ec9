// The unit's parameters as module parameters, numbered 0, 1, 2 ... in the
// order the unit lists them, scope by scope. Each is found again by its
// scope, element and ID together: parts of a multi-timbral unit share IDs.
// A change of a module parameter goes to the unit with AUParameterSet's
// rule (the module's own listener is not told); a change the unit reports
// comes back without being sent again.

#include "hosting/au/VorbelAU.h"

#include "engine/instance/VorbelInstance.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"
#include "hosting/au/AUEditorWindow.h"
#include "platform/au/AUConstants.h"
#include "platform/au/host/AUEventHub.h"
#include "platform/au/host/AUEventListener.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/log/TraceLog.h"

#include <memory>

namespace kestro {

using namespace au;

namespace {
namespace auparams {

// Mirrors the parameters of a hosted Audio Unit as module parameters and keeps the two sides
// equal. addScopeParameters reads the list of a scope, and addAUParameter builds a parameter,
// enters it in two opposite maps and registers for its changes; removeScopeParameters undoes this
// and sets links and proxies aside for a successor. A change made in the module passes through
// parameterChanged to sendToUnit, one reported by the unit through auEventListener to
// reflectFromUnit. Both paths depend on the maps being filled first. Negative numbers belong to
// the module's standard parameters, which are not sent to the unit this way.
struct UnitRow {
    ParameterGuiKind kind;
    double step;
    const char* unit;
    std::uint16_t precision;
};

// Picks how a parameter is shown from the unit type it reports. hasStrings matters for type 1
// alone, which becomes a choice list when value strings exist and a slider otherwise. Type 8, for
// example, gives a slider marked "Hz"; a type without a case, such as 14, gets a slider with no
// unit text.
UnitRow rowOf(AudioUnitParameterUnit unit, bool hasStrings) {
    switch (unit) {
    case 1:
        return hasStrings ? UnitRow{GuiChoice, 1, "", 0} : UnitRow{GuiSlider, 6, "", 0};
    case 2: return {GuiCheckbox, 0.01, "", 3};
    case 3: return {GuiSlider, 0.01, "%", 3};
    case 4: return {GuiSlider, 0.01, "s", 3};
    case 5: return {GuiSlider, 0.01, "sampleFrames", 3};
    case 6: return {GuiSlider, 0.01, "degrees", 3};
    case 7: return {GuiSlider, 0.01, "x", 3};
    case 8: return {GuiSlider, 0.01, "Hz", 3};
    case 9: return {GuiSlider, 0.01, "cents", 3};
    case 10: return {GuiSlider, 0.01, "semitones", 3};
    case 11:
    case 12: return {GuiSlider, 0.01, "", 0};
    case 13: return {GuiSlider, 0.01, "dB", 3};
    case 15: return {GuiSlider, 0.01, "degrees", 3};
    case 19: return {GuiSlider, 0.01, "m", 3};
    case 20: return {GuiSlider, 0.01, "cents", 3};
    case 21: return {GuiSlider, 0.01, "octaves", 3};
    case 22: return {GuiSlider, 0.01, "bpm", 3};
    case 23: return {GuiSlider, 0.01, "beats", 3};
    case 24: return {GuiSlider, 0.01, "ms", 3};
    default: return {GuiSlider, 0.01, "", 3};
    }
}

// Takes the text whole or refuses it, so no cut or half-converted name comes out. room counts a
// terminator as well: with 512, at most 511 bytes pass. ok tells an accepted empty string from a
// refusal, since both return an empty result.
std::string asciiOf(const PropertyList* text, std::size_t room, bool& ok) {
    ok = false;
    if (!text || !text->is(PropertyList::Kind::String))
        return {};
    const std::string& s = text->asString();
    if (s.size() >= room)
        return {};
    // The bytes must be read as unsigned: where plain char is signed, a byte of 0x80 or more would
    // be negative and pass the test.
    for (unsigned char c : s)
        if (c >= 0x80)
            return {};
    ok = true;
    return s;
}

// Takes ownership of the list and frees it on every return; null or something other than an array
// gives no choices.
std::vector<std::string> choicesOf(PropertyList* strings) {
    std::unique_ptr<PropertyList> owned(strings);
    std::vector<std::string> out;
    if (!owned || !owned->is(PropertyList::Kind::Array))
        return out;
    for (std::size_t i = 0; i < owned->size(); ++i) {
        const PropertyList& item = owned->item(i);
        if (!item.is(PropertyList::Kind::String))
            continue;
        bool ok = false;
        const std::string text = asciiOf(&item, 512, ok);
        // A refused text still takes up an entry, so the choices after it keep their positions. If
        // the second of three strings has a non-ASCII letter, the result is the first, a blank and
        // the third, with the third still at index 2.
        out.push_back(ok ? text : " ");
    }
    return out;
}

// The comparison is exact and case-sensitive: "reserved" matches, "Reserved" does not. A match
// only keeps the parameter from being exported; addAUParameter still creates and mirrors it.
bool hidden(const std::string& name) {
    return name.empty() || name == "reserved" || name == "hidden" || name == "n/a" || name == "unused" ||
           name == "unnamed";
}

} // namespace auparams
} // namespace

// Returns -1 when the unit's parameter has no counterpart. Callers test for 0 or more before they
// use the result, because negative numbers name standard parameters.
std::int32_t VorbelAU::moduleIdOf(AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterID id) const {
    const auto it = auParamToModuleParam_.find({scope, element, id});
    return it == auParamToModuleParam_.end() ? -1 : it->second;
}

// The opposite lookup to moduleIdOf. out is left as it was when the number is not mirrored, so the
// result must be checked first.
bool VorbelAU::auParameterOf(std::int32_t moduleId, AudioUnitParameter& out) const {
    const auto it = moduleParamToAUParam_.find(moduleId);
    if (it == moduleParamToAUParam_.end())
        return false;
    out = it->second;
    return true;
}

// Asks for the size of the list first and then for the list itself. The order of the IDs decides
// the module numbers, because addAUParameter hands them out one after another. relink is passed on
// and is true when a list is rebuilt after a change.
void VorbelAU::addScopeParameters(AudioUnitScope scope, AudioUnitElement element, bool relink) {
    UInt32 size = 0;
    if (AudioUnitGetProperty(au_, kAudioUnitProperty_ParameterList, scope, element, nullptr, &size) != noErr ||
        size < sizeof(AudioUnitParameterID))
        return;
    // A list is a few thousand IDs at most; a unit claiming more is cut.
    size = std::min<UInt32>(size, 65536 * sizeof(AudioUnitParameterID));
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    UInt32 got = static_cast<UInt32>(ids.size() * sizeof(AudioUnitParameterID));
    if (AudioUnitGetProperty(au_, kAudioUnitProperty_ParameterList, scope, element, ids.data(), &got) != noErr)
        return;
    // The second call may deliver less than the first announced, so the list is cut to what was
    // really written. With room for 10 IDs and 24 bytes delivered, 6 remain; the zeros behind them
    // must not be taken for parameter 0.
    ids.resize(std::min<std::size_t>(ids.size(), got / sizeof(AudioUnitParameterID)));
    for (AudioUnitParameterID id : ids) {
        AudioUnitParameterInfo info{};
        UInt32 infoSize = sizeof info;
        // This property takes the parameter ID in the place of the element, so the query cannot
        // say which element is meant; the element goes to addAUParameter separately. A parameter
        // whose info can't be read is skipped and uses up no module number.
        if (AudioUnitGetProperty(au_, kAudioUnitProperty_ParameterInfo, scope, id, &info, &infoSize) == noErr)
            addAUParameter(scope, element, id, info, relink);
    }
}

// Builds the name, the range and the value first, and enters the parameter in the module and the
// maps only after that. Registration for events, the pool, and waiting links and proxies follow,
// because they need a parameter that can already be found by its number.
void VorbelAU::addAUParameter(AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterID id,
                              const AudioUnitParameterInfo& info, bool relink) {
    std::string name;
    // Elements count from 0 and the shown parts from 1: element 1 gives the prefix "Part 2 : ".
    if (scope == kAudioUnitScope_Part)
        name = "Part " + std::to_string(element + 1) + " : ";
    if (info.flags & kAudioUnitParameterFlag_HasClump) {
        AudioUnitParameterNameInfo clump{info.clumpID, kAudioUnitParameterName_Full, nullptr};
        UInt32 size = sizeof clump;
        if (AudioUnitGetProperty(au_, kAudioUnitProperty_ParameterClumpName, scope, 0, &clump, &size) == noErr &&
            clump.outName) {
            bool ok = false;
            const std::string text = auparams::asciiOf(clump.outName, 1024, ok);
            // A readable clump name replaces the part prefix instead of following it. Clump
            // "Filter" and parameter "Cutoff" give "Filter : Cutoff".
            if (ok)
                name = text + " : ";
        }
        // The clump name belongs to the caller, also when its text was refused. The pointer
        // started as null, so a query that set nothing leaves nothing to free.
        delete clump.outName;
    }
    if (info.flags & kAudioUnitParameterFlag_HasCFNameString) {
        bool ok = false;
        const std::string text = auparams::asciiOf(info.cfNameString, 1024, ok);
        if (ok)
            name += text;
        // The flag says that the name was handed over with the info. Without it the string still
        // belongs to the unit and must not be deleted here.
        if (info.flags & kAudioUnitParameterFlag_CFNameRelease)
            delete info.cfNameString;
    } else {
        // The fixed name field need not end in a zero, so the length is limited to the size of the
        // field.
        name += std::string(info.name, strnlen(info.name, sizeof info.name));
    }
    delete info.unitName;

    // Only indexed parameters are asked for strings, and only whether the property exists. The
    // list itself is fetched below, once the parameter that takes it has been made.
    const bool hasStrings = info.unit == kAudioUnitParameterUnit_Indexed &&
                            AudioUnitGetPropertyInfo(au_, kAudioUnitProperty_ParameterValueStrings, scope, id,
                                                     nullptr, nullptr) == noErr;
    const auparams::UnitRow row = auparams::rowOf(info.unit, hasStrings);
    const std::int32_t moduleId = nextParamId_++;
    // A boolean always runs from 0 to 1, whatever limits the unit reports for it.
    const double lo = info.unit == kAudioUnitParameterUnit_Boolean ? 0.0 : info.minValue;
    const double hi = info.unit == kAudioUnitParameterUnit_Boolean ? 1.0 : info.maxValue;
    auto made = std::make_unique<Parameter>(this, moduleId, name, row.kind, true, info.defaultValue, lo, hi, row.step,
                                            row.unit, row.precision,
                                            row.kind == GuiChoice ? CurveSteps : CurveLinear);
    Parameter* p = made.get();
    if (hasStrings) {
        PropertyList* strings = nullptr;
        UInt32 size = sizeof strings;
        if (AudioUnitGetProperty(au_, kAudioUnitProperty_ParameterValueStrings, scope, id, &strings, &size) == noErr) {
            p->addChoices(auparams::choicesOf(strings));
            // The limits are set after the choices so that the unit's own range is the one that
            // stands, even if the number of strings does not match it.
            p->setMin(lo);
            p->setMax(hi);
        }
    }
    // The live value of the unit takes the place of the default given at construction. If it can't
    // be read, the parameter stays as it was constructed.
    Float32 current = 0;
    if (AudioUnitGetParameter(au_, id, scope, element, &current) == noErr)
        p->setValue(static_cast<double>(current));
    // A number already in use ends the work here: the new object is freed by its owner, and no map
    // or listener ever hears of it. p must not be used after this return.
    if (getParameter(moduleId))
        return;
    addParameter(std::move(made));
    // getValueText asks the unit for a value's text only for the numbers in this set.
    if (info.flags & kAudioUnitParameterFlag_ValuesHaveStrings)
        valueStringParams_.insert(moduleId);
    // The two maps mirror each other and must change together. They are filled before the listener
    // is told, because auEventListener looks a reported parameter up in the first one.
    const AudioUnitParameter auParam{au_, id, scope, element};
    auParamToModuleParam_.emplace(ParamKey{scope, element, id}, moduleId);
    moduleParamToAUParam_.emplace(moduleId, auParam);
    AudioUnitEvent e{};
    e.mEventType = kAudioUnitEvent_ParameterValueChange;
    e.mArgument.mParameter = auParam;
    listener_->addEventType(this, e);
    if (auparams::hidden(name)) {
        p->setExported(false);
        p->setFlagB(false);
    }
    // This has to come after the test for hidden names, which may have just cleared the exported
    // flag that is read here.
    if (relink && p->isExported() && ParameterPool::exists() && ParameterPool::instance().isSourceRegistered(this))
        ParameterPool::instance().addParameter(p);
    // Links wait under the module number of the removed parameter, so a successor takes them over
    // when it gets the same number.
    const auto links = pendingLinks_.find(moduleId);
    if (links != pendingLinks_.end()) {
        for (const PendingParamLink& l : links->second) {
            // The ends are stored as module UID and parameter number because the earlier Parameter
            // objects may be gone. Either module may have vanished too; such a link is logged and
            // dropped while the others are still tried.
            Vorbel* src = findVorbelByUID(l.sourceUID);
            Vorbel* tgt = findVorbelByUID(l.targetUID);
            if (!src || !tgt) {
                TraceLog::error("failed attempt to relinked parameters on AU parameter list change, vorbel src or tgt is 0");
                continue;
            }
            Parameter* sp = src->getParameter(l.sourceId);
            Parameter* tp = tgt->getParameter(l.targetId);
            if (!sp || !tp) {
                TraceLog::error("failed attempt to relinked parameters on AU parameter list change, parameter src or tgt is 0");
                continue;
            }
            if (!ParameterPool::instance().linkParameters(sp, tp, nullptr, true))
                TraceLog::error("failed attempt to relinked parameters on AU parameter list change, linkParameters failed");
        }
        pendingLinks_.erase(links);
    }
    const auto proxies = pendingProxies_.find(moduleId);
    if (proxies != pendingProxies_.end()) {
        // The cast holds because removeScopeParameters stores only pointers that passed a
        // dynamic_cast to VirtualParameter.
        for (Parameter* proxy : proxies->second)
            static_cast<VirtualParameter*>(proxy)->retarget(p);
        pendingProxies_.erase(proxies);
    }
}

// Takes every mirrored parameter of one scope and element out again. The order matters: events are
// stopped first, links and proxies are saved while the parameter still exists, then it leaves the
// pool, and only then is it deleted.
void VorbelAU::removeScopeParameters(AudioUnitScope scope, AudioUnitElement element) {
    for (auto it = auParamToModuleParam_.begin(); it != auParamToModuleParam_.end();) {
        const auto [s, e, auId] = it->first;
        if (s != scope || e != element) {
            ++it;
            continue;
        }
        const std::int32_t id = it->second;
        AudioUnitEvent ev{};
        ev.mEventType = kAudioUnitEvent_ParameterValueChange;
        ev.mArgument.mParameter = {au_, auId, scope, element};
        listener_->removeEventType(this, ev);
        if (Parameter* p = getParameter(id)) {
            ParameterLinkList links;
            ParameterPool::instance().getLinksOfParameter(p, links);
            // Links already saved under this number are kept and not overwritten. A link with an
            // end that has no owner module can't be found again by UID and is left out.
            if (!links.empty() && !pendingLinks_.count(id)) {
                std::vector<PendingParamLink> saved;
                for (const auto& link : links) {
                    Vorbel* from = link.first ? link.first->getOwnerModule() : nullptr;
                    Vorbel* to = link.second ? link.second->getOwnerModule() : nullptr;
                    if (from && to)
                        saved.push_back({from->getUID(), link.first->getId(), to->getUID(), link.second->getId()});
                }
                pendingLinks_[id] = std::move(saved);
            }
            // Proxies leave the parameter before it goes and follow its successor.
            ParameterList proxies;
            getProxies(id, proxies);
            for (Parameter* proxy : proxies)
                if (auto* v = dynamic_cast<VirtualParameter*>(proxy)) {
                    v->retarget(nullptr);
                    auto& saved = pendingProxies_[id];
                    // A proxy is stored once, so it is not retargeted twice when the successor
                    // arrives.
                    if (std::find(saved.begin(), saved.end(), v) == saved.end())
                        saved.push_back(v);
                }
            ParameterPool::instance().removeParameter(p);
        }
        valueStringParams_.erase(id);
        deleteParameter(id);
        moduleParamToAUParam_.erase(id);
        // erase returns the next entry, which is why the loop header does not advance the iterator
        // itself.
        it = auParamToModuleParam_.erase(it);
    }
}

// For changes that touch many values at once, such as a new preset. One event with the "any
// parameter" ID tells the listeners, instead of one event for each parameter.
void VorbelAU::notifyAllParametersChanged() {
    if (!au_)
        return;
    AudioUnitEvent e{};
    e.mEventType = kAudioUnitEvent_ParameterValueChange;
    e.mArgument.mParameter = {au_, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
    AUEventHub::instance().post(nullptr, e);
    // The module itself reads every mirrored value back.
    for (const auto& [id, param] : moduleParamToAUParam_) {
        Float32 v = 0;
        if (Parameter* p = getParameter(id);
            p && AudioUnitGetParameter(au_, param.mParameterID, param.mScope, param.mElement, &v) == noErr)
            reflectFromUnit(p, v);
    }
}

void VorbelAU::reflectFromUnit(Parameter* p, float value) {
    double now = 0;
    p->getValue(now);
    // Ends the exchange when both sides agree, so equal values cause no redraw or update. The
    // comparison is exact: a stored 0.5 equals the unit's 0.5f, but a stored 0.1 differs from 0.1f
    // (about 0.1000000015), and the module then takes over the unit's rounded value.
    if (now == static_cast<double>(value))
        return;
    p->setValue(static_cast<double>(value));
    queueOnWindows(p->getId());
    fireParameterUpdate(p, false);
}

// Does nothing for a number that is not mirrored, so standard parameters never reach the unit
// through here. The value is narrowed to 32-bit float on the way.
void VorbelAU::sendToUnit(std::int32_t id, Parameter* parameter) {
    const auto it = moduleParamToAUParam_.find(id);
    if (it == moduleParamToAUParam_.end() || !parameter || !au_)
        return;
    double v = 0;
    parameter->getValue(v);
    const AudioUnitParameter& ap = it->second;
    AudioUnitSetParameter(au_, ap.mParameterID, ap.mScope, ap.mElement, static_cast<Float32>(v), 0);
    AudioUnitEvent e{};
    e.mEventType = kAudioUnitEvent_ParameterValueChange;
    e.mArgument.mParameter = ap;
    // As AUParameterSet: every listener but the module's own is told.
    AUEventHub::instance().post(listener_.get(), e);
}

void VorbelAU::parameterChanged(std::int32_t id, Parameter* parameter) {
    // Read before the base class runs, so that a mark set earlier by another change is kept and
    // only one made by this call is taken back.
    const bool wasModified = instance_ && instance_->layoutModified.load() != 0;
    Vorbel::parameterChanged(id, parameter);
    // A hosted unit's parameters do not mark the layout modified.
    if (instance_ && !wasModified && instance_->layoutModified.load() != 0)
        instance_->layoutModified = 0;
    if (id >= 0) {
        sendToUnit(id, parameter);
        return;
    }
    switch (id) {
    case ParamMode: {
        std::int32_t mode = 0;
        // Only a change to mode 1 or 2 asks for notes off, and only while sending them is enabled.
        // The request is just a flag here; no notes are sent from this call.
        if (parameter && parameter->getValue(mode) && (mode == 1 || mode == 2) && sendNotesOff_.load())
            notesOffRequested_ = true;
        return;
    }
    case ParamSendNotesOff:
    case -1: {
        // Sending stays enabled when the parameter does not exist. Number -1 shares this case and
        // so reads the switch again as well.
        bool send = true;
        if (Parameter* p = getParameter(ParamSendNotesOff))
            p->getValue(send);
        sendNotesOff_ = send;
        if (!send)
            TraceLog::info(getName() + " explicitely won't send all notes off");
        if (id == -1 && auSubType_ == fourCC("ttsp"))
            preparePhrases();
        return;
    }
    case ParamPresetNumber:
        if (parameter) {
            std::int32_t n = 0;
            parameter->getValue(n);
            selectPreset(n);
        }
        return;
    default:
        break;
    }
    // The numbers below concern speech units alone; for other units they end here.
    if (auSubType_ != fourCC("ttsp") || !parameter)
        return;
    switch (id) {
    case ParamVoice:
        voiceChanged_ = true;
        postSpeechJob();
        break;
    case ParamSinglePhonemeMode: {
        bool on = true;
        parameter->getValue(on);
        {
            // The speech settings are written under speechMutex_. Leaving single phoneme mode also
            // resets the phrase index, under the same lock, so the two are seen changing together.
            std::lock_guard<std::mutex> lock(speechMutex_);
            singlePhonemeMode_ = on;
            if (!on)
                phraseIndex_ = 0;
        }
        break;
    }
    case ParamText:
        textChanged_ = true;
        postSpeechJob();
        break;
    case ParamPhonemeText:
        phonemeTextChanged_ = true;
        postSpeechJob();
        break;
    case ParamDurationScale: {
        double v = 1;
        parameter->getValue(v);
        std::lock_guard<std::mutex> lock(speechMutex_);
        durationScale_ = v;
        break;
    }
    case ParamOverridePitch: {
        bool v = true;
        parameter->getValue(v);
        std::lock_guard<std::mutex> lock(speechMutex_);
        overridePitch_ = v;
        break;
    }
    case ParamWordMode: {
        bool v = false;
        parameter->getValue(v);
        {
            // The inner block releases the lock before the speech job is posted.
            std::lock_guard<std::mutex> lock(speechMutex_);
            wordMode_ = v;
        }
        phonemeTextChanged_ = true;
        postSpeechJob();
        break;
    }
    default:
        break;
    }
}

// Counts the connected sample inputs. The channel must be among the module's input channels and
// carry samples; other kinds leave the count alone, and a surplus disconnect stops at 0.
void VorbelAU::connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) {
    Vorbel::connectionStateChanged(direction, channelId, disconnected);
    if (direction != DirectionInput)
        return;
    for (const ChannelInfo& c : getChannels(DirectionInput))
        if (c.channelId == channelId && c.kind == PortKind::Sample) {
            connectedAudioInputs_ = disconnected ? std::max(0, connectedAudioInputs_ - 1) : connectedAudioInputs_ + 1;
            return;
        }
}

// --- texts and setters ------------------------------------------------------------------------

bool VorbelAU::getValueText(Parameter* parameter, std::string& out) {
    if (parameter && parameter->getId() >= 0 && valueStringParams_.count(parameter->getId()) && au_) {
        AudioUnitParameter ap{};
        if (auParameterOf(parameter->getId(), ap)) {
            // The null value pointer asks for the text of the unit's current value. The returned
            // string belongs to the caller, and a refused or missing text falls through to the
            // base class.
            AudioUnitParameterStringFromValue q{ap.mParameterID, nullptr, nullptr};
            UInt32 size = sizeof q;
            if (AudioUnitGetProperty(au_, kAudioUnitProperty_ParameterStringFromValue, ap.mScope, ap.mElement, &q,
                                     &size) == noErr &&
                q.outString) {
                std::unique_ptr<PropertyList> owned(q.outString);
                bool ok = false;
                const std::string text = auparams::asciiOf(owned.get(), 256, ok);
                if (ok) {
                    out = text;
                    return true;
                }
            }
        }
    }
    return Vorbel::getValueText(parameter, out);
}

bool VorbelAU::afterSet(Parameter* parameter) {
    // The base queued it on the module window; the bars show the standard ones.
    if (parameter->getId() < 0) {
        // Does not wait for the window: if another thread holds guiMutex_, this update of the bars
        // is skipped so that the caller is not blocked.
        std::unique_lock<std::mutex> lock(guiMutex_, std::try_to_lock);
        if (lock.owns_lock() && gui_)
            gui_->queueParameterUpdate(parameter->getId());
    }
    return true;
}

bool VorbelAU::setParameter(std::int32_t id, const std::string& text) {
    Parameter* p = getParameter(id);
    if (!p || !Vorbel::setParameter(id, text))
        return false;
    // A layout's saved values reach the unit also when no class info follows.
    if (id >= 0)
        sendToUnit(id, p);
    return afterSet(p);
}
// This and the overloads below share one pattern: the null test comes first because afterSet
// dereferences the pointer, and afterSet runs only if the base class accepted the value.
bool VorbelAU::setParameter(Parameter* parameter, float value) {
    return parameter && Vorbel::setParameter(parameter, value) && afterSet(parameter);
}
bool VorbelAU::setParameter(Parameter* parameter, std::int32_t value) {
    return parameter && Vorbel::setParameter(parameter, value) && afterSet(parameter);
}
bool VorbelAU::setParameter(Parameter* parameter, double value) {
    return parameter && Vorbel::setParameter(parameter, value) && afterSet(parameter);
}
bool VorbelAU::setParameter(Parameter* parameter, const std::string& value) {
    return parameter && Vorbel::setParameter(parameter, value) && afterSet(parameter);
}
bool VorbelAU::setParameter(Parameter* parameter, bool value) {
    return parameter && Vorbel::setParameter(parameter, value) && afterSet(parameter);
}
bool VorbelAU::setParameter(Parameter* parameter, Parameter* other) {
    return parameter && Vorbel::setParameter(parameter, other) && afterSet(parameter);
}
bool VorbelAU::incrementParameter(Parameter* parameter, std::int32_t steps, double value) {
    return parameter && Vorbel::incrementParameter(parameter, steps, value) && afterSet(parameter);
}
bool VorbelAU::decrementParameter(Parameter* parameter, std::int32_t steps, double value) {
    return parameter && Vorbel::decrementParameter(parameter, steps, value) && afterSet(parameter);
}

// --- the unit's events ------------------------------------------------------------------------

void VorbelAU::auEventListener(void* userData, void* object, const AudioUnitEvent* event, UInt64,
                               AudioUnitParameterValue value) {
    // object is the module that was passed to addEventType; userData stands in when it is null.
    auto* self = static_cast<VorbelAU*>(object ? object : userData);
    if (!self || !event)
        return;
    if (event->mEventType == kAudioUnitEvent_PropertyChange) {
        const AudioUnitProperty& p = event->mArgument.mProperty;
        self->propertyChanged(p.mPropertyID, p.mScope, p.mElement);
        return;
    }
    if (event->mEventType != kAudioUnitEvent_ParameterValueChange)
        return;
    const AudioUnitParameter& ap = event->mArgument.mParameter;
    const std::int32_t id = self->moduleIdOf(ap.mScope, ap.mElement, ap.mParameterID);
    Parameter* p = id >= 0 ? self->getParameter(id) : nullptr;
    if (!p) {
        TraceLog::error(self->getName() + " NOT FOUND!!!! paramId: " + std::to_string(ap.mParameterID));
        return;
    }
    self->reflectFromUnit(p, value);
    // Called for every report about a known parameter, even when reflectFromUnit found the value
    // unchanged.
    if (self->editListener_)
        self->editListener_(p);
}

} // namespace kestro
