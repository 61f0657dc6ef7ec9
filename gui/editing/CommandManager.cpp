/*
 * Turns the named key bindings into two wx accelerator tables and swaps them on a window as the
 * focus moves. The full table serves ordinary controls, the reduced one text fields. Both are
 * rebuilt together from the same bindings, so they cannot disagree.
 */
#include "gui/editing/CommandManager.h"

#include <wx/accel.h>
#include <wx/event.h>
#include <wx/textentry.h>
#include <wx/window.h>

#include <vector>

namespace kestro {

CommandManager& CommandManager::instance() {
    // Never destroyed: windows may install the table until the process ends.
    static CommandManager* manager = new CommandManager();
    return *manager;
}

CommandManager::CommandManager() { setDefaults(); }

CommandManager::~CommandManager() = default;

void CommandManager::setDefaults() {
    bindings_.setDefaults();
    ++defaultsInserted_;
    getAcceleratorTable();
}

wxAcceleratorTable* CommandManager::getAcceleratorTable() {
    std::vector<wxAcceleratorEntry> entries;
    std::vector<wxAcceleratorEntry> textEntries;
    entries.reserve(bindings_.entries().size());
    for (const auto& [name, binding] : bindings_.entries()) {
        const std::int32_t flags = KeyBindings::platformFlags(binding.flags);
        int wxFlags = wxACCEL_NORMAL;
        if (flags & KeyBindings::kAlt)
            wxFlags |= wxACCEL_ALT;
        if (flags & KeyBindings::kControl)
            wxFlags |= wxACCEL_CTRL;
        if (flags & KeyBindings::kShift)
            wxFlags |= wxACCEL_SHIFT;
        entries.emplace_back(wxFlags, binding.key, binding.commandId);
        // Shift alone does not qualify: Shift with a letter must still type a capital in a text
        // field.
        if (wxFlags & (wxACCEL_CTRL | wxACCEL_ALT))
            textEntries.emplace_back(wxFlags, binding.key, binding.commandId);
    }
    // Replacing the tables destroys the former ones, so a pointer returned earlier is dangling
    // after a rebuild.
    table_ = std::make_unique<wxAcceleratorTable>(static_cast<int>(entries.size()), entries.data());
    textTable_ = std::make_unique<wxAcceleratorTable>(static_cast<int>(textEntries.size()), textEntries.data());
    return table_.get();
}

void CommandManager::install(wxWindow* window) {
    if (!window)
        return;
    window->SetAcceleratorTable(*getAcceleratorTable());
    // The tables are read when the event arrives, so after a rebuild this window picks up the new
    // ones at its next focus change. Skip lets other handlers see the event.
    window->Bind(wxEVT_CHILD_FOCUS, [this, window](wxChildFocusEvent& event) {
        const bool inText = dynamic_cast<wxTextEntry*>(wxWindow::FindFocus()) != nullptr;
        window->SetAcceleratorTable(inText ? *textTable_ : *table_);
        event.Skip();
    });
}

} // namespace kestro
