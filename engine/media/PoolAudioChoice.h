#pragma once

#include <cstdint>
#include <string>

namespace kestro {

class MediaPool;
class Parameter;
class ParameterSource;

// The first entry of a choice of pool files: no file. The spaces keep it
// before every shortcut name when the list is sorted.
inline constexpr const char* kPoolNoFile = "        None";

// GUI thread: p becomes a choice of the pool's audio files by shortcut
// name, marked as such for the editor and the layout files, with
// kPoolNoFile as its first choice.
void listPoolAudioChoices(Parameter& p, MediaPool& pool);

// GUI thread, from MediaPoolUser::mediaFileFilled: when the owner's choice
// at id names the filled file (by shortcut or path), the owner resolves it
// again as when it is set. True when it did.
bool refreshPoolChoice(ParameterSource& owner, std::int32_t id, const std::string& path, const std::string& shortcut);

} // namespace kestro
