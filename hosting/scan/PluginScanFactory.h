#pragma once

#include "engine/factory/VorbelFactory.h"
#include "hosting/vst2/VSTProbeClient.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// What the sub-factories of hosted plug-in formats share: the file list of
// every plug-in file already probed (path, size and modification time), the
// incremental update that probes only new or changed files, the full
// rescan, and the probe loop with its progress window and summary.
//
// A file is entered in the file list before it is probed: one whose probe
// crashes or hangs stays listed without entries and is not probed again
// until it changes or a full rescan asks.
//
// GUI thread only.
class PluginScanFactory : public VorbelFactory {
public:
    bool internalUpdate() override;
    void rebuild() override;  // full rescan

    void updateCache(const std::set<std::string>& paths);
    virtual void saveCache() = 0;
    virtual void saveFileListCache() = 0;
    virtual void buildList() = 0;

    const std::map<std::string, std::pair<std::string, std::string>>& getFileList() const { return fileList_; }
    // Probes run by the last update or rescan.
    std::int32_t probesRun() const { return probesRun_; }
    // The message of the last update (count found and problems).
    const std::string& lastMessage() const { return lastMessage_; }
    // Every file the last update or rescan left out, one line each with
    // the reason (crashed, hung, threw, held no plug-in, duplicate id).
    const std::vector<std::string>& lastProblems() const { return lastProblems_; }

    // Size and modification time of a file as decimal texts.
    static bool statOf(const std::string& path, std::string& size, std::string& mtime);
    // Appends line and a line end to file (nothing when file is empty).
    static void appendLine(const std::string& file, const std::string& line);
    // Replaces file by text through a file beside it, so a write that fails
    // (logged) keeps the cache saved before. True for an empty file name.
    static bool replaceCache(const std::string& file, const std::string& text);
    // The application's data folder, made when missing; empty when unknown.
    static std::string dataFolder();

protected:
    // kind: "VST", "VST3" (window title, log and summary texts).
    explicit PluginScanFactory(const char* kind) : kind_(kind) {}

    // The plug-in files found in the folders searched.
    virtual std::set<std::string> collectFiles() = 0;
    // The entries a file gave, forgotten (it went or changed).
    virtual void forgetFile(const std::string& path) = 0;
    // Everything the scans found, forgotten (a full rescan).
    virtual void forgetAll() = 0;
    virtual void clearCatalogue() = 0;
    virtual std::size_t entryCount() const = 0;
    // A line naming the file for the file-list caches.
    virtual void appendFileListLine(const std::string& path, const std::string& size, const std::string& mtime) = 0;
    // Logging and state before a probe loop of count files.
    virtual void beginUpdate(std::size_t count);
    virtual VSTProbeClient::Result probe(const std::string& path) = 0;
    // The summary line of a probe that gave no entries (not an exception).
    virtual std::string failureLine(const VSTProbeClient::Result& result, const std::string& path) = 0;
    // True when a probe that ended well gave at least one entry.
    virtual bool gaveEntries(const VSTProbeClient::Result& result) const = 0;
    // The entries of a probe, added; a known one adds a line to duplicates.
    virtual void addEntries(const VSTProbeClient::Result& result, const std::string& path,
                            std::string& duplicates) = 0;

    std::map<std::string, std::pair<std::string, std::string>> fileList_;
    std::int32_t probesRun_ = 0;
    std::string lastMessage_;
    std::vector<std::string> lastProblems_;
    std::string cachePath_;

private:
    const char* kind_;
};

} // namespace kestro
