#pragma once

#include <string>

namespace kestro {

// What the main dispatch queue asks of the shared media pool. The media
// side installs its pool here at start-up (creating the pool on demand is
// its business); until then requests for the pool are logged and dropped.
class MediaPoolService {
public:
    virtual ~MediaPoolService() = default;
    // GUI thread. Loads the file at path into the pool.
    virtual void internalizeIEEE(const std::string& path) = 0;
    // GUI thread. A module wrote the file at path: loads it, and when the
    // pool holds path already, its copy becomes the written contents.
    virtual void reloadWritten(const std::string& path) { internalizeIEEE(path); }
    // GUI thread. Removes the file from the pool unless still referenced.
    virtual void unload(const std::string& path) = 0;

    // Not owned; null for none. Install while no idle tick runs.
    static void install(MediaPoolService* service);
    // Any thread; null when none is installed.
    static MediaPoolService* get();
};

} // namespace kestro
