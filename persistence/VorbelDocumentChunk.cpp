// The host-state chunk: the layout goes through a temporary layout file in
// both directions, so the host stores exactly what a file save writes.
//
// Loading stops processing, refuses anything that cannot give a layout
// before the open layout is touched, and starts processing again on every
// path that stopped it.
#include "persistence/VorbelDocument.h"

#include "engine/config/Config.h"
#include "engine/device/DeviceManager.h"
#include "engine/files/MessageBox.h"
#include "engine/instance/MainWindowInterface.h"
#include "engine/instance/VorbelInstance.h"
#include "persistence/HostStateChunk.h"
#include "persistence/LayoutTextCheck.h"
#include "platform/files/SafeFiles.h"
#include "platform/log/TraceLog.h"

#include <cinttypes>
#include <string_view>

namespace kestro {

namespace {

// Stops processing for a chunk load and puts it back afterwards. With a
// main window the play toggle goes through it, so its buttons follow.
class ProcessingPause {
public:
    ProcessingPause(VorbelInstance& instance, const std::string& prefix) : instance_(instance) {
        DeviceManager& manager = DeviceManager::instance();
        if (!manager.isPlaying(&instance_, true))
            return;
        TraceLog::infof("%s openDocumentChunk Processing is on, so stopping audio", prefix.c_str());
        if (instance_.mainWindow) {
            instance_.mainWindow->onPlayToggleKey();
            stopped_ = !manager.isPlaying(&instance_, true);
        } else {
            stopped_ = manager.setPlaying(&instance_, false);
        }
        failed_ = !stopped_;
    }

    // False when processing should have stopped and did not.
    bool ready() const { return !failed_; }

    // After a load that replaced the layout: the configuration decides.
    bool resumeAfterLoad() {
        if (!stopped_)
            return true;
        std::int32_t autoProcess = 1;
        readConfigInt(kCfgPluginAutoProcess, autoProcess);
        if (autoProcess == 0)
            return true;
        TraceLog::info("openDocumentChunk Processing at startup is on, so starting audio");
        return start();
    }

    // After a refused chunk: the layout is the one that ran, so it runs on.
    bool resume() {
        if (!stopped_)
            return true;
        TraceLog::info("openDocumentChunk chunk not taken, so starting audio again");
        return start();
    }

private:
    bool start() {
        stopped_ = false;
        DeviceManager& manager = DeviceManager::instance();
        if (instance_.mainWindow) {
            instance_.mainWindow->onPlayToggleKey();
            return manager.isPlaying(&instance_, true);
        }
        return manager.setPlaying(&instance_, true);
    }

    VorbelInstance& instance_;
    bool stopped_ = false;
    bool failed_ = false;
};

} // namespace

bool VorbelDocument::saveDocumentChunk(const std::uint8_t*& start, std::uint64_t& size) {
    size = 0;
    const std::string prefix = logPrefix();
    const std::string temporary = temporaryFile("chunk");
    if (temporary.empty() || !saveTemporaryCopy(temporary)) {
        TraceLog::error("saveDocumentChunk saveDocument failed!");
        removeFile(temporary);
        return false;
    }
    std::vector<std::uint8_t> text;
    const bool read = readWholeFile(temporary, text, HostStateChunk::kMaxTextSize);
    removeFile(temporary);
    if (!read)
        TraceLog::errorf("%s saveDocumentChunk BAD1", prefix.c_str());
    if (!read || !HostStateChunk::pack(text.data(), text.size(), chunkBuffer, prefix)) {
        TraceLog::errorf("%s saveDocumentChunk Major ERROR!", prefix.c_str());
        return false;
    }
    size = chunkBuffer.size();
    TraceLog::infof("%s saveDocumentChunk final size = %" PRIu64, prefix.c_str(), size);
    start = chunkBuffer.data();
    // Only now has the host got the layout.
    instance.layoutModified.store(0);
    return true;
}

bool VorbelDocument::openDocumentChunk(const std::uint8_t* start, std::uint64_t size) {
    const std::string prefix = logPrefix();
    TraceLog::infof("%s openDocumentChunk received chunk(0x%" PRIxPTR ") of size: %" PRIu64, prefix.c_str(),
                    reinterpret_cast<std::uintptr_t>(start), size);
    if (size == 0 || !start) {
        TraceLog::error("size of 0, most likely a bad save");
        return false;
    }
    if (!instance.isOwningThread())
        TraceLog::errorf("%s Not in main thread?!!!! unknown behaviour follows", prefix.c_str());

    ProcessingPause pause(instance, prefix);
    bool loaded = false;
    if (pause.ready()) {
        std::vector<std::uint8_t> text;
        const HostStateChunk::Status status = HostStateChunk::unpack(start, size, text, prefix);
        if (status == HostStateChunk::Status::BadMagic)
            showMessage("Invalid Saved File!", kMessageError);
        loaded = status == HostStateChunk::Status::Ok && loadChunkText(text, prefix);
    }
    const bool running = loaded ? pause.resumeAfterLoad() : pause.resume();
    if (!loaded || !running) {
        TraceLog::errorf("%s openDocumentChunk Major ERROR!", prefix.c_str());
        return false;
    }
    return true;
}

bool VorbelDocument::loadChunkText(const std::vector<std::uint8_t>& text, const std::string& prefix) {
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    if (!LayoutTextCheck::holdsLayout(view)) {
        TraceLog::errorf("%s openDocumentChunk the chunk holds no layout", prefix.c_str());
        return false;
    }
    const std::string temporary = temporaryFile("chunk");
    if (temporary.empty()) {
        TraceLog::errorf("%s openDocumentChunk BAD1", prefix.c_str());
        return false;
    }
    if (!writeFileSafely(temporary, text.data(), text.size(), this)) {
        TraceLog::errorf("%s openDocumentChunk BAD2", prefix.c_str());
        removeFile(temporary);
        return false;
    }
    const bool loaded = replaceLayoutKeepingOld(temporary, kUntitled);
    if (!loaded)
        TraceLog::errorf("%s openDocumentChunk openDocument:%s", prefix.c_str(), temporary.c_str());
    removeFile(temporary);
    return loaded;
}

} // namespace kestro
