#pragma once

#include <cstddef>
#include <string>

namespace kestro {

// The one check for file paths that arrive from outside the process (OSC
// methods such as "mediapool_load", "presets_save", "presets_load"): a
// path is used only when it is absolute and, resolved ("..", and symbolic
// links followed in every part, the last one too even when it points
// nowhere yet), lies inside the product's folders, the user and local
// Kestro/Vorbel trees. A refused path writes one error line naming the
// method and the path (shortened), and is handed to the refusal hook (the
// OSC monitor). Any thread but the render thread.
//
// A caller that carries only the first maxBytes bytes of a path on (a text
// field of an event) passes that room: the cut path is what it uses, so
// the cut path is what is checked.
bool acceptRemotePath(const std::string& method, const std::string& path,
                      std::size_t maxBytes = static_cast<std::size_t>(-1));

// The same for a path that will be written (presets_save, a recorder's
// file, a patch or bank save): besides, the resolved path lies inside the
// user's Kestro/Vorbel tree (the local one is the administrator's), and
// is none of the product's own files (its logs, plug-in caches, layouts).
bool acceptRemoteWritePath(const std::string& method, const std::string& path,
                           std::size_t maxBytes = static_cast<std::size_t>(-1));

// The path with symbolic links followed part by part, "." and ".." taken
// out; parts that do not exist are kept as they are. Empty for a relative
// path or a loop of links.
std::string resolveRemotePath(const std::string& path);

// Outside text as a log line may carry it: at most maxBytes of it, the
// cut marked with the full size.
std::string shortenedForLog(const std::string& text, std::size_t maxBytes = 160);

// Told about every refusal with a short line; null for none.
using RemotePathRefusalHook = void (*)(const std::string& line);
void setRemotePathRefusalHook(RemotePathRefusalHook hook);

} // namespace kestro
