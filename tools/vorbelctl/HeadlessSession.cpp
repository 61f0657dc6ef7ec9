#include "tools/vorbelctl/HeadlessSession.h"

#include "engine/config/Config.h"
#include "engine/device/DeviceManager.h"
#include "engine/factory/Factory.h"
#include "engine/files/FileUtils.h"
#include "engine/files/StandardFolders.h"
#include "engine/idle/HostGUITimer.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/media/MediaPool.h"
#include "engine/media/Streamer.h"
#include "engine/media/TAFLFactory.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/VoiceCloner.h"
#include "persistence/ContainerXml.h"
#include "persistence/MediaPoolFilesBridge.h"
#include "persistence/VorbelDocument.h"
#include "plugin/device/PluginDevice.h"

namespace kestro::vorbelctl {

void HeadlessSession::ErrorSink::writeLine(LogLevel level, std::string_view line) {
    if (level != LogLevel::Error)
        return;
    // "E:<thread>:<micros>:<message>\n"
    std::size_t start = 0;
    for (int colon = 0; colon < 3 && start != std::string_view::npos; ++colon) {
        start = line.find(':', start);
        if (start != std::string_view::npos)
            ++start;
    }
    std::string_view message = start == std::string_view::npos ? line : line.substr(start);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    // The chunk lines start with the instance's address; it says nothing here.
    if (message.substr(0, 2) == "0x") {
        const std::size_t blank = message.find(' ');
        if (blank != std::string_view::npos)
            message.remove_prefix(blank + 1);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The first error is the cause; the later ones report its outcome.
    if (first_.empty())
        first_.assign(message);
}

std::string HeadlessSession::ErrorSink::first() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
}

void HeadlessSession::ErrorSink::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    first_.clear();
}

HeadlessSession::HeadlessSession(FlavourKind flavour, int sampleRate, int blockSize)
    : previousSink_(TraceLog::sink()) {
    TraceLog::setSink(&sink_);
    // The application makes its temporary folder at start-up; the chunk
    // goes through it.
    std::string support;
    if (getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, support))
        createFolder(support + "/Kestro/Vorbel/Temp", true);
    resetTempFolderCache();
    // For this process only: nothing flushes it to the user's settings.
    writeConfigInt(kCfgPluginAutoProcess, 0);

    InstanceServices::install(&services_);
    // The file players and loopers keep their files in the pool, fed by the
    // disk streamer: without them a layout's file names were dropped.
    TAFL::Factory::instance().load("");
    Streamer::instance();
    MediaPool::instance().buildFileFilters();
    MediaPoolFilesBridge::installShared();
    // Every layout holds the host device: without the device list and its
    // maker it would be read, and written back, as an unknown module.
    DeviceManager::instance().enumerateDevices();
    PluginDevice::installMaker();
    // Polyphonic containers make their voices through it, as in the plug-in.
    ContainerXml::installVoiceCloner();
    instance_ = std::make_unique<VorbelInstance>();
    const FlavourInfo& info = FlavourInfo::of(flavour);
    const int inputs = info.effect ? kChannelsPerBus * static_cast<int>(info.inputBuses) : 0;
    instance_->hostAudioInputs = inputs;
    instance_->hostMIDIInputs = info.midiIn ? 1 : 0;
    instance_->hostAudioOutputs = flavour == FlavourKind::MIDIInstrument ? 0 : kChannelsPerBus;
    instance_->hostMIDIOutputs = 4;
    instance_->sampleRate = sampleRate;
    instance_->blockSize = blockSize;
    instance_->init();
}

HeadlessSession::~HeadlessSession() {
    instance_.reset();
    if (Streamer* streamer = Streamer::get())
        streamer->die(kStreamerTimeoutMs);
    MediaPoolFilesBridge::uninstallShared();
    MediaPool::release();
    Streamer::forgetInstance();
    TAFL::Factory::release();
    VoiceCloner::install(nullptr);
    InstanceServices::install(nullptr);
    Factory::release();
    DeviceManager::release();
    HostGUITimer::release();
    ParameterPool::release();
    TraceLog::setSink(previousSink_);
}

VorbelDocument* HeadlessSession::document() {
    return instance_ ? dynamic_cast<VorbelDocument*>(instance_->getDocument()) : nullptr;
}

std::string HeadlessSession::firstError() const { return sink_.first(); }

void HeadlessSession::forgetErrors() { sink_.clear(); }

} // namespace kestro::vorbelctl
