/*
 * Works out the user's home, configuration and data folders from environment variables, falling
 * back to fixed subfolders of the home folder. When HOME is of no use, home() turns to the
 * password database. An empty string means "not found" throughout, so underHome passes it on
 * instead of building a path that starts at the root.
 */
#include "platform/folders/XdgFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestro {

namespace {

std::string absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return {};
    return value;
}

std::optional<std::string> testPasswordHome;

std::string passwordHome() {
    if (testPasswordHome)
        return testPasswordHome->empty() || testPasswordHome->front() != '/' ? std::string() : *testPasswordHome;
    // sysconf answers -1 when the system names no limit. The strings of entry lie in buffer, which
    // must therefore live until pw_dir is copied into the result.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

std::string underHome(const char* rest) {
    const std::string base = XdgFolders::home();
    return base.empty() ? std::string() : base + rest;
}

} // namespace

std::string XdgFolders::home() {
    std::string value = absoluteEnv("HOME");
    return value.empty() ? passwordHome() : value;
}

std::string XdgFolders::configHome() {
    std::string value = absoluteEnv("XDG_CONFIG_HOME");
    return value.empty() ? underHome("/.config") : value;
}

void XdgFolders::setPasswordHomeForTests(std::optional<std::string> home) { testPasswordHome = std::move(home); }

std::string XdgFolders::dataHome() {
    std::string value = absoluteEnv("XDG_DATA_HOME");
    return value.empty() ? underHome("/.local/share") : value;
}

} // namespace kestro
