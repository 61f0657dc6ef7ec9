#pragma once

#include "engine/factory/VorbelFactory.h"

namespace kestro {

// Holds the place of a sub-factory whose subsystem is not in this build: it
// offers nothing and creates nothing.
class EmptyFactory : public VorbelFactory {
public:
    void getList(std::vector<VorbelInfo>&) override {}
    Vorbel* create(VorbelContext*, const std::string&) override { return nullptr; }
    void clear() override {}
};

} // namespace kestro
