// The catalogue side of the Audio Unit factory: one entry per cached
// record (every channel configuration is an entry of its own), the older
// identifiers of layouts written before the codes were part of it, and the
// creation of VorbelAU modules.

#include "hosting/au/AUFactory.h"

#include "engine/config/Config.h"
#include "hosting/au/VorbelAU.h"
#include "platform/log/TraceLog.h"

#include <cstdio>

namespace kestro {

namespace {
namespace aucatalogue {

constexpr std::size_t kTextLimit = 510;

std::string cut(std::string text, std::size_t limit) {
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// Room is tested before the piece is added, so a text of exactly 510 bytes still takes one whole
// piece and ends longer. The callers therefore finish with cut, which brings the result back to
// the limit.
void appendWhileRoom(std::string& text, const std::string& piece) {
    if (text.size() <= kTextLimit)
        text += piece;
}

bool byCompanyNames() {
    std::int32_t value = 1;
    readConfigInt("AU.sortCompanyNames", value);
    return value > 0;
}

} // namespace aucatalogue
} // namespace

// The codes are written as decimal numbers and the counts follow, so manufacturer 1, type 2,
// subtype 3 with 2 ins and 2 outs gives "1_2_3_2_2". The result is the lookup key of infosById_,
// so create finds a record only by exactly this text.
std::string AUFactory::typeIdOf(const AUInfo& i) {
    char text[128];
    std::snprintf(text, sizeof text, "%u_%u_%u_%d_%d", i.manufacturer, i.type, i.subtype, i.ins, i.outs);
    return aucatalogue::cut(text, 126);
}

std::string AUFactory::olderTypeIdOf(const AUInfo& i) {
    char text[64];
    std::snprintf(text, sizeof text, "%u_%d_%d", i.key, i.ins, i.outs);
    return aucatalogue::cut(text, 30);
}

std::string AUFactory::displayNameOf(const AUInfo& i) {
    std::string name = aucatalogue::cut(i.unitName, aucatalogue::kTextLimit);
    if (i.multiConfig) {
        char counts[64];
        // Zero and negative inputs both show the outputs alone, so a record with ins -2 never puts
        // its marker into the name.
        if (i.ins > 0)
            std::snprintf(counts, sizeof counts, " %2d ins %2d outs", i.ins, i.outs);
        else
            std::snprintf(counts, sizeof counts, " %2d outs", i.outs);
        aucatalogue::appendWhileRoom(name, counts);
    }
    return aucatalogue::cut(name, aucatalogue::kTextLimit);
}

std::string AUFactory::palettePathOf(const AUInfo& i, bool byCompany) {
    std::string path;
    // Tabs separate the palette levels: a unit with several configurations gives "AU Effects",
    // company, unit, "02 ins 02 outs", and the company level drops out when byCompany is false.
    aucatalogue::appendWhileRoom(path, i.category + "\t");
    if (byCompany)
        aucatalogue::appendWhileRoom(path, i.manufacturerName + "\t");
    aucatalogue::appendWhileRoom(path, i.unitName);
    if (i.multiConfig) {
        char leaf[64];
        std::snprintf(leaf, sizeof leaf, "\t%02d ins %02d outs", i.ins, i.outs);
        aucatalogue::appendWhileRoom(path, leaf);
    }
    return aucatalogue::cut(path, aucatalogue::kTextLimit);
}

void AUFactory::buildList() {
    TraceLog::info("AUFactory::buildList in");
    const bool byCompany = aucatalogue::byCompanyNames();
    TraceLog::info(std::string("AUFactory.sortByCompanyNames: ") + (byCompany ? "1" : "0"));
    TraceLog::info("_auInfos.size(): " + std::to_string(auInfos_.size()));
    for (const auto& [key, info] : auInfos_) {
        const std::string id = typeIdOf(info);
        // emplace keeps the first record stored under an id and ignores a later one.
        infosById_.emplace(id, info);
        vorbelInfos_.emplace_back(id, displayNameOf(info), palettePathOf(info, byCompany), "", false);
    }
    TraceLog::info("AUFactory::buildList out");
}

void AUFactory::rebuildList() {
    // buildList only appends, so both containers are emptied first; otherwise every palette entry
    // would appear twice.
    infosById_.clear();
    vorbelInfos_.clear();
    buildList();
}

void AUFactory::getList(std::vector<VorbelInfo>& list) {
    if (&list == &vorbelInfos_)
        return;
    list.reserve(vorbelInfos_.size());
    list = vorbelInfos_;
}

AliasMap AUFactory::getAliases() {
    AliasMap out;
    // The older id holds no manufacturer or type, so records that agree in key and counts share
    // one alias, and the last one in the order of auInfos_ wins.
    for (const auto& [key, info] : auInfos_)
        out[olderTypeIdOf(info)] = AliasTarget{aucatalogue::cut(typeIdOf(info), 62), this};
    return out;
}

Vorbel* AUFactory::create(VorbelContext* context, const std::string& typeId) {
    // The number is taken per type id and starts at 0, so the first two modules of a unit "Delay"
    // are named "Delay_0" and "Delay_1". It is never given back, and an unknown id uses one up as
    // well.
    const std::uint32_t n = instanceCounts_[typeId]++;
    const auto found = infosById_.find(typeId);
    if (found == infosById_.end())
        return nullptr;
    const AUInfo& i = found->second;
    auto* module = new VorbelAU(typeId, i.type, i.subtype, i.manufacturer, i.unitName, i.ins, i.outs, this);
    module->setContext(context);
    char name[128];
    std::snprintf(name, sizeof name, "%s_%u", i.unitName.c_str(), n);
    module->setName(aucatalogue::cut(name, 126));
    return module;
}

} // namespace kestro
