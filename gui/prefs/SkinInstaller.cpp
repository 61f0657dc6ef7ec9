// Archives are read through the toolkit's virtual file system and its zip
// handler: "<file URL>#zip:<folder>/" lists one level of the archive in
// entry order. Folders only implied by the paths of their files count as
// folders too, so the first top-level folder is the first one any entry
// names.
#include "gui/prefs/SkinInstaller.h"

#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "gui/prefs/SkinInstallDialog.h"
#include "plugin/app/services/Skin.h"
#include "platform/files/SafeFiles.h"
#include "platform/log/TraceLog.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace kestro {

namespace {

// Handlers are registered for the whole program, so the flag keeps a second zip handler from being
// added. Must run before any "#zip:" location is opened, and the file system class takes ownership
// of the handler.
void ensureZipHandler() {
    static bool added = false;
    if (!added) {
        wxFileSystem::AddHandler(new wxZipFSHandler);
        added = true;
    }
}

// The result stands for the root of the archive; callers append a folder name and a slash to reach
// the level below.
wxString archiveRoot(const std::string& archive) {
    return wxFileSystem::FileNameToURL(wxFileName(wxString::FromUTF8(archive))) + "#zip:";
}

// A location ending in "#zip:Dark/" gives "Dark", and one ending in "#zip:Dark/skin" gives "skin".
// The closing slash of a folder has to go first, or the part after the last slash would be empty.
std::string lastPart(const wxString& location) {
    wxString path = location.AfterLast(':');
    if (path.EndsWith("/"))
        path.RemoveLast();
    return path.AfterLast('/').utf8_string();
}

// The first top-level folder's name, or empty.
std::string firstFolder(wxFileSystem& fs, const std::string& archive) {
    fs.ChangePathTo(archiveRoot(archive), true);
    const wxString found = fs.FindFirst("*", wxDIR);
    return found.empty() ? std::string() : lastPart(found);
}

// Opening the file is the test for its presence; the returned object is ours to delete and is
// dropped at once. Only these two spellings count, so "Skin" is not found. The level must end in a
// slash or at the archive root.
bool hasSkinFile(wxFileSystem& fs, const wxString& level) {
    for (const char* candidate : {"skin", "SKIN"}) {
        std::unique_ptr<wxFSFile> file(fs.OpenFile(level + candidate));
        if (file)
            return true;
    }
    return false;
}

// The names of the files directly at level, in entry order.
std::vector<std::string> filesAt(wxFileSystem& fs, const wxString& level) {
    // The search state lives in fs, so the names are collected in full before a caller opens files
    // through the same object.
    fs.ChangePathTo(level, true);
    std::vector<std::string> names;
    for (wxString found = fs.FindFirst("*", wxFILE); !found.empty(); found = fs.FindNext())
        names.push_back(lastPart(found));
    return names;
}

// Written beside the file and renamed over it, so that a copy that fails
// keeps the file of the skin installed before.
bool copyPieces(wxInputStream& in, const std::string& path) {
    const std::string target = resolveSaveTarget(path);
    const std::string temporary = createFileBeside(target, &in);
    std::FILE* out = temporary.empty() ? nullptr : std::fopen(temporary.c_str(), "wb");
    bool ok = out != nullptr;
    char buffer[65536];
    while (ok && !in.Eof()) {
        in.Read(buffer, sizeof buffer);
        const std::size_t got = in.LastRead();
        // A read that yields nothing ends the loop even if Eof is not set yet, so it cannot spin.
        if (got == 0)
            break;
        ok = std::fwrite(buffer, 1, got, out) == got;
    }
    // Closing writes out what is still buffered and can fail, so its result counts. It is called
    // before ok is tested, which closes the file after a failed write too.
    if (out)
        ok = std::fclose(out) == 0 && ok;
    // The data is synced before the rename, so that the new name does not come to point at
    // contents not yet on disk.
    if (ok && syncFile(temporary) && replaceFile(temporary, target))
        return true;
    removeFile(temporary);
    TraceLog::error("cannot install the skin file " + path);
    return false;
}

} // namespace

// True for a name that is a single path component. "Dark" passes; "", "..", and "a/b" do not,
// since joined to a folder they would name the folder itself or something outside or deeper.
bool SkinInstaller::isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Decides whether an archive holds a skin and under which name. The first top-level folder gives
// both the name and the level to search; without a folder the name comes from the archive's own
// file name and the root is searched. The name parameter is set only on success.
bool SkinInstaller::examine(const std::string& archive, std::string& name) {
    // A file that is no archive is reported once, by our own message.
    wxLogNull quiet;
    ensureZipHandler();
    wxFileSystem fs;
    const std::string folder = firstFolder(fs, archive);
    wxString level = archiveRoot(archive);
    std::string skinName;
    if (!folder.empty()) {
        level += wxString::FromUTF8(folder) + "/";
        skinName = folder;
    } else {
        getFileName(archive, skinName, true);
    }
    if (!isPlainName(skinName) || !hasSkinFile(fs, level))
        return false;
    // One file name that is not plain rejects the whole archive.
    for (const std::string& file : filesAt(fs, level))
        if (!isPlainName(file))
            return false;
    name = skinName;
    return true;
}

// Keyed by skin name, so of two archives holding the same skin the later one wins, and the result
// is sorted by name. A rejected archive gets its own message and does not stop the others.
std::map<std::string, std::string> SkinInstaller::examineAll(const std::vector<std::string>& archives) {
    std::map<std::string, std::string> skins;
    for (const std::string& archive : archives) {
        std::string name;
        if (examine(archive, name))
            skins[name] = archive;
        else
            showMessage(archive + _(" is not a proper skin file").utf8_string(), kMessageError);
    }
    return skins;
}

// Copies the files directly at the skin's level, not those in deeper folders, into
// base/Skins/name. An existing folder is reused: files of the same name are replaced, and others
// already there stay. The result is false when a copy failed, but the remaining files are still
// tried.
bool SkinInstaller::install(const std::string& name, const std::string& archive, const std::string& base,
                            int target) {
    wxLogNull quiet;
    ensureZipHandler();
    const std::string skins = base + "/Skins";
    const std::string folder = skins + "/" + name;
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        // A failure here is only logged; the return value comes from the file copies alone. The
        // mode is further limited by the process's umask.
        if (::mkdir(folder.c_str(), 0777) != 0)
            TraceLog::error("cannot make the skin folder " + folder);
        copyFileAttributes(skins, name);
    }
    wxFileSystem fs;
    // Found again by the same rule as in examine, because name alone does not tell whether the
    // archive has a top folder.
    const std::string top = firstFolder(fs, archive);
    wxString level = archiveRoot(archive);
    if (!top.empty())
        level += wxString::FromUTF8(top) + "/";
    bool complete = true;
    for (const std::string& entry : filesAt(fs, level)) {
        // The entry becomes part of a path below, so the check is repeated here although examine
        // makes it too.
        if (!isPlainName(entry))
            continue;
        std::unique_ptr<wxFSFile> file(fs.OpenFile(level + wxString::FromUTF8(entry)));
        if (!file || !file->GetStream())
            continue;
        // Both spellings accepted by hasSkinFile end up as "skin" on disk; other names are kept.
        const std::string fileName = entry == "SKIN" ? "skin" : entry;
        if (copyPieces(*file->GetStream(), folder + "/" + fileName))
            copyFileAttributes(folder, fileName);
        else
            complete = false;
    }
    if (complete)
        TraceLog::info("installed new skin: " + name);
    else
        TraceLog::error("the skin " + name + " is installed without the files that could not be written");
    // Recorded even after a failed copy, as the skin then counts as installed with files missing.
    // The value is the target index, not a path.
    Skin::instance().skinFolders[name] = target;
    return complete;
}

// Leads the user from choosing archives through checking them and picking a target to installing.
// An empty result means that nothing was installed: a dialog was cancelled, no archive qualified,
// or the target has no folder.
std::vector<std::string> SkinInstaller::run() {
    wxFileDialog dialog(page_, _("Select a file"), wxString(), wxString(), "Zip files (*.zip)|*.zip",
                        wxFD_OPEN | wxFD_MULTIPLE, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return {};
    wxArrayString chosen;
    dialog.GetPaths(chosen);
    std::vector<std::string> archives;
    for (const wxString& path : chosen)
        archives.push_back(path.utf8_string());
    const std::map<std::string, std::string> skins = examineAll(archives);
    if (skins.empty())
        return {};

    std::vector<std::string> names;
    for (const auto& entry : skins)
        names.push_back(entry.first);
    const std::vector<std::string>& folders = Skin::supportFolders();
    SkinInstallDialog ask(page_, names, folders);
    if (ask.ShowModal() != wxID_OK)
        return {};
    const std::size_t target = static_cast<std::size_t>(ask.target);
    // The dialog offers target 0 even when its folder is unknown, so the folder is checked before
    // it is used.
    if (target >= folders.size() || folders[target].empty())
        return {};
    bool complete = true;
    // The install call stands to the left of &&, so a skin that fails does not keep the later ones
    // from being installed.
    for (const auto& [name, archive] : skins)
        complete = install(name, archive, folders[target], ask.target) && complete;
    if (complete)
        showMessage(_("Skin files have been installed.").utf8_string(), kMessageInformation);
    else
        showMessage(_("Some skin files could not be written; see the log.").utf8_string(), kMessageError);
    // Includes skins whose files could not all be written, since install records those as well.
    return names;
}

} // namespace kestro
