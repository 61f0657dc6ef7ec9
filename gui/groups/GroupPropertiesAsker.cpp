/*
 * Runs the modal group dialog for an editing command and carries a GroupProperties into it and
 * back. Channel counts are reordered by toDialogOrder on the way in and by its inverse,
 * toChannelOrder, on the way out. The caller's values are written only after OK, so a cancelled
 * dialog leaves them untouched.
 */
#include "gui/groups/GroupPropertiesAsker.h"

#include "gui/groups/GroupConfigDialog.h"

namespace kestro {

namespace group_properties_asker {

// One hook for the whole process, made on first use; while it is empty, dialogs run without
// calling anything.
std::function<void(GroupConfigDialog&)>& shownHook() {
    static std::function<void(GroupConfigDialog&)> hook;
    return hook;
}

} // namespace group_properties_asker

void GroupPropertiesAsker::setShownHookForTests(std::function<void(GroupConfigDialog&)> hook) {
    group_properties_asker::shownHook() = std::move(hook);
}

std::array<std::int32_t, 10> GroupPropertiesAsker::toDialogOrder(const std::array<std::int32_t, 10>& pairs) {
    std::array<std::int32_t, 10> shown{};
    // With five kinds, kind 1 takes pairs[2] to shown[1] and pairs[3] to shown[6]; toChannelOrder
    // must mirror any change here.
    for (int kind = 0; kind < GroupConfigDialog::kKinds; ++kind) {
        // setChannels order: samples, MIDI, discrete, frequencies, magnitudes,
        // as the dialog shows them.
        shown[kind] = pairs[2 * kind];
        shown[GroupConfigDialog::kKinds + kind] = pairs[2 * kind + 1];
    }
    return shown;
}

std::array<std::int32_t, 10> GroupPropertiesAsker::toChannelOrder(const std::array<std::int32_t, 10>& shown) {
    std::array<std::int32_t, 10> pairs{};
    for (int kind = 0; kind < GroupConfigDialog::kKinds; ++kind) {
        pairs[2 * kind] = shown[kind];
        pairs[2 * kind + 1] = shown[GroupConfigDialog::kKinds + kind];
    }
    return pairs;
}

bool GroupPropertiesAsker::editGroupProperties(VorbelGroup* group, GroupProperties& values) {
    GroupConfigDialog dialog(parent_ ? parent_() : nullptr, group, toDialogOrder(values.counts), values.name,
                             values.author, values.versionMajor, values.versionMinor, values.displayPath);
    // Called before ShowModal, which blocks until the dialog ends.
    if (auto& hook = group_properties_asker::shownHook())
        hook(dialog);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    values.counts = toChannelOrder(dialog.getValues());
    values.name = dialog.getName();
    values.author = dialog.getAuthor();
    values.displayPath = dialog.getDisplayPath();
    values.versionMajor = dialog.versionMajor;
    values.versionMinor = dialog.versionMinor;
    return true;
}

} // namespace kestro
