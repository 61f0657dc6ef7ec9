#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kestro {

// A bank of N values ("Value   0" …): each on an output of its own, or, in
// the indexed form, the one the input selects on the single output.
class VariablesMulti : public KitModule {
public:
    // GUI thread.
    VariablesMulti(std::uint32_t count = 8, bool indexed = false);

    std::uint32_t count() const { return n_; }
    bool isIndexed() const { return indexed_; }

    void updateChannelNames() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // Render thread.
    void process() override;
    void processSample() override;

private:
    double cached(std::int64_t k) const {
        return k >= 0 && k < static_cast<std::int64_t>(n_) ? cache_[static_cast<std::size_t>(k)].load(std::memory_order_relaxed)
                                                           : 0.0;
    }

    const std::uint32_t n_;
    const bool indexed_;
    std::unique_ptr<std::atomic<double>[]> cache_;
    std::string typeIdText_;
    std::string inputName_;
};

} // namespace kestro
