// Catalogue entries of the VST2 records: "VST" or "VST Instruments", then
// the vendor (or the plug-in's folders), then its name; configured plug-ins
// get one more level with one entry per channel configuration.

#include "hosting/vst2/VSTFactory.h"

#include "engine/config/Config.h"
#include "hosting/vst2/VorbelVST.h"
#include "platform/log/TraceLog.h"

#include <cstdio>

namespace kestro {

namespace {
namespace vstcatalogue {

// Limits a text to its first 126 bytes; shorter ones pass unchanged.
std::string cut(const std::string& text) { return text.size() > 126 ? text.substr(0, 126) : text; }

// Tabs separate the levels of a catalogue path, so each folder becomes a level: "a/b" gives "a",
// tab, "b".
std::string tabbed(const std::string& folder) {
    std::string out = folder;
    for (char& c : out)
        if (c == '/')
            c = '\t';
    return out;
}

} // namespace vstcatalogue
} // namespace

void VSTFactory::buildList() {
    std::int32_t sortCompany = 1, sortInternal = 1;
    readConfigInt("VST.sortCompanyNames", sortCompany);
    readConfigInt("VST.sortInternalNames", sortInternal);
    for (const auto& [bundle, r] : records_) {
        // The plug-in's own name is used only when the setting allows it and it is not empty;
        // otherwise the file name stands in.
        std::string name = sortInternal > 0 && !r.effectName.empty() ? r.effectName : r.fileName;
        std::string category;
        if (sortCompany > 0)
            category = r.vendor + "\t";
        else if (!r.subFolder.empty())
            category = vstcatalogue::tabbed(r.subFolder) + "\t";
        std::string path = std::string(r.isSynth ? "VST Instruments\t" : "VST\t") + category + name;
        // A plug-in "Comp" of vendor "Ven" with 2 ins and 2 outs gets the path VST, Ven, Comp, "2
        // ins 2 outs" and the name "Comp 2 ins 2 outs". Only -1 for both counts gives the default
        // label.
        if (r.hasConfig == 1) {
            const std::string label = r.ins == -1 && r.outs == -1
                                          ? std::string("default ins default outs")
                                          : std::to_string(r.ins) + " ins " + std::to_string(r.outs) + " outs";
            path += "\t" + label;
            name += " " + label;
        }
        if (usedPaths_.count(path)) {
            std::string triedPath = vstcatalogue::cut(path + " (" + r.fileName + ")");
            std::string triedName = vstcatalogue::cut(name + " (" + r.fileName + ")");
            // The file name in brackets is tried first, then "_1", "_2" and so on. Each try starts
            // from the original path and name, so suffixes do not pile up.
            for (int k = 1; usedPaths_.count(triedPath); ++k) {
                triedPath = vstcatalogue::cut(path + "_" + std::to_string(k));
                triedName = vstcatalogue::cut(name + "_" + std::to_string(k));
            }
            path = triedPath;
            name = triedName;
        }
        VorbelInfo entry(r.typeId, name, path, r.vendor, false);
        usedPaths_.insert(path);
        catalogue_.emplace(entry, r.path);
        if (r.hasConfig == 1)
            configOf_.emplace(entry, std::make_pair(r.ins, r.outs));
    }
}

void VSTFactory::getList(std::vector<VorbelInfo>& list) {
    TraceLog::infof("VSTFactory size: %zu", catalogue_.size());
    for (const auto& [info, path] : catalogue_)
        list.push_back(info);
}

void VSTFactory::relist() {
    clearCatalogue();
    buildList();
}

Vorbel* VSTFactory::create(VorbelContext* context, const std::string& typeId) {
    // Counts per requested type id, from 0, so the first module is named with "_0" and the next
    // with "_1".
    const std::int32_t n = instanceCount_[typeId]++;
    auto found = catalogue_.end();
    // The map is ordered by the whole VorbelInfo, so finding a type id takes a walk; the first
    // match wins.
    for (auto it = catalogue_.begin(); it != catalogue_.end(); ++it)
        if (it->first.typeId == typeId) {
            found = it;
            break;
        }
    if (found == catalogue_.end()) {
        auto alias = idTextToType_.find(typeId);
        // An older id text is resolved by a second call with the real type id, which then supplies
        // the number in the name. The comparison stops an id that maps to itself from recursing
        // forever.
        if (alias != idTextToType_.end() && alias->second != typeId)
            return create(context, alias->second);
        return nullptr;
    }
    auto* module = new VorbelVST(typeId, found->first.displayName, found->first.altName, found->second);
    if (auto config = configOf_.find(found->first); config != configOf_.end()) {
        const auto [ins, outs] = config->second;
        // The first argument is true only when both counts are given; a -1 in either makes it
        // false.
        module->requestIOConfig(ins != -1 && outs != -1, ins, outs);
    }
    module->setContext(context);
    char name[256];
    std::snprintf(name, sizeof name, "%s_%d", found->first.displayName.c_str(), n);
    module->setName(vstcatalogue::cut(name));
    return module;
}

AliasMap VSTFactory::getAliases() {
    AliasMap map;
    for (const auto& [idText, typeId] : idTextToType_)
        map[idText] = AliasTarget{typeId, this};
    // Set after the loop, so these fixed aliases replace any of the same key from the records. For
    // n = 2, "1886151033_0_2" leads to "1886151033_2_2".
    map["1886151033_0_1"] = AliasTarget{"1886151033_1_1", this};
    for (int n : {2, 4, 6, 8, 10, 12, 14, 16, 18})
        map["1886151033_0_" + std::to_string(n)] =
            AliasTarget{"1886151033_" + std::to_string(n) + "_" + std::to_string(n), this};
    return map;
}

} // namespace kestro
