#pragma once

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/module/Vorbel.h"

#include <regex>
#include <string>
#include <vector>

namespace kestro::test {

// The host device takes a fresh numbered name each time it is made.
inline std::string withoutDeviceNumber(const std::string& text) {
    static const std::regex number("displayName=\"Vorbel Plugin_[0-9]+\"");
    return std::regex_replace(text, number, "displayName=\"Vorbel Plugin\"");
}

// The parameter links of the pool as "producer:id>listener:id".
inline std::vector<std::string> poolLinks() {
    std::vector<std::string> links;
    for (const auto& [p, l] : ParameterPool::instance().getLinks())
        if (p && l && p->getOwner() && l->getOwner())
            links.push_back(p->getOwner()->getUID() + ":" + std::to_string(p->getId()) + ">" +
                            l->getOwner()->getUID() + ":" + std::to_string(l->getId()));
    return links;
}

} // namespace kestro::test
