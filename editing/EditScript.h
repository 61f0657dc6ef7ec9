#pragma once

#include "editing/Clipboard.h"
#include "editing/EditSelection.h"
#include "editing/HeadlessView.h"
#include "editing/ScriptDialogs.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kestro {

class CommandBase;
class CommandHistory;
class VorbelDocument;
class VorbelInstance;

// Runs edit scripts against the open layout of a document, through the
// instance's history and a headless view, one command a line:
//
//   # comment; words with blanks in double quotes
//   select UID[/BOX]... P:c>L:c...     the selection of later commands
//   link|unlink P:c>L:c...
//   add TYPE X Y
//   cut | copy | delete | paste [X Y] | copy-paste
//   insert FILE
//   group key=value... | group cancel   (name author path version=M.m
//                                        ports=ten,counts at=X,Y)
//   enter UID | parent
//   polyphonize UID voices=N protection=N stealing=N retrigger=0|1
//   unpolyphonize UID | polyphony UID voices=... (the same keys)
//   adapt UID one-sample|FACTOR | unadapt UID
//   properties UID key=value... | properties UID cancel
//   align left|right|top|bottom|center-h|center-v|distribute-h|distribute-v
//   colour R G B A | reset-colour
//   replace UID TYPE | reinit UID | replace-paste UID
//   undo [N] | redo [N]
//   save FILE
//
// A line may end with "-> $n", binding the first UID the command made;
// "$n" then stands for it wherever a UID goes. A command prints
// "LABEL: stored|refused modified=0|1" and the UIDs it made; undo and
// redo print each label they undo or redo.
//
// GUI thread of the document's instance.
class EditScript {
public:
    // Installs the view, the clipboard and the dialogs in the history's
    // context and shows the document's top group.
    EditScript(VorbelInstance& instance, VorbelDocument& document, CommandHistory& history, std::ostream& out);
    ~EditScript();

    // Runs every line; at the first bad line stops and answers false with
    // error() set ("line N: ...").
    bool run(const std::string& text);
    // One line (numbered for the messages); false with error() set.
    bool runLine(const std::string& line, int number);
    const std::string& error() const { return error_; }

    HeadlessView& view() { return view_; }
    MemoryClipboard& clipboard() { return clipboard_; }
    const EditSelection& selection() const { return selection_; }

private:
    using Words = std::vector<std::string>;

    bool fail(const std::string& message);
    bool execute(const Words& words, std::string& bindTo);
    bool submit(std::unique_ptr<CommandBase> command, std::string& bindTo);
    bool undoRedo(const Words& words, bool undo);
    bool save(const Words& words);

    // Word forms.
    std::string uid(const std::string& word) const;
    bool module(const std::string& word, std::string& out);
    bool cable(const std::string& word, LinkInfo& out);
    bool number(const std::string& word, float& out);
    bool keys(const Words& words, std::size_t from, std::map<std::string, std::string>& out);

    // Commands of the polyphonic containers and adapters (EditScriptContainers.cpp).
    bool containerCommand(const Words& words, std::string& bindTo);

    VorbelDocument& document_;
    CommandHistory& history_;
    std::ostream& out_;
    HeadlessView view_;
    MemoryClipboard clipboard_;
    ScriptDialogs dialogs_;
    EditSelection selection_;
    std::map<std::string, std::string> bound_;  // "$n" -> UID
    int line_ = 0;
    std::string error_;
};

// The words of one script line: blanks separate, double quotes keep
// blanks, "#" outside quotes starts a comment. False for an open quote.
bool splitScriptLine(const std::string& line, std::vector<std::string>& words);

} // namespace kestro
