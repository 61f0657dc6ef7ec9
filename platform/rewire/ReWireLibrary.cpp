/*
 * Loads the ReWire bundle, resolves its entry points into a table and hands them out by index.
 * open finds a bundle, checks its version, loads the code, fills the table and then calls the
 * library's own open function; a failure after loading begins undoes the binding. One static
 * Binding holds the handle, path, user count and table, and a filled kOpenImp slot is what marks
 * the library as bound. Pointers from entryPoint must not be used after unbind, which may unload
 * the code they lead to.
 */
#include "platform/rewire/ReWireLibrary.h"

#include "platform/au/BundleLocator.h"
#include "platform/au/PropertyListXml.h"
#include "platform/dl/SharedLibrary.h"
#include "platform/files/WholeFile.h"
#include "platform/log/TraceLog.h"

#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace kestro::rewire {

// Must keep the order of EntryPoint: names are resolved by position and the slots are read by enum
// value.
const char* const kEntryPointNames[kEntryPointCount] = {
    "RWM2OpenImp",          "RWM2IsCloseOKImp",           "RWM2CloseImp",
    "RWM2GetDeviceCountImp", "RWM2GetDeviceInfoImp",       "RWM2GetDeviceInfoByHandleImp",
    "RWM2OpenDeviceImp",    "RWM2IsCloseDeviceOKImp",     "RWM2CloseDeviceImp",
    "RWM2DriveAudioImp",    "RWM2IdleImp",                "RWM2LaunchPanelAppImp",
    "RWM2IsPanelAppLaunchedImp", "RWM2QuitPanelAppImp",   "RWM2GetEventInfoImp",
    "RWM2GetEventBusInfoImp", "RWM2GetEventChannelInfoImp", "RWM2GetControllerInfoImp",
    "RWM2GetNoteInfoImp",   "RWM2SetAudioInfoImp",
};

namespace {

// bundlePath has to be set before bindEntryPoints runs, which derives the executable from it.
// handle stays null until the load succeeds.
struct Binding {
    void* handle = nullptr;
    std::string bundlePath;
    int users = 0;
    void* slots[kEntryPointCount] = {};
};

Binding& binding() {
    static Binding b;
    return b;
}

bool isFolder(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void clearSlots() {
    for (void*& slot : binding().slots)
        slot = nullptr;
}

// Also runs after a failed load, when handle is null; then only the count and the path are reset.
void dropUser() {
    Binding& b = binding();
    if (b.users > 0)
        --b.users;
    if (b.users == 0) {
        if (b.handle)
            ::dlclose(b.handle);
        b.handle = nullptr;
        b.bundlePath.clear();
    }
}

// Loads the bundle's code when needed and fills the slots; kOpened only when
// every entry point is there.
std::int32_t bindEntryPoints() {
    Binding& b = binding();
    if (!b.handle) {
        const std::string executable = au::BundleLocator::executableOfBundle(b.bundlePath);
        std::string why;
        b.handle = SharedLibrary::open(executable, why);
        if (!b.handle) {
            TraceLog::errorf("ReWire library not loadable: %s: %s", executable.c_str(), why.c_str());
            return ReWireLibrary::kEntryPointMissing;
        }
    }
    bool complete = true;
    for (int i = 0; i < kEntryPointCount; ++i) {
        // Goes on after a missing name, so the table may be partly filled on failure; open clears
        // it.
        b.slots[i] = ::dlsym(b.handle, kEntryPointNames[i]);
        if (!b.slots[i])
            complete = false;
    }
    return complete ? ReWireLibrary::kOpened : ReWireLibrary::kEntryPointMissing;
}

} // namespace

ReWireLibrary::OpenResult ReWireLibrary::open(const BundleFinder& find, OpenRecord& record) {
    Binding& b = binding();
    OpenResult result;
    if (b.slots[kOpenImp]) {
        result.code = kAlreadyOpen;
        return result;
    }
    if (b.users > 0) {
        ++b.users;
    } else {
        std::string path;
        // The first name that find answers with a path wins, even if a later check then refuses
        // that bundle. Without a finder the path stays empty and the result is kNotInstalled.
        for (const char* name : kBundleNames) {
            if (find)
                path = find(name);
            if (!path.empty())
                break;
        }
        if (path.empty()) {
            result.code = kNotInstalled;
            return result;
        }
        if (!isFolder(path)) {
            result.code = kBundleNotCreated;
            return result;
        }
        if (!versionAccepted(bundleVersion(path))) {
            TraceLog::error("ReWire shared component update required");
            // code still holds its default kNotInstalled here, so callers must look at
            // versionRefused first.
            result.versionRefused = true;
            return result;
        }
        b.bundlePath = path;
        // Counted before binding, so that the failure path below has a user to drop and unloads
        // the library.
        b.users = 1;
    }

    result.code = bindEntryPoints();
    if (result.code == kOpened)
        result.code = function<OpenFunction>(kOpenImp)(kLibraryCodeVersion, &record);
    if (result.code != kOpened) {
        // Slots go first, so that none points into code that dropUser unloads.
        clearSlots();
        dropUser();
    }
    return result;
}

// Calls no entry point of the library, so any closing call has to come before this, while the
// slots are still filled. Calling it when nothing is bound does nothing.
void ReWireLibrary::unbind() {
    if (!binding().slots[kOpenImp] && binding().users == 0)
        return;
    clearSlots();
    dropUser();
}

bool ReWireLibrary::isBound() { return binding().slots[kOpenImp] != nullptr; }

void* ReWireLibrary::entryPoint(EntryPoint which) {
    // Also rejects kEntryPointCount itself, which is an enum value but has no slot.
    if (which < 0 || which >= kEntryPointCount)
        return nullptr;
    return binding().slots[which];
}

int ReWireLibrary::userCount() { return binding().users; }

// A missing, oversized or malformed description gives 0, which versionAccepted refuses, so such a
// bundle is never loaded.
std::uint32_t ReWireLibrary::bundleVersion(const std::string& bundlePath) {
    // A bundle's description is a few keys; the bundle may come from anyone.
    constexpr std::uint64_t kMaxInfoPlistSize = 1u << 20;
    const std::string path = bundlePath + "/Contents/Info.plist";
    std::string text;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !readWholeFile(path, text, kMaxInfoPlistSize))
        return 0;
    au::PropertyList plist;
    std::string error;
    if (!au::PropertyListXml::read(text, plist, error) || !plist.is(au::PropertyList::Kind::Dictionary))
        return 0;
    const au::PropertyList* version = plist.find("CFBundleVersion");
    if (!version || !version->is(au::PropertyList::Kind::String))
        return 0;
    return parseVersion(version->asString());
}

std::uint32_t ReWireLibrary::parseVersion(std::string_view text) {
    std::size_t at = 0;
    // Reads at most maxDigits digits from at and moves past them; false when there is none. Minor
    // and bug-fix take one digit, as each must fit a nibble: in "1.10" the '0' is left over,
    // matches no stage letter and makes the result 0.
    auto digits = [&](std::size_t maxDigits, std::uint32_t& value) {
        const std::size_t start = at;
        value = 0;
        while (at < text.size() && at - start < maxDigits && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<std::uint32_t>(text[at++] - '0');
        return at > start;
    };
    std::uint32_t major = 0, minor = 0, bugfix = 0, build = 0;
    if (!digits(2, major))
        return 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits(1, minor))
            return 0;
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (!digits(1, bugfix))
                return 0;
        }
    }
    std::uint32_t stage = 0x80; // final release
    if (at < text.size()) {
        switch (text[at]) {
        case 'd': stage = 0x20; break;
        case 'a': stage = 0x40; break;
        case 'b': stage = 0x60; break;
        case 'f': stage = 0x80; break;
        default: return 0;
        }
        ++at;
        // An 'f' may be followed by 'c', which is skipped and leaves the stage unchanged.
        if (stage == 0x80 && at < text.size() && text[at] == 'c')
            ++at;
        // A stage letter needs a build number after it, and the number must fit the lowest byte.
        if (!digits(3, build) || build > 255)
            return 0;
    }
    if (at != text.size())
        return 0;
    // Each decimal digit takes one nibble, so major 12 becomes 0x12.
    const std::uint32_t bcdMajor = ((major / 10) << 4) | (major % 10);
    // "1.8.0" gives 0x01808000 and "1.8.2b5" gives 0x01826005, so later versions compare greater
    // as plain integers.
    return (bcdMajor << 24) | (minor << 20) | (bugfix << 16) | (stage << 8) | build;
}

bool ReWireLibrary::versionAccepted(std::uint32_t version) {
    // The mask is the top bit of the minor nibble. Minor is a single digit, so the bit is set only
    // for 8 and 9; 7 is binary 0111 and fails.
    return (version >> 24) == 0x01 && (version & 0x00800000u) != 0;
}

} // namespace kestro::rewire
