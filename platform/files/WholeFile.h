#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whole-file reads of outside input. Only a regular file (symbolic links
// followed) is read: a FIFO, a device or a folder is refused without
// blocking, and so is a file holding more than the caller's limit, which
// each format sets to what its files can plausibly hold.
//
// Any thread but the render thread (they touch the disk). Failures are
// logged as error lines and described in error when it is given.

namespace kestro {

// The whole file into bytes; false (bytes emptied) when it is no regular
// file, cannot be read completely or holds more than maxSize bytes.
bool readWholeFile(const std::string& path, std::string& bytes, std::uint64_t maxSize, std::string* error = nullptr);
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t maxSize,
                   std::string* error = nullptr);

} // namespace kestro
