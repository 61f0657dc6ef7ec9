#pragma once

#include "persistence/MediaPoolFiles.h"

namespace kestro {

// Hands the layout files the engine's media pool. GUI thread.
class MediaPoolFilesBridge : public MediaPoolFiles {
public:
    void getFileNames(std::vector<std::string>& out) override;
    int internalizeIEEE(const std::string& path) override;
    void keepMissing(const std::string& path) override;
    void getShortcutsToKeep(const std::vector<std::string>& paths, std::vector<std::string>& out) override;
    void reserveShortcut(const std::string& path, const std::string& shortcut) override;
    void dropUnusedShortcut(const std::string& path) override;
    std::string shortcutOf(const std::string& path) override;
    std::string shortcutAmong(const std::string& path, const std::set<std::string>& taken) override;

    // Start-up installs it once the pool exists; shutdown removes it first.
    static void installShared();
    static void uninstallShared();
};

} // namespace kestro
