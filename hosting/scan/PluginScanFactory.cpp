/*
 * Keeps a plug-in cache in step with the files on disk, probing only what is new or changed.
 * internalUpdate compares the collected files with the size and time stored for each, drops
 * outdated entries and passes the rest to updateCache, which probes file by file and gathers the
 * problems into one message. rebuild forgets everything and probes all collected files. Finding
 * files, running a probe and storing its entries are left to other methods of the class; both
 * paths end by building the list anew.
 */
#include "hosting/scan/PluginScanFactory.h"

#include "engine/files/StandardFolders.h"
#include "hosting/scan/PluginScanProgress.h"
#include "platform/files/SafeFiles.h"
#include "platform/log/TraceLog.h"

#include <sys/stat.h>

#include <cstdio>

namespace kestro {

namespace {
namespace pluginscanfactory {

// Nothing here deletes the object. Null is allowed, and updateCache then runs without showing
// progress.
PluginScanProgress* installedProgress = nullptr;

// Creates each level in turn, for "/a/b" first "/a" and then "/a/b". The results of mkdir are
// ignored, so folders that already exist do no harm.
void makeFolders(const std::string& folder) {
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/')
            ::mkdir(folder.substr(0, i).c_str(), 0755);
}

} // namespace pluginscanfactory
} // namespace

void PluginScanProgress::install(PluginScanProgress* progress) { pluginscanfactory::installedProgress = progress; }

PluginScanProgress* PluginScanProgress::get() { return pluginscanfactory::installedProgress; }

bool PluginScanFactory::statOf(const std::string& path, std::string& size, std::string& mtime) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    size = std::to_string(static_cast<long long>(st.st_size));
    mtime = std::to_string(static_cast<long long>(st.st_mtime));
    return true;
}

void PluginScanFactory::appendLine(const std::string& file, const std::string& line) {
    if (file.empty())
        return;
    if (std::FILE* f = std::fopen(file.c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fputs("\n", f);
        std::fclose(f);
    }
}

// An empty file name means there is nothing to write and counts as success.
bool PluginScanFactory::replaceCache(const std::string& file, const std::string& text) {
    if (file.empty())
        return true;
    if (writeFileSafely(file, text.data(), text.size(), &text))
        return true;
    TraceLog::error("Plug-in cache not saved, the old one is kept: " + file);
    return false;
}

std::string PluginScanFactory::dataFolder() {
    std::string base;
    if (!getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, base) || base.empty())
        return {};
    const std::string folder = base + "/Kestro/Vorbel";
    pluginscanfactory::makeFolders(folder);
    return folder;
}

// Returns false when nothing changed, and then leaves the catalogue and the caches untouched.
bool PluginScanFactory::internalUpdate() {
    probesRun_ = 0;
    lastProblems_.clear();
    std::set<std::string> seen, toProbe, toRemove;
    for (const std::string& path : collectFiles()) {
        auto it = fileList_.find(path);
        if (it == fileList_.end()) {
            toProbe.insert(path);
            continue;
        }
        seen.insert(path);
        std::string size, mtime;
        // A changed file goes into both sets, to lose its old entries and be probed again. One
        // whose stat fails keeps its entry.
        if (statOf(path, size, mtime) && (size != it->second.first || mtime != it->second.second)) {
            toRemove.insert(path);
            toProbe.insert(path);
        }
    }
    // Listed files that were not collected this time are gone and get removed.
    for (const auto& [path, st] : fileList_)
        if (!seen.count(path))
            toRemove.insert(path);
    if (toRemove.empty() && toProbe.empty())
        return false;
    // Removal must come before probing: a changed file is in both sets, and the other order would
    // throw away its fresh entries.
    for (const std::string& path : toRemove) {
        forgetFile(path);
        fileList_.erase(path);
    }
    saveCache();
    saveFileListCache();
    updateCache(toProbe);
    clearCatalogue();
    buildList();
    return true;
}

void PluginScanFactory::rebuild() {
    clearCatalogue();
    forgetAll();
    fileList_.clear();
    saveFileListCache();
    saveCache();
    probesRun_ = 0;
    updateCache(collectFiles());
    buildList();
}

void PluginScanFactory::beginUpdate(std::size_t count) {
    TraceLog::infof("Updating %s cache .. in %s with %zu new entries.", kind_, cachePath_.c_str(), count);
}

void PluginScanFactory::updateCache(const std::set<std::string>& paths) {
    lastProblems_.clear();
    if (paths.empty())
        return;
    const std::string processing = "Processing : ";
    PluginScanProgress* progress = PluginScanProgress::get();
    if (progress)
        progress->start(std::string("Updating ") + kind_ + " plugins cache", processing, paths.size());
    beginUpdate(paths.size());
    // Kept so that the message can give the number of entries gained: 40 before and 43 after reads
    // as 3 found.
    const std::size_t before = entryCount();
    std::string exceptions, others, duplicates, empty;
    std::size_t index = 0;
    for (const std::string& path : paths) {
        // Listed before the probe: a crash or hang cannot make it probed again.
        std::string size, mtime;
        // A file whose stat fails is not listed here, so if it was not listed already the next
        // internalUpdate takes it for new and probes it again.
        if (statOf(path, size, mtime)) {
            fileList_[path] = {size, mtime};
            appendFileListLine(path, size, mtime);
        }
        if (progress)
            progress->step(index, processing + path);
        ++index;
        ++probesRun_;
        const VSTProbeClient::Result result = probe(path);
        if (result.outcome == VSTProbeClient::Outcome::Exception) {
            exceptions += result.message + " in: " + path + "\n";
            continue;
        }
        // A failed file stays in fileList_, so internalUpdate leaves it alone until its size or
        // time changes.
        if (result.outcome != VSTProbeClient::Outcome::Records) {
            others += failureLine(result, path);
            continue;
        }
        if (!gaveEntries(result)) {
            empty += path + " holds no usable " + kind_ + " plug-in. It will not be used.\n";
            continue;
        }
        addEntries(result, path, duplicates);
    }
    lastProblems_.clear();
    // Cuts the four texts into one problem per line. For a last line without a break, end is npos;
    // the length is then huge and substr stops at the end of the text.
    for (const std::string* text : {&exceptions, &others, &duplicates, &empty})
        for (std::size_t at = 0; at < text->size();) {
            const std::size_t end = text->find('\n', at);
            lastProblems_.push_back(text->substr(at, end - at));
            at = end == std::string::npos ? text->size() : end + 1;
        }
    std::string message = std::to_string(entryCount() - before) + " " + kind_ + " plugin(s) found";
    if (!exceptions.empty() || !others.empty() || !duplicates.empty() || !empty.empty())
        message += std::string("\n\nThese ") + kind_ + " problems were encountered: \n\n" + exceptions + others +
                   duplicates + empty;
    TraceLog::info(message);
    // The log has already received the full text. Cut to 225 characters, the message plus its
    // 29-character ending comes to 254, within the limit of 255.
    if (message.size() > 255)
        message = message.substr(0, 225) + "... [more in vorbel.log file]";
    lastMessage_ = message;
    if (progress)
        progress->finish();
}

} // namespace kestro
