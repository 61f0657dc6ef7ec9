#pragma once

#include <string>

namespace kestro {

// Every shared object a user, a layout or an installed bundle names is
// opened here: the file is checked for being cut short before dlopen maps
// it (see ElfImage), so such a file is refused with the reason instead of
// the process dying of SIGBUS.
class SharedLibrary {
public:
    // dlopen(path, RTLD_NOW | RTLD_LOCAL). Null with why set when the file
    // is cut short ("cut short: ...") or the loader refuses it (its reason).
    // A bare name, which the loader looks up in its own folders, is not
    // checked.
    static void* open(const std::string& path, std::string& why);
};

} // namespace kestro
