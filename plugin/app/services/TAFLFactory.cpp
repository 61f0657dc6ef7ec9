/*
 * Opens the executable of TAFL.bundle, binds its functions by name, and then attaches libsndfile.
 * The two halves fail independently, and load() succeeds when either is usable. The bundle's own
 * messages come back through taflLogCallback.
 */
#include "plugin/app/services/TAFLFactory.h"

#include "platform/au/BundleLocator.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/Sndfile.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace kestro::TAFL {

namespace {
using SetLogCallbackFunction = void (*)(void (*)(const char*, int));
}

void taflLogCallback(const char* text, int level) {
    const std::string line = std::string("TAFL:") + (text ? text : "");
    if (level == 0)
        TraceLog::info(line);
    else if (level == 3)
        TraceLog::error(line);
}

Factory::~Factory() {
    if (bundle_)
        ::dlclose(bundle_);
}

bool Factory::load(const std::string& resourcesFolder) {
    loadTAFL(resourcesFolder);
    // libsndfile is attached whether or not TAFL came.
    sndfileAvailable_ = Sndfile::instance().attach();
    return taflLoaded_ || sndfileAvailable_;
}

void Factory::loadTAFL(const std::string& resourcesFolder) {
    taflLoaded_ = false;
    const std::string path = resourcesFolder.empty() ? std::string() : resourcesFolder + "/TAFL.bundle";
    struct stat info{};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        TraceLog::error("bundleURL failed for TAFL mainBundle");
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        TraceLog::error("CFBundleCreate failed for TAFL");
        return;
    }
    // The handle survives a repeated load(), so dlopen runs again only while none is held. A
    // failed dlopen does not return here; it shows up as failed lookups below.
    if (!bundle_)
        bundle_ = ::dlopen(au::BundleLocator::executableOfBundle(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    TraceLog::info("TAFL loaded");
    taflLoaded_ = true;
    // One missing name makes taflLoaded_ false, but the loop goes on so that each missing name is
    // logged.
    for (int i = 0; i < 9; ++i) {
        entryPoints_[i] = bundle_ ? ::dlsym(bundle_, kEntryPointNames[i]) : nullptr;
        if (!entryPoints_[i]) {
            TraceLog::error(std::string("CFBundleGetFunctionPointerForName failed for ") + kEntryPointNames[i]);
            taflLoaded_ = false;
        }
    }
    // Index 8 is SetLogCallback, which is hooked up even when other names were missing.
    if (entryPoints_[8])
        reinterpret_cast<SetLogCallbackFunction>(entryPoints_[8])(&taflLogCallback);
}

} // namespace kestro::TAFL
