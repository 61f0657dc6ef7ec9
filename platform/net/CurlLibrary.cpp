/*
 * Fills a table of function pointers from libcurl at run time and keeps one shared copy for the
 * process, with its error text as the sign of success or failure.
 */
#include "platform/net/CurlLibrary.h"

#include "platform/dl/EntryPoints.h"

namespace kestro {

CurlLibrary CurlLibrary::load(const char* libraryName) {
    CurlLibrary library;
    const EntryPoint entries[] = {
        {"curl_global_init", reinterpret_cast<void**>(&library.globalInit)},
        {"curl_easy_init", reinterpret_cast<void**>(&library.easyInit)},
        {"curl_easy_setopt", reinterpret_cast<void**>(&library.easySetopt)},
        {"curl_easy_perform", reinterpret_cast<void**>(&library.easyPerform)},
        {"curl_easy_getinfo", reinterpret_cast<void**>(&library.easyGetinfo)},
        {"curl_easy_cleanup", reinterpret_cast<void**>(&library.easyCleanup)},
        {"curl_easy_strerror", reinterpret_cast<void**>(&library.easyStrerror)},
    };
    library.error = openEntryPoints(libraryName, entries);
    return library;
}

const CurlLibrary& CurlLibrary::get() {
    // The language runs this initialiser once, even with several threads arriving together. A
    // failure is kept too and not tried again. The loaded() test comes first because globalInit
    // may still be null.
    static const CurlLibrary library = [] {
        CurlLibrary opened = load(kLibraryName);
        if (opened.loaded() && opened.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            opened.error = "curl_global_init failed";
        return opened;
    }();
    return library;
}

} // namespace kestro
