#pragma once

#include <set>
#include <string>
#include <vector>

namespace kestro {

// What the layout files need of the shared media pool: the files it holds,
// for the "MediaPool" block of a saved layout, and loading a listed file
// when a layout is read. The media side installs its pool here at start-up
// (creating it on demand is its business).
//
// GUI thread only.
class MediaPoolFiles {
public:
    // Results of internalizeIEEE.
    enum Status : int {
        kLoaded = 0,
        kOutOfMemory = 1,
        kAlreadyInPool = 2,
        kMissing = 3,
        kUnreadable = 4,
        kUnreadableFormat = 5,
    };

    virtual ~MediaPoolFiles() = default;

    // Appends the full paths of the pool's audio files, then its MIDI files,
    // then its analysis files.
    virtual void getFileNames(std::vector<std::string>& out) = 0;
    // Loads the file at path into the pool; one of the Status values.
    virtual int internalizeIEEE(const std::string& path) = 0;
    // Keeps a listed file that could not be loaded as an entry without
    // data, listed by getFileNames in its place, so that the modules'
    // choices and the next save keep it. Nothing when path is in the pool.
    virtual void keepMissing(const std::string& path) = 0;
    // For paths saved in this order: the shortcut to write with each whose
    // reader would give it another one, empty for the rest.
    virtual void getShortcutsToKeep(const std::vector<std::string>& paths, std::vector<std::string>& out) {
        out.assign(paths.size(), std::string());
    }
    // Before path is loaded or kept: it is to have shortcut when free.
    virtual void reserveShortcut(const std::string& path, const std::string& shortcut) {}
    // After: a reservation of a path that is not in the pool goes.
    virtual void dropUnusedShortcut(const std::string& path) {}
    // The shortcut the pool names path by, empty when it does not hold it.
    virtual std::string shortcutOf(const std::string& path) { return std::string(); }
    // The shortcut the saved pool's own reader gave path, the entries before
    // it having taken the names in taken; empty when unknown.
    virtual std::string shortcutAmong(const std::string& path, const std::set<std::string>& taken) {
        return std::string();
    }

    // Not owned; null for none (a saved pool is then empty and read entries
    // are skipped with an error line).
    static void install(MediaPoolFiles* pool);
    static MediaPoolFiles* get();
};

} // namespace kestro
