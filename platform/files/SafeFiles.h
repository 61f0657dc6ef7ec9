#pragma once

#include "platform/files/WholeFile.h" // readWholeFile, which the readers of saved files use

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// File helpers for writing the user's files without ever leaving a half
// written one behind: the new contents go to a file beside the target and
// are renamed over it in one step, so the target holds either the old or
// the new bytes.
//
// Any thread but the render thread (they touch the disk). Failures are
// logged as error lines.

namespace kestro {

// Creates a new empty file in folder that no other process, instance or
// earlier call has: "<folder>/<stem>-<pid>-<owner>-<n><suffix>" (owner in
// hexadecimal, n counting per process), opened exclusively with mode (the
// umask applies). The path, or empty when the folder does not take it.
std::string createUniqueFile(const std::string& folder, const std::string& stem, const void* owner,
                             const std::string& suffix, mode_t mode);

// The file a save of path really replaces: the file a symbolic link points
// to, else path itself.
std::string resolveSaveTarget(const std::string& path);

// True for a device, pipe or socket: saves write into it, since a rename
// would replace the node itself by a plain file.
bool isWrittenInPlace(const std::string& target);

// A new unique file beside target (same folder, so the final rename is one
// step) with the permissions of the existing target, or 0666 less the umask
// for a new one. Empty when the folder does not take it. The name ends in
// suffix, for writers that choose the format by the extension. For a target
// written in place, the file is made in the temporary folder.
std::string createFileBeside(const std::string& target, const void* owner, const std::string& suffix = ".saving");

// Forces the file's data to disk; false when the system reports a write
// error.
bool syncFile(const std::string& path);

// Renames source over target (same file system); false when it failed, and
// then target is as it was. A target written in place gets source's bytes
// and source is deleted.
bool replaceFile(const std::string& source, const std::string& target);

// Writes size bytes to target through a file beside it; on false target is
// as it was and no file is left behind.
bool writeFileSafely(const std::string& target, const void* bytes, std::size_t size, const void* owner);

// Copies source to target the same way.
bool copyFileSafely(const std::string& source, const std::string& target, const void* owner);

// Deletes the file when there is one; a missing file is no failure.
void removeFile(const std::string& path);

} // namespace kestro
