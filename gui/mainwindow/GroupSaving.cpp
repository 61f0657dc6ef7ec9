#include "gui/mainwindow/GroupSaving.h"

#include "engine/factory/Factory.h"
#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/media/MediaPool.h"
#include "gui/mainwindow/MainWindowDialogs.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "platform/files/SafeFiles.h"
#include "persistence/XMLSerializer.h"
#include "persistence/groups/GroupFactory.h"
#include "platform/log/TraceLog.h"

#include <wx/msgdlg.h>

#include <algorithm>
#include <vector>

namespace kestro {

std::string savedGroupDisplayPath(const std::string& displayPath, const std::string& baseName) {
    const auto separator = displayPath.rfind("\\t");
    if (displayPath.empty() || separator == std::string::npos)
        return displayPath;
    return displayPath.substr(0, separator + 2) + baseName;
}

namespace group_saving {

bool askYesNo(VorbelMainWindow& window, const std::string& question, const std::string& caption) {
    if (mainWindowDialogs().askYesNo)
        return mainWindowDialogs().askYesNo(&window, question, caption);
    wxMessageDialog dialog(&window, wxString::FromUTF8(question.c_str()), wxString::FromUTF8(caption.c_str()),
                           wxYES_NO | wxICON_QUESTION);
    return dialog.ShowModal() == wxID_YES;
}

// The file dialog takes a name, not a path: given "Bass/Lead.vgrp" it
// proposed "Lead.vgrp" (and failed an assertion of the toolkit).
std::string proposedFileName(const std::string& groupName) {
    std::string name = groupName;
    std::replace(name.begin(), name.end(), '/', '_');
    return name + ".vgrp";
}

} // namespace group_saving

using namespace group_saving;

bool saveGroupFile(VorbelMainWindow& window, VorbelGroup* group) {
    if (!group)
        return false;
    std::string path;
    if (!window.chooseLayoutFile(2, true, path, proposedFileName(group->getName())))
        return false;
    if (path.empty()) {
        showMessage(std::string(wxGetTranslation("Invalid file name").utf8_str()), kMessageError);
        return false;
    }
    // The library finds group files by their extension: one saved without
    // it would leave the palette at the next start.
    if (!GroupFactory::isGroupFileName(path)) {
        path += ".vgrp";
        // The file dialog asked about the name without it.
        const std::string question = path + std::string(wxGetTranslation(" exists, Overwrite?").utf8_str());
        if (fileExists(path) && !askYesNo(window, question, std::string(wxGetTranslation("Question").utf8_str())))
            return false;
    }
    bool keepReferences = false;
    std::vector<std::string> pooled;
    if (MediaPool* pool = MediaPool::get())
        pool->getFileNames(pooled);
    if (!pooled.empty()) {
        const std::string question(wxGetTranslation("Keep references to Mediapool entries in the group?").utf8_str());
        const std::string caption(wxGetTranslation("Confirm").utf8_str());
        keepReferences = askYesNo(window, question, caption);
    }
    group->prepareSave();
    std::string base;
    getFileName(path, base, true);
    const std::string oldTypeId = group->getTypeId();
    const std::string oldName = group->getName();
    const std::string oldPath = group->getDisplayPath();
    group->setTypeId("com.kestro.groups." + base);
    // At once, not through the instance's queue: the file holds the new name.
    group->applyName(base);
    group->setDisplayPath(savedGroupDisplayPath(oldPath, base));
    // Written beside the file and renamed over it, so that a failed write
    // leaves the group file the user saved before.
    const std::string target = resolveSaveTarget(path);
    const std::string temporary = createFileBeside(target, group);
    bool written = false;
    bool saved = false;
    if (!temporary.empty()) {
        XMLSerializer serializer;
        written = serializer.save(group, temporary, window.instance(), keepReferences);
        saved = written && syncFile(temporary) && replaceFile(temporary, target);
        if (!saved)
            removeFile(temporary);
    }
    if (!saved) {
        // The serializer tells of its own failures.
        if (temporary.empty() || written)
            showMessage(std::string(wxGetTranslation("Major error occurred while trying to save file").utf8_str()),
                        kMessageError);
        // The group stays what it was.
        group->setTypeId(oldTypeId);
        group->applyName(oldName);
        group->setDisplayPath(oldPath);
        TraceLog::error("group not saved to " + path);
        return false;
    }
    // The library takes the new file and tells the palette.
    CatalogEntry entry;
    if (GroupFactory* library = GroupFactory::get())
        library->addGroup(path, entry);
    return true;
}

} // namespace kestro
