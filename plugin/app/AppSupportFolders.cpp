/*
 * Builds the product's folder tree under one domain's Application Support folder, from the base
 * down through maker and product to the subfolders. A failure at one of the first three levels
 * returns before the caller's entry is written. Failures further down are ignored, because the
 * product path is already stored by then.
 */
#include "plugin/app/AppSupportFolders.h"

#include "engine/files/FileUtils.h"
#include "engine/files/StandardFolders.h"

namespace kestro {

namespace {

std::string gBaseOverride[3];

// Uses index unchecked, so it must be 0 to 2; getAppSupportFolder tests it first.
bool baseFolder(int index, std::string& base) {
    if (!gBaseOverride[index].empty()) {
        base = gBaseOverride[index];
        return true;
    }
    static constexpr int kDomains[3] = {kUserFolderDomain, kLocalFolderDomain, kNetworkFolderDomain};
    return getStandardFolder(kApplicationSupportFolder, kDomains[index], base);
}

// Makes parent/name when missing; true when this call made it.
bool makeChild(const std::string& parent, const char* name, bool shared) {
    const std::string path = parent + "/" + name;
    // False means either that the folder was there already or that it could not be made; callers
    // cannot tell which.
    if (fileExists(path) || !createFolder(path, false))
        return false;
    if (shared)
        copyFileAttributes(parent, name);
    return true;
}

} // namespace

void AppSupportFolders::setBaseFolderForTests(int index, const std::string& folder) {
    if (index >= 0 && index < 3)
        gBaseOverride[index] = folder;
}

void AppSupportFolders::getAppSupportFolder(std::vector<std::string>& folders, int index) {
    if (index < 0 || index > 2 || folders.size() < 3)
        return;
    const bool shared = index != 0;
    std::string base;
    if (!baseFolder(index, base))
        return;
    // The user's data folder does not exist yet in a fresh account; the XDG
    // rules ask writers to make it.
    if (index == 0 && !fileExists(base) && !createFolder(base, true))
        return;

    const std::string maker = base + "/" + kMaker;
    if (!fileExists(maker)) {
        if (!createFolder(maker, false))
            return;
        if (shared)
            copyFileAttributes(base, kMaker);
    }
    const std::string product = maker + "/" + kProduct;
    if (!fileExists(product)) {
        if (!createFolder(product, false))
            return;
        if (shared)
            copyFileAttributes(maker, kProduct);
    }
    folders[static_cast<std::size_t>(index)] = product;

    makeChild(product, "Skins", shared);
    makeChild(product, "groups", shared);
    // Only a presets folder made by this call gets its default subfolder, so one that was removed
    // later does not come back at the next start.
    if (makeChild(product, "presets", shared))
        makeChild(product + "/presets", "default", shared);
    if (index == 0)
        makeChild(product, "Temp", false);
}

} // namespace kestro
