/*
 * Compares the file ranges named by an ELF file's program headers with the file's real length, and
 * words the first mismatch as a reason.
 */
#include "platform/dl/ElfImage.h"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace kestro {

std::string ElfImage::cutShort(const std::string& path) {
    // Opened at its end, so that tellg gives the file's length.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const auto end = static_cast<std::uint64_t>(in.tellg());
    Elf64_Ehdr header{};
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr))
        return {};
    const std::string reason = "cut short: ";
    const std::uint64_t table = header.e_phoff;
    const std::uint64_t tableBytes = std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    // Subtracting from end avoids a sum of two header values that could wrap around and pass the
    // test.
    if (table > end || tableBytes > end - table)
        return reason + "its program headers end past the file's " + std::to_string(end) + " bytes";
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    in.seekg(static_cast<std::streamoff>(table));
    if (!in.read(reinterpret_cast<char*>(segments.data()), static_cast<std::streamsize>(tableBytes)))
        return {};
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type != PT_LOAD)
            continue;
        // Uses p_filesz, not p_memsz, because zero-filled memory takes no bytes in the file. In a
        // file of 5000 bytes, offset 4096 leaves 904, so a segment of 1000 is refused.
        if (segment.p_offset > end || segment.p_filesz > end - segment.p_offset)
            return reason + "a segment ends at byte " + std::to_string(segment.p_offset + segment.p_filesz) +
                   " of the file's " + std::to_string(end);
    }
    return {};
}

} // namespace kestro
