#pragma once

#include "modules/osc/OSCExtractorBase.h"
#include "modules/osc/OSCFormatText.h"

#include <string>
#include <vector>

namespace kestro {

// Listens at its "OSC Address"; argument k feeds output k by its own mode:
// as is, a number scanned from a text by a format, or the position of a
// text in a ";"-separated list. Formats come from parameters that OSC may
// set, so they are parsed into literal text and one conversion
// (OSCFormatText) and never handed to scanf; an unusable one gives 0.
// 1 to 32 values at audio rate; 8 discrete.
class OSCExtractor2 : public OSCExtractorBase {
public:
    static constexpr std::uint32_t kMaxValues = 32;
    enum Mode : std::int32_t { AsIs = 0, ScanFloat = 1, ScanInt = 2, IndexFromList = 3 };

    explicit OSCExtractor2(unsigned values = 8, int discrete = 0);
    ~OSCExtractor2() override;
    void initDSP() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    static std::int32_t typeId(std::uint32_t k) { return static_cast<std::int32_t>(2 * k); }
    static std::int32_t valueId(std::uint32_t k) { return static_cast<std::int32_t>(2 * k + 1); }

protected:
    void extract(const std::vector<OSCArgument>& arguments, std::uint32_t limit, OSCValueRecord& record) override;

private:
    struct Argument {
        std::int32_t mode = AsIs;
        bool formatUsable = false;
        OSCFormatText format;
        std::vector<std::string> list;
    };
    void refreshArgument(std::uint32_t k);
    double valueOf(const Argument& setting, const OSCArgument& argument) const;

    std::vector<Argument> arguments_; // under settingsLock_
};

} // namespace kestro
