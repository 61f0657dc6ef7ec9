#pragma once

#include "engine/module/LinkInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// One selected module box: the module's UID and the box index (0, or 1
// for the output side of a two-box module).
struct SelectedBox {
    std::string uid;
    std::uint32_t index = 0;
};

// What is selected in the shown group, in selection order.
struct EditSelection {
    std::vector<SelectedBox> boxes;
    std::vector<LinkInfo> cables;
};

} // namespace kestro
