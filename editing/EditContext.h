#pragma once

namespace kestro {

class Clipboard;
class EditDialogs;
class EditorView;
class VorbelInstance;

// What the commands of one instance's editor reach: the instance, the
// editor's view (null while no editor is open), the clipboard and the
// dialogs (null: cancelled). Lives as long as the instance's history.
struct EditContext {
    VorbelInstance* instance = nullptr;
    EditorView* view = nullptr;
    Clipboard* clipboard = nullptr;
    EditDialogs* dialogs = nullptr;
};

} // namespace kestro
