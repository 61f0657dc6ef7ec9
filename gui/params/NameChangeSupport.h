#pragma once

#include "engine/names/NameChangeListener.h"

#include <string>

namespace kestro {

class ParameterPoolGUI;

// Keeps a Parameters window in step with renames: a module's or group's
// items in both trees and the rows of links that involve it (for a group,
// of the modules inside it at any depth), a parameter's items and rows.
// Rows keep their place. GUI thread, inside the rename.
class NameChangeSupport : public NameChangeListener {
public:
    explicit NameChangeSupport(ParameterPoolGUI& window) : window_(window) {}
    ~NameChangeSupport() override;

    void nameChanged(NamedObject* object, const std::string& oldName, const std::string& newName) override;

private:
    ParameterPoolGUI& window_;
};

} // namespace kestro
