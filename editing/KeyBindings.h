#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// One named command bound to a key: modifier flags (1 Alt, 2 Control, 4
// Shift, 8 Command; 0 none), the key code (upper-case character code, or
// the toolkit's number of a special key) and the main window's command id.
struct KeyBinding {
    std::int32_t flags = 0;
    std::int32_t key = 0;
    std::int32_t commandId = 0;

    bool operator==(const KeyBinding&) const = default;
};

// The editor's keyboard shortcuts: one table of named commands, kept in
// byte-wise name order. The toolkit side (CommandManager) turns it into an
// accelerator table.
class KeyBindings {
public:
    static constexpr std::size_t kDefaultCount = 38;
    // Modifier flags.
    static constexpr std::int32_t kAlt = 1;
    static constexpr std::int32_t kControl = 2;
    static constexpr std::int32_t kShift = 4;
    static constexpr std::int32_t kCommand = 8;

    struct Named {
        const char* name;
        KeyBinding binding;
    };
    // The defaults in the order they are inserted.
    static const std::vector<Named>& defaults();
    // Flags as this platform has them: there is no Command key, so the
    // Command flag becomes Control.
    static std::int32_t platformFlags(std::int32_t flags);

    // Empties the table and inserts the defaults (a name present takes the
    // new values).
    void setDefaults();
    const std::map<std::string, KeyBinding>& entries() const { return entries_; }

private:
    std::map<std::string, KeyBinding> entries_;
};

} // namespace kestro
