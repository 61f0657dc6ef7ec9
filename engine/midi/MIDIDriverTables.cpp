// The driver-wide half of MIDIDriver: the device table, the process's own
// ports and the backend's set-up reports. Reports are turned into device
// events outside the table lock, since the first instance may apply them at
// once and the device manager reads the tables back.

#include "engine/midi/MIDIDriver.h"

#include "engine/device/DeviceManager.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/midi/MIDISendThread.h"
#include "platform/log/TraceLog.h"
#include "platform/midi/MIDIBackend.h"
#include "platform/midi/MIDISetupListener.h"
#include "platform/midi/MIDISystem.h"
#include "platform/midi/VirtualMIDIBackend.h"

#include <atomic>
#include <map>

namespace kestro {

namespace {
namespace driver_tables {

// Counted in bytes, since createOwnPorts cuts longer names with substr.
constexpr std::size_t kMaxPortName = 63;
constexpr int kSourceType = 2;       // an input of the system
constexpr int kDestinationType = 3;  // an output of the system
constexpr int kUniqueIdStep = 32;

// An entry flagged both ways counts as an input, the same choice endpointAdded makes for its log
// lines.
int typeOf(const MIDIDeviceInfo& info) { return info.isInput ? kSourceType : kDestinationType; }

// Sends one device event with the id as its value and, when a name is given, the name cut to the
// half-size text field. Without a device manager the event is simply let go.
void post(int kind, std::int32_t id, const std::string* name) {
    InstanceEvent event{};
    event.kind = kind;
    event.payload.indexed.value = id;
    if (name)
        InstanceEvent::copyText(event.payload.indexed.text, InstanceEvent::kHalfTextSize, *name);
    if (DeviceManager::exists())
        DeviceManager::instance().postToFirstInstance(kind, event);
}

} // namespace driver_tables
} // namespace

// Each handler checks the report and updates or consults the tables under the lock, then releases
// it and posts the event. Reports that concern nothing in the tables, or the driver's own ports
// being added or removed, end without an event.
class MIDIDriver::SetupListener : public MIDISetupListener {
public:
    void endpointAdded(const MIDIEndpointInfo& endpoint) override;
    void endpointRemoved(std::int32_t index) override;
    void endpointRenamed(std::int32_t index, const std::string& name) override;
};

// The one set of tables behind MIDIDriver's static calls and the set-up listener. It is a friend
// of MIDIDriver, which lets makeDriver reach the private constructor.
class MIDIDriverTables {
public:
    // Never destroyed: at exit its drivers' backend may be gone already.
    static MIDIDriverTables& get() {
        static MIDIDriverTables* tables = new MIDIDriverTables;
        return *tables;
    }

    static std::unique_ptr<MIDIDriver> makeDriver(MIDIBackend& backend, bool input, bool isVirtual,
                                                  std::int32_t index) {
        // std::make_unique could not call the private constructor, hence the plain new inside this
        // friend.
        return std::unique_ptr<MIDIDriver>(new MIDIDriver(backend, input, isVirtual, index));
    }

    // Under mutex.
    bool isOwnUniqueId(std::int32_t uniqueId) const {
        // The own range is twice the number of input names, inputs first and outputs after them:
        // with 16 input names, base to base + 31 count as own.
        const auto v = static_cast<std::int64_t>(config.inputNames.size());
        // Widened to 64 bits first, because the difference of two 32-bit ids can overflow 32 bits.
        const std::int64_t offset = static_cast<std::int64_t>(uniqueId) - base;
        return offset >= 0 && offset < 2 * v;
    }
    // Under mutex too: the pointer goes into the map and holds only while its entry stays there.
    // Entries without a unique id are passed over, so their uniqueId value never matches.
    const MIDIDeviceInfo* withUniqueId(std::int32_t uniqueId) const {
        for (const auto& [id, info] : devices)
            if (info.hasUniqueId && info.uniqueId == uniqueId)
                return &info;
        return nullptr;
    }
    void addSystemEndpoint(const MIDIEndpointInfo& endpoint);
    // Without the lock: the backend reports the new ports at once, and the
    // report is turned away by creatingOwnPorts.
    void createOwnPorts(MIDIBackend& backend, bool input, std::map<std::int32_t, MIDIDeviceInfo>& made,
                        std::map<std::int32_t, std::unique_ptr<MIDIDriver>>& drivers);

    // Held for every access to devices and virtualDrivers, whose readers and writers run on
    // different threads.
    std::mutex mutex;
    MIDIDriverConfig config;
    bool initialised = false;
    // Atomic because endpointAdded reads it before taking the mutex, while createOwnPorts is
    // running without it.
    std::atomic<bool> creatingOwnPorts{false};
    // Set from init until close; openEndpoint and endpointAdded take null to mean that the driver
    // is not running.
    MIDIBackend* backend = nullptr;
    // Starts at the configured base and grows by 32 with each clash. The configuration itself is
    // not changed, so a later init counts from the configured value again.
    std::int32_t base = 0;
    std::map<std::int32_t, MIDIDeviceInfo> devices;
    std::map<std::int32_t, std::unique_ptr<MIDIDriver>> virtualDrivers;
    MIDIDriver::SetupListener listener;
};

// Called under mutex. An endpoint that does not work is still listed, under a placeholder name,
// but openEndpoint refuses it. An entry already held under the same index is replaced.
void MIDIDriverTables::addSystemEndpoint(const MIDIEndpointInfo& endpoint) {
    MIDIDeviceInfo info;
    info.interfaceName = endpoint.interfaceName;
    info.name = endpoint.working ? endpoint.name : "Non working";
    info.isInput = endpoint.isSource ? 1 : 0;
    info.isOutput = endpoint.isDestination ? 1 : 0;
    info.id = endpoint.index;
    info.working = endpoint.working ? 1 : 0;
    info.hasUniqueId = endpoint.hasUniqueId;
    info.uniqueId = endpoint.uniqueId;
    if (!endpoint.working)
        TraceLog::error(endpoint.isSource ? "Detected non-working MIDI Source" : "Detected non-working MIDI Destination");
    devices[info.id] = info;
}

// Numbered from base + i (outputs after the inputs); a clash raises the
// base itself by 32, for this port and every later one.
void MIDIDriverTables::createOwnPorts(MIDIBackend& backend, bool input, std::map<std::int32_t, MIDIDeviceInfo>& made,
                                      std::map<std::int32_t, std::unique_ptr<MIDIDriver>>& drivers) {
    const std::vector<std::string>& names = input ? config.inputNames : config.outputNames;
    // With 4 input names the first output gets base + 4.
    const std::int32_t first = input ? 0 : static_cast<std::int32_t>(config.inputNames.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = names[i].substr(0, driver_tables::kMaxPortName);
        const std::int32_t index = backend.createOwnPort(name, input);
        // The port is left out, but its number stays unused, since the ids are counted from i and
        // not from the ports made.
        if (index < 0) {
            TraceLog::error(input ? "Error creating virtual destination!" : "Error creating virtual source!");
            continue;
        }
        MIDIDeviceInfo info;
        info.interfaceName = VirtualMIDIBackend::kVirtualInterface;
        info.name = name;
        info.isInput = input ? 1 : 0;
        info.isOutput = input ? 0 : 1;
        info.id = index;
        // Only a taken id leads to another try. With base 100, input port 1 asks for 101; if that
        // is taken, base becomes 132 and the port asks for 133, while port 0 keeps its 100.
        for (;;) {
            const std::int32_t uniqueId = base + first + static_cast<std::int32_t>(i);
            const MIDIBackend::UniqueIdAnswer answer = backend.setUniqueId(index, uniqueId);
            if (answer == MIDIBackend::UniqueIdAnswer::Taken) {
                base += driver_tables::kUniqueIdStep;
                continue;
            }
            // On any other answer the port is kept without a unique id.
            if (answer == MIDIBackend::UniqueIdAnswer::Set) {
                info.hasUniqueId = true;
                info.uniqueId = uniqueId;
            }
            break;
        }
        // Collected in the caller's maps, since the lock is not held here; init moves both into
        // the tables afterwards.
        made[index] = info;
        drivers[index] = makeDriver(backend, input, true, index);
    }
}

void MIDIDriver::configure(const MIDIDriverConfig& config) {
    MIDIDriverTables& t = MIDIDriverTables::get();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.config = config;
}

MIDIDriverConfig MIDIDriver::configuration() {
    MIDIDriverTables& t = MIDIDriverTables::get();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.config;
}

// Works in three steps: under the lock it lists the system's endpoints, without the lock it
// creates the own ports, and under the lock again it enters those ports in the tables and marks
// the driver as initialised.
void MIDIDriver::init() {
    MIDIDriverTables& t = MIDIDriverTables::get();
    MIDIBackend& backend = MIDISystem::backend();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.initialised)
            return;
        TraceLog::info("using MIDI Client name: " + t.config.clientName);
        t.backend = &backend;
        t.base = t.config.baseUniqueId;
        backend.setClientName(t.config.clientName);
        std::vector<MIDIEndpointInfo> endpoints;
        backend.getEndpoints(endpoints);
        for (const MIDIEndpointInfo& endpoint : endpoints)
            t.addSystemEndpoint(endpoint);
        // Set before the listener is registered and the first port is made; otherwise the report
        // of an own port could enter the table as a system endpoint and be posted as a new device.
        t.creatingOwnPorts = true;
    }
    // Reports of the ports made here are the driver's own and are ignored.
    backend.addSetupListener(&t.listener);
    std::map<std::int32_t, MIDIDeviceInfo> made;
    std::map<std::int32_t, std::unique_ptr<MIDIDriver>> drivers;
    t.createOwnPorts(backend, true, made, drivers);
    t.createOwnPorts(backend, false, made, drivers);
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto& [index, info] : made)
        t.devices[index] = info;
    for (auto& [index, driver] : drivers)
        t.virtualDrivers[index] = std::move(driver);
    // Cleared only after virtualDrivers is filled: from here on endpointAdded recognises a late
    // report of an own port by its index there.
    t.creatingOwnPorts = false;
    t.initialised = true;
}

// Also works without a preceding init: backend is then null, no listener is removed and the tables
// are already empty.
void MIDIDriver::close() {
    MIDIDriverTables& t = MIDIDriverTables::get();
    MIDIBackend* backend = nullptr;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        backend = t.backend;
    }
    // Outside the lock: a backend may wait here for a report under way,
    // which takes the lock.
    if (backend)
        backend->removeSetupListener(&t.listener);
    std::lock_guard<std::mutex> lock(t.mutex);
    // Destroys the own ports' drivers, so pointers handed out by findVirtualDriver end here.
    t.virtualDrivers.clear();
    t.devices.clear();
    t.backend = nullptr;
    // Lets init run again; config is left as it is, so the next init uses the same names and base
    // unless configure is called in between.
    t.initialised = false;
    MIDISendThread::stop();
}

bool MIDIDriver::isInitialised() {
    MIDIDriverTables& t = MIDIDriverTables::get();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.initialised;
}

std::vector<MIDIDeviceInfo> MIDIDriver::devices() {
    MIDIDriverTables& t = MIDIDriverTables::get();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Copied out so that the caller can walk the list without the lock; the map's key order gives
    // the id order.
    std::vector<MIDIDeviceInfo> out;
    for (const auto& [id, info] : t.devices)
        out.push_back(info);
    return out;
}

bool MIDIDriver::findDevice(std::int32_t id, MIDIDeviceInfo& out) {
    MIDIDriverTables& t = MIDIDriverTables::get();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.devices.find(id);
    // out is left untouched when the id is unknown.
    if (it == t.devices.end())
        return false;
    out = it->second;
    return true;
}

MIDIDriver* MIDIDriver::findVirtualDriver(std::int32_t id) {
    MIDIDriverTables& t = MIDIDriverTables::get();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.virtualDrivers.find(id);
    // The table keeps ownership; the pointer is good until close.
    return it == t.virtualDrivers.end() ? nullptr : it->second.get();
}

std::int32_t MIDIDriver::currentBaseUniqueId() {
    MIDIDriverTables& t = MIDIDriverTables::get();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.base;
}

std::unique_ptr<MIDIDriver> MIDIDriver::openEndpoint(std::int32_t id) {
    MIDIDriverTables& t = MIDIDriverTables::get();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.devices.find(id);
    // Own ports are in devices as well, so they have to be excluded through virtualDrivers: each
    // already has its one driver there.
    if (!t.backend || it == t.devices.end() || !it->second.working || t.virtualDrivers.count(id) != 0)
        return nullptr;
    // An endpoint that is both source and destination is opened as an input.
    return MIDIDriverTables::makeDriver(*t.backend, it->second.isInput != 0, false, id);
}

// --- set-up reports (the backend's thread) ------------------------------------------------

void MIDIDriver::SetupListener::endpointAdded(const MIDIEndpointInfo& endpoint) {
    if (!endpoint.isSource && !endpoint.isDestination)
        return;
    MIDIDriverTables& t = MIDIDriverTables::get();
    if (t.creatingOwnPorts.load())
        return;
    std::int32_t id = 0;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        // A report can still arrive when close has already cleared the backend; nothing may be
        // added then.
        if (!t.backend || t.virtualDrivers.count(endpoint.index) != 0)
            return;
        // Recognises an own port by interface name and id range when its index is not among the
        // virtual drivers.
        if (endpoint.hasUniqueId && endpoint.interfaceName == VirtualMIDIBackend::kVirtualInterface &&
            t.isOwnUniqueId(endpoint.uniqueId))
            return;
        const int type = endpoint.isSource ? driver_tables::kSourceType : driver_tables::kDestinationType;
        // The unique id is compared as well as the index, so an endpoint that is reported again
        // under another index does not get a second entry.
        if (t.devices.count(endpoint.index) != 0 || (endpoint.hasUniqueId && t.withUniqueId(endpoint.uniqueId))) {
            TraceLog::infof("%s (%d) already there!?!", endpoint.name.c_str(), type);
            return;
        }
        t.addSystemEndpoint(endpoint);
        id = endpoint.index;
        TraceLog::infof("%s (%d) added", endpoint.name.c_str(), type);
    }
    // The entry is in the table before the event goes out, so whoever handles it can look the id
    // up with findDevice.
    driver_tables::post(AddMIDIDevice, id, nullptr);
}

void MIDIDriver::SetupListener::endpointRemoved(std::int32_t index) {
    MIDIDriverTables& t = MIDIDriverTables::get();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        const auto it = t.devices.find(index);
        // Own ports stay in the table until close, even when the backend reports them gone.
        if (it == t.devices.end() || t.virtualDrivers.count(index) != 0)
            return;
        // Logged before the erase, which destroys the entry holding the name.
        TraceLog::infof("%s (%d) removed", it->second.name.c_str(), driver_tables::typeOf(it->second));
        t.devices.erase(it);
    }
    driver_tables::post(RemoveMIDIDevice, index, nullptr);
}

// The table keeps the old name; the device manager renames its entry.
void MIDIDriver::SetupListener::endpointRenamed(std::int32_t index, const std::string& name) {
    MIDIDriverTables& t = MIDIDriverTables::get();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        // Own ports are in devices too, so their renames are passed on, unlike their additions and
        // removals. An empty name is ignored.
        if (t.devices.count(index) == 0 || name.empty())
            return;
    }
    driver_tables::post(RenameMIDIDevice, index, &name);
}

} // namespace kestro
