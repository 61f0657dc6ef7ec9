#pragma once

#include "plugin/app/services/ServiceSingleton.h"

#include <string>

namespace kestro::TAFL {

// The audio-file factory: opens files through the TAFL bundle when the
// plug-in carries one, and through libsndfile. load() finds and binds both
// at start-up; shutdown releases the factory (the Sndfile binding stays).
class Factory : public ServiceSingleton<Factory> {
public:
    // The names bound from the TAFL bundle, in this order.
    static constexpr const char* kEntryPointNames[9] = {"Open",  "Close", "Seek",          "Reads",         "Readi",
                                                        "Readf", "Readd", "GetFormatInfo", "SetLogCallback"};

    // GUI thread, start-up. resourcesFolder: the plug-in bundle's Resources
    // folder (may be empty). Logs what fails; true when TAFL or libsndfile
    // can be used.
    bool load(const std::string& resourcesFolder);

    bool taflLoaded() const { return taflLoaded_; }
    bool sndfileAvailable() const { return sndfileAvailable_; }
    void* entryPoint(int index) const { return index >= 0 && index < 9 ? entryPoints_[index] : nullptr; }

private:
    friend class ServiceSingleton<Factory>;
    Factory() = default;
    ~Factory();

    void loadTAFL(const std::string& resourcesFolder);

    void* bundle_ = nullptr;
    bool taflLoaded_ = false;
    bool sndfileAvailable_ = false;
    void* entryPoints_[9] = {};
};

// Turns the bundle's messages into "TAFL:" lines: level 0 information,
// level 3 error, other levels nothing. Any thread.
void taflLogCallback(const char* text, int level);

} // namespace kestro::TAFL
