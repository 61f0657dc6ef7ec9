// Download, upgrade and removal of groups in the Group Manager. A group
// file is fetched into a hidden temporary file beside its target and takes
// the target's place only when the transfer succeeded and the file holds a
// group the library takes, so a failed upgrade leaves the older group as it
// was.

#include "gui/groups/CatalogGUI.h"

#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "persistence/LayoutTextCheck.h"
#include "persistence/groups/CatalogSerializer.h"
#include "persistence/groups/GroupFactory.h"
#include "persistence/groups/ProgressBox.h"
#include "platform/files/WholeFile.h"
#include "platform/log/TraceLog.h"
#include "platform/net/HttpTransfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <wx/listctrl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace kestro {

namespace catalog_download {

std::string downloadTr(const char* text) { return std::string(wxGetTranslation(text).utf8_str()); }

bool startsWithScheme(const std::string& url, const std::string& scheme) {
    if (url.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

// The download box: the percentage of the transfer.
class BoxProgress : public TransferProgress {
public:
    explicit BoxProgress(ProgressBox* box) : box_(box) {}
    bool update(int percent) override { return !box_ || box_->update(percent, std::string()); }

private:
    ProgressBox* box_;
};

// A new empty file beside target, closed; empty when none can be made.
std::string temporaryBeside(const std::string& target) {
    std::string folder, name;
    getParentFolder(target, folder);
    getFileName(target, name, false);
    std::string pattern = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return {};
    // The group file's permissions as a plain new file gets them.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    return pattern;
}

bool holdsGroup(const std::string& path) {
    std::string text;
    return readWholeFile(path, text, CatalogGUI::kMaxGroupBytes) && LayoutTextCheck::holdsLayout(text);
}

// The type a group file names when the library would refuse it, else empty.
std::string refusedType(const std::string& path) {
    const Catalog read = CatalogSerializer::buildFromFiles({path}, false, false);
    return read.empty() || GroupFactory::takesType(read.front().type) ? std::string() : read.front().type;
}

} // namespace catalog_download

using namespace catalog_download;

std::string CatalogGUI::entryAddress(const std::string& base, const std::string& url) {
    if (startsWithScheme(url, "http://") || startsWithScheme(url, "https://"))
        return url;
    return base + url;
}

bool CatalogGUI::downloadGroup(const CatalogEntry& entry) {
    const std::string address = entryAddress(base_, entry.url);
    const auto slash = address.rfind('/');
    std::string fileName = slash == std::string::npos ? std::string() : address.substr(slash + 1);
    // The library scans for *.vgrp: a query or a fragment in the name, or
    // another extension, would have the group leave it at the next start.
    fileName = fileName.substr(0, fileName.find_first_of("?#"));
    if (slash == std::string::npos || fileName.empty() || fileName == "." || fileName == "..") {
        TraceLog::error("doDowload failed cannot find /");
        return false;
    }
    const std::string folder = GroupFactory::userGroupsFolder();
    if (folder.empty()) {
        showMessage(downloadTr("Unable to write local file: ") + fileName, kMessageError);
        return false;
    }
    createFolder(folder, true);
    if (!GroupFactory::isGroupFileName(fileName))
        fileName += ".vgrp";
    const std::string target = folder + "/" + fileName;
    if (fileExists(target) && !confirm(target + downloadTr(" exists, Overwrite?"), downloadTr("Question")))
        return false;
    const std::string partial = temporaryBeside(target);
    std::FILE* file = partial.empty() ? nullptr : std::fopen(partial.c_str(), "wb");
    if (!file) {
        if (!partial.empty())
            std::remove(partial.c_str());
        showMessage(downloadTr("Unable to write local file: ") + target, kMessageError);
        return false;
    }
    TransferResult result;
    {
        std::unique_ptr<ProgressBox> box;
        if (ProgressBoxMaker* maker = progressBoxMaker())
            box = maker->open("Progress", downloadTr("Downloading: ") + entry.name, 100, 0, 0);
        BoxProgress progress(box.get());
        TransferLimits limits;
        limits.maxBytes = kMaxGroupBytes;
        result = fileTransfer(address, catalogUserAgent(), file, &progress, limits);
    }
    const bool closed = std::fclose(file) == 0;
    std::string failure;
    if (!result.ok())
        failure = result.error;
    else if (!closed)
        failure = "cannot write " + partial;
    else if (!holdsGroup(partial))
        failure = address + " holds no group";
    else if (const std::string type = refusedType(partial); !type.empty())
        failure = address + " names the built-in module type " + type;
    if (failure.empty() && std::rename(partial.c_str(), target.c_str()) != 0)
        failure = "cannot replace " + target;
    if (!failure.empty()) {
        std::remove(partial.c_str());
        showMessage(downloadTr("Unable to download group") + "\n" + failure, kMessageError);
        return false;
    }
    status(downloadTr("Group downloaded"));
    CatalogEntry record = entry;
    if (GroupFactory* library = GroupFactory::get())
        library->addGroup(target, record);
    localList_->InsertItem(localList_->GetItemCount(), wxString::FromUTF8(record.name.c_str()));
    localShown_.push_back(record);
    return true;
}

void CatalogGUI::onDownload(wxCommandEvent&) {
    busy_ = true;
    bool any = false;
    long row = remoteList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    while (row >= 0) {
        const CatalogEntry* entry = remoteEntry(row);
        // A copy: the rows and lists change while it downloads.
        const bool done = entry && downloadGroup(CatalogEntry(*entry));
        if (done) {
            any = true;
            button(kDownload)->Enable(false);
            remoteList_->DeleteItem(row);
            row = remoteList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        } else {
            row = remoteList_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        }
    }
    if (any)
        refreshLists();
    description_->SetLabel("");
    busy_ = false;
}

void CatalogGUI::onDelete(wxCommandEvent&) {
    busy_ = true;
    bool deleted = false;
    long row = localList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    while (row >= 0) {
        GroupFactory* library = GroupFactory::get();
        if (!library || static_cast<std::size_t>(row) >= localShown_.size())
            break;
        // The entry the row shows: the library's own order may have moved
        // since (an update reads a touched file again and puts it last).
        const CatalogEntry entry = localShown_[static_cast<std::size_t>(row)];
        if (!confirm(downloadTr("Delete this group?: ") + entry.name, downloadTr("Confirm"))) {
            row = localList_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
            continue;
        }
        // A file deleted behind the library's back is gone as asked: its
        // entry goes too, or it would stay listed and fail every removal.
        if (std::remove(entry.url.c_str()) != 0 && errno != ENOENT) {
            showMessage(downloadTr("Unable to delete file") + ": " + entry.url, kMessageError);
            row = localList_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
            continue;
        }
        localList_->DeleteItem(row);
        localShown_.erase(localShown_.begin() + row);
        library->removeGroup(std::string(entry.url));
        deleted = true;
        row = localList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    }
    busy_ = false;
    if (deleted)
        refreshLists();
}

} // namespace kestro
