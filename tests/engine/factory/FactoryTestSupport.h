#pragma once

#include "engine/factory/BasicVorbelsFactory.h"
#include "engine/factory/EmptyFactory.h"
#include "engine/factory/Generator.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/FakeSubFactory.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestro::test {

// A built-in class stand-in that may not run offline; counts live objects.
class OnlineOnly : public NamedTestModule {
public:
    explicit OnlineOnly(bool = false) : NamedTestModule("com.kestro.Pan", "Pan") {
        capabilities = CapProcessingMode | CapPresets;
        ++live;
    }
    ~OnlineOnly() override { --live; }
    // Shared by the tests of one program, so compare it with an earlier reading, not with 0.
    static inline int live = 0;
};

class TestMonoMixer : public NamedTestModule {
public:
    // The identifier follows the arguments: 8 inputs and 1 output give com.kestro.MonoMixer8, 16
    // and 2 give com.kestro.StereoMixer16.
    TestMonoMixer(unsigned short inputs = 8, unsigned short outputs = 1)
        : NamedTestModule(std::string(outputs == 1 ? "com.kestro.MonoMixer" : "com.kestro.StereoMixer") +
                              std::to_string(inputs),
                          "Mixer") {
        capabilities = CapProcessingMode;  // not for offline use
    }
};

// The Factory with fake sub-factories in the slots the test asks for.
class FactoryTestBase : public FactoryFixture {
protected:
    // Label and entries are copied into the create function, but the fixture is captured as a
    // pointer, so it must still exist when the factory is built. The pointer stored in fakes owns
    // nothing and dangles once the fake has been deleted on release.
    void provide(FactorySlot slot, const std::string& label, std::vector<VorbelInfo> entries,
                             std::function<AliasMap(VorbelFactory*)> aliases = {},
                             std::function<void(VorbelFactory*)> destroy = {}) {
        Factory::setProvider(slot, {[this, slot, label, entries] {
                                        auto* f = new FakeSubFactory(label, &journal);
                                        f->entries = entries;
                                        fakes[slot] = f;
                                        return static_cast<VorbelFactory*>(f);
                                    },
                                    std::move(destroy), std::move(aliases)});
    }
    BasicVorbelsFactory& builtin() {
        return *dynamic_cast<BasicVorbelsFactory*>(Factory::get()->getSubFactory(FactorySlot::Builtin));
    }
    std::vector<VorbelInfo> listing() {
        std::vector<VorbelInfo> list;
        Factory::get()->getList(list);
        return list;
    }
    // The listed record of typeId and path, if any.
    std::optional<VorbelInfo> listed(const std::string& typeId, const std::string& path) {
        // The path has to match as well, since two sub-factories may list the same identifier.
        for (const VorbelInfo& e : listing())
            if (e.typeId == typeId && e.path == path)
                return e;
        return std::nullopt;
    }

    std::vector<std::string> journal;
    std::map<FactorySlot, FakeSubFactory*> fakes;
    RecordingFactoryListener listener;
};

} // namespace kestro::test
