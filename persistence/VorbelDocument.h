#pragma once

#include "engine/instance/LayoutDocument.h"
#include "engine/module/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class CommandProcessor;
class Vorbel;
class VorbelGroup;
class VorbelInstance;

// The open layout of one engine instance: it owns the layout's top group,
// knows the file it came from, opens layout files into a new top group that
// it attaches to the instance, the patchbay and the parameter pool, saves
// the layout safely, and packs the layout into the host-state chunk and
// back (see HostStateChunk).
//
// Saving never leaves a damaged file: the layout is written to a new file
// beside the target, forced to disk, checked, and renamed over the target
// in one step; an existing target is first copied to "<path>.previous".
// A failed save leaves the target, the document's name (unless asked to
// set it) and the layout-modified flag as they were.
//
// Loading a chunk never loses the open layout: a chunk that is damaged or
// holds no layout is refused before anything changes, and should building
// its layout still fail, the layout that was open is built again from a
// copy written just before. Processing that the load stopped is restarted
// on every path.
//
// The undo history belongs to the instance; the document only clears it
// when a new layout comes. Messages go through showMessage (the installed
// MessageBox; headless, the log).
//
// GUI thread of the instance only; nothing here may run while the render
// thread pulls the layout (callers stop processing around opens; the chunk
// loader does so itself).
class VorbelDocument : public LayoutDocument {
public:
    static constexpr char kDefaultLayoutName[] = "defaultAU.vorbel";
    static constexpr char kUntitled[] = "Untitled";
    static constexpr char kBackupSuffix[] = ".previous";

    // processor: the instance's undo history, or null; not owned.
    VorbelDocument(VorbelInstance& instance, CommandProcessor* processor);
    // Deletes the layout under the parameter pool's mutex.
    ~VorbelDocument() override;

    VorbelDocument(const VorbelDocument&) = delete;
    VorbelDocument& operator=(const VorbelDocument&) = delete;

    // ===== layout files ==========================================================
    // Opens getDefaultLayoutPath(true) as "Untitled"; an empty layout when
    // that gives none.
    void openDefaultDocument() override;
    // "<user application support>/Kestro/Vorbel/defaultAU.vorbel" when that
    // folder is not the configured base folder and (with mustExist) the file
    // is there; else "<Application.baseDir>/layouts/defaultAU.vorbel".
    static std::string getDefaultLayoutPath(bool mustExist);
    // Deletes the open layout and builds the one of the file. True when the
    // file gave a layout; otherwise (missing, unreadable, no layout, a saved
    // group) the document holds an empty layout and answers false. The
    // document's name becomes title, or path when title is empty.
    bool openDocument(const std::string& path, const std::string& title) override;
    // openDocument that keeps the open layout when path gives none: true
    // when path's layout is in place.
    bool replaceLayoutKeepingOld(const std::string& path, const std::string& title);
    // Deletes the layout, forgets the file name and the windows to reopen,
    // clears the undo history.
    void clear();

    // The engine's form (the old DSP reset): no name change, the modified
    // flag cleared on success, parameter-link ends looked up in the whole
    // registry, ".previous" kept.
    bool saveDocument(const std::string& path, const Geometry* windowGeometry) override;
    // Writes the layout to path. windowGeometry (may be null) becomes the
    // top group's first geometry. setName: the name becomes path on
    // success, empty on failure. clearModified: the instance's
    // layout-modified flag is cleared on success. noBackup: no
    // "<path>.previous" copy of the old file. False without a layout or
    // when the file could not be written whole.
    bool saveDocument(const std::string& path, const Geometry* windowGeometry, bool setName, bool clearModified,
                      bool linkEndsByRegistry, bool noBackup);

    // ===== host-state chunk (VorbelDocumentChunk.cpp) =================================
    // The layout as a chunk: true with start and size (header included) of
    // the document's chunk buffer, valid until the next call or the
    // document's end; false with size 0. Clears the modified flag on success
    // and keeps the document's name.
    bool saveDocumentChunk(const std::uint8_t*& start, std::uint64_t& size);
    // Replaces the layout by the chunk's; the bytes are read during the call
    // only. Processing running before is stopped for the load and started
    // again afterwards ("Plugin.autoProcess" decides after a load that
    // replaced the layout). False, with the open layout kept, for a chunk of
    // size 0, a damaged chunk, one whose text holds no layout, or when the
    // play state could not be changed.
    bool openDocumentChunk(const std::uint8_t* start, std::uint64_t size) override;

    // ===== state =========================================================================
    std::string getFileName() override { return fileName; }
    // Null before the first open.
    LayoutGroup* getTopGroup() override;
    VorbelGroup* getLayout() const { return topGroup; }
    // UIDs of the modules whose windows were open when the file was saved,
    // waiting for the main window (filled by the layout reader, emptied
    // when reopened). UIDs, not modules: an edit may delete one first.
    const std::vector<std::string>& getWindowsToReopen() const { return windowsToReopen; }
    // Opens those windows (the main window calls this when it is shown).
    void reopenWindows() override;

private:
    // saveDocument's work; toDisk forces the file to disk before the rename.
    bool writeLayout(const std::string& path, const Geometry* windowGeometry, bool setName, bool clearModified,
                     bool linkEndsByRegistry, bool noBackup, bool toDisk);
    // The layout to a temporary file that is read back in this process and
    // deleted, so it skips the force to disk: the page cache serves the read.
    bool saveTemporaryCopy(const std::string& path);
    // The top group of a layout file, or null (a group with ports is
    // refused with its message). Nothing of the open layout changes.
    VorbelGroup* readLayoutFile(const std::string& path);
    // Takes top as the layout: attaches it to the instance and the patchbay,
    // finishes its loading, reopens windows, registers it with the pool.
    void installLayout(VorbelGroup* top, const std::string& name);
    // A chunk's layout text to a temporary file and from there into the
    // document; false when it was refused.
    bool loadChunkText(const std::vector<std::uint8_t>& text, const std::string& prefix);
    // "0x<instance address>", the start of the chunk log lines.
    std::string logPrefix() const;
    // A new unique empty file in the application's temporary folder.
    std::string temporaryFile(const char* stem) const;

    VorbelInstance& instance;
    CommandProcessor* commandProcessor;
    VorbelGroup* topGroup = nullptr;  // owned
    std::string fileName;
    std::vector<std::string> windowsToReopen;
    std::vector<std::uint8_t> chunkBuffer;
};

} // namespace kestro
