#include "engine/media/PoolAudioChoice.h"

#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"
#include "engine/parameters/ParameterSource.h"

#include <string>

namespace kestro {

void listPoolAudioChoices(Parameter& p, MediaPool& pool) {
    p.setProperty(ParameterProperty::IsMediaPoolAudio, std::string(ParameterProperty::True));
    p.addChoice(kPoolNoFile);
    for (const std::string& path : pool.audioFileNames)
        p.addChoice(pool.getShortcutName(path));
}

bool refreshPoolChoice(ParameterSource& owner, std::int32_t id, const std::string& path, const std::string& shortcut) {
    Parameter* p = owner.getParameter(id);
    if (!p)
        return false;
    const std::string name = p->getStringValue();
    if (name.empty() || (name != shortcut && name != path))
        return false;
    // Only the module itself: the value did not change, so links and
    // windows have nothing new to hear.
    owner.parameterChanged(id, p);
    return true;
}

} // namespace kestro
