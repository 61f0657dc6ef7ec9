#pragma once

#include <string>

namespace kestro {

// The one check for file paths that arrive from outside the process (OSC
// methods such as "mediapool_load", "presets_save", "presets_load"): a
// path is used only when it is absolute and, resolved (".." and symbolic
// links followed), lies inside the product's folders, the user and local
// Kestro/Vorbel trees. A refused path writes an error line naming the
// method and the path, and is handed to the refusal hook (the OSC
// monitor). Any thread but the render thread.
bool acceptRemotePath(const std::string& method, const std::string& path);

// Told about every refusal with a short line; null for none.
using RemotePathRefusalHook = void (*)(const std::string& line);
void setRemotePathRefusalHook(RemotePathRefusalHook hook);

} // namespace kestro
