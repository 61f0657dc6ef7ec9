#include "modules/maths/FormulaHandover.h"

#include "platform/formulc/FormulcLibrary.h"

namespace kestro {

LoadedFormula::~LoadedFormula() {
    // A record holding a program exists only once the library is bound.
    if (compiled.program != nullptr && formulc::FormulcLibrary::isBound())
        formulc::FormulcLibrary::entryPoints().destroy(&compiled);
}

FormulaHandover::~FormulaHandover() {
    delete current_.exchange(nullptr);
    delete pending_.exchange(nullptr);
    delete retired_.exchange(nullptr);
}

void FormulaHandover::publish(std::unique_ptr<LoadedFormula> next) {
    reclaim();
    // The render thread never saw a formula still pending: free it now.
    delete pending_.exchange(next.release(), std::memory_order_acq_rel);
}

void FormulaHandover::reclaim() { delete retired_.exchange(nullptr, std::memory_order_acquire); }

const LoadedFormula* FormulaHandover::take() {
    // Until the GUI has freed the last retired formula the current one stays.
    LoadedFormula* current = current_.load(std::memory_order_relaxed);
    if (pending_.load(std::memory_order_acquire) == nullptr || retired_.load(std::memory_order_acquire) != nullptr)
        return current;
    LoadedFormula* fresh = pending_.exchange(nullptr, std::memory_order_acq_rel);
    if (current != nullptr)
        retired_.store(current, std::memory_order_release);
    current_.store(fresh, std::memory_order_relaxed);
    return fresh;
}

int FormulaHandover::liveCount() const {
    return (current_.load() != nullptr) + (pending_.load() != nullptr) + (retired_.load() != nullptr);
}

} // namespace kestro
