// The script's commands of polyphonic containers and DSP adapters.

#include "editing/EditScript.h"

namespace kestro {

bool EditScript::containerCommand(const Words& words, std::string&) { return fail("unknown command " + words[0]); }

} // namespace kestro
