#include "engine/osc/OSCSender.h"

#include <atomic>

namespace kestro {

namespace {

class NullSender : public OSCSender {
public:
    void sendParameter(Parameter*) override {}
};

NullSender nullSender;
std::atomic<OSCSender*> installedSender{nullptr};

} // namespace

void OSCSender::install(OSCSender* sender) { installedSender.store(sender); }

OSCSender& OSCSender::get() {
    OSCSender* s = installedSender.load(std::memory_order_acquire);
    return s ? *s : nullSender;
}

} // namespace kestro
