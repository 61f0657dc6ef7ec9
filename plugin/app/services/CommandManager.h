#pragma once

#include "plugin/app/services/ServiceSingleton.h"

namespace kestro {

// The editing commands' manager. Created on first use by the editors; shutdown releases it.
class CommandManager : public ServiceSingleton<CommandManager> {
    friend class ServiceSingleton<CommandManager>;
    CommandManager() = default;
    ~CommandManager() = default;
};

} // namespace kestro
