/*
 * Checks that a text has the form of a URL and passes it to the opener in use. openURL drops null
 * or malformed text, then urlOpener picks the pointer held in gOpener or, while that is null, the
 * logging fallback. The release store pairs with the acquire load, so a reader sees a fully built
 * opener.
 */
#include "engine/util/UrlOpener.h"

#include "platform/log/TraceLog.h"

#include <atomic>

namespace kestro {

namespace {

class HeadlessUrlOpener : public UrlOpener {
public:
    void open(const std::string& url) override { TraceLog::infof("openURL: %s", url.c_str()); }
};

HeadlessUrlOpener gHeadless;
std::atomic<UrlOpener*> gOpener{nullptr};

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

void setUrlOpener(UrlOpener* opener) { gOpener.store(opener, std::memory_order_release); }

UrlOpener& urlOpener() {
    UrlOpener* opener = gOpener.load(std::memory_order_acquire);
    return opener ? *opener : gHeadless;
}

bool isOpenableUrl(const std::string& url) {
    for (const char ch : url)
        if (const auto c = static_cast<unsigned char>(ch); c <= 0x20 || c >= 0x7f)
            return false;
    // The first colon ends the scheme: "a+b:c" passes, while "1a:b", ":x" and "a/b:c" fail.
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !isAlpha(url[0]))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

void openURL(const char* url) {
    if (!url)
        return;
    const std::string text(url);
    if (!isOpenableUrl(text))
        return;
    urlOpener().open(text);
}

} // namespace kestro
