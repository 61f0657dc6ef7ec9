// Cables at ports a placeholder keeps but this build does not build: the
// 32-bit build has no discrete ports, yet a layout of the 64-bit build may
// wire the discrete ports of modules it lacks. They are kept as read and
// written back, so that the layout loses none of them on its way back. A
// group holds no such record: its discrete ports and their cables are left
// out with a line saying so.

#include "persistence/XMLSerializer.h"

#include "engine/core/Sample.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/UnknownVorbel.h"
#include "engine/util/StringUtils.h"
#include "persistence/LayoutText.h"
#include "platform/log/TraceLog.h"

#include <string>
#include <vector>

namespace kestro {

namespace {

// "producer,channel,listener,channel" for each kept cable, one after another.
constexpr char kCablesKey[] = "Cables";

// Whether the port at one end of a cable of group is one that a placeholder
// keeps but this build does not build.
bool keptUnbuilt(VorbelGroup* group, const std::string& id, int direction, std::int32_t channel) {
    auto* placeholder = dynamic_cast<UnknownVorbel*>(group->findChild(id));
    if (kHasDiscrete || !placeholder || channel < 0)
        return false;
    const std::size_t built = placeholder->getChannels(direction).size();
    const PortCounts& counts = placeholder->getPortCounts();
    const std::uint32_t discrete = direction == DirectionInput ? counts.discreteIn : counts.discreteOut;
    const auto index = static_cast<std::size_t>(channel);
    return index >= built && index < built + discrete;
}

std::vector<LinkInfo> keptCables(const UnknownVorbel& holder) {
    std::vector<LinkInfo> cables;
    std::string text;
    if (!holder.getPrivateText(kCablesKey, text) || text.empty())
        return cables;
    std::vector<std::string> items;
    splitText(text, ",", items);
    for (std::size_t i = 0; i + 3 < items.size(); i += 4)
        cables.push_back({items[i], layout_text::leadingInt(items[i + 1].c_str()), items[i + 2],
                          layout_text::leadingInt(items[i + 3].c_str())});
    return cables;
}

} // namespace

bool XMLSerializer::keepUnbuiltCable(VorbelGroup* group, const LinkInfo& link) {
    // A cable joins ports of one kind: a discrete port to a discrete port.
    if (!keptUnbuilt(group, link.producerId, DirectionOutput, link.producerChannel) ||
        !keptUnbuilt(group, link.listenerId, DirectionInput, link.listenerChannel))
        return false;
    auto* holder = static_cast<UnknownVorbel*>(group->findChild(link.listenerId));
    const std::vector<LinkInfo> kept = keptCables(*holder);
    for (const LinkInfo& cable : kept)
        if (cable == link)
            return true;
    std::string text;
    holder->getPrivateText(kCablesKey, text);
    const std::string cable = link.producerId + "," + std::to_string(link.producerChannel) + "," + link.listenerId +
                              "," + std::to_string(link.listenerChannel);
    holder->setPrivateText(kCablesKey, text.empty() ? cable : text + "," + cable);
    TraceLog::infof("buildVorbelGroup - cable %s:%d to %s:%d kept unmade, this build has no such port",
                    link.producerId.c_str(), static_cast<int>(link.producerChannel), link.listenerId.c_str(),
                    static_cast<int>(link.listenerChannel));
    return true;
}

bool XMLSerializer::refuseCableAtLeftOutPort(VorbelGroup* group, const LinkInfo& link) {
    // A group's inputs feed the cables inside it and take those outside;
    // its outputs the other way round.
    const auto leftOut = [&](const std::string& id, int outside, std::int32_t channel) {
        const auto it = leftOutDiscretePorts_.find(id);
        Vorbel* module = id == group->getUID() ? group : group->findChild(id);
        if (it == leftOutDiscretePorts_.end() || !module || channel < 0)
            return false;
        const int direction = id == group->getUID() ? (outside == DirectionInput ? DirectionOutput : DirectionInput)
                                                    : outside;
        const std::size_t built = module->getChannels(direction).size();
        const std::uint32_t count = direction == DirectionInput ? it->second.first : it->second.second;
        const auto index = static_cast<std::size_t>(channel);
        return index >= built && index < built + count;
    };
    const bool producer = leftOut(link.producerId, DirectionOutput, link.producerChannel);
    const bool listener = leftOut(link.listenerId, DirectionInput, link.listenerChannel);
    if (!producer && !listener)
        return false;
    problem("buildVorbelGroup - cable " + link.producerId + ":" + std::to_string(link.producerChannel) + " to " +
            link.listenerId + ":" + std::to_string(link.listenerChannel) + " left out: it ends at a discrete port of " +
            (producer ? link.producerId : link.listenerId) + ", which this build does not have");
    return true;
}

bool XMLSerializer::keepPastedUnbuiltCable(const TiXmlElement* element, const LinkInfo& link, VorbelGroup* target) {
    if (!keptUnbuilt(target, link.producerId, DirectionOutput, link.producerChannel) ||
        !keptUnbuilt(target, link.listenerId, DirectionInput, link.listenerChannel))
        return false;
    const bool producerGiven = loadedIds.count(link.producerId) != 0;
    const bool listenerGiven = loadedIds.count(link.listenerId) != 0;
    const bool producerAsSaved = link.producerId == attributeText(element, "producerId");
    const bool listenerAsSaved = link.listenerId == attributeText(element, "listenerId");
    if ((producerGiven && listenerGiven) || (producerGiven && producerAsSaved) || (listenerGiven && listenerAsSaved))
        return keepUnbuiltCable(target, link);
    TraceLog::infof("loadSelection - cable %s:%d to %s:%d left out, it ends at a module the text did not give",
                    link.producerId.c_str(), static_cast<int>(link.producerChannel), link.listenerId.c_str(),
                    static_cast<int>(link.listenerChannel));
    return true;
}

void XMLSerializer::saveKeptCables(std::ostream& out, VorbelGroup* group, int depth,
                                   const std::function<bool(const LinkInfo&)>& wanted) {
    const auto present = [group](const std::string& id) { return id == group->getUID() || group->findChild(id); };
    std::vector<std::string> ids;
    group->getChildIds(ids);
    for (const std::string& id : ids) {
        const auto* holder = dynamic_cast<UnknownVorbel*>(group->findChild(id));
        if (!holder)
            continue;
        for (const LinkInfo& cable : keptCables(*holder))
            if (present(cable.producerId) && present(cable.listenerId) && (!wanted || wanted(cable)))
                saveLink(out, cable, depth);
    }
}

} // namespace kestro
