/*
 * Owns the open layout's top group and replaces it as a whole. Opening runs in a fixed order: the
 * loading flag is set, clear deletes the old group, readLayoutFile builds a new one or gives null,
 * and installLayout connects it to the instance, the view and the parameter pool and ends the
 * loading state. A failed read still ends with a group installed, an empty one or the previous
 * layout rebuilt from a temporary copy. Windows to reopen are passed between these steps as UIDs,
 * not pointers.
 */
#include "persistence/VorbelDocument.h"

#include "engine/config/ApplicationBaseDir.h"
#include "engine/config/Config.h"
#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "engine/files/StandardFolders.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/CommandProcessor.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/LayoutGroup.h"
#include "engine/instance/PatchbayInterface.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/threads/MutexLocker.h"
#include "persistence/LayoutView.h"
#include "platform/files/SafeFiles.h"
#include "persistence/XMLSerializer.h"
#include "platform/log/TraceLog.h"

#include <cinttypes>
#include <cstdio>
#include <exception>

namespace kestro {

namespace {

constexpr char kGroupAsLayoutMessage[] =
    "Cannot open a group as main layout\nPlease add it as a regular vorbel from the palette";

// Module destructors leave the parameter pool; holding its mutex keeps link
// propagation from meeting a half-deleted module.
void deleteLayout(VorbelGroup* group) {
    ParameterPool& pool = ParameterPool::instance();
    MutexLocker lock(pool.mutex());
    delete group;
}

// A top group with ports of its own was saved as a group inside a layout, which is how
// readLayoutFile tells it from a main layout.
bool hasPorts(Vorbel* module) {
    return !module->getChannels(DirectionInput).empty() || !module->getChannels(DirectionOutput).empty();
}

// Null without a main window or patchbay, or when the patchbay is no LayoutView; a layout can then
// still be installed, just without being shown.
LayoutView* layoutViewOf(VorbelInstance& instance) {
    if (!instance.mainWindow || !instance.patchbay)
        return nullptr;
    return dynamic_cast<LayoutView*>(instance.patchbay);
}

} // namespace

VorbelDocument::VorbelDocument(VorbelInstance& owner, CommandProcessor* processor)
    : instance(owner), commandProcessor(processor) {
    TraceLog::info("VorbelDocument ctor in");
    TraceLog::info("VorbelDocument ctor out");
}

VorbelDocument::~VorbelDocument() {
    TraceLog::info("VorbelDocument dtor in");
    if (topGroup)
        deleteLayout(topGroup);
    topGroup = nullptr;
}

LayoutGroup* VorbelDocument::getTopGroup() { return dynamic_cast<LayoutGroup*>(topGroup); }

// The instance's address in hexadecimal tells the log lines of several instances apart. With
// 64-bit pointers it takes at most 18 characters, well within the buffer.
std::string VorbelDocument::logPrefix() const {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(&instance));
    return prefix;
}

// --- opening ----------------------------------------------------------------------------------

std::string VorbelDocument::getDefaultLayoutPath(bool mustExist) {
    // The user's folder comes first, unless it is the base directory itself. With mustExist false
    // its path is returned even when no file is there. The path under the base directory is the
    // last resort and is not checked, so the caller must expect a missing file.
    std::string support;
    const std::string baseDir = ApplicationBaseDir::read();
    if (getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, support)) {
        const std::string userFolder = support + "/Kestro/Vorbel";
        if (userFolder != baseDir) {
            const std::string candidate = userFolder + "/" + kDefaultLayoutName;
            if (!mustExist || fileExists(candidate))
                return candidate;
        }
    }
    return baseDir + "/layouts/" + kDefaultLayoutName;
}

void VorbelDocument::openDefaultDocument() {
    TraceLog::info("VorbelDocument looking for default.vorbel");
    const std::string path = getDefaultLayoutPath(true);
    if (!openDocument(path, kUntitled))
        TraceLog::errorf("Default document not found:%s", path.c_str());
}

// The result tells whether the file was loaded, not whether a layout is open: after a failure an
// empty group is installed and false returned. An empty title makes the path the document's name.
bool VorbelDocument::openDocument(const std::string& path, const std::string& title) {
    instance.loading = 1;
    clear();
    VorbelGroup* top = nullptr;
    if (fileExists(path))
        top = readLayoutFile(path);
    else
        TraceLog::errorf("openDocument file:%s not found!", path.c_str());
    const bool loaded = top != nullptr;
    if (!top)
        top = new VorbelGroup(nullptr);
    installLayout(top, title.empty() ? path : title);
    return loaded;
}

void VorbelDocument::clear() {
    if (topGroup)
        deleteLayout(topGroup);
    topGroup = nullptr;
    windowsToReopen.clear();
    fileName.clear();
    // The commands point at modules that are gone now.
    if (commandProcessor)
        commandProcessor->clearCommands();
}

// Gives null for a failed load, an exception or a group file, and the caller then owns nothing.
// Otherwise the caller owns the group and must install it. Call clear first, as the old modules
// still hold their UIDs.
VorbelGroup* VorbelDocument::readLayoutFile(const std::string& path) {
    VorbelGroup* top = nullptr;
    std::vector<Vorbel*> shown;
    {
        // Destroyed before the layout is used: that empties the preset cache.
        XMLSerializer serializer;
        try {
            top = serializer.load(path, &instance, &shown);
        } catch (const std::exception& error) {
            TraceLog::errorf("openDocument %s: %s", path.c_str(), error.what());
            top = nullptr;
        } catch (...) {
            TraceLog::errorf("openDocument %s: unknown error", path.c_str());
            top = nullptr;
        }
    }
    if (top && hasPorts(top)) {
        showMessage(kGroupAsLayoutMessage, kMessageError);
        deleteLayout(top);
        top = nullptr;
    }
    // The reader may have listed modules of a layout that is gone again.
    windowsToReopen.clear();
    // The pointers in shown are used only while their layout exists. Keeping UIDs lets
    // reopenWindows cope with modules deleted in between.
    if (top)
        for (Vorbel* module : shown)
            if (module)
                windowsToReopen.push_back(module->getUID());
    return top;
}

// Takes ownership of top and expects clear to have run, because the previous topGroup is
// overwritten without being deleted. The group is initialised before the view shows it and
// finishes loading before any window opens.
void VorbelDocument::installLayout(VorbelGroup* top, const std::string& name) {
    topGroup = top;
    // The top group relays the sync source it follows to its modules.
    top->init(&instance, instance.getDSPInfo());
    fileName = name;
    LayoutView* view = layoutViewOf(instance);
    if (view)
        view->showLayout(top);
    top->finishLoad();
    if (instance.mainWindow)
        reopenWindows();
    // Reset only after init, finishLoad and the reopened windows, so a modified mark set by those
    // steps does not remain on a freshly opened layout.
    instance.layoutModified.store(0);
    if (view)
        view->refreshBoxColours();
    ParameterPool::instance().addGroup(top, true);
    instance.loading = 0;
    instance.pushEvent(RedrawRequest, nullptr);

    std::int32_t updateOnLoad = 0;
    readConfigInt(kCfgOSCUpdateOnLoad, updateOnLoad);
    if (updateOnLoad == 1) {
        TraceLog::info("OSCUpdateAll");
        top->updateOSCParameters();
    }
}

void VorbelDocument::reopenWindows() {
    for (const std::string& uid : windowsToReopen) {
        // A module deleted since the load is skipped.
        Vorbel* module = findVorbelByUID(uid);
        Parameter* openUI = module ? module->getParameter(ParamOpenUI) : nullptr;
        // Skips both a UID that finds no module and a module without this parameter.
        if (!openUI)
            continue;
        module->setParameter(openUI, true);
        module->fireParameterUpdate(openUI, true);
    }
    windowsToReopen.clear();
}

// True only when the file at path was loaded. False means either that no copy could be made and
// the open layout was not touched, or that the old layout was rebuilt, or an empty one installed
// if that failed too.
bool VorbelDocument::replaceLayoutKeepingOld(const std::string& path, const std::string& title) {
    // The old layout has to go before the new one is built: the new one
    // needs its UIDs and the devices it holds. A copy brings it back should
    // the new one fail to build.
    std::string copy;
    if (topGroup) {
        copy = temporaryFile("layout-copy");
        if (copy.empty() || !saveTemporaryCopy(copy)) {
            TraceLog::error("cannot keep a copy of the open layout, so it stays");
            removeFile(copy);
            return false;
        }
    }
    // Both values are read before clear and installLayout, which empty the name and reset the
    // modified mark. After a failed load they are put back, so unsaved changes in the rebuilt
    // layout still count as unsaved.
    const std::string previousName = fileName;
    const std::int32_t previousModified = instance.layoutModified.load();
    instance.loading = 1;
    clear();
    VorbelGroup* top = readLayoutFile(path);
    const bool loaded = top != nullptr;
    if (!loaded) {
        TraceLog::errorf("%s gave no layout, the layout that was open is built again", path.c_str());
        if (!copy.empty())
            top = readLayoutFile(copy);
        if (!top) {
            TraceLog::error("the layout that was open could not be built again");
            // Even when both reads fail there is a top group to install, and installLayout still
            // runs to end the loading state.
            top = new VorbelGroup(nullptr);
        }
    }
    installLayout(top, loaded ? title : previousName);
    if (!loaded)
        instance.layoutModified.store(previousModified);
    removeFile(copy);
    return loaded;
}

std::string VorbelDocument::temporaryFile(const char* stem) const {
    const std::string folder = getTempFolder();
    if (folder.empty()) {
        TraceLog::error("VorbelDocument: no temporary folder");
        return {};
    }
    // Mode 0600 lets only the owner read or write the copy. Passing this and the stem goes toward
    // a name of its own for each document.
    return createUniqueFile(folder, stem, this, ".vorbel", 0600);
}

} // namespace kestro
