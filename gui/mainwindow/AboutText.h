#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// The About box's texts, apart from the toolkit.
// The credits: product and version, the build's flavour, technologies,
// libraries.
std::string aboutCredits(bool sixtyFourBit);
// "Skin: " name " by " author, with the defaults for missing values.
std::string aboutSkinCredit(const std::string& name, const std::string& author);
// The memory lines: total and free megabytes right-aligned in 30 columns.
std::string aboutMemoryText(std::uint64_t totalBytes, std::uint64_t freeBytes);
// Total and free physical memory as this machine reports them (sysconf);
// false with both 0 when it cannot tell.
bool physicalMemory(std::uint64_t& totalBytes, std::uint64_t& freeBytes);

} // namespace kestro
