/*
 * Writes the two group-holding containers as layout elements and builds them back. Both builders
 * take the same path: read the attributes, build the wrapped group without a parent, settle the
 * DSP context, construct the container around the group, give it its final id, initialise it, and
 * only then hand it to the parent. Saved parameter links and the processing mode follow once the
 * parent has accepted it. Group contents go through the shared serializer, which also collects the
 * problem count, the loaded ids and the renamed ids. Polyphonic containers also need a voice
 * cloner, which is supplied here through in-memory documents.
 */
#include "persistence/ContainerXml.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/poly/ContainerLimits.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/GroupWrapper.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/poly/SelectionVoiceCloner.h"
#include "engine/util/StringUtils.h"
#include "persistence/LayoutText.h"
#include "persistence/XMLSerializer.h"
#include "platform/log/TraceLog.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>

namespace kestro {

std::uint64_t ContainerXml::voiceGroupBudget = ContainerXml::kVoiceGroupBudget;

namespace {

// Groups in group's tree, itself included, counting every voice of the
// containers inside it.
std::uint64_t groupsIn(const VorbelGroup* group) {
    // Counting starts at 1 for the group itself. A group holding one polyphonic container of 8
    // voices, each voice with one plain group inside, gives 1 + 8 * 2 = 17.
    std::uint64_t count = 1;
    for (const auto& entry : group->getChildren()) {
        const Vorbel* child = entry.second.get();
        if (const auto* poly = dynamic_cast<const PolyphonicVorbel*>(child)) {
            for (const VorbelGroup* voice : poly->getVoices())
                count += groupsIn(voice);
        } else if (const auto* wrapper = dynamic_cast<const GroupWrapper*>(child)) {
            if (const VorbelGroup* inner = wrapper->wrappedGroup())
                count += groupsIn(inner);
        } else if (const auto* sub = dynamic_cast<const VorbelGroup*>(child)) {
            count += groupsIn(sub);
        }
        // A partial count above the budget is enough for the caller, which then falls back to a
        // single voice whatever the exact total is, so the rest of the tree need not be walked.
        if (count > ContainerXml::voiceGroupBudget)
            break;
    }
    return count;
}

// The position in each list is the setting's numeric value, so reordering or inserting entries
// changes what the numbers mean: "lowest" is 2 in both directions.
const char* const kProtections[] = {"none", "all", "lowest", "highest"};
const char* const kPriorities[] = {"arbitrary", "quietest", "closest", "oldest", "newest"};

template <std::size_t N>
const char* textOf(const char* const (&texts)[N], std::int32_t value) {
    // The sign is tested before the cast, since a negative value would turn into a huge index.
    return value >= 0 && static_cast<std::size_t>(value) < N ? texts[value] : "";
}

template <std::size_t N>
std::int32_t valueOf(const char* const (&texts)[N], const char* text) {
    if (!text)
        return 0;
    for (std::size_t i = 0; i < N; ++i)
        if (std::strcmp(texts[i], text) == 0)
            return static_cast<std::int32_t>(i);
    // Unknown text falls back to the first entry, so a value that textOf wrote as an empty text
    // comes back as 0.
    return 0;
}

// The value goes through writeEscaped because names may hold quotes or other markup characters.
// The attribute name is written as it is, so it has to be a plain XML name.
void attribute(std::ostream& out, const char* name, const std::string& value) {
    out << ' ' << name << "=\"";
    SerializerBase::writeEscaped(out, value);
    out << '"';
}

// "<element> <id>" for the log lines about one element.
std::string describe(const char* element, const TiXmlElement* e) {
    const std::string id = layout_text::attributeText(e, "id");
    return id.empty() ? std::string(element) : std::string(element) + " " + id;
}

std::string latin1Name(const std::string& name) {
    std::string converted;
    SerializerBase::toLatin1(converted, name);
    return converted;
}

} // namespace

// --- texts ------------------------------------------------------------------------------------------

const char* ContainerXml::processingModeText(std::int32_t mode) { return layout_text::processingModeText(mode); }
std::int32_t ContainerXml::readProcessingMode(const char* text) { return layout_text::readProcessingMode(text); }
const char* ContainerXml::noteProtectionText(std::int32_t value) { return textOf(kProtections, value); }
std::int32_t ContainerXml::readNoteProtection(const char* text) { return valueOf(kProtections, text); }
const char* ContainerXml::stealingPriorityText(std::int32_t value) { return textOf(kPriorities, value); }
std::int32_t ContainerXml::readStealingPriority(const char* text) { return valueOf(kPriorities, text); }
bool ContainerXml::readRetrigger(const char* text) { return text && std::strcmp(text, "true") == 0; }

// The classic locale keeps the decimal mark a point whatever the global locale is: 0.5 is written
// as "0.5", not "0,5".
std::string ContainerXml::multiplierText(double multiplier) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << multiplier;
    return text.str();
}

// --- writing ---------------------------------------------------------------------------------------------

void ContainerXml::savePolyphonyAdapter(std::ostream& out, PolyphonicVorbel* container, int depth) {
    VorbelGroup* first = container->wrappedGroup();
    layout_text::tabs(out, depth);
    out << "<PolyphonyAdapter";
    attribute(out, "id", container->getUID());
    attribute(out, "displayName", latin1Name(first ? first->getName() : container->getName()));
    // The mode saved is the requested one, which is also what the reader passes to
    // setProcessingMode.
    attribute(out, "processingMode", processingModeText(container->getRequestedMode()));
    attribute(out, "retrigger", container->getRetrigger() ? "true" : "false");
    attribute(out, "noteProtection", noteProtectionText(container->getNoteProtection()));
    attribute(out, "stealingPriority", stealingPriorityText(container->getStealingPriority()));
    attribute(out, "polyphony", std::to_string(container->getPolyphony()));
    out << ">\n";
    // Only the first voice is written. The other voices are made again from it on loading,
    // according to the polyphony attribute.
    if (first)
        serializer_.saveVorbelGroup(out, first, depth + 1);
    serializer_.saveHeldParameterLinks(out, *container, depth + 1);
    layout_text::tabs(out, depth);
    out << "</PolyphonyAdapter>\n";
}

void ContainerXml::saveDSPAdapter(std::ostream& out, DSPAdapter* adapter, int depth) {
    VorbelGroup* inner = adapter->getGroup();
    // The inner context may be missing, in which case the numbers below are written as 0.
    // buildDSPAdapter reads none of them back: it derives the inner settings from the surrounding
    // context and the multiplier.
    const DSPInfo* info = adapter->getInnerInfo();
    layout_text::tabs(out, depth);
    out << "<DSPAdapter";
    attribute(out, "id", adapter->getUID());
    attribute(out, "processingMode", processingModeText(adapter->getRequestedMode()));
    attribute(out, "displayName", latin1Name(inner ? inner->getName() : adapter->getName()));
    attribute(out, "bufferSize", std::to_string(info ? static_cast<std::uint32_t>(info->blockSize) : 0u));
    attribute(out, "sampleRate", std::to_string(info ? info->sampleRateInt : 0u));
    // The presence of this attribute carries the mode. Without it the reader keeps a multiplier of
    // 1 and builds a one-sample adapter.
    if (adapter->isRateMode())
        attribute(out, "sampleRateMultiplier", multiplierText(adapter->getSampleRateMultiplier()));
    attribute(out, "fftWindowSize", std::to_string(info ? info->fftSize : 0u));
    attribute(out, "fftOverlap", std::to_string(info ? info->fftOverlap : 0u));
    attribute(out, "resamplingAlgorithm", "default");
    out << ">\n";
    if (inner)
        serializer_.saveVorbelGroup(out, inner, depth + 1);
    serializer_.saveHeldParameterLinks(out, *adapter, depth + 1);
    layout_text::tabs(out, depth);
    out << "</DSPAdapter>\n";
}

// --- reading ------------------------------------------------------------------------------------------------

void ContainerXml::problem(const std::string& message) {
    TraceLog::error(message);
    ++serializer_.readProblems;
}

// The returned group has no owner yet. The caller must either pass it to a container or delete it.
VorbelGroup* ContainerXml::buildWrappedGroup(const TiXmlElement* element, const std::string& what) {
    const TiXmlElement* child = element->FirstChildElement("VorbelGroup");
    if (!child) {
        problem(what + " holds no VorbelGroup, left out");
        return nullptr;
    }
    VorbelGroup* group = serializer_.buildVorbelGroup(child, nullptr);
    if (!group) {
        problem(what + ": its group could not be built, left out");
        return nullptr;
    }
    group->finishLoad();
    return group;
}

// An id is taken if findVorbelByUID finds a holder at this moment, as happens when a layout is
// loaded beside its own original. That case is recorded but not counted as a problem, while a
// missing id is.
std::string ContainerXml::resolveId(const char* saved, const std::string& what, const std::string& drawn) {
    if (!saved || !*saved) {
        problem(what + " without id gets " + drawn);
        return drawn;
    }
    const std::string id(saved);
    if (!findVorbelByUID(id))
        return id;
    const std::string fresh = makeUID();
    serializer_.renamedIds[id] = fresh;
    return fresh;
}

// Only the event's copies are cut, to 62 and 510 bytes. The group keeps the whole name, and
// without an instance no event is sent. A missing displayName gives an empty name.
void ContainerXml::rename(Vorbel* container, VorbelGroup* group, const char* displayName) {
    std::string name;
    SerializerBase::fromLatin1(name, displayName ? displayName : "");
    if (VorbelContext* instance = serializer_.serializerInstance) {
        InstanceEvent event{};
        event.setUID(container->getUID().substr(0, 62));
        event.setText(name.substr(0, 510));
        instance->pushEvent(Rename, &event);
    }
    group->setName(name);
}

// The two builders treat a null result differently: the DSP adapter is given up, while the
// polyphonic container goes on and leaves its group's context alone.
DSPInfo* ContainerXml::contextFor(VorbelGroup* parent) const {
    if (DSPInfo* info = parent->getDSPInfo())
        return info;
    return serializer_.serializerInstance ? serializer_.serializerInstance->getDSPInfo() : nullptr;
}

// Ownership passes in here, so after false the builders' raw pointer is dangling and must not be
// used. The UID is recorded only for a container that was accepted.
bool ContainerXml::attach(std::unique_ptr<Vorbel> container, VorbelGroup* parent, const std::string& uid,
                         const std::string& what) {
    if (!parent->addChild(std::move(container))) {
        problem(what + ": " + uid + " is in the group already, left out");
        return false;
    }
    serializer_.loadedIds.insert(uid);
    return true;
}

Vorbel* ContainerXml::buildPolyphonyAdapter(const TiXmlElement* element, VorbelGroup* parent) {
    if (!element || !parent)
        return nullptr;
    const std::string what = describe("PolyphonyAdapter", element);
    // The count is kept as a signed 64-bit number until it is checked, so that a negative or very
    // large text is still recognisable as out of range instead of wrapping into a plausible count.
    const std::int64_t stored = layout_text::leadingInt64(layout_text::attribute(element, "polyphony"));
    const char* displayName = layout_text::attribute(element, "displayName");
    const std::int32_t mode = readProcessingMode(layout_text::attribute(element, "processingMode"));
    const char* savedId = layout_text::attribute(element, "id");
    const bool retrigger = readRetrigger(layout_text::attribute(element, "retrigger"));
    const std::int32_t priority = readStealingPriority(layout_text::attribute(element, "stealingPriority"));
    const std::int32_t protection = readNoteProtection(layout_text::attribute(element, "noteProtection"));

    VorbelGroup* group = buildWrappedGroup(element, what);
    if (!group)
        return nullptr;
    // An absent, unreadable or out-of-range count would ask for no voice or
    // for billions of them: it is clamped (and logged) instead.
    std::uint32_t polyphony = ContainerLimits::checkedPolyphony(stored);
    if (polyphony != stored)
        ++serializer_.readProblems;
    // The group is measured before any copy exists, because the check has to come ahead of the
    // constructor that multiplies it.
    const std::uint64_t perVoice = groupsIn(group);
    // Voice 0 and its copies.
    if ((polyphony + 1) * perVoice > voiceGroupBudget) {
        // With 1000 groups per voice and 100 voices, 101 * 1000 exceeds 65536. Then fit is 65 and
        // 64 voices are allowed, as 65 * 1000 stays within the budget. One voice is the floor,
        // even for a group too large for the budget.
        const std::uint64_t fit = voiceGroupBudget / perVoice;
        const auto allowed = static_cast<std::uint32_t>(fit > 2 ? fit - 1 : 1);
        problem(what + ": " + std::to_string(polyphony) + " voices of " + std::to_string(perVoice) +
                " groups each are too many, " + std::to_string(allowed) + " made");
        polyphony = allowed;
    }
    VorbelContext* instance = serializer_.serializerInstance;
    DSPInfo* info = contextFor(parent);
    // The voices keep the context they are made with, so they must be
    // made with the container's (a group read without a parent has the
    // instance's, which differs inside a DSP adapter).
    if (info && group->getDSPInfo() != info) {
        group->preDSPInfoChanged();
        group->resetDSPInfo(info);
    }
    // This has to come before the constructor below, which needs the cloner to copy the first
    // voice.
    if (!VoiceCloner::installed())
        installVoiceCloner();
    auto* container = new PolyphonicVorbel(instance, group, polyphony);
    rename(container, group, displayName);
    // The UID the container was constructed with serves as the fallback id. The group is told the
    // id further down, so it has to be final by then.
    const std::string uid = resolveId(savedId, what, container->getUID());
    container->setRetrigger(retrigger);
    container->setNoteProtection(protection);
    container->setStealingPriority(priority);
    container->setUID(uid);
    group->setPolyphonicVoice(true, uid);
    group->setContained(true, uid);
    // Failed ports are logged and counted, but the container is still added, so its group and
    // settings are not lost from the layout.
    if (!container->init(instance, info))
        problem(what + ": the ports of " + uid + " could not be built");
    if (!attach(std::unique_ptr<Vorbel>(container), parent, uid, what))
        return nullptr;
    serializer_.readHeldParameterLinks(element, uid);
    container->setProcessingMode(mode, false);
    return container;
}

Vorbel* ContainerXml::buildDSPAdapter(const TiXmlElement* element, VorbelGroup* parent) {
    if (!element || !parent)
        return nullptr;
    const std::string what = describe("DSPAdapter", element);
    const char* displayName = layout_text::attribute(element, "displayName");
    const std::int32_t mode = readProcessingMode(layout_text::attribute(element, "processingMode"));
    const char* savedId = layout_text::attribute(element, "id");
    double multiplier = 1.0;
    if (const char* text = layout_text::attribute(element, "sampleRateMultiplier")) {
        if (!KStringToDouble(text, multiplier)) {
            problem(what + ": sample rate multiplier \"" + text + "\" is unreadable, using 1");
            multiplier = 1.0;
        }
    }
    // Zero, negative or huge multipliers would give an inner context that
    // cannot run: clamped (and logged) like an unreadable one.
    const double checked = ContainerLimits::checkedRateMultiplier(multiplier);
    if (checked != multiplier)
        ++serializer_.readProblems;
    multiplier = checked;

    VorbelGroup* group = buildWrappedGroup(element, what);
    if (!group)
        return nullptr;
    VorbelContext* instance = serializer_.serializerInstance;
    DSPInfo* outer = contextFor(parent);
    if (!outer) {
        problem(what + " has no DSP context to run in, left out");
        // No adapter owns the group yet, so it has to be deleted by hand on this path.
        delete group;
        return nullptr;
    }
    // A multiplier of exactly 1 selects one-sample mode. With an outer context of 48000 Hz and
    // blocks of 256, a multiplier of 0.5 gives 24000 Hz and blocks of 128, while 1 gives 48000 Hz
    // and blocks of one sample. Fractions are cut off.
    const bool resample = multiplier != 1.0;
    const auto rate = static_cast<std::int32_t>(resample ? outer->sampleRateInt * multiplier : outer->sampleRateInt);
    const auto block = static_cast<std::int32_t>(resample ? outer->blockSize * multiplier : 1);
    auto settings = std::make_unique<DSPInfo>(rate, block, static_cast<std::int32_t>(outer->fftSize),
                                              static_cast<std::int32_t>(outer->fftOverlap), outer->higherPrecision,
                                              false);
    auto* adapter = new DSPAdapter(instance, group, *settings,
                                   resample ? DSPAdapter::RateMode : DSPAdapter::OneSampleMode, multiplier);
    // The settings end here, so the adapter must not hold on to the reference it was constructed
    // with.
    settings.reset();
    rename(adapter, group, displayName);
    const std::string uid = resolveId(savedId, what, adapter->getUID());
    adapter->setUID(uid);
    group->setContained(true, uid);
    // The adapter is initialised with the outer context, in which it runs as a child of parent.
    // The reduced settings concern only the group inside it.
    if (!adapter->init(instance, outer))
        problem(what + ": the ports of " + uid + " could not be built");
    if (!attach(std::unique_ptr<Vorbel>(adapter), parent, uid, what))
        return nullptr;
    serializer_.readHeldParameterLinks(element, uid);
    adapter->setProcessingMode(mode, false);
    return adapter;
}

// --- voices -------------------------------------------------------------------------------------------

void ContainerXml::installVoiceCloner() {
    // The cloner is static because VoiceCloner is given its address and uses it long after this
    // function returns. Calling again installs the same object. Each callback makes its own
    // XMLSerializer, so copying voices in the middle of a load does not disturb the ids and counts
    // of the serializer doing that load.
    static SelectionVoiceCloner cloner(
        [](VorbelGroup& voice, std::ostream& out) {
            XMLSerializer writer;
            return writer.saveGroupSelection(&voice, out, true);
        },
        [](const std::string& text, VorbelGroup& target, VorbelContext* context) {
            XMLSerializer reader;
            return reader.loadSelection(text, &target, context, nullptr, true, nullptr, false);
        });
    VoiceCloner::install(&cloner);
}

} // namespace kestro
