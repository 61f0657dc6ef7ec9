#pragma once

#include "platform/formulc/library/Formulc.h"

#include <atomic>
#include <memory>

namespace kestro {

// A compiled formula as the render thread evaluates it. An empty one (no
// program) stands for "no valid formula": evaluate nothing, output silence.
struct LoadedFormula {
    CompiledFormula compiled{};  // zero-filled: holds no formula
    bool valid = false;
    bool usesModuleFunctions = false;  // the text names round, trunc or log10

    LoadedFormula() = default;
    // Frees the program through the bound formula library.
    ~LoadedFormula();
    LoadedFormula(const LoadedFormula&) = delete;
    LoadedFormula& operator=(const LoadedFormula&) = delete;
};

// Hands formulas compiled on the GUI thread to the render thread without a
// lock and without the render thread freeing anything: the GUI publishes a
// complete formula into a pending slot, the render thread swaps it in at its
// next block (take) and leaves the one it replaced in a retired slot, and
// the GUI frees that one later (reclaim, called by publish and by the
// owner's idle callback). A formula published over one the render thread
// never took is freed at once. At most three formulas live at a time.
class FormulaHandover {
public:
    FormulaHandover() = default;
    // Processing held off: frees every formula.
    ~FormulaHandover();
    FormulaHandover(const FormulaHandover&) = delete;
    FormulaHandover& operator=(const FormulaHandover&) = delete;

    // GUI thread.
    void publish(std::unique_ptr<LoadedFormula> next);
    void reclaim();

    // Render thread: the formula to evaluate this block (null before the
    // first publish). Valid until the next take.
    const LoadedFormula* take();

    // Tests: formulas alive in the handover (current, pending, retired).
    int liveCount() const;

private:
    // Written by the render thread only; atomic so that liveCount may read it.
    std::atomic<LoadedFormula*> current_{nullptr};
    std::atomic<LoadedFormula*> pending_{nullptr};
    std::atomic<LoadedFormula*> retired_{nullptr};
};

} // namespace kestro
