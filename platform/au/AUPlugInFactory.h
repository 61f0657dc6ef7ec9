#pragma once

#include "platform/au/AUBase.h"
#include "platform/au/AUConstants.h"
#include "platform/au/AUDispatch.h"
#include "platform/au/AUException.h"

#include <cstdlib>
#include <new>

namespace kestro::au {

// The factory form of a unit class. A bundle's exported factory returns
// AUPlugInFactory<Unit, lookup>::Factory(desc): a block holding Open, Close,
// Lookup, a null reserved pointer, the construct and destruct functions
// and two null pads, followed by room for one Unit.
//
// Open (host thread) takes the process-wide open lock, marks new objects as
// factory-form instances, constructs the unit in the block and runs its
// PostConstructor; on any failure it frees the block and answers the error
// (AUException::statusOfCurrent). Close runs PreDestructor, destroys the unit
// and frees the block.
template <class Unit, AudioComponentMethod (*lookup)(SInt16)>
class AUPlugInFactory {
public:
    struct Block {
        AudioComponentPlugInInterface interface;
        void* (*construct)(void* memory, AudioComponentInstance instance);
        void (*destruct)(void* memory);
        void* pad[2];
        alignas(16) unsigned char storage[sizeof(Unit)];
    };
    static_assert(offsetof(Block, storage) == AUDispatch::kStorageOffset);
    static_assert(alignof(Unit) <= 16);
    static_assert(std::is_base_of_v<AUBase, Unit>);

    static AudioComponentPlugInInterface* Factory(const AudioComponentDescription*) {
        void* memory = std::calloc(1, sizeof(Block));
        if (!memory)
            return nullptr;
        auto* block = static_cast<Block*>(memory);
        block->interface.Open = &Open;
        block->interface.Close = &Close;
        block->interface.Lookup = lookup;
        block->interface.reserved = nullptr;
        block->construct = &Construct;
        block->destruct = &Destruct;
        return &block->interface;
    }

private:
    static void* Construct(void* memory, AudioComponentInstance instance) {
        Unit* unit = new (memory) Unit(instance);
        if (static_cast<void*>(static_cast<AUBase*>(unit)) != memory) {
            unit->~Unit();
            throw AUException(-1);
        }
        return memory;
    }

    static void Destruct(void* memory) { static_cast<Unit*>(memory)->~Unit(); }

    static OSStatus Open(void* self, AudioComponentInstance instance) {
        auto* block = static_cast<Block*>(self);
        if (!block)
            return kAudio_ParamError;
        try {
            ComponentBase::OpenScope scope(ComponentBase::InstanceKind::AudioComponent);
            void* storage = block->construct(block->storage, instance);
            try {
                static_cast<Unit*>(storage)->PostConstructor();
            } catch (...) {
                block->destruct(storage);
                throw;
            }
            return noErr;
        } catch (...) {
            const OSStatus status = AUException::statusOfCurrent();
            std::free(block);
            return status;
        }
    }

    static OSStatus Close(void* self) {
        auto* block = static_cast<Block*>(self);
        if (!block)
            return kAudio_ParamError;
        Unit* unit = reinterpret_cast<Unit*>(block->storage);
        try {
            unit->PreDestructor();
        } catch (...) {
        }
        block->destruct(block->storage);
        std::free(block);
        return noErr;
    }
};

} // namespace kestro::au
