#pragma once

#include "engine/factory/VorbelFactory.h"
#include "engine/factory/VorbelInfo.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// The sub-factory of the module types that bundles of our own plug-in
// interface (sdk/vorbel_plugin.h) declare. A scan looks for every
// "*.bundle" below "<Application.baseDir>/plugins", at any depth and inside
// other bundles too, loads each one's executable just long enough to read
// its catalogue (getNumVorbels, fillVorbelInfo) and unloads it again; only
// the entries and their bundle paths are kept. Every module it creates is a
// VorbelPlug, which loads its bundle again by itself.
//
// What a bundle hands over is read within bounds: each catalogue string up
// to its NUL or its 512 bytes, and a count above kMaxTypes refuses the
// bundle with an error line instead of calling it that many times.
//
// GUI thread only (the root factory's thread); no lock.
class PluginFactory : public VorbelFactory {
public:
    static constexpr std::uint64_t kMaxTypes = 4096;

    PluginFactory() = default;
    ~PluginFactory() override;

    void getList(std::vector<VorbelInfo>& list) override;
    // A VorbelPlug named "<display name>_<n>", n counting every request
    // for typeId (also those that find no entry); null without an entry.
    Vorbel* create(VorbelContext* context, const std::string& typeId) override;
    void rebuild() override;
    void clear() override;
    bool internalUpdate() override;

    // Adds the entries of every bundle found; the counters stay.
    void scanBundles();
    // The folder scanned: "<Application.baseDir>/plugins".
    static std::string pluginsFolder();
    // Reads one bundle's catalogue into the entries.
    void scanBundle(const std::string& bundlePath);

    const std::map<VorbelInfo, std::string, VorbelInfoLess>& entries() const { return entries_; }

private:
    std::map<VorbelInfo, std::string, VorbelInfoLess> entries_;
    std::map<std::string, std::int32_t> counters_;
};

} // namespace kestro
