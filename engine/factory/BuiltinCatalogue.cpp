/*
 * Answers look-ups on the compiled table and keeps the run-time link from class names to maker
 * functions. The table stays in palette order; a search by identifier goes through a separate
 * index of pointers, sorted once on first use. Makers live in a map behind a mutex, filled by the
 * module families and read again at each creation.
 */
#include "engine/factory/BuiltinCatalogue.h"

#include "engine/factory/BuiltinCatalogueTable.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace kestro {

std::string BuiltinEntry::treePath() const {
    return std::string(categoryPath) + displayName;
}

VorbelInfo BuiltinEntry::info() const {
    return VorbelInfo(typeId, displayName, treePath(), std::string(), false);
}

std::span<const BuiltinEntry> BuiltinCatalogue::entries() {
    return builtinCatalogueTable();
}

namespace {

// Entries sorted by identifier for binary search; the table itself keeps
// palette order.
const std::vector<const BuiltinEntry*>& sortedById() {
    // The first caller builds the index; C++ makes other threads wait for a function-local static,
    // so no lock is needed here.
    static const std::vector<const BuiltinEntry*> index = [] {
        std::vector<const BuiltinEntry*> v;
        for (const BuiltinEntry& e : builtinCatalogueTable()) v.push_back(&e);
        std::sort(v.begin(), v.end(), [](const BuiltinEntry* a, const BuiltinEntry* b) {
            // find must search with this same comparison, or the binary search would miss entries.
            return lessString(a->typeId, b->typeId);
        });
        return v;
    }();
    return index;
}

bool classInTable(std::string_view className) {
    const auto table = builtinCatalogueTable();
    return std::any_of(table.begin(), table.end(),
                       [&](const BuiltinEntry& e) { return className == e.className; });
}

struct MakerRegistry {
    std::mutex mutex;
    // std::less<> lets makerFor search with a string_view without building a string.
    std::map<std::string, ModuleMaker, std::less<>> makers;
};

MakerRegistry& registry() {
    static MakerRegistry r;
    return r;
}

} // namespace

const BuiltinEntry* BuiltinCatalogue::find(std::string_view typeId) {
    const auto& index = sortedById();
    const auto it = std::lower_bound(index.begin(), index.end(), typeId,
                                     [](const BuiltinEntry* e, std::string_view id) {
                                         return lessString(e->typeId, id);
                                     });
    // lower_bound stops at the first identifier not below typeId, which may be a different one, or
    // the end when typeId sorts after them all.
    if (it == index.end() || typeId != (*it)->typeId) return nullptr;
    return *it;
}

std::vector<VorbelInfo> BuiltinCatalogue::infos() {
    const auto table = entries();
    std::vector<VorbelInfo> list;
    list.reserve(table.size());
    for (const BuiltinEntry& e : table) list.push_back(e.info());
    return list;
}

bool BuiltinCatalogue::bindMaker(std::string_view className, ModuleMaker maker) {
    const int len = static_cast<int>(className.size());
    if (maker == nullptr) {
        TraceLog::errorf("BuiltinCatalogue: null maker for class %.*s refused", len,
                         className.data());
        return false;
    }
    if (!classInTable(className)) {
        TraceLog::errorf("BuiltinCatalogue: no built-in type uses class %.*s", len,
                         className.data());
        return false;
    }
    MakerRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // emplace leaves an existing entry untouched and returns false, which is how the first binding
    // survives a second attempt.
    if (!r.makers.emplace(std::string(className), maker).second) {
        TraceLog::errorf("BuiltinCatalogue: class %.*s is already bound", len, className.data());
        return false;
    }
    return true;
}

bool BuiltinCatalogue::bindMakers(std::span<const MakerBinding> bindings) {
    bool all = true;
    for (const MakerBinding& b : bindings) {
        if (makerFor(b.className) == b.maker)
            continue;
        // bindMaker stands before the && so that later rows are still bound after one has failed.
        all = bindMaker(b.className, b.maker) && all;
    }
    return all;
}

ModuleMaker BuiltinCatalogue::makerFor(std::string_view className) {
    MakerRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.makers.find(className);
    return it == r.makers.end() ? nullptr : it->second;
}

void BuiltinCatalogue::unbindAllMakers() {
    MakerRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.makers.clear();
}

} // namespace kestro
