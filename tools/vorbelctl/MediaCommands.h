#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestro::vorbelctl {

// The media commands: no layout, no display.
//   media-info FILE... [--frames A:B]   load into a pool, print result, shortcut, info rows
//                                       (and stored samples or PVOC frames A..B-1)
//   smf-dump FILE                       tracks, tempo map, signatures, bars, merged events
//   smf-write IN.txt OUT.mid [--format 0|1]
// Returns an exit code of VorbelctlCommand, or -1 when args name none of them.
int runMediaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kestro::vorbelctl
