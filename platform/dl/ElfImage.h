#pragma once

#include <string>

namespace kestro {

// The dynamic loader maps a shared object's segments as its program
// headers give them and never checks them against the file's length: a
// file cut short (a copy or a download that stopped) passes dlopen's checks
// and the process dies of SIGBUS when the loader touches the missing pages.
class ElfImage {
public:
    // Why the ELF file at path cannot be mapped whole ("cut short: ..."): a loadable segment or
    // the program header table runs past the end of the file. Empty when
    // it can, and for whatever is no 64-bit ELF file or cannot be read,
    // which dlopen refuses with its own reason.
    static std::string cutShort(const std::string& path);
};

} // namespace kestro
