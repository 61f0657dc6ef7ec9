/*
 * Moves a map store's contents between memory, the module's attributes, presets and files, as text
 * that the derived class formats and parses. The saving paths refresh the attribute from the store
 * before the base class acts; the loading paths let the base class go first and then parse the
 * attribute into the store. The mutex is held only for the conversion, so file work does not keep
 * the render thread from the store. Idle ticks top up the store's room and report dropped writes.
 */
#include "modules/values/MapModule.h"

#include "engine/files/RemotePathCheck.h"
#include "engine/module/OSCParameterMethod.h"
#include "engine/threads/LockRetrying.h"
#include "platform/log/TraceLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {

namespace {
namespace map_module {

constexpr char kAttribute[] = "mapContents";
constexpr char kSave[] = "map_save";
constexpr char kLoad[] = "map_load";
enum HandledMethod : std::int32_t { Save, Load };
constexpr OSCHandledMethod kHandled[] = {
    {.name = kSave, .help = "Save current map contents to file:\n[string]", .id = Save},
    {.name = kLoad, .help = "Load a file and use it to set map contents:\n[string]", .id = Load},
};

// Loops because write may take only part of the text, and retries when a signal interrupts it. On
// failure errno still tells the cause, which saveMap reads.
bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace map_module
} // namespace

// logName is kept as a pointer, so the text must outlive the module, as a string literal does.
MapModule::MapModule(const ModuleShape& shape, const char* logName, const char* mutexName)
    : KitModule(shape.withHandledOSCMethods(map_module::kHandled)), mutex_(mutexName), logName_(logName) {}

MapModule::~MapModule() { idle_.leave(getContext()); }

void MapModule::initDSP() { idle_.follow(getContext()); }

std::string MapModule::mapText() {
    std::string text;
    lockRetrying(mutex_);
    formatStoreLocked(text);
    mutex_.unlock();
    return text;
}

void MapModule::readMapText(const std::string& text) {
    lockRetrying(mutex_);
    parseStoreLocked(text);
    mutex_.unlock();
}

void MapModule::preSave() { setAttribute(map_module::kAttribute, mapText()); }

void MapModule::postLoad() {
    Vorbel::postLoad();
    readMapAttribute();
}

// Apart from a load, the base's post-load step must not run: it takes the
// processing mode as reached, which would cut short a fade the module is in
// (a preset recalling Mute, say).
void MapModule::readMapAttribute() {
    if (hasAttribute(map_module::kAttribute))
        readMapText(getAttribute(map_module::kAttribute));
}

void MapModule::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged)
        readMapAttribute();
}

// The attribute is refreshed first, so that the base class works with the current store and not
// the text of the last save.
void MapModule::updateCurrentPreset() {
    preSave();
    Vorbel::updateCurrentPreset();
}

// An index past the bank recalls nothing; reading the attribute then would
// put back the store of the last save over what was written since.
void MapModule::recallPreset(std::uint32_t index) {
    // Decided before the base call, so the test uses the preset list as it was when the recall was
    // asked for.
    const bool recalls = index < presets.size();
    Vorbel::recallPreset(index);
    if (recalls)
        readMapAttribute();
}

std::int32_t MapModule::addPreset(bool readOnly, bool captureAttributes) {
    preSave();
    const std::int32_t count = Vorbel::addPreset(readOnly, captureAttributes);
    const std::string& text = getAttribute(map_module::kAttribute);
    // The text is put into the presets directly, whatever captureAttributes says: into the first
    // one when it has just become the only preset, and into the current one unless that is
    // read-only.
    if (count == 1)
        presets[0]->attributes[map_module::kAttribute] = text;
    if (currentPreset >= 0 && static_cast<std::size_t>(currentPreset) < presets.size() &&
        !presets[static_cast<std::size_t>(currentPreset)]->readOnly)
        presets[static_cast<std::size_t>(currentPreset)]->attributes[map_module::kAttribute] = text;
    return count;
}

void MapModule::copyPreset(std::uint32_t from, std::uint32_t to) {
    preSave();
    Vorbel::copyPreset(from, to);
}

// The file methods run on the OSC thread; the path comes from outside and
// must pass the remote path checks first.
void MapModule::handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) {
    if (arguments.empty() || arguments[0].type != OSCArgument::String)
        return;
    const std::string& path = arguments[0].stringValue;
    const bool save = id == map_module::Save;
    // Saving and loading have separate path checks; a refused path ends the call with the store
    // and the file untouched.
    if (save ? acceptRemoteWritePath(map_module::kSave, path) : acceptRemotePath(map_module::kLoad, path))
        save ? saveMap(path) : loadMap(path);
}

// Written beside the file and renamed over it, so a failed save never
// leaves the old file emptied.
void MapModule::saveMap(const std::string& path) {
    // Taken as a snapshot before any file is opened, so the store is unlocked again during the
    // disk work.
    const std::string text = mapText();
    // mkostemp replaces the X's in place, so temp then holds the real name. Staying in the
    // target's folder keeps the rename within one file system.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        TraceLog::errorf("%s, cannot write map file %s: %s", logName_, path.c_str(), std::strerror(errno));
        return;
    }
    // mkostemp creates the file readable by its owner alone, and the rename would carry that over.
    // An existing map file passes on its mode, say 0640; a new one gets 0644.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0)
        ::fchmod(fd, existing.st_mode & 07777);
    else
        ::fchmod(fd, 0644);
    bool ok = map_module::writeAll(fd, text);
    // Kept at once, since close and unlink can change errno before the log line is written.
    int error = errno;
    // A failed close counts as a failed save, but an earlier write error keeps its own cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        TraceLog::errorf("%s, cannot write map file %s: %s", logName_, path.c_str(), std::strerror(error));
    }
}

void MapModule::loadMap(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // An empty file, or a length that cannot be told (-1), leaves the store as it was.
    if (length <= 0)
        return;
    std::string text;
    try {
        text.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        TraceLog::errorf("%s, cannot create buffer to load from file : %lld", logName_,
                         static_cast<long long>(length));
        return;
    }
    in.seekg(0, std::ios::beg);
    in.read(text.data(), length);
    // Trims the text to what was really read, should the file have shrunk meanwhile.
    text.resize(static_cast<std::size_t>(in.gcount()));
    readMapText(text);
}

void MapModule::onNonGuiIdle() {
    topUpStore();
    // The counter only grows, so the difference is what this tick reports: 12 dropped with 5
    // already reported logs 7.
    const std::uint64_t dropped = dropped_.load(std::memory_order_relaxed);
    if (dropped != droppedReported_) {
        TraceLog::errorf("%s %s: %llu writes dropped, no room reserved yet", logName_, getUID().c_str(),
                         static_cast<unsigned long long>(dropped - droppedReported_));
        droppedReported_ = dropped;
    }
}

} // namespace kestro
