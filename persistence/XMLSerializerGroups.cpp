// The VorbelGroup element: a group with its ports, window, presets, own
// parameters, children, cables and exported parameters.

#include "persistence/XMLSerializer.h"

#include "engine/core/Sample.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelContext.h"
#include "engine/parameters/ParameterGuiKind.h"
#include "engine/parameters/VirtualParameter.h"
#include "engine/util/StringUtils.h"
#include "persistence/LayoutText.h"
#include "platform/log/TraceLog.h"

#include <cmath>
#include <tinyxml.h>

#include <memory>

namespace kestro {

using namespace layout_text;

namespace {

// Writes a VorbelGroup element and builds a group back from one. The writer puts children before
// the cables and exported parameters that name them, and the reader depends on that order, because
// it takes the child elements as they come and looks up the ends of a cable at once. Both sides
// recurse for nested groups. While reading, loadedIds and renamedIds carry the identities from one
// element to the next, and damaged parts are counted while the rest is still read.
const char* portKindText(PortKind kind) {
    switch (kind) {
    case PortKind::Sample:
        return "samples";
    case PortKind::MIDI:
        return "midi";
    case PortKind::Magnitude:
        return "magnitudes";
    case PortKind::Frequency:
        return "frequencies";
    case PortKind::Discrete:
        return "discrete";
    default:
        return "";
    }
}

// readPorts does not look at the index: it counts the elements and takes their names in document
// order, so the order written here is what carries the ports over.
void writeChannels(std::ostream& out, Vorbel* group, int direction, int depth) {
    for (const ChannelInfo& port : group->getChannels(direction)) {
        tabs(out, depth);
        out << "<Channel index=\"" << port.channelId << "\" name=\"";
        SerializerBase::writeEscaped(out, port.name);
        out << "\" direction=\"" << (direction == DirectionInput ? "input" : "output") << "\" type=\""
            << portKindText(port.kind) << "\"/>\n";
    }
}

void writeVirtualParameters(std::ostream& out, VorbelGroup* group, int depth) {
    ParameterList parameters;
    group->getParameters(parameters);
    for (Parameter* p : parameters) {
        auto* exported = dynamic_cast<VirtualParameter*>(p);
        Parameter* target = exported ? exported->getTarget() : nullptr;
        // Without a target and its owner there is no UID and parameter id to write, so such an
        // export is left out.
        if (!target || !target->getOwner())
            continue;
        std::string name;
        SerializerBase::toLatin1(name, exported->getName());
        tabs(out, depth);
        out << "<VirtualParameter id=\"" << exported->getId() << "\" source=\"" << target->getOwner()->getUID()
            << "\" param=\"" << target->getId() << "\" displayName=\"";
        SerializerBase::writeEscaped(out, name);
        out << "\"";
        // The kind is written only where it differs from the target's. The reader starts from the
        // target's kind, so a missing GUI attribute means "same as the target", also when the kind
        // has no layout name.
        if (exported->getGuiKind() != target->getGuiKind()) {
            const std::string_view kind = guiKindLayoutName(exported->getGuiKind());
            if (kind.empty())
                TraceLog::error("UNSUPPORTED GUI TYPE");
            else
                out << " GUI=\"" << kind << "\"";
        }
        out << "/>\n";
    }
}

// Counts are kept by kind and direction, names by direction only. Two sample inputs and one MIDI
// input give sampleIn 2, midiIn 1 and three entries in inputNames.
struct GroupPorts {
    std::uint32_t sampleIn = 0, sampleOut = 0, midiIn = 0, midiOut = 0, discreteIn = 0, discreteOut = 0,
                  frequencyIn = 0, frequencyOut = 0, magnitudeIn = 0, magnitudeOut = 0;
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
};

void readPorts(const TiXmlElement* element, GroupPorts& ports) {
    for (const TiXmlElement* c = element->FirstChildElement("Channel"); c; c = c->NextSiblingElement("Channel")) {
        const std::string type = attributeText(c, "type");
        const bool input = attributeText(c, "direction") == "input";
        // Picks the counter to raise by reference: type "midi" with direction "output" selects
        // midiOut. A type other than the four named counts as a magnitude port, and a direction
        // other than "input" counts as an output.
        std::uint32_t& count = type == "samples"       ? (input ? ports.sampleIn : ports.sampleOut)
                               : type == "midi"        ? (input ? ports.midiIn : ports.midiOut)
                               : type == "discrete"    ? (input ? ports.discreteIn : ports.discreteOut)
                               : type == "frequencies" ? (input ? ports.frequencyIn : ports.frequencyOut)
                                                       : (input ? ports.magnitudeIn : ports.magnitudeOut);
        ++count;
        (input ? ports.inputNames : ports.outputNames).push_back(attributeText(c, "name"));
    }
}

// The ports must exist before they can be named, so setChannels comes first; when it refuses the
// counts, no name is touched and the caller reports it.
bool applyPorts(VorbelGroup* group, const GroupPorts& p) {
#if VORBEL_HAS_DISCRETE
    const bool built = group->setChannels(p.sampleIn, p.sampleOut, p.midiIn, p.midiOut, p.discreteIn, p.discreteOut,
                                          p.frequencyIn, p.frequencyOut, p.magnitudeIn, p.magnitudeOut);
#else
    const bool built = group->setChannels(p.sampleIn, p.sampleOut, p.midiIn, p.midiOut, p.frequencyIn,
                                          p.frequencyOut, p.magnitudeIn, p.magnitudeOut);
#endif
    if (!built)
        return false;
    // Names are matched to ports by position within one direction. The loop ends at the shorter of
    // the two lists, so neither a surplus name nor a surplus port is indexed out of range.
    std::vector<ChannelInfo>& inputs = group->getChannels(DirectionInput);
    for (std::size_t i = 0; i < inputs.size() && i < p.inputNames.size(); ++i)
        inputs[i].name = p.inputNames[i];
    std::vector<ChannelInfo>& outputs = group->getChannels(DirectionOutput);
    for (std::size_t i = 0; i < outputs.size() && i < p.outputNames.size(); ++i)
        outputs[i].name = p.outputNames[i];
    return true;
}

// A missing attribute or a text without a dot leaves the version the group already has. Only the
// first dot splits: "2.1.4" gives the parts "2" and "1.4", which read as 2 and 1.
void readVersion(VorbelGroup* group, const char* text) {
    if (!text)
        return;
    const std::string version(text);
    const std::size_t dot = version.find('.');
    if (dot == std::string::npos)
        return;
    // Reads leading digits and stops at the first other character, so an empty part is 0. The loop
    // also stops once the value passes 65535, which keeps the multiplication far from overflowing
    // 32 bits; "70000" therefore comes out as 65535, not wrapped to 4464.
    const auto part = [](const std::string& s) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < s.size() && s[i] >= '0' && s[i] <= '9' && value <= 0xFFFF; ++i)
            value = value * 10 + static_cast<std::uint32_t>(s[i] - '0');
        return static_cast<std::uint16_t>(value > 0xFFFF ? 0xFFFF : value);
    };
    group->setVersion(part(version.substr(0, dot)), part(version.substr(dot + 1)));
}

} // namespace

// depth is the indentation of the group's own tag, and its contents go one deeper. Type, author
// and display path are written only when not empty; for a missing one the reader leaves the new
// group's value alone.
void XMLSerializer::saveVorbelGroup(std::ostream& out, VorbelGroup* group, int depth) {
    std::string name;
    toLatin1(name, group->getName());
    tabs(out, depth);
    out << "<VorbelGroup id=\"" << group->getUID() << "\" displayName=\"";
    writeEscaped(out, name);
    out << "\" zoom=\"" << general(group->getZoom()) << "\"";
    if (!group->getTypeId().empty()) {
        std::string type;
        toLatin1(type, group->getTypeId());
        out << " type=\"";
        writeEscaped(out, type);
        out << "\"";
    }
    out << " processingMode=\"" << processingModeText(group->getRequestedMode()) << "\"";
    if (!group->getAuthor().empty()) {
        out << " author=\"";
        writeEscaped(out, group->getAuthor());
        out << "\"";
    }
    if (!group->getDisplayPath().empty()) {
        out << " displayPath=\"";
        writeEscaped(out, group->getDisplayPath());
        out << "\"";
    }
    // The dot is needed even for a minor version of 0, since readVersion ignores a text without
    // one.
    out << " version=\"" << group->getVersionMajor() << "." << group->getVersionMinor() << "\">\n";

    const std::vector<Geometry>& geometries = group->getGeometries();
    // Only the first geometry is saved. A group without one still gets the element, filled from a
    // default Geometry.
    const Geometry box = geometries.empty() ? Geometry{} : geometries.front();
    tabs(out, depth + 1);
    out << "<Geometry x=\"" << general(box.x) << "\" y=\"" << general(box.y) << "\" w=\"" << general(box.w)
        << "\" h=\"" << general(box.h) << "\"/>\n";
    writeChannels(out, group, DirectionInput, depth + 1);
    writeChannels(out, group, DirectionOutput, depth + 1);
    if (group->getGuiState() != 2)
        saveGui(out, group, depth + 1);
    savePresetsToStreamCompressed(out, *group, depth + 1);
    saveParameters(out, group, depth + 1);

    std::vector<std::string> ids;
    group->getChildIds(ids);
    // Each id is looked up again and skipped when it names no child. Nested groups are told apart
    // here because they have their own recursive writer; containers go through saveVorbel.
    for (const std::string& id : ids) {
        Vorbel* child = group->findChild(id);
        if (!child)
            continue;
        if (auto* nested = dynamic_cast<VorbelGroup*>(child))
            saveVorbelGroup(out, nested, depth + 1);
        else
            saveVorbel(out, child, depth + 1);
    }
    // Cables follow the children because the reader checks both ends against loadedIds when it
    // meets the Link; a cable written earlier would find its modules not yet read.
    for (const LinkInfo& link : group->getLinks())
        saveLink(out, link, depth + 1);
    saveKeptCables(out, group, depth + 1);
    // A container's group: the document-level list does not look inside
    // containers, and the voices are copied from this group as read.
    if (group->isContained()) {
        saveContainedParameterLinks(out, group, depth + 1);
        saveSyncLinks(out, group, depth + 1, group);
    }
    // Exports come after the children, since the reader finds the source with findChild. An export
    // of a nested group can be a target as well: that group's element is complete by now.
    writeVirtualParameters(out, group, depth + 1);
    tabs(out, depth);
    out << "</VorbelGroup>\n";
}

// Null comes only from a missing element or from the depth limit. Damage further in does not stop
// the read, and the group comes back with what could be built. The caller owns the result until it
// adds it to a parent.
VorbelGroup* XMLSerializer::buildVorbelGroup(const TiXmlElement* element, VorbelGroup* parent) {
    if (!element)
        return nullptr;
    // groupDepth_ counts the groups being read around this one, so 200 may be nested and the 201st
    // is refused. Every level is a recursive call, and the limit bounds the stack a document can
    // use.
    if (groupDepth_ >= kMaxGroupDepth) {
        problem("XMLSerializer::buildVorbelGroup: groups nested too deeply, " + attributeText(element, "id") +
                " is left out");
        return nullptr;
    }
    // Takes the level back on every way out of the method, so that groups side by side do not add
    // up as if they were nested.
    struct Nesting {
        int& depth;
        explicit Nesting(int& d) : depth(++d) {}
        ~Nesting() { --depth; }
    } nesting(groupDepth_);
    auto* group = new VorbelGroup(parent);
    group->init(serializerInstance, dspFor(parent));

    std::string uid = attributeText(element, "id");
    if (uid.empty()) {
        problem("XMLSerializer::buildVorbelGroup: a group without id gets " + group->getUID());
        uid = group->getUID();
    } else if (Vorbel* holder = findVorbelByUID(uid); holder && holder != group) {
        // The saved UID already belongs to another module, as when a copy is read beside its
        // original. The group gets a new one, and renamedIds sends later references to the saved
        // UID here. This has to happen before the contents are read, as their links may name the
        // group.
        const std::string fresh = makeUID();
        renamedIds[uid] = fresh;
        uid = fresh;
    }
    group->setUID(uid);
    // Entered before the contents are read, so that a cable ending at this group itself passes the
    // loadedIds check below.
    loadedIds.insert(uid);

    group->setProcessingMode(readProcessingMode(attribute(element, "processingMode")), false);
    if (const char* displayName = attribute(element, "displayName")) {
        std::string name;
        fromLatin1(name, displayName);
        group->setName(name);
    }
    // A text that is no number, a value that is not finite, and zero or less all become 1 and are
    // reported: "1.5" is kept, "0" becomes 1. Without the attribute the group's own zoom stays.
    if (const char* zoom = attribute(element, "zoom")) {
        double value = 1.0;
        if (!KStringToDouble(zoom, value)) {
            problem("XML zoom decoding error");
            value = 1.0;
        } else if (!std::isfinite(value) || value <= 0.0) {
            // The patchbay divides by the zoom.
            problem(std::string("XML zoom ") + zoom + " is not a positive number, using 1");
            value = 1.0;
        }
        group->setZoom(value);
    }
    if (const char* type = attribute(element, "type")) {
        std::string converted;
        fromLatin1(converted, type);
        group->setTypeId(converted);
    }
    // Author and display path are taken over as they stand, without the Latin-1 conversion that
    // name and type get; the writer leaves them unconverted in the same way.
    if (const char* author = attribute(element, "author"))
        group->setAuthor(author);
    if (const char* path = attribute(element, "displayPath"))
        group->setDisplayPath(path);
    readVersion(group, attribute(element, "version"));

    // The ports are set up before any child element is handled, because cables in the loop below
    // may end at them.
    GroupPorts ports;
    readPorts(element, ports);
    if (!applyPorts(group, ports))
        problem("XMLSerializer::buildVorbelGroup: the ports of " + uid + " could not be built");
    // Drops what an earlier element may have noted under this UID, so that cables are judged by
    // the ports of this element alone.
    leftOutDiscretePorts_.erase(uid);
    if (!kHasDiscrete && (ports.discreteIn != 0 || ports.discreteOut != 0)) {
        // Nothing here could hold them: the user is told what a save loses.
        leftOutDiscretePorts_[uid] = {ports.discreteIn, ports.discreteOut};
        std::string shown;
        fromLatin1(shown, attributeText(element, "displayName"));
        problem("XMLSerializer::buildVorbelGroup: group " + shown + " (" + uid +
                ") has " + std::to_string(ports.discreteIn) + " discrete inputs and " +
                std::to_string(ports.discreteOut) +
                " discrete outputs, which this build does not have: they are left out with their cables, and "
                "saving the layout here loses them");
    }
    // The loop below passes over Parameter, CustomData and Geometry elements, as they are handled
    // here.
    setParams(group, element);

    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        if (name == "PolyphonyAdapter") {
            // The container builders add their result to the group themselves, so it must not be
            // added again here; plain modules and nested groups come back unowned and go through
            // addChild.
            buildPolyphonyAdapter(child, group);
        } else if (name == "Vorbel") {
            // A refused module stays with its handle and goes with it.
            if (std::unique_ptr<Vorbel> module{buildVorbel(child, group)})
                if (!group->addChild(std::move(module)))
                    problem("XMLSerializer::buildVorbelGroup: " + module->getUID() + " is in the group twice");
        } else if (name == "VorbelGroup") {
            // The nested group is read completely before it joins this one. If addChild refuses
            // it, the handle still holds it for the message and then deletes it.
            if (std::unique_ptr<Vorbel> nested{buildVorbelGroup(child, group)})
                if (!group->addChild(std::move(nested)))
                    problem("XMLSerializer::buildVorbelGroup: " + nested->getUID() + " is in the group twice");
        } else if (name == "DSPAdapter") {
            buildDSPAdapter(child, group);
        } else if (name == "Link") {
            LinkInfo link;
            if (!buildLink(child, link))
                continue;
            // The ends are looked up in loadedIds and not among all modules, so a cable never
            // attaches to a module that this read did not build. They are tested separately so
            // that each missing end is named.
            const bool listener = loadedIds.count(link.listenerId) != 0;
            const bool producer = loadedIds.count(link.producerId) != 0;
            if (!listener)
                problem("buildVorbelGroup - can't find link listener : " + link.listenerId);
            if (!producer)
                problem("buildVorbelGroup - can't find link producer : " + link.producerId);
            // The order matters: a cable that a placeholder keeps, or that is refused at a left
            // out port, must not reach linkVorbels. Those two calls settle the cable themselves,
            // so only a failure of linkVorbels is counted here.
            if (listener && producer && !keepUnbuiltCable(group, link) && !refuseCableAtLeftOutPort(group, link) &&
                !group->linkVorbels(link, true))
                ++readProblems;
        } else if (name == "ParameterLink") {
            // Only a container's group holds these, between its own modules.
            buildParameterLink(child);
        } else if (name == "SyncLink") {
            // Only a container's group holds these; a link that cannot be
            // made is named, not dropped silently. Its source may come later
            // in the document, or be a group around the container, which
            // the group being read does not name as its parent yet: the
            // link is made once every module is read.
            const std::string source = attributeText(child, "source");
            const std::string destination = attributeText(child, "destination");
            Vorbel* sourceModule = findVorbelByUID(mapped(source));
            Vorbel* destinationModule = findVorbelByUID(mapped(destination));
            // The ids are stored as read, not mapped, because an element further on may still be
            // given a new UID; mapping them now would miss that.
            if (!sourceModule || !destinationModule || !canLead(sourceModule, destinationModule))
                lateSyncLinks_.push_back({source, destination, uid});
            else if (!buildSyncLink(child))
                problem("XMLSerializer::buildVorbelGroup: the sync link " + attributeText(child, "source") + " -> " +
                        attributeText(child, "destination") + " inside " + uid +
                        " could not be made (an end is missing or cannot take part)");
        } else if (name == "VirtualParameter") {
            // Only a module of this group: the group drops its proxies of a
            // child that leaves it, but nothing drops a proxy of a module
            // elsewhere (the group itself, another group, the open layout
            // during an import), which would point at freed memory once
            // that module goes.
            const std::string sourceId = mapped(attributeText(child, "source"));
            Vorbel* source = group->findChild(sourceId);
            if (!source && findVorbelByUID(sourceId)) {
                problem("XMLSerializer::buildVorbelGroup: exported parameter " + attributeText(child, "id") + " of " +
                        uid + " names " + sourceId + ", which is not in the group: left out");
                continue;
            }
            // Without a source or such a parameter there is nothing for a proxy to stand for, and
            // the export is passed over.
            Parameter* target = source ? source->getParameter(leadingInt(attribute(child, "param"))) : nullptr;
            if (!target)
                continue;
            // The target's kind stands when the attribute is missing, the short form the writer
            // uses. An unknown kind name gives GuiNone instead of the target's kind.
            ParameterGuiKind kind = target->getGuiKind();
            if (const char* gui = attribute(child, "GUI"))
                if (!guiKindFromLayoutName(gui, kind))
                    kind = GuiNone;
            // The target's name is the fallback for a display name that is missing or empty.
            std::string displayName = target->getName();
            if (const char* text = attribute(child, "displayName"); text && *text)
                fromLatin1(displayName, text);
            auto* exported =
                new VirtualParameter(group, leadingInt(attribute(child, "id")), target, displayName, kind);
            if (!group->addVirtualParameter(exported))
                problem("XMLSerializer::buildVorbelGroup: exported parameter " + attributeText(child, "id") +
                        " of " + uid + " refused");
        }
    }

    // Presets wait until the loop is done, so that they meet a group that already has its children
    // and exported parameters. The update for the preset number is fired even when the load
    // failed.
    if (const TiXmlElement* presets = element->FirstChildElement("Presets")) {
        if (!loadPresetsCompressed(presets, *group))
            ++readProblems;
        if (Parameter* number = group->getParameter(ParamPresetNumber))
            group->fireParameterUpdate(number, true);
    }
    // Both spellings are accepted, and "GUI" wins when an element has both. This comes last, when
    // the group is complete and its window can be dealt with.
    const TiXmlElement* gui = element->FirstChildElement("GUI");
    if (!gui)
        gui = element->FirstChildElement("Gui");
    if (gui)
        buildGUIForVorbel(group, gui);
    loadedIds.insert(group->getUID());
    return group;
}

// A parent with a DSP context of its own passes it on to what is built into it; otherwise the
// instance's context is used. Null when the parent has none and there is no instance.
DSPInfo* XMLSerializer::dspFor(VorbelGroup* parent) const {
    if (parent && parent->getDSPInfo())
        return parent->getDSPInfo();
    return serializerInstance ? serializerInstance->getDSPInfo() : nullptr;
}

} // namespace kestro
