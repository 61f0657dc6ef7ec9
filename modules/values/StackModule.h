#pragma once

#include "engine/idle/NonGuiIdleListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/KitModule.h"
#include "modules/values/StackStore.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// What the three stacks share: "Stack Type" (FIFO or LIFO), the store in
// reserved room topped up on the idle tick, and the pop-then-push step.
// Items always leave from the front.
template <class Item>
class StackModule : public KitModule, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t { StackTypeId = 0 };
    enum StackType : std::int32_t { FIFO = 0, LIFO = 1 };

    ~StackModule() override { idle_.leave(getContext()); }

    void initDSP() override { idle_.follow(getContext()); }
    void parameterChanged(std::int32_t id, Parameter* parameter) override {
        Vorbel::parameterChanged(id, parameter);
        if (id == StackTypeId || id == ParamAllChanged)
            stackType_.store(readStackType(), std::memory_order_relaxed);
    }
    // Idle thread.
    void onNonGuiIdle() override { store_.topUp(); }

    std::size_t size() const { return store_.size(); }
    // Pushes refused for want of room since construction.
    std::uint64_t droppedPushes() const { return dropped_.load(std::memory_order_relaxed); }

protected:
    static constexpr std::size_t kInitialRoom = 4096;
    static constexpr std::size_t kHeadroom = 4096;

    // GUI thread.
    explicit StackModule(const ModuleShape& shape) : KitModule(shape), store_(kInitialRoom, kHeadroom) {
        declareStackType();
    }

    // Render thread. Pop: true with the front item in popped when the pop
    // trigger acted on a non-empty store; emptied tells that it left none.
    bool pop(bool trigger, Item& popped, bool& emptied) {
        emptied = false;
        if (!trigger || store_.empty())
            return false;
        popped = store_.popFront();
        emptied = store_.empty();
        return true;
    }
    void push(const Item& item, bool lifo) {
        if (!store_.push(item, lifo))
            dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    bool lifo() const { return stackType_.load(std::memory_order_relaxed) == LIFO; }

    StackStore<Item> store_;

private:
    void declareStackType();
    std::int32_t readStackType();

    std::atomic<std::int32_t> stackType_{FIFO};
    std::atomic<std::uint64_t> dropped_{0};
    NonGuiIdleRegistration idle_{this};
};

namespace stack_module {
// GUI thread: "Stack Type" at id 0.
void declareStackType(KitModule& owner);
// A stored type beyond the choices reads as the nearest one.
std::int32_t stackTypeOf(double stored);
} // namespace stack_module

template <class Item>
void StackModule<Item>::declareStackType() {
    stack_module::declareStackType(*this);
}

template <class Item>
std::int32_t StackModule<Item>::readStackType() {
    return stack_module::stackTypeOf(value(StackTypeId, 0.0));
}

} // namespace kestro
