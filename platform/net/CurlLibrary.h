#pragma once

#include <curl/curl.h>

#include <string>

// libcurl, opened the first time a transfer is made. Linking it would load
// it and its TLS, name and proxy libraries into every process that loads
// the plug-in, for the few transfers the editor makes.

namespace kestro {

struct CurlLibrary {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* handle) = nullptr;
    CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
    void (*easyCleanup)(CURL* handle) = nullptr;
    const char* (*easyStrerror)(CURLcode code) = nullptr;

    // Empty when every entry point was found; else what failed.
    std::string error;
    bool loaded() const { return error.empty(); }

    static constexpr const char* kLibraryName = "libcurl.so.4";
    // Opens the library (kept open) and looks its entry points up.
    static CurlLibrary load(const char* libraryName);
    // The process's one copy, loaded and its global init run on the first
    // call; later calls return it as it came out. Any thread.
    static const CurlLibrary& get();
};

} // namespace kestro
