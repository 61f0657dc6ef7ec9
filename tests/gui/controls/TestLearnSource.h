#pragma once

// A learn source of the plug-in windows' tests, offered by the learn
// dialog's list of the instance's sources.

#include "engine/group/VorbelGroup.h"
#include "modules/midiconv/MIDIParamsSource.h"

namespace kestro::test {

class TestLearnSource : public MIDIParamsSource {
public:
    TestLearnSource(const char* typeId, const char* uid, VorbelContext* context, VorbelGroup* group)
        : MIDIParamsSource(ModuleShape{.typeId = typeId, .typeName = "Learn source", .ports = {}}) {
        setUID(uid);
        setContext(context);
        setParentGroup(group);
    }
    bool isLearnSource() override { return true; }
    void process() override {}
};

} // namespace kestro::test
