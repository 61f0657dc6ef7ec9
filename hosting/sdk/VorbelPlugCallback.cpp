// The host side of the callbacks a plug-in makes. A parameter id without a
// parameter is ignored; set values propagate over the parameter's links and
// to the OSC client, and reach the module's own handler only for built-in
// (negative) ids, so a plug-in is not told back what it set itself. Texts
// from the plug-in are read up to their NUL within the interface's bound.

#include "hosting/sdk/VorbelPlug.h"

#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"

#include <algorithm>
#include <cstring>

namespace kestro {

namespace {
namespace plugcallback {

// Texts a plug-in hands in are at most one descriptor text long.
std::string text(const void* p) {
    const auto* chars = static_cast<const char*>(p);
    return std::string(chars, strnlen(chars, PLUG_TEXT_SIZE - 1));
}

} // namespace plugcallback
} // namespace

void VorbelPlug::hostCallbackEntry(PlugHost* host, std::int32_t opcode, std::int64_t index, void* p) {
    if (host && host->module)
        static_cast<VorbelPlug*>(host->module)->hostCallback(opcode, index, p);
}

void VorbelPlug::hostCallback(std::int32_t opcode, std::int64_t index, void* p) {
    if (opcode == hostUpdatePortNames) {
        updateChannelNames();
        return;
    }
    if (opcode == hostSetModuleName) {
        if (p)
            setName(plugcallback::text(p));
        return;
    }
    Parameter* parameter = ownParameter(index);
    if (!parameter || !p)
        return;
    switch (opcode) {
    case hostGetParameterValue: {
        double value = 0.0;
        parameter->getValue(value);
        *static_cast<double*>(p) = value;
        break;
    }
    case hostGetParameterText: {
        std::string value;
        parameter->getValueText(value);
        const std::size_t n = std::min<std::size_t>(value.size(), PLUG_PARAMETER_TEXT_SIZE - 1);
        std::memcpy(p, value.data(), n);
        static_cast<char*>(p)[n] = '\0';
        break;
    }
    case hostGetParameterInt: {
        std::int32_t value = 0;
        parameter->getValue(value);
        *static_cast<std::int32_t*>(p) = value;
        break;
    }
    case hostSetParameterValue:
    case hostSetParameterText:
    case hostSetParameterInt:
        setFromHost(parameter, opcode, p);
        break;
    case hostSetParameterEditable:
        setParameterEditable(parameter, *static_cast<const std::int32_t*>(p) == 1);
        break;
    case hostGetMediaFileInfo:
        fillMediaFileInfo(parameter->getId(), *static_cast<PlugMediaFileInfo*>(p));
        break;
    case hostSetParameterUserRange:
        setUserRange(parameter, static_cast<const double*>(p));
        break;
    default:
        break;
    }
}

void VorbelPlug::setFromHost(Parameter* p, std::int32_t opcode, void* value) {
    if (opcode == hostSetParameterValue)
        setParameter(p, *static_cast<const double*>(value));
    else if (opcode == hostSetParameterText)
        setParameter(p, plugcallback::text(value));
    else
        setParameter(p, *static_cast<const std::int32_t*>(value));
    fireParameterUpdate(p, p->getId() < 0);
}

void VorbelPlug::setUserRange(Parameter* p, const double* range) {
    const bool minimumHeld = p->setUserMin(range[0]);
    p->setUserMax(range[1]);
    if (!minimumHeld)
        p->setUserMin(range[0]);
    double value = 0.0;
    p->getValue(value);
    setParameter(p, value);
    fireParameterUpdate(p, true);
}

// Only audio files are described; an unknown name leaves the record empty
// and the parameter without a file.
void VorbelPlug::fillMediaFileInfo(std::int32_t id, PlugMediaFileInfo& info) {
    const std::string name(info.name, strnlen(info.name, sizeof info.name));
    std::memset(info.path, 0, sizeof info.path);
    info.channels = 0;
    info.frames = 0;
    info.sampleRate = 0;
    std::fill(std::begin(info.channelData), std::end(info.channelData), nullptr);
    MediaPool& pool = MediaPool::instance();
    std::string path;
    if (const auto it = pool.shortcutToPath.find(name); it != pool.shortcutToPath.end())
        path = it->second;
    const KxAudioFile* file = path.empty() ? nullptr : pool.findAudio(path);
    if (!file) {
        setMediaPoolFile(id, std::string());
        return;
    }
    const std::size_t n = std::min<std::size_t>(path.size(), sizeof info.path - 1);
    std::memcpy(info.path, path.data(), n);
    info.channels = static_cast<std::int32_t>(file->getNumChannels());
    info.frames = file->getNumFrames();
    info.sampleRate = static_cast<std::int64_t>(file->sampleRate());
    for (std::uint32_t k = 0; k < file->getNumChannels() && k < PLUG_MEDIA_CHANNELS; ++k)
        info.channelData[k] = file->getChannelData(k);
    setMediaPoolFile(id, path);
}

} // namespace kestro
