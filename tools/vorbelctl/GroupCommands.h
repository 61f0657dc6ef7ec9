#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestro::vorbelctl {

// The group library's commands, on the library the plug-in builds at
// start-up (caches read and written the same way):
//   groups        its palette entries: type id, name, tree path, file
//   catalog URL   fetches the catalogue at URL and prints the groups the
//                 library lacks ("new") or holds older ("upgradable")
// Returns an exit code of VorbelctlCommand, or -1 when args name neither.
int runGroupCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kestro::vorbelctl
