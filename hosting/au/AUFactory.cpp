// The scan side of the Audio Unit factory: the two cache files and the
// blacklist protocol. A component is appended to the blacklist and the file
// rewritten before it is probed; only a probe that gave records takes it
// out again. Records are appended to the cache file one by one, so what was
// probed before a crash survives it.

#include "hosting/au/AUFactory.h"

#include "engine/config/Config.h"
#include "engine/files/MessageBox.h"
#include "hosting/au/AUProbe.h"
#include "hosting/scan/PluginScanFactory.h"
#include "hosting/scan/PluginScanProgress.h"
#include "hosting/vst2/VSTProbeClient.h"
#include "platform/files/WholeFile.h"
#include "platform/log/TraceLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

namespace kestro {

namespace {
namespace aufactory {

AUFactory::Prober testProber;
std::string testCacheFolder;

// An empty path counts as missing, which is how a factory without a cache folder skips reading.
bool canStat(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> fileLines(const std::string& path) {
    std::string text;
    // Caches are our own files, but may have been edited; a few MB at most.
    if (!readWholeFile(path, text, 64u << 20))
        return {};
    return auLines(text);
}

// Through a file beside it: a write that fails keeps the file saved before.
bool writeLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return PluginScanFactory::replaceCache(path, text);
}

// Both overloads put the codes in the same order, so a cached record and an installed component
// compare directly. Version and names stay out, which lets internalUpdate recognise a component
// whose version changed.
auto codesOf(const AUInfo& i) { return std::make_tuple(i.type, i.subtype, i.manufacturer); }
auto codesOf(const AUComponentEntry& e) { return std::make_tuple(e.type, e.subtype, e.manufacturer); }

} // namespace aufactory
} // namespace

void AUFactory::setProberForTests(Prober prober) { aufactory::testProber = std::move(prober); }
// The constructor reads the folder once, so set it before making the factory; the prober is looked
// up at each probe.
void AUFactory::setCacheFolderForTests(const std::string& folder) { aufactory::testCacheFolder = folder; }
void AUFactory::resetTestSettings() {
    aufactory::testProber = nullptr;
    aufactory::testCacheFolder.clear();
}

AUFactory::AUFactory() {
    TraceLog::info("AUFactory init");
    // Only 1 keeps the blacklist on: a value of 2 turns it off just as 0 does.
    std::int32_t value = 1;
    readConfigInt("AU.blacklisting", value);
    blacklisting_ = value == 1;
    const std::string folder =
        aufactory::testCacheFolder.empty() ? PluginScanFactory::dataFolder() : aufactory::testCacheFolder;
    if (folder.empty()) {
        TraceLog::error("AU cache location fallback");
    } else {
        cachePath_ = folder + "/au_x64.cache";
        blacklistPath_ = folder + "/au_x64_blacklist.cache";
    }
    readFiles();
    buildList();
}

AUFactory::~AUFactory() { clear(); }

void AUFactory::readFiles() {
    // Without a cache file the blacklist is not read either, so both lists start empty.
    if (!aufactory::canStat(cachePath_)) {
        TraceLog::error("Can't stat AU cache file?!: " + cachePath_);
        return;
    }
    TraceLog::info("pre-load AU cache");
    for (const std::string& line : aufactory::fileLines(cachePath_)) {
        AUInfo info;
        // Lines that do not parse are dropped here and so vanish from the file at the next
        // saveCache. Records sharing a key are kept side by side.
        if (parseAUCacheLine(line, info))
            auInfos_.emplace(info.key, info);
    }
    if (blacklisting_ && aufactory::canStat(blacklistPath_))
        for (const std::string& line : aufactory::fileLines(blacklistPath_)) {
            AUComponentEntry entry;
            if (parseAUBlacklistLine(line, entry))
                blacklist_.push_back(entry);
        }
    TraceLog::info("post-load AU cache");
}

void AUFactory::saveCache() {
    TraceLog::info("Saving AU Cache");
    std::vector<std::string> lines;
    for (const auto& [key, info] : auInfos_)
        lines.push_back(auCacheLine(info));
    if (aufactory::writeLines(cachePath_, lines))
        TraceLog::info("Saving AU Cache done");
}

void AUFactory::saveBlacklist() {
    if (!blacklisting_)
        return;
    // An empty list is still written, since otherwise the last component taken out would stay in
    // the file.
    std::vector<std::string> lines;
    for (const AUComponentEntry& e : blacklist_)
        lines.push_back(auBlacklistLine(e));
    aufactory::writeLines(blacklistPath_, lines);
}

// An empty result is the failure signal: scanComponents then leaves the component on the
// blacklist.
std::vector<AUInfo> AUFactory::probe(const AUComponentEntry& entry) {
    if (aufactory::testProber)
        return aufactory::testProber(entry);
    // probeAU takes the manufacturer code first, while the description built in scanComponents
    // starts with the type.
    const VSTProbeClient::Result result = VSTProbeClient::probeAU(entry.manufacturer, entry.type, entry.subtype);
    std::vector<AUInfo> out;
    if (result.outcome != VSTProbeClient::Outcome::Records) {
        TraceLog::error("AU probe of " + auCodeText(entry.manufacturer) + " - " + auCodeText(entry.type) + " - " +
                        auCodeText(entry.subtype) + " " + result.message);
        return out;
    }
    for (const std::string& line : result.auLines) {
        AUInfo info;
        if (parseAUCacheLine(line, info))
            out.push_back(info);
    }
    return out;
}

// Probes the given components that are not blacklisted. Expects stale records of them to be gone
// from auInfos_ and the cache file, because new ones are added beside whatever is there.
void AUFactory::scanComponents(const std::vector<AUComponentEntry>& entries) {
    std::vector<AUComponentEntry> pending;
    for (const AUComponentEntry& e : entries)
        if (std::find(blacklist_.begin(), blacklist_.end(), e) == blacklist_.end())
            pending.push_back(e);
    if (pending.empty())
        return;
    probeCount_ = 0;
    PluginScanProgress* progress = PluginScanProgress::get();
    if (progress)
        progress->start("Updating Audio Units cache", "", pending.size());
    std::size_t found = 0;
    for (const AUComponentEntry& e : pending) {
        // The entry is listed in memory even with blacklisting off, so a component that gives no
        // records is skipped by later scans of this factory; only the file is left alone then.
        blacklist_.push_back(e);
        saveBlacklist();
        TraceLog::info("about to load AU: " + auCodeText(e.manufacturer) + " - " + auCodeText(e.type) + " - " +
                       auCodeText(e.subtype));
        if (progress) {
            // Zero flags and mask leave the three codes as the only criteria, and the null start
            // asks for the first match.
            const au::AudioComponentDescription d{e.type, e.subtype, e.manufacturer, 0, 0};
            std::string manufacturer, unit;
            splitAUName(AUProbe::nameOf(au::AudioComponentFindNext(nullptr, &d)), manufacturer, unit);
            progress->step(probeCount_++, "Processing: " + unit);
        }
        ++probesRun_;
        const std::vector<AUInfo> records = probe(e);
        for (const AUInfo& r : records) {
            auInfos_.emplace(r.key, r);
            PluginScanFactory::appendLine(cachePath_, auCacheLine(r));
        }
        if (!records.empty()) {
            const auto it = std::find(blacklist_.begin(), blacklist_.end(), e);
            if (it != blacklist_.end())
                blacklist_.erase(it);
            saveBlacklist();
            ++found;
        }
    }
    if (progress)
        progress->finish();
    if (found > 0) {
        lastMessage_ = std::to_string(found) + " Audio Unit(s) found";
        showMessage(lastMessage_, kMessageInformation);
    }
}

bool AUFactory::internalUpdate() {
    TraceLog::info("AUFactory::internalUpdate in");
    TraceLog::info("AUFactory::internalUpdate 1");
    TraceLog::info("AUFactory::internalUpdate 2");
    probesRun_ = 0;
    lastMessage_.clear();
    const std::vector<AUComponentEntry> found = AUProbe::findAllComponents();
    std::vector<AUComponentEntry> toAdd, toRemove;
    for (const AUComponentEntry& f : found) {
        const auto record = std::find_if(auInfos_.begin(), auInfos_.end(), [&](const auto& r) {
            return aufactory::codesOf(r.second) == aufactory::codesOf(f);
        });
        // A blacklisted component without a record lands here too. scanComponents drops it again,
        // yet the update still saves, rebuilds and returns true.
        if (record == auInfos_.end()) {
            toAdd.push_back(f);
        } else if (record->second.version != f.version && record->second.manufacturerName == f.manufacturerName) {
            // Listed in both, so the old records go before the new probe: version 1 cached and 2
            // installed under the same manufacturer name. Under another name the record stays as
            // it is.
            toAdd.push_back(f);
            toRemove.push_back(f);
        }
    }
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> present;
    for (const AUComponentEntry& f : found)
        present.insert(aufactory::codesOf(f));
    for (const auto& [key, r] : auInfos_)
        if (!present.count(aufactory::codesOf(r)))
            toRemove.push_back({r.manufacturer, r.type, r.subtype, r.version, r.manufacturerName});
    TraceLog::info("AUFactory::internalUpdate 3");
    TraceLog::info("AUFactory::internalUpdate toAdd: " + std::to_string(toAdd.size()));
    TraceLog::info("AUFactory::internalUpdate toRemove: " + std::to_string(toRemove.size()));
    if (toAdd.empty() && toRemove.empty()) {
        TraceLog::info("AUFactory::internalUpdate out");
        return false;
    }
    TraceLog::info("AUFactory::internalUpdate 4");
    // Matches by codes rather than key, so the component loses its records whatever keys they are
    // under.
    for (const AUComponentEntry& gone : toRemove)
        for (auto it = auInfos_.begin(); it != auInfos_.end();)
            it = aufactory::codesOf(it->second) == aufactory::codesOf(gone) ? auInfos_.erase(it) : std::next(it);
    TraceLog::info("AUFactory::internalUpdate 5");
    // The shortened cache has to reach the file before the scan, which only appends: saved
    // afterwards instead, a crash midway would leave old and new records together.
    saveCache();
    TraceLog::info("AUFactory::internalUpdate 6");
    scanComponents(toAdd);
    TraceLog::info("AUFactory::internalUpdate 7");
    TraceLog::info("AUFactory::internalUpdate out");
    rebuildList();
    return true;
}

void AUFactory::rebuild() {
    probesRun_ = 0;
    lastMessage_.clear();
    // The blacklist is not cleared, so a rescan passes over the components on it.
    auInfos_.clear();
    infosById_.clear();
    vorbelInfos_.clear();
    // Empties the file first, so records appended by the scan do not land behind the old ones.
    saveCache();
    scanComponents(AUProbe::findAllComponents());
    saveCache();
    buildList();
}

// Leaves blacklist_ and both files untouched, so a later internalUpdate finds no records and
// probes the components that are not blacklisted anew.
void AUFactory::clear() {
    instanceCounts_.clear();
    auInfos_.clear();
    infosById_.clear();
    vorbelInfos_.clear();
}

} // namespace kestro
