#pragma once

#include <string>

namespace kestro {

// Opens URLs with the user's default application. The engine never opens
// windows itself: the GUI installs an opener; until then a headless one
// only logs the URL.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Called with a URL that passed isOpenableUrl().
    virtual void open(const std::string& url) = 0;
};

// Not owned; null restores the headless opener. Set at start-up or in
// tests, while no other thread opens URLs.
void setUrlOpener(UrlOpener* opener);
UrlOpener& urlOpener();

// True for a text that forms an absolute URL: printable ASCII without
// blanks, starting with a scheme (a letter, then letters, digits, '+', '-'
// or '.') and ':'. This also keeps texts that start with '-' from reaching
// a handler's command line as options.
bool isOpenableUrl(const std::string& url);

// Asks the installed opener to open url; a null text or one that does not
// form a URL is ignored. GUI thread.
void openURL(const char* url);

} // namespace kestro
