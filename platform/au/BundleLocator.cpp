/*
 * Turns a code address into its bundle folder through the dynamic loader, and a bundle folder into
 * the path of its shared object by naming rules alone, without checking that the file exists.
 */
#include "platform/au/BundleLocator.h"

#include <dlfcn.h>
#include <filesystem>

namespace kestro::au {

namespace {

std::filesystem::path canonicalOrSame(const std::filesystem::path& p) {
    std::error_code ec;
    auto c = std::filesystem::weakly_canonical(p, ec);
    return ec ? p : c;
}

} // namespace

std::string BundleLocator::bundleOfAddress(const void* address) {
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !info.dli_fname[0])
        return {};
    std::filesystem::path path = canonicalOrSame(info.dli_fname);
    std::error_code ec;
    const auto mainProgram = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Both paths are put through canonicalOrSame, since the loader may report a relative or
    // symlinked one.
    if (!ec && canonicalOrSame(mainProgram) == path)
        return {};
    for (int i = 0; i < 3; ++i) {
        if (!path.has_parent_path() || path.parent_path() == path)
            return {};
        path = path.parent_path();
    }
    if (path.empty() || path == path.root_path())
        return {};
    return path.string();
}

std::string BundleLocator::executableOfBundle(const std::string& bundlePath) {
    std::filesystem::path bundle(bundlePath);
    // A trailing slash leaves an empty filename and so an empty stem; /p/Foo.ext/ is first cut to
    // /p/Foo.ext.
    if (bundle.filename().empty())
        bundle = bundle.parent_path();
    return (bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so")).string();
}

} // namespace kestro::au
