#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestro::vorbelctl {

// "vorbelctl midi": runs a layout headless on the in-process MIDI backend.
//
//   midi LAYOUT [--source NAME=FILE]... [--dest NAME=FILE]... [--rate HZ]
//        [--block FRAMES] [--frames N] [--offline]
//   midi --devices
//
// A source is the endpoint NAME (one of the process's own input ports, or a
// port made for the run under that name), which emits the lines
// "<frame> <hex bytes>" of FILE before the block holding the frame, stamped
// with the frame's time. A destination (the endpoint NAME likewise, an own
// port of that name first, so one the layout renamed is found) writes to
// FILE, one such line per
// message that arrives, with the frame its stamp names. Host time runs with
// the frames: block k is processed at the time of frame (k + 1) × block, as
// a host processes a block one block ahead of playing it, so a message sent
// at offset o of block k names frame (k + 1) × block + o. Without --frames
// the run lasts through the block after the last source line's.
//
// --devices lists the driver's table: id, interface, name, direction,
// working, unique id.
//
// Answers -1 when args are not a midi command, else the exit code.
int runMIDICommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kestro::vorbelctl
