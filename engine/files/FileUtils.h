#pragma once

#include <set>
#include <string>

// Path helpers over the file system. Paths are byte strings, normally
// UTF-8. Any thread; they touch the disk, so never the render thread.

namespace kestro {

// True when a file or folder (symbolic links followed) exists at path.
bool fileExists(const std::string& path);

// The local time as "YYYY-MM-DD_HH-MM-SS", put into a file name that must
// not overwrite one already there.
std::string fileTimeStamp();

// Gives parentFolder + "/" + childName the permissions, owner and group of
// parentFolder, as far as the process may; failures are silent. Used right
// after creating the application's folders.
void copyFileAttributes(const std::string& parentFolder, const std::string& childName);

// Creates the folder at path (a file-system path), with its missing parents
// when asked. With parents, an existing folder counts as success; without,
// it is a failure, as is a path longer than 1023 bytes.
bool createFolder(const std::string& path, bool withIntermediateFolders);

// The extension of the last component (after its last '.', a leading '.'
// not counting), lower-cased; empty when there is none. result is left
// unchanged for a path that is not valid UTF-8.
void getFileExtension(const std::string& path, std::string& result);

// The last component of path, without its extension when asked; the whole
// path when that is empty. An empty or non-UTF-8 path leaves name unchanged.
void getFileName(const std::string& path, std::string& name, bool withoutExtension);

// path without its last component; folder is left unchanged when that is
// empty (a bare name) or path is empty.
void getParentFolder(const std::string& path, std::string& folder);

// Walks folder recursively (symbolic links to folders are not followed,
// bundle folders are entered) and inserts folder + "/" + relative path of
// every item whose extension (or, with matchWholeName, whose last
// component) equals pattern exactly. A pattern "*.ext" longer than two
// characters means the extension "ext". Paths of 2048 bytes or more are
// skipped. A missing or unreadable folder adds nothing.
void findFilesByExtension(const std::string& folder, const std::string& pattern,
                          std::set<std::string>& paths, bool matchWholeName);

} // namespace kestro
