#pragma once

#include <string>

namespace kestro::au {

// Where a bundle's code lives: Name.ext/Contents/x86_64-linux/Name.so.
class BundleLocator {
public:
    // The bundle folder (Name.ext) of the shared object that contains
    // address, found with dladdr: the object's path with its last three
    // components removed. Empty when the address is in the main program or
    // in no loaded object, or the path is too short.
    static std::string bundleOfAddress(const void* address);

    // The shared object inside a bundle folder: Contents/x86_64-linux/ and
    // the folder's name without its extension, plus ".so".
    static std::string executableOfBundle(const std::string& bundlePath);
};

} // namespace kestro::au
