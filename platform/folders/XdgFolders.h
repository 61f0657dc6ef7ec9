#pragma once

#include <optional>
#include <string>

namespace kestro {

// The per-user base folders of the XDG layout. Each call reads the
// environment afresh, so tests may point HOME and XDG_* elsewhere. A
// variable that is unset, empty or not absolute is ignored, as the XDG
// rules ask. Any thread; never from the render thread (environment and
// password database lookups).
class XdgFolders {
public:
    // $HOME, else the password database's home of the current user; empty
    // when neither gives an absolute path.
    static std::string home();
    // $XDG_CONFIG_HOME, else home() + "/.config"; empty without a home.
    static std::string configHome();
    // $XDG_DATA_HOME, else home() + "/.local/share"; empty without a home.
    static std::string dataHome();

    // Tests only, while no other thread asks: the password database's home
    // for the current user replaced by `home` (empty: no entry), so that the
    // fallback runs alike for every user; nullopt asks the database again.
    static void setPasswordHomeForTests(std::optional<std::string> home);
};

} // namespace kestro
