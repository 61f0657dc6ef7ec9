#pragma once

#include "hosting/vst2/VSTPluginRecord.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace kestro {

// A plug-in failed while it was questioned or closed.
class VSTLoadingException : public std::runtime_error {
public:
    explicit VSTLoadingException(const std::string& message) : std::runtime_error(message) {}
};

// Questions one plug-in library in this process: entry point, magic,
// effOpen, names, category, shell sub-plug-ins or channel configurations,
// effClose; appends its records to out (none for a library that is no
// usable VST2 plug-in). root is the folder the library was found under,
// for subFolder. Throws VSTLoadingException. The scanner runs it in a
// helper process (VSTProbeClient), so a plug-in that crashes or hangs
// takes only the helper down.
void probeVSTPlugin(const std::string& path, const std::string& root, std::vector<VSTPluginRecord>& out);

// The record's cache line fields joined by sep ("\t" on the helper's pipe);
// the path is escaped (escapeCachePath), a separator inside another text
// is written as "_" so it cannot shift a field.
std::string joinRecord(const VSTPluginRecord& r, char sep, bool terminateEach);

} // namespace kestro
