#pragma once

#include <cstdint>

namespace kestro {

// A module's own OSC method that does more than set a parameter from its
// first argument (a path checked before it is taken, a text handed to the
// GUI thread, a seek, a queued event). The module lists them in a table,
// for example
//
//   constexpr OSCHandledMethod kHandled[] = {
//       {.name = "filename_set", .help = "Set the filename for recording:\n[string]", .id = FilenameSet},
//   };
//
// and KitModule lists and documents them after its parameter methods and
// hands each message to one of them to handleOSCMethod(id, arguments).
struct OSCHandledMethod {
    const char* name = "";
    const char* help = "";
    std::int32_t id = 0;
};

} // namespace kestro
