/*
 * Gives parameters one sender to call: the installed one, or a sender that does nothing. install
 * swaps an atomic pointer, which get reads with acquire so the sender's construction is visible
 * too.
 */
#include "engine/osc/OSCSender.h"

#include <atomic>

namespace kestro {

namespace {

class NullSender : public OSCSender {
public:
    void sendParameter(Parameter*) override {}
    void sendMessage(const std::string&, const char*, std::span<const OSCSendArgument>) override {}
    void sendModuleMessage(Vorbel*, const char*, std::span<const OSCSendArgument>) override {}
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
