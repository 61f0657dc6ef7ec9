#pragma once

#include <string>

class wxConfigBase;

namespace kestro {

// The toolkit's default configuration object (recent files, the palette's
// "/History"): a file "com.kestro.vorbel.toolkit.conf" under
// $XDG_CONFIG_HOME (else ~/.config), made and installed on first use when
// none is installed.
//
// GUI thread only.
wxConfigBase* toolkitConfig();

// "/History/" entry name of a type id: "/", "\" and "%" escaped, and the
// dots of a ".." run, so that no id reaches another group.
std::string historyKey(const std::string& typeId);
// The type id of an entry name made by historyKey.
std::string historyTypeId(const std::string& key);

} // namespace kestro
