#pragma once

namespace kestro {

class MediaPool;
class Parameter;

// The first entry of a choice of pool files: no file. The spaces keep it
// before every shortcut name when the list is sorted.
inline constexpr const char* kPoolNoFile = "        None";

// GUI thread: p becomes a choice of the pool's audio files by shortcut
// name, marked as such for the editor and the layout files, with
// kPoolNoFile as its first choice.
void listPoolAudioChoices(Parameter& p, MediaPool& pool);

} // namespace kestro
