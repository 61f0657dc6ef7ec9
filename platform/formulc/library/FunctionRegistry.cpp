/*
 * Keeps the registered functions in a fixed table that is filled from the front and searched
 * linearly by name. A name's position decides its entry number, so slots are never removed or
 * reordered. Adding and finding both take the same mutex, and validation of the arguments happens
 * before it is taken.
 */
#include "platform/formulc/library/FunctionRegistry.h"

#include "platform/formulc/library/Formulc.h"

#include <cstring>
#include <mutex>

namespace kestro::formulc {
namespace {
namespace registry {

struct Slot {
    char name[FunctionRegistry::kMaxNameLength + 1] = {};
    FunctionRegistry::Function function;
};

// Built on first use, so a registration made while another unit's statics are being initialised
// finds the mutex ready.
std::mutex& lock() {
    static std::mutex m;
    return m;
}

Slot* slots() {
    static Slot table[FORMULC_TABLE_ENTRIES - FORMULC_FIRST_USER_ENTRY];
    return table;
}
// Slots below this index are filled. Read and change it only while holding the lock.
int used = 0;

bool isIdentifier(std::string_view name) {
    if (name.empty() || name.size() > static_cast<std::size_t>(FunctionRegistry::kMaxNameLength))
        return false;
    // Explicit ASCII ranges keep the answer independent of the locale.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(name[0]))
        return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

} // namespace registry
} // namespace

int FunctionRegistry::add(std::string_view name, void* address, int argumentCount, int flag, const char** why) {
    if (!registry::isIdentifier(name)) {
        *why = "a function name is a letter or _ followed by letters, digits or _ (at most 63)";
        return -1;
    }
    if (address == nullptr) {
        *why = "the function address is null";
        return -1;
    }
    if (argumentCount < 0 || argumentCount > 4) {
        *why = "a registered function takes 0 to 4 arguments";
        return -1;
    }
    if (flag != 0 && flag != 1) {
        *why = "the flag is 0 or 1";
        return -1;
    }
    std::lock_guard<std::mutex> hold(registry::lock());
    registry::Slot* table = registry::slots();
    int i = 0;
    while (i < registry::used && name != table[i].name)
        ++i;
    if (i == registry::used) {
        // Only a new name needs room, so a known name can still be given a new function when all
        // 236 slots are taken.
        if (registry::used == FORMULC_TABLE_ENTRIES - FORMULC_FIRST_USER_ENTRY) {
            *why = "the function table is full";
            return -1;
        }
        // isIdentifier has limited the name to 63 characters, which leaves the last byte for the
        // terminator.
        std::memcpy(table[i].name, name.data(), name.size());
        table[i].name[name.size()] = '\0';
        ++registry::used;
    }
    // The third name gets entry 22 and the last possible one 20 + 235 = 255.
    table[i].function = {FORMULC_FIRST_USER_ENTRY + i, address, argumentCount, flag};
    return table[i].function.entry;
}

FunctionRegistry::Function FunctionRegistry::find(std::string_view name) {
    std::lock_guard<std::mutex> hold(registry::lock());
    const registry::Slot* table = registry::slots();
    for (int i = 0; i < registry::used; ++i)
        if (name == table[i].name)
            return table[i].function;
    // A default Function has entry -1, which marks the name as unknown.
    return {};
}

} // namespace kestro::formulc
