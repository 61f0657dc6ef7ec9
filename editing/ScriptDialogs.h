#pragma once

#include "editing/EditDialogs.h"

#include <map>
#include <string>

namespace kestro {

// Dialog answers given by an edit script: the next dialog takes the
// keys given (name, author, path, version=M.m, ports=ten counts) on top of
// its proposal, or is cancelled.
class ScriptDialogs : public EditDialogs {
public:
    // Keys for the next dialog; false with error set for an unknown key or
    // a bad value.
    bool answer(const std::map<std::string, std::string>& keys, std::string& error);
    void cancelNext() { cancel_ = true; }

    bool editGroupProperties(VorbelGroup* group, GroupProperties& values) override;

private:
    std::map<std::string, std::string> keys_;
    bool cancel_ = false;
};

} // namespace kestro
