#pragma once

#include <string>

namespace kestro {

class StepGrid;

// A .vmsd file: the 64 user sequences (262144 bytes, sequence by sequence,
// step by step, note 0 to 127) then the 16 channel choices as 32-bit
// integers in this machine's byte order, 262208 bytes, no header.
// GUI thread (file I/O).
class StepSequenceFile {
public:
    static constexpr std::size_t kFileBytes = 262144 + 64;

    // False when the file cannot be created or not all bytes reach it; the
    // reason is logged with the path.
    static bool write(const std::string& path, const StepGrid& grid);
    // False, logged with the reason and with the grid unchanged, when the
    // file cannot be opened or read, or is no regular file (a folder, a pipe
    // or a device is refused without blocking). A short file fills the grid and
    // the choices as far as it reaches (logged with the path); choices of the
    // other byte order (one above 64) are turned round, and indexes outside
    // 0..64 read as silence. The note flags are rebuilt.
    static bool read(const std::string& path, StepGrid& grid);
};

} // namespace kestro
