#pragma once

#include <cstddef>

namespace kestro {

// Longest name the matcher compares; longer names match nothing. A datagram
// holds at most 10000 bytes, so no received address part is longer.
inline constexpr std::size_t kOSCMaxMatchName = 10000;

// True when the OSC 1.0 address pattern part matches the whole name: '?',
// '*', sets "[a-c]" and "[!x]", alternatives "{ab,c}", '\' escapes.
// Characters compare as signed bytes, case-sensitively. A null pattern
// matches only the empty name; a malformed pattern ("a]", "[ab", "{a",
// a trailing '\') matches nothing.
//
// Bounded: the pattern is walked once, keeping the set of name positions
// reachable so far, so time grows with pattern length times name length
// and nothing recurses or allocates. Any thread.
bool oscPatternMatch(const char* pattern, const char* name);

} // namespace kestro
