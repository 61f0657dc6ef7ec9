#include "engine/media/PoolAudioChoice.h"

#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"

#include <string>

namespace kestro {

void listPoolAudioChoices(Parameter& p, MediaPool& pool) {
    p.setProperty(ParameterProperty::IsMediaPoolAudio, std::string(ParameterProperty::True));
    p.addChoice(kPoolNoFile);
    for (const std::string& path : pool.audioFileNames)
        p.addChoice(pool.getShortcutName(path));
}

} // namespace kestro
