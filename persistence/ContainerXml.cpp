#include "persistence/ContainerXml.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/poly/ContainerLimits.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/poly/SelectionVoiceCloner.h"
#include "engine/util/StringUtils.h"
#include "persistence/XMLSerializer.h"
#include "platform/log/TraceLog.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>

namespace kestro {

namespace {

const char* const kModes[] = {"process", "mute", "passthrough"};
const char* const kProtections[] = {"none", "all", "lowest", "highest"};
const char* const kPriorities[] = {"arbitrary", "quietest", "closest", "oldest", "newest"};

template <std::size_t N>
const char* textOf(const char* const (&texts)[N], std::int32_t value) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? texts[value] : "";
}

template <std::size_t N>
std::int32_t valueOf(const char* const (&texts)[N], const char* text) {
    if (!text)
        return 0;
    for (std::size_t i = 0; i < N; ++i)
        if (std::strcmp(texts[i], text) == 0)
            return static_cast<std::int32_t>(i);
    return 0;
}

void tabs(std::ostream& out, int depth) {
    for (int i = 0; i < depth; ++i)
        out << '\t';
}

void attribute(std::ostream& out, const char* name, const std::string& value) {
    out << ' ' << name << "=\"";
    SerializerBase::writeEscaped(out, value);
    out << '"';
}

std::string latin1Name(const std::string& name) {
    std::string converted;
    SerializerBase::toLatin1(converted, name);
    return converted;
}

// A signed decimal; 0 when absent or not a number.
std::int64_t readInteger(const char* text) {
    if (!text || !*text)
        return 0;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text)
        return 0;
    return value;
}

const char* attributeOf(const TiXmlElement* element, const char* name) { return element->Attribute(name); }

} // namespace

// --- texts ------------------------------------------------------------------------------------------

const char* ContainerXml::processingModeText(std::int32_t mode) { return textOf(kModes, mode); }

std::int32_t ContainerXml::readProcessingMode(const char* text) {
    if (text && std::strcmp(text, "bypass") == 0)
        return ModeBypass;
    return valueOf(kModes, text);
}

const char* ContainerXml::noteProtectionText(std::int32_t value) { return textOf(kProtections, value); }
std::int32_t ContainerXml::readNoteProtection(const char* text) { return valueOf(kProtections, text); }
const char* ContainerXml::stealingPriorityText(std::int32_t value) { return textOf(kPriorities, value); }
std::int32_t ContainerXml::readStealingPriority(const char* text) { return valueOf(kPriorities, text); }
bool ContainerXml::readRetrigger(const char* text) { return text && std::strcmp(text, "true") == 0; }

std::string ContainerXml::multiplierText(double multiplier) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << multiplier;
    return text.str();
}

// --- writing ---------------------------------------------------------------------------------------------

void ContainerXml::savePolyphonyAdapter(std::ostream& out, PolyphonicVorbel* container, int depth) {
    VorbelGroup* first = container->wrappedGroup();
    tabs(out, depth);
    out << "<PolyphonyAdapter";
    attribute(out, "id", container->getUID());
    attribute(out, "displayName", latin1Name(first ? first->getName() : container->getName()));
    attribute(out, "processingMode", processingModeText(container->getRequestedMode()));
    attribute(out, "retrigger", container->getRetrigger() ? "true" : "false");
    attribute(out, "noteProtection", noteProtectionText(container->getNoteProtection()));
    attribute(out, "stealingPriority", stealingPriorityText(container->getStealingPriority()));
    attribute(out, "polyphony", std::to_string(container->getPolyphony()));
    out << ">\n";
    if (first)
        serializer_.saveVorbelGroup(out, first, depth + 1);
    tabs(out, depth);
    out << "</PolyphonyAdapter>\n";
}

void ContainerXml::saveDSPAdapter(std::ostream& out, DSPAdapter* adapter, int depth) {
    VorbelGroup* inner = adapter->getGroup();
    const DSPInfo* info = adapter->getInnerInfo();
    tabs(out, depth);
    out << "<DSPAdapter";
    attribute(out, "id", adapter->getUID());
    attribute(out, "processingMode", processingModeText(adapter->getRequestedMode()));
    attribute(out, "displayName", latin1Name(inner ? inner->getName() : adapter->getName()));
    attribute(out, "bufferSize", std::to_string(info ? info->bufferSize : 0));
    attribute(out, "sampleRate", std::to_string(info ? info->sampleRateInt : 0));
    if (adapter->isRateMode())
        attribute(out, "sampleRateMultiplier", multiplierText(adapter->getSampleRateMultiplier()));
    attribute(out, "fftWindowSize", std::to_string(info ? info->fftSize : 0));
    attribute(out, "fftOverlap", std::to_string(info ? info->fftOverlap : 0));
    attribute(out, "resamplingAlgorithm", "default");
    out << ">\n";
    if (inner)
        serializer_.saveVorbelGroup(out, inner, depth + 1);
    tabs(out, depth);
    out << "</DSPAdapter>\n";
}

// --- reading ------------------------------------------------------------------------------------------------

VorbelGroup* ContainerXml::buildWrappedGroup(const TiXmlElement* element) {
    const TiXmlElement* child = element->FirstChildElement("VorbelGroup");
    if (!child)
        return nullptr;
    VorbelGroup* group = serializer_.buildVorbelGroup(child, nullptr);
    if (group)
        group->finishLoad();
    return group;
}

std::string ContainerXml::resolveId(const std::string& id) {
    if (id.empty() || !findVorbelByUID(id))
        return id;
    const std::string fresh = makeUID();
    serializer_.renamedIds[id] = fresh;
    return fresh;
}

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

Vorbel* ContainerXml::buildPolyphonyAdapter(const TiXmlElement* element, VorbelGroup* parent) {
    if (!element || !parent)
        return nullptr;
    const char* polyphonyText = attributeOf(element, "polyphony");
    const std::int64_t stored = readInteger(polyphonyText);
    const char* displayName = attributeOf(element, "displayName");
    const std::int32_t mode = readProcessingMode(attributeOf(element, "processingMode"));
    const char* idText = attributeOf(element, "id");
    const bool retrigger = readRetrigger(attributeOf(element, "retrigger"));
    const std::int32_t priority = readStealingPriority(attributeOf(element, "stealingPriority"));
    const std::int32_t protection = readNoteProtection(attributeOf(element, "noteProtection"));

    VorbelGroup* group = buildWrappedGroup(element);
    if (!group) {
        TraceLog::error("PolyphonyAdapter without a group that can be built, skipped");
        return nullptr;
    }
    const std::uint32_t polyphony = ContainerLimits::checkedPolyphony(stored);
    VorbelContext* instance = serializer_.serializerInstance;
    auto* container = new PolyphonicVorbel(instance, group, polyphony);
    rename(container, group, displayName);
    std::string uid = resolveId(idText ? idText : "");
    if (uid.empty())
        uid = container->getUID();
    container->setRetrigger(retrigger);
    container->setNoteProtection(protection);
    container->setStealingPriority(priority);
    container->setUID(uid);
    group->setPolyphonicVoice(true, uid);
    group->setContained(true, uid);
    DSPInfo* info = parent->getDSPInfo();
    if (!info && instance)
        info = instance->getDSPInfo();
    container->init(instance, info);
    if (!parent->addChild(container)) {
        delete container;
        return nullptr;
    }
    serializer_.loadedIds.insert(uid);
    container->setProcessingMode(mode, false);
    return container;
}

Vorbel* ContainerXml::buildDSPAdapter(const TiXmlElement* element, VorbelGroup* parent) {
    if (!element || !parent)
        return nullptr;
    const char* displayName = attributeOf(element, "displayName");
    const std::int32_t mode = readProcessingMode(attributeOf(element, "processingMode"));
    const char* idText = attributeOf(element, "id");
    double multiplier = 1.0;
    if (const char* text = attributeOf(element, "sampleRateMultiplier"))
        if (!KStringToDouble(text, multiplier))
            multiplier = 1.0;
    multiplier = ContainerLimits::checkedRateMultiplier(multiplier);

    VorbelGroup* group = buildWrappedGroup(element);
    if (!group) {
        TraceLog::error("DSPAdapter without a group that can be built, skipped");
        return nullptr;
    }
    VorbelContext* instance = serializer_.serializerInstance;
    DSPInfo* outer = parent->getDSPInfo();
    if (!outer && instance)
        outer = instance->getDSPInfo();
    if (!outer) {
        TraceLog::error("DSPAdapter without a DSP context, skipped");
        delete group;
        return nullptr;
    }
    const bool resample = multiplier != 1.0;
    const auto rate = static_cast<std::int32_t>(resample ? outer->sampleRateInt * multiplier : outer->sampleRateInt);
    const auto block = static_cast<std::int32_t>(resample ? outer->bufferSize * multiplier : 1);
    auto settings = std::make_unique<DSPInfo>(rate, block, static_cast<std::int32_t>(outer->fftSize),
                                              static_cast<std::int32_t>(outer->fftOverlap), outer->higherPrecision,
                                              false);
    auto* adapter = new DSPAdapter(instance, group, *settings,
                                   resample ? DSPAdapter::RateMode : DSPAdapter::OneSampleMode, multiplier);
    settings.reset();
    rename(adapter, group, displayName);
    std::string uid = resolveId(idText ? idText : "");
    if (uid.empty())
        uid = adapter->getUID();
    adapter->setUID(uid);
    adapter->init(instance, outer);
    if (!parent->addChild(adapter)) {
        delete adapter;
        return nullptr;
    }
    serializer_.loadedIds.insert(uid);
    adapter->setProcessingMode(mode, false);
    return adapter;
}

// --- voices -------------------------------------------------------------------------------------------

void ContainerXml::installVoiceCloner() {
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
