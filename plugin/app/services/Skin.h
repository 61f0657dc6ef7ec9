#pragma once

#include "plugin/app/services/ServiceSingleton.h"

#include <string>

namespace kestro {

// The window skin. Its images belong to the GUI side, which is not built
// yet; start-up creates it and names the skin to load.
class Skin : public ServiceSingleton<Skin> {
public:
    // GUI thread.
    void load(const std::string& name) { name_ = name; }
    const std::string& name() const { return name_; }

private:
    friend class ServiceSingleton<Skin>;
    Skin() = default;
    ~Skin() = default;

    std::string name_;
};

} // namespace kestro
