#pragma once

#include "editing/KeyBindings.h"

#include <memory>

class wxAcceleratorTable;
class wxWindow;

namespace kestro {

// The process-wide table of named commands (KeyBindings) as the toolkit's
// accelerator table, which every main window installs on itself. Made,
// with the defaults, by the first main window that asks; later windows
// reuse it. Lives until the process ends.
//
// GUI thread only.
class CommandManager {
public:
    static CommandManager& instance();

    // Empties the table, inserts the defaults and builds the accelerator
    // table again.
    void setDefaults();
    // Builds the accelerator table from the entries in name order (Command
    // taken as Control) and answers it; owned by the manager.
    wxAcceleratorTable* getAcceleratorTable();
    // getAcceleratorTable, installed on window. While a text field inside
    // the window has the focus, the window has the table without the
    // entries of unmodified keys, so that Space, Backspace, Delete, Tab and
    // the arrows edit the text (GTK gives accelerators the first word).
    void install(wxWindow* window);

    const KeyBindings& bindings() const { return bindings_; }
    // How many times the defaults were inserted.
    int defaultsInserted() const { return defaultsInserted_; }

    CommandManager(const CommandManager&) = delete;
    CommandManager& operator=(const CommandManager&) = delete;

private:
    CommandManager();
    ~CommandManager();

    KeyBindings bindings_;
    std::unique_ptr<wxAcceleratorTable> table_;
    std::unique_ptr<wxAcceleratorTable> textTable_;  // without unmodified keys
    int defaultsInserted_ = 0;
};

} // namespace kestro
