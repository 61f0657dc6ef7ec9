#pragma once

#include <string>

// Standard folders and the application's temporary folder. Both kinds map
// to the same folders here: the user domain to $XDG_DATA_HOME (default
// ~/.local/share), the local domain to /usr/local/share; the system and
// network domains have none.

namespace kestro {

enum StandardFolderKind { kApplicationSupportFolder = 0, kLibraryFolder = 1 };
// Any other domain number means the user domain.
enum StandardFolderDomain {
    kUserFolderDomain = 0,
    kLocalFolderDomain = 1,
    kSystemFolderDomain = 2,
    kNetworkFolderDomain = 3,
};

// Sets path to the folder of that kind and domain (not created) and returns
// true; false with path unchanged for an unknown kind or a domain without
// such a folder. Any thread.
bool getStandardFolder(int kind, int domain, std::string& path);

// The application's temporary folder, <user Application Support>/Kestro/
// Vorbel/Temp, without a trailing '/'. Empty while that folder does not
// exist (the application creates it at start-up; the next call looks
// again); "/tmp" when there is no user Application Support folder. The
// first non-empty answer is kept for the process. Any thread.
std::string getTempFolder();

// Tests only: forgets the kept temporary folder.
void resetTempFolderCache();

} // namespace kestro
