#pragma once

#include "editing/EditDialogs.h"

#include <array>
#include <functional>

class wxWindow;

namespace kestro {

class GroupConfigDialog;

// The editor's answer to the commands' group properties question: the
// Group Properties dialog over the main window.
//
// GUI thread.
class GroupPropertiesAsker : public EditDialogs {
public:
    explicit GroupPropertiesAsker(std::function<wxWindow*()> parent) : parent_(std::move(parent)) {}
    bool editGroupProperties(VorbelGroup* group, GroupProperties& values) override;

    // Counts in setChannels order (in/out pairs by kind) to the dialog's
    // (inputs by kind, then outputs by kind), and back.
    static std::array<std::int32_t, 10> toDialogOrder(const std::array<std::int32_t, 10>& pairs);
    static std::array<std::int32_t, 10> toChannelOrder(const std::array<std::int32_t, 10>& shown);

    // Tests: told of every dialog once it is built, before it runs.
    static void setShownHookForTests(std::function<void(GroupConfigDialog&)> hook);

private:
    std::function<wxWindow*()> parent_;
};

} // namespace kestro
