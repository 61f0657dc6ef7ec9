#pragma once

#include <string>
#include <vector>

namespace kestro {

// The product's folders in the user (index 0), local (1) and network (2)
// domain's Application Support folder:
//   Kestro/Vorbel/{Skins,groups,presets[/default]} and, for the user, Temp.
// Folders are made one level at a time (only a missing user data folder is
// made with its parents); in the shared domains (1 and 2) each
// new folder takes the permissions, owner and group of its parent.
//
// Main thread, start-up.
class AppSupportFolders {
public:
    static constexpr char kMaker[] = "Kestro";
    static constexpr char kProduct[] = "Vorbel";

    // Finds or makes the product folder of that domain and writes its path
    // into folders[index]; an index outside 0..2, a domain without an
    // Application Support folder or a folder that cannot be made leave the
    // entry as it was. folders must hold three entries.
    static void getAppSupportFolder(std::vector<std::string>& folders, int index);

    // Tests: the Application Support folder used for a domain index instead
    // of the system's; an empty text restores the system's.
    static void setBaseFolderForTests(int index, const std::string& folder);
};

} // namespace kestro
