/*
 * Presents the Linux event devices of a folder as HID devices with usages and elements. Building
 * the list opens each readable node, asks the kernel what it can report and keeps the descriptor
 * open until the list is released. Queueing a device hands that descriptor to the watcher, whose
 * wake-ups lead to a read loop that passes each change to the device's callback. A cookie made of
 * event type and code ties such a change to the element in the device's record.
 */
#include "platform/hid/EvdevHIDBackend.h"

#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kestro::hid {

namespace {
namespace evdev {

constexpr std::size_t kLongBits = sizeof(unsigned long) * 8;

// Matches the kernel's layout, an array of unsigned long with the lowest bit first. With 64-bit
// longs, bit 70 is bit 6 of word 1.
template <std::size_t Bits>
struct BitSet {
    unsigned long words[(Bits + kLongBits - 1) / kLongBits] = {};
    bool has(unsigned bit) const { return bit < Bits && (words[bit / kLongBits] >> (bit % kLongBits)) & 1ul; }
};

// Type 0 asks for the supported event types; any other type asks for the codes supported within
// it.
template <std::size_t Bits>
bool readBits(int fd, unsigned type, BitSet<Bits>& bits) {
    return ::ioctl(fd, EVIOCGBIT(type, sizeof bits.words), bits.words) >= 0;
}

// event<N> in number order, so that a device keeps its place between runs.
std::vector<std::string> eventNodes(const std::string& folder) {
    // Sorting on the number puts event2 before event10, which sorting by name would reverse. A
    // folder that can't be opened gives an empty list.
    std::vector<std::pair<long, std::string>> found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strncmp(name, "event", 5) != 0 || name[5] == '\0')
                continue;
            char* end = nullptr;
            const long number = std::strtol(name + 5, &end, 10);
            // Takes the name only if digits run to its end, so "event3x" is passed over.
            if (*end == '\0')
                found.emplace_back(number, folder + "/" + name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

// Both tables are indexed by the kernel's axis code, so their order must follow ABS_X to ABS_BRAKE
// and REL_X to REL_MISC.
constexpr const char* kAbsNames[] = {"X", "Y", "Z", "Rx", "Ry", "Rz", "Throttle", "Rudder", "Wheel", "Gas", "Brake"};
constexpr const char* kRelNames[] = {"X", "Y", "Z", "Rx", "Ry", "Rz", "Horizontal Wheel", "Dial", "Wheel", "Misc"};

// Codes fit in 16 bits, so no two pairs collide: type 3 with code 1 gives 0x30001. inspect and
// readable must both build cookies here, or events would no longer match their elements.
std::uint64_t cookieOf(unsigned type, unsigned code) { return (static_cast<std::uint64_t>(type) << 16) | code; }

} // namespace evdev
} // namespace

EvdevHIDBackend::EvdevHIDBackend(std::unique_ptr<FdWatcher> watcher, std::string folder)
    : watcher_(std::move(watcher)), folder_(std::move(folder)) {}

// Runs while watcher_ still exists, which the release needs in order to stop the watches.
EvdevHIDBackend::~EvdevHIDBackend() { releaseDeviceList(); }

bool EvdevHIDBackend::buildDeviceList() {
    // Rebuilding drops the earlier list first, so callbacks must be queued again and record
    // pointers from device() no longer hold.
    releaseDeviceList();
    for (const std::string& path : evdev::eventNodes(folder_)) {
        // Only the nodes this user may read are devices for us.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Each node has its own heap block because the watcher is given its address, which must
        // not move when the vector grows.
        auto node = std::make_unique<Node>();
        node->fd = fd;
        node->owner = this;
        // A node that fails here never enters the list, so its descriptor has to be closed on the
        // spot.
        if (!inspect(fd, node->record)) {
            ::close(fd);
            continue;
        }
        devices_.push_back(std::move(node));
    }
    listed_ = true;
    return true;
}

bool EvdevHIDBackend::inspect(int fd, HIDDeviceRecord& record) const {
    evdev::BitSet<EV_CNT> types;
    evdev::BitSet<KEY_CNT> keys;
    evdev::BitSet<REL_CNT> rels;
    evdev::BitSet<ABS_CNT> abses;
    if (!evdev::readBits(fd, 0, types))
        return false;
    // A type the device doesn't report leaves its set all zero and adds no elements below.
    if (types.has(EV_KEY))
        evdev::readBits(fd, EV_KEY, keys);
    if (types.has(EV_REL))
        evdev::readBits(fd, EV_REL, rels);
    if (types.has(EV_ABS))
        evdev::readBits(fd, EV_ABS, abses);

    // The spare byte keeps the name terminated even when the kernel fills the rest.
    char name[256] = {};
    if (::ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0 && name[0] != '\0')
        record.product = std::string(name, ::strnlen(name, sizeof name));

    // Requires the whole row from Q to P, so a device with just a few keys, such as a power
    // button, is not taken for a keyboard.
    bool letters = true;
    for (unsigned k = KEY_Q; k <= KEY_P; ++k)
        letters = letters && keys.has(k);
    record.primaryUsagePage = 1;
    // The first match wins, so the order matters: a game pad usually has ABS_X as well and must be
    // tested before the joystick rule. The numbers are the ones usageName translates for page 1.
    if (letters)
        record.primaryUsage = 6;
    else if (rels.has(REL_X) && keys.has(BTN_LEFT))
        record.primaryUsage = 2;
    else if (keys.has(BTN_GAMEPAD))
        record.primaryUsage = 5;
    else if (keys.has(BTN_JOYSTICK) || abses.has(ABS_X))
        record.primaryUsage = 4;
    else
        record.primaryUsagePage = record.primaryUsage = 0;

    for (unsigned code = 0; code < ABS_CNT; ++code) {
        input_absinfo info{};
        // An axis whose range can't be read is left out, since its element would have no limits.
        if (!abses.has(code) || ::ioctl(fd, EVIOCGABS(code), &info) < 0)
            continue;
        record.elements.push_back({kEventPage + EV_ABS, code, kAxisInput, evdev::cookieOf(EV_ABS, code),
                                   info.minimum, info.maximum, false});
    }
    // Relative inputs report steps; a mouse's report range is the usual one.
    for (unsigned code = 0; code < REL_CNT; ++code)
        if (rels.has(code))
            record.elements.push_back(
                {kEventPage + EV_REL, code, kMiscInput, evdev::cookieOf(EV_REL, code), -127, 127, true});
    for (unsigned code = 0; code < KEY_CNT; ++code)
        if (keys.has(code))
            record.elements.push_back(
                {kEventPage + EV_KEY, code, kButtonInput, evdev::cookieOf(EV_KEY, code), 0, 1, false});
    return true;
}

const HIDDeviceRecord* EvdevHIDBackend::device(std::size_t index) const {
    // The pointer stays good until the list is released or rebuilt.
    return index < devices_.size() ? &devices_[index]->record : nullptr;
}

std::optional<std::string> EvdevHIDBackend::usageName(std::uint32_t usagePage, std::uint32_t usage) const {
    char text[48];
    if (usagePage == 1) {
        switch (usage) {
        case 2: return std::string("Mouse");
        case 4: return std::string("Joystick");
        case 5: return std::string("Game Pad");
        case 6: return std::string("Keyboard");
        default: return std::nullopt;
        }
    }
    if (usagePage == kEventPage + EV_ABS) {
        if (usage < std::size(evdev::kAbsNames))
            return std::string(evdev::kAbsNames[usage]);
        if (usage >= ABS_HAT0X && usage <= ABS_HAT3Y) {
            // The hat axes come in X and Y pairs: ABS_HAT0X + 3 gives 3 / 2 = 1 and an odd
            // remainder, hence "Hat 1 Y".
            std::snprintf(text, sizeof text, "Hat %u %s", (usage - ABS_HAT0X) / 2, (usage - ABS_HAT0X) % 2 ? "Y" : "X");
            return std::string(text);
        }
        std::snprintf(text, sizeof text, "Axis %u", usage);
        return std::string(text);
    }
    if (usagePage == kEventPage + EV_REL) {
        if (usage < std::size(evdev::kRelNames))
            return std::string(evdev::kRelNames[usage]);
        std::snprintf(text, sizeof text, "Relative %u", usage);
        return std::string(text);
    }
    if (usagePage == kEventPage + EV_KEY) {
        // Buttons count from 1 at BTN_MISC, so BTN_LEFT, 16 codes further on, becomes "Button 17".
        if (usage >= BTN_MISC && usage < KEY_OK)
            std::snprintf(text, sizeof text, "Button %u", usage - BTN_MISC + 1);
        else
            std::snprintf(text, sizeof text, "Key %u", usage);
        return std::string(text);
    }
    return std::nullopt;
}

bool EvdevHIDBackend::queueDevice(std::size_t index, HIDValueCallback callback, void* context) {
    if (index >= devices_.size() || !watcher_)
        return false;
    Node& node = *devices_[index];
    node.callback = callback;
    node.context = context;
    // A watch of 0 means none is active. Queueing a device again only swaps the callback, while a
    // device whose watch was dropped after a read error gets a new one.
    if (node.watch == 0)
        node.watch = watcher_->watch(node.fd, &EvdevHIDBackend::readable, &node);
    return node.watch != 0;
}

// May be called for a device that isn't queued; releaseDeviceList relies on that.
void EvdevHIDBackend::dequeueDevice(std::size_t index) {
    if (index >= devices_.size())
        return;
    Node& node = *devices_[index];
    if (node.watch != 0 && watcher_)
        watcher_->unwatch(node.watch);
    node.watch = 0;
    node.callback = nullptr;
    node.context = nullptr;
}

void EvdevHIDBackend::releaseDeviceList() {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        // The watch must end before the close, because the system may give the same descriptor
        // number to the next file opened.
        dequeueDevice(i);
        ::close(devices_[i]->fd);
    }
    devices_.clear();
    listed_ = false;
}

void EvdevHIDBackend::readable(int fd, void* context) {
    auto& node = *static_cast<Node*>(context);
    input_event events[32];
    // Reads until the queue is drained; the descriptor was opened non-blocking, so an empty queue
    // ends in EAGAIN instead of a wait.
    for (;;) {
        const ssize_t got = ::read(fd, events, sizeof events);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // An unplugged device would wake the loop for ever: stop watching.
            if (errno != EAGAIN) {
                TraceLog::errorf("HID device %s: %s", node.record.product.value_or("").c_str(), std::strerror(errno));
                if (node.watch != 0)
                    node.owner->watcher_->unwatch(node.watch);
                // Keeps a later dequeue from ending the same watch twice. The device stays listed
                // and its descriptor open until the list is released.
                node.watch = 0;
            }
            return;
        }
        const std::size_t count = static_cast<std::size_t>(got) / sizeof(input_event);
        for (std::size_t i = 0; i < count; ++i) {
            const input_event& e = events[i];
            // Other types, such as the sync markers between reports, have no element in the
            // record.
            if (e.type != EV_ABS && e.type != EV_REL && e.type != EV_KEY)
                continue;
            // Value 2 is the kernel's key repeat; dropping it keeps keys within their declared
            // range of 0 to 1.
            if (e.type == EV_KEY && e.value == 2)
                continue;
            // Tested for each event because dequeueDevice clears the callback, and a callback may
            // do that to its own device in the middle of a batch.
            if (node.callback)
                node.callback(node.context, evdev::cookieOf(e.type, e.code), e.value);
        }
        // Fewer than 32 events means the queue was emptied, which saves a further read just to get
        // EAGAIN.
        if (got == 0 || count < std::size(events))
            return;
    }
}

} // namespace kestro::hid
