#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestro::rewire {

// The entry points of the ReWire library, in the order they are bound.
enum EntryPoint {
    kOpenImp,
    kIsCloseOKImp,
    kCloseImp,
    kGetDeviceCountImp,
    kGetDeviceInfoImp,
    kGetDeviceInfoByHandleImp,
    kOpenDeviceImp,
    kIsCloseDeviceOKImp,
    kCloseDeviceImp,
    kDriveAudioImp,
    kIdleImp,
    kLaunchPanelAppImp,
    kIsPanelAppLaunchedImp,
    kQuitPanelAppImp,
    kGetEventInfoImp,
    kGetEventBusInfoImp,
    kGetEventChannelInfoImp,
    kGetControllerInfoImp,
    kGetNoteInfoImp,
    kSetAudioInfoImp,
    kEntryPointCount
};

extern const char* const kEntryPointNames[kEntryPointCount];

// The bundle names looked for, in this order.
inline constexpr const char* kBundleNames[3] = {"ReWire Debugging.bundle", "ReWire Testing.bundle",
                                                "ReWire.bundle"};

// The mixer's open record: four 32-bit integers.
struct OpenRecord {
    std::int32_t size = 16;
    std::int32_t reserved = 12;
    std::int32_t sampleRate = 44100;
    std::int32_t bufferSize = 256;
};
static_assert(sizeof(OpenRecord) == 16, "the open record is four 32-bit integers");

// A device-information record; the library fills it once its first field
// holds kDeviceInfoSize.
inline constexpr std::size_t kDeviceInfoSize = 8288;
inline constexpr std::size_t kDeviceNameOffset = 4;       // zero-terminated text
inline constexpr std::size_t kDeviceChannelsOffset = 36;  // int32
inline constexpr std::size_t kDeviceMaxEventsOffset = 8280; // int32
inline constexpr std::size_t kEventRecordSize = 24;

inline constexpr std::int32_t kLibraryCodeVersion = 3000000;

// Shapes of the entry points this side calls; every call answers 1 on success.
using OpenFunction = std::int32_t (*)(std::int32_t codeVersion, OpenRecord* record);
using PlainFunction = std::int32_t (*)(); // Close, Idle
using GetDeviceCountFunction = std::int32_t (*)(std::int32_t* count);
using GetDeviceInfoFunction = std::int32_t (*)(std::int32_t index, void* info);

// The process-wide binding of the ReWire library. A bundle is a folder
// Name.bundle/Contents/x86_64-linux/Name.so with its version in
// Contents/Info.plist ("CFBundleVersion", e.g. "1.8.0").
//
// Main thread only; not locked.
class ReWireLibrary {
public:
    // Result codes of open.
    static constexpr std::int32_t kOpened = 1;
    static constexpr std::int32_t kAlreadyOpen = 6;
    static constexpr std::int32_t kQuietFailure = 7;
    static constexpr std::int32_t kBundleNotCreated = 9;
    static constexpr std::int32_t kNotInstalled = 100;
    static constexpr std::int32_t kEntryPointMissing = 101;

    struct OpenResult {
        std::int32_t code = kNotInstalled;
        // The bundle's version was refused; code is then meaningless and
        // nothing was bound or called.
        bool versionRefused = false;
    };

    // Path of a bundle folder with that file name, or empty.
    using BundleFinder = std::function<std::string(const std::string& bundleName)>;

    // Finds, loads and binds the library and opens the mixer with record.
    // Any code but kOpened leaves nothing bound.
    static OpenResult open(const BundleFinder& find, OpenRecord& record);
    // Clears the entry points and drops one user of the bundle; the last
    // user unloads it.
    static void unbind();

    static bool isBound();
    // Null when not bound.
    static void* entryPoint(EntryPoint which);
    template <typename Function>
    static Function function(EntryPoint which) {
        return reinterpret_cast<Function>(entryPoint(which));
    }
    static int userCount();

    // The bundle's version number: major (BCD) in the top byte, then minor
    // and bug-fix nibbles, release stage and build; 0 when unreadable.
    static std::uint32_t bundleVersion(const std::string& bundlePath);
    static std::uint32_t parseVersion(std::string_view text);
    // Major version 1, minor 8 or later.
    static bool versionAccepted(std::uint32_t version);
};

} // namespace kestro::rewire
