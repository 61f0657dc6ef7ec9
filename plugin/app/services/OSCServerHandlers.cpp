// The handlers of the address tree. They run on the OSC receive thread
// with "OSCO" held, so they change parameters there and defer everything
// else: media-pool requests go to the main dispatch queue, module methods
// post module commands.
#include "plugin/app/services/OSCServer.h"

#include "engine/files/RemotePathCheck.h"
#include "engine/idle/MainDispatchQueue.h"
#include "engine/osc/OSCPacketReader.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"
#include "engine/util/StringUtils.h"
#include "plugin/app/services/OSCMonitor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kestro {

namespace {

// Largest difference at which an incoming number still counts as the current one. The unit follows
// the caller: decibels in setGainFromDecibels, the parameter's own units in the plain range path.
constexpr double kOSCValueEpsilon = 0.00001;

// Null both when there is no monitor and when it is switched off, so callers test one pointer and
// skip building a line that would not be shown.
OSCMonitor* enabledMonitor() {
    OSCMonitor* monitor = OSCMonitor::get();
    return monitor && monitor->isEnabled() ? monitor : nullptr;
}

// Empty for a null sender and for one not marked valid; the logged line then starts with the OSC
// address.
std::string senderPrefix(const UdpAddress* sender) {
    return sender && sender->valid ? sender->dottedIp() + " : " : std::string();
}

// The incoming line of a root or parameter method.
void logIncoming(const char* address, const UdpAddress* sender, const OSCArgument* first, const char* suffix) {
    OSCMonitor* monitor = enabledMonitor();
    if (!monitor)
        return;
    // No separator is added after the address because formatArgument starts its text with a space:
    // /Group/Osc/Gain with 0.5 gives "/Group/Osc/Gain 0.500000".
    std::string line = senderPrefix(sender) + address;
    if (first)
        line += OSCServer::formatArgument(*first);
    line += suffix;
    monitor->addIncoming(line);
}

std::string argumentsLine(const char* address, const UdpAddress* sender, const std::vector<OSCArgument>& list) {
    std::string line = senderPrefix(sender) + address;
    for (const OSCArgument& a : list)
        line += OSCServer::formatArgument(a);
    return line;
}

double currentDouble(const Parameter* p) {
    double value = 0.0;
    p->getValue(value);
    return value;
}

// A float or int for a gain parameter shown in decibels.
bool setGainFromDecibels(ParameterSource& owner, Parameter* p, const OSCArgument& a) {
    const double level = a.type == OSCArgument::Float ? a.floatValue : a.intValue;
    const double value = currentDouble(p);
    // A stored gain of 0.5 compares as about -6.02 dB. Zero has no logarithm, so -9999 stands in
    // for silence, and a message of -9999 to a silent parameter counts as no change.
    const double current = value > 0.0 ? 20.0 * std::log10(value) : -9999.0;
    if (std::fabs(current - level) <= kOSCValueEpsilon)
        return false;
    // For whole numbers both tests draw the same line: -10000 is silent, -9999 is not. A float can
    // fall between them, so -9999.5 is silent too, as is negative infinity. Silence is stored as
    // an exact 0.
    const bool silent = a.type == OSCArgument::Float ? level < -9999.0 : level <= -10000.0;
    if (silent) {
        owner.setParameter(p, 0.0f);
        return true;
    }
    // The limit is in decibels: 10 dB is a gain of about 3.16, 100 dB one of 100000. A louder
    // level is dropped, not clamped, which also keeps positive infinity away from pow.
    const double limit = p->getCurve() == CurveCubeGain ? 10.0 : 100.0;
    if (level > limit)
        return false;
    // Multiplying by 0.05 divides by 20: -6 dB becomes 10 to the power -0.3, about 0.501.
    owner.setParameter(p, std::pow(10.0, level * 0.05));
    return true;
}

// A text that a number parameter would read as NaN or an infinity.
bool namesNoFiniteNumber(const std::string& text) {
    // A successful conversion decides by its result. The word list only matters for text the
    // conversion refuses, and it matches these four lower-case spellings exactly.
    double v = 0.0;
    if (KStringToDouble(text.c_str(), v))
        return !std::isfinite(v);
    return text == "nan" || text == "-nan" || text == "inf" || text == "-inf";
}

// Sets p from the argument; true when a setter ran. No NaN and no infinity
// from the network is ever stored: modules compute gains and filter states
// from these values, where a NaN stays for good.
bool applyParameterArgument(ParameterSource& owner, Parameter* p, const OSCArgument& a, bool normalized) {
    if (a.type == OSCArgument::String) {
        if (p->hasChoices()) {
            const ChoiceList& choices = p->getChoices();
            // The position of the first equal choice is the value stored: with the choices Off and
            // On, the text "On" sets 1. Text that equals no choice is ignored and does not reach
            // the text setter below.
            for (std::size_t k = 0; k < choices.size(); ++k) {
                if (choices[k] != a.stringValue)
                    continue;
                std::int32_t current = 0;
                p->getValue(current);
                if (static_cast<std::int32_t>(k) == current)
                    return false;
                owner.setParameter(p, static_cast<std::int32_t>(k));
                return true;
            }
            return false;
        }
        if (p->getType() == TypeDouble && namesNoFiniteNumber(a.stringValue))
            return false;
        std::string text;
        p->getValueText(text);
        if (text == a.stringValue)
            return false;
        owner.setParameter(p, a.stringValue);
        return true;
    }
    // A NaN passes every range test below.
    if (a.type == OSCArgument::Float && std::isnan(a.floatValue))
        return false;
    // Only floats are scaled; an int is taken as a plain value even when normalising is on. This
    // comes before the decibel branch, so a normalised float does not get there. The converted
    // value is tested again because a finite input does not by itself prove a finite result.
    if (a.type == OSCArgument::Float && normalized) {
        double v = 0.0;
        if (!std::isfinite(a.floatValue) || !p->normalizedToValue(v, a.floatValue) || !std::isfinite(v))
            return false;
        owner.setParameter(p, v);
        return true;
    }
    if (p->getCurve() == CurveCubeGain || p->getCurve() == CurveDecibel)
        return setGainFromDecibels(owner, p, a);
    const double x = a.type == OSCArgument::Float ? a.floatValue : a.intValue;
    // Both ends of the range are accepted. A value outside is dropped, not moved to the nearest
    // end.
    if (x < p->getUserMin() || x > p->getUserMax())
        return false;
    // A strict parameter skips this test: its setter runs, and the caller fires the remote update,
    // even for an unchanged value.
    if (!p->isStrict() && std::fabs(currentDouble(p) - x) <= kOSCValueEpsilon)
        return false;
    if (a.type == OSCArgument::Float)
        owner.setParameter(p, a.floatValue);
    else
        owner.setParameter(p, a.intValue);
    return true;
}

} // namespace

std::string OSCServer::formatArgument(const OSCArgument& argument) {
    char text[64];
    switch (argument.type) {
    case OSCArgument::String:
        return " " + argument.stringValue;
    case OSCArgument::Float:
        // 64 bytes are enough for the largest float: 39 digits, a point, six decimals, a sign and
        // the leading space make 48 characters.
        std::snprintf(text, sizeof text, " %f", static_cast<double>(argument.floatValue));
        return text;
    default:
        std::snprintf(text, sizeof text, " %d", static_cast<int>(argument.intValue));
        return text;
    }
}

// Logs first and applies afterwards, so the monitor also shows messages whose value is then
// refused or whose parameter has no owner. Only the first argument is used.
void OSCServer::onParameterMessage(const char* address, void* context, std::int32_t count,
                                   const std::uint8_t* arguments, std::uint64_t, const UdpAddress* sender) {
    auto* p = static_cast<Parameter*>(context);
    OSCArgument a;
    if (!OSCPacketReader::readFirstArgument(count, arguments, a)) {
        logIncoming(address, sender, nullptr, " no args?!");
        return;
    }
    logIncoming(address, sender, &a, "");
    ParameterSource* owner = p ? p->getOwner() : nullptr;
    if (!owner)
        return;
    // The flag is atomic because this runs on the receive thread while the setting belongs to the
    // GUI thread. The remote update is fired only when a setter ran.
    if (applyParameterArgument(*owner, p, a, normalizedInput_.load()))
        owner->fireParameterUpdateFromRemote(p);
}

// Shared body of load and unload; kind selects both the method name given to the path check and
// the request that is queued. Each way out before the path check logs its reason, and nothing is
// posted then.
void OSCServer::onMediaPoolMessage(std::int32_t kind, const char* address, std::int32_t count,
                                   const std::uint8_t* arguments, const UdpAddress* sender) {
    OSCArgument a;
    if (!OSCPacketReader::readFirstArgument(count, arguments, a)) {
        logIncoming(address, sender, nullptr, " no args?!");
        return;
    }
    if (a.type != OSCArgument::String) {
        logIncoming(address, sender, &a, " argument type error!");
        return;
    }
    logIncoming(address, sender, &a, "");
    const char* method = kind == MainDispatchRequest::kLoadMediaFile ? "mediapool_load" : "mediapool_unload";
    // The request carries this much of the path: that much is checked.
    if (!acceptRemotePath(method, a.stringValue, MainDispatchRequest::kPathSize - 2))
        return;
    MainDispatchRequest request;
    request.kind = kind;
    // Keep this bound equal to the one passed to acceptRemotePath. If only this one grew,
    // characters beyond the checked length would be queued.
    std::strncpy(request.path, a.stringValue.c_str(), MainDispatchRequest::kPathSize - 2);
    MainDispatchQueue::instance().post(request);
}

void OSCServer::onMediaPoolLoad(const char* address, void*, std::int32_t count, const std::uint8_t* arguments,
                                std::uint64_t, const UdpAddress* sender) {
    onMediaPoolMessage(MainDispatchRequest::kLoadMediaFile, address, count, arguments, sender);
}

void OSCServer::onMediaPoolUnload(const char* address, void*, std::int32_t count, const std::uint8_t* arguments,
                                  std::uint64_t, const UdpAddress* sender) {
    onMediaPoolMessage(MainDispatchRequest::kUnloadMediaFile, address, count, arguments, sender);
}

// Unwraps the registration, because onModuleMessage casts its context straight to OSCCallback.
// With a null registration the message is still logged but no callback is called.
void OSCServer::onPathMessage(const char* address, void* context, std::int32_t count, const std::uint8_t* arguments,
                              std::uint64_t timeTag, const UdpAddress* sender) {
    const auto* registration = static_cast<const PathRegistration*>(context);
    onModuleMessage(address, registration ? registration->callback : nullptr, count, arguments, timeTag, sender);
}

void OSCServer::onModuleMessage(const char* address, void* context, std::int32_t count,
                                const std::uint8_t* arguments, std::uint64_t, const UdpAddress* sender) {
    // The context must have been stored as an OSCCallback pointer. A cast back from void* makes no
    // adjustment, so a pointer to a derived class with several bases could come out wrong.
    auto* callback = static_cast<OSCCallback*>(context);
    std::vector<OSCArgument> list;
    OSCPacketReader::parseArguments(count, arguments, list);
    if (OSCMonitor* monitor = enabledMonitor())
        monitor->addIncoming(argumentsLine(address, sender, list));
    if (callback)
        callback->handleOSCMessage(address, list);
}

// The log line is the only result here, so the arguments are not even parsed without an enabled
// monitor.
void OSCServer::onNonProcessed(const char* address, std::int32_t count, const std::uint8_t* arguments,
                               const UdpAddress* sender) {
    OSCMonitor* monitor = enabledMonitor();
    if (!monitor)
        return;
    std::vector<OSCArgument> list;
    OSCPacketReader::parseArguments(count, arguments, list);
    monitor->addNonProcessed(argumentsLine(address, sender, list));
}

} // namespace kestro
