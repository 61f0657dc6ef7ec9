// Saving: the serializer writes a new file beside the target, which is
// forced to disk and checked for the closing root tag before it is renamed
// over the target in one step. Whatever fails, the target keeps its old
// bytes and no temporary file stays behind.
#include "persistence/VorbelDocument.h"

#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "platform/files/SafeFiles.h"
#include "persistence/XMLSerializer.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <exception>
#include <fstream>

namespace kestro {

namespace {

constexpr char kRootEnd[] = "</BoardLayout>";

// The writer ends every layout with the root's end tag, so a file cut short
// anywhere lacks it.
bool endsWithRootEnd(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff length = in.tellg();
    const std::streamoff tail = std::min<std::streamoff>(length, 64);
    std::string last(static_cast<std::size_t>(tail), '\0');
    in.seekg(length - tail);
    if (!in.read(last.data(), tail))
        return false;
    const std::size_t end = last.find_last_not_of(" \t\r\n");
    return end != std::string::npos && end + 1 >= sizeof kRootEnd - 1 &&
           last.compare(end + 1 - (sizeof kRootEnd - 1), sizeof kRootEnd - 1, kRootEnd) == 0;
}

} // namespace

bool VorbelDocument::saveDocument(const std::string& path, const Geometry* windowGeometry) {
    return saveDocument(path, windowGeometry, false, true, true, false);
}

bool VorbelDocument::saveDocument(const std::string& path, const Geometry* windowGeometry, bool setName,
                                  bool clearModified, bool linkEndsByRegistry, bool noBackup) {
    return writeLayout(path, windowGeometry, setName, clearModified, linkEndsByRegistry, noBackup, true);
}

bool VorbelDocument::saveTemporaryCopy(const std::string& path) {
    return writeLayout(path, nullptr, false, false, true, true, false);
}

bool VorbelDocument::writeLayout(const std::string& path, const Geometry* windowGeometry, bool setName,
                                 bool clearModified, bool linkEndsByRegistry, bool noBackup, bool toDisk) {
    if (!topGroup) {
        TraceLog::errorf("saveDocument %s: no layout to save", path.c_str());
        return false;
    }
    topGroup->prepareSave();
    if (windowGeometry)
        topGroup->setGeometry(*windowGeometry, 0);

    const std::string target = resolveSaveTarget(path);
    const std::string temporary = createFileBeside(target, this);
    bool result = false;
    if (temporary.empty()) {
        TraceLog::errorf("saveDocument FAILED! nothing can be written beside %s", path.c_str());
    } else {
        XMLSerializer serializer;
        serializer.linkEndsByRegistry = linkEndsByRegistry;
        bool written = false;
        try {
            written = serializer.save(topGroup, temporary, &instance, true);
        } catch (const std::exception& error) {
            TraceLog::errorf("saveDocument %s: %s", path.c_str(), error.what());
        } catch (...) {
            TraceLog::errorf("saveDocument %s: unknown error", path.c_str());
        }
        if (!written || (toDisk && !syncFile(temporary)) || !endsWithRootEnd(temporary)) {
            TraceLog::error("saveDocument FAILED!");
        } else {
            // A device or a pipe has nothing to keep (and a pipe would be read).
            if (!noBackup && fileExists(target) && !isWrittenInPlace(target) &&
                !copyFileSafely(target, target + kBackupSuffix, this))
                TraceLog::errorf("saveDocument: no %s copy of %s", kBackupSuffix, target.c_str());
            TraceLog::infof("copying saved file to: %s", path.c_str());
            if (replaceFile(temporary, target)) {
                result = true;
            } else {
                TraceLog::error("copyFile failed!");
                showMessage("File saving failed when attempting to copy file to destination", kMessageError);
            }
        }
        if (!result)
            removeFile(temporary);
    }
    if (setName)
        fileName = result ? path : std::string();
    // A layout that did not reach the file still has unsaved changes.
    if (clearModified && result)
        instance.layoutModified.store(0);
    return result;
}

} // namespace kestro
