// Every module type the families register, in one layout, with each
// parameter at an unusual but legal value: the ends of its range, the
// smallest step above the minimum, 17 significant digits, negative zero,
// texts with markup characters, line ends, blanks, long runs and path
// separators; every third module keeps a preset of those values. A save, a
// load under a decimal-comma locale and a second save must give the same
// bytes, and the modules the load made must hold the same values.

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Factory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/Preset.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "modules/registerModuleMakers.h"
#include "persistence/XMLSerializer.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestro::test {
namespace every_module_round_trip_test {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The module elements of a layout text by module UID.
std::map<std::string, std::string> moduleElements(const std::string& text) {
    std::map<std::string, std::string> out;
    const std::string open = "<Vorbel id=\"";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t id = at + open.size();
        out[text.substr(id, text.find('"', id) - id)] = text.substr(at, text.find("</Vorbel>", at) - at);
    }
    return out;
}

// The layout text with each module element cut out.
std::string outsideModules(const std::string& text) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find("<Vorbel id=\""); at != std::string::npos; at = text.find("<Vorbel id=\"", from)) {
        out.append(text, from, at - from);
        from = text.find("</Vorbel>", at);
    }
    return out.append(text, from, std::string::npos);
}

// The first line where two texts differ, both ways, cut short.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string p, q;
    while (true) {
        const bool more = static_cast<bool>(std::getline(x, p)), other = static_cast<bool>(std::getline(y, q));
        if (!more && !other)
            return {};
        if (!more || !other || p != q)
            return "\n  was: " + (more ? p.substr(0, 300) : "(end)") + "\n  now: " + (other ? q.substr(0, 300) : "(end)");
    }
}

// A Constant names itself after its value in the display form, which
// follows the locale: its name is left out of the comparison.
bool namedAfterItsValue(const std::string& element) {
    return element.find(" type=\"com.kestro.Constant\"") != std::string::npos ||
           element.find(" type=\"com.kestro.discrete.Constant\"") != std::string::npos;
}

std::string withoutName(const std::string& element) {
    const std::size_t at = element.find(" displayName=\"");
    const std::size_t end = element.find("\" processingMode=", at);
    return at == std::string::npos || end == std::string::npos ? element : element.substr(0, at) + element.substr(end);
}

// Texts a user may type: every character the writer escapes, line ends,
// tabs, UTF-8 beyond Latin-1, bytes that look like UTF-8 once converted,
// blanks around words and blanks alone, path separators, and a text past
// the converter's 2047 bytes.
const std::vector<std::string>& unusualTexts() {
    static const std::vector<std::string> texts = {
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9 \"q\" 'a' <b> & c\nline\r\nx\ty",
        "a/b\\c:d/../e f.wav",
        std::string(3000, 'x') + "\xc3\xa9",
        "\xc3\x83\xc2\xa9 and \xc3\x82\xc2\xbb",
        "  two blanks around  ",
        "&amp; &#13; ]]> <!-- -->",
        " ",
        "\n\t \n",
    };
    return texts;
}

// A value of 17 significant digits inside [lo, hi] that the save form
// writes in full ("%.16e": magnitudes up to 1e-6 or from 1e12), else the
// middle of the range.
double seventeenDigits(double lo, double hi) {
    for (const double v : {1.2345678901234567e-7, -1.2345678901234567e-7, 1.2345678901234567e12,
                           -1.2345678901234567e12, 9.8765432109876543e-300})
        if (lo <= v && v <= hi)
            return v;
    return lo / 2 + hi / 2;
}

// The kind-th unusual value of a number parameter.
double unusualNumber(const Parameter& p, std::size_t kind) {
    const double lo = p.getMin(), hi = p.getMax();
    switch (kind % 5) {
    case 0: return lo;
    case 1: return hi;
    case 2: return p.getStep() > 0.0 ? lo + p.getStep() : std::nextafter(lo, hi);
    case 3: return seventeenDigits(lo, hi);
    default: return lo <= 0.0 && 0.0 <= hi ? -0.0 : hi;
    }
}

// What one parameter holds, compared exactly; a double the save form
// writes with six decimals ("%f": not whole, magnitude between 1e-6 and
// 1e12) within half a unit of the sixth.
struct Held {
    ParameterType type = TypeDouble;
    double number = 0.0;
    std::string text;

    static Held of(const Parameter& p) {
        Held h{p.getType(), 0.0, {}};
        if (h.type == TypeString)
            h.text = p.getStringValue();
        else
            p.getValue(h.number);
        return h;
    }
    static Held of(const Parameter& p, const ParameterPresetRecord& r) {
        const ParameterType type = p.getType();
        return {type,
                type == TypeDouble ? r.doubleValue
                : type == TypeInt  ? r.intValue
                                   : static_cast<double>(r.boolValue),
                type == TypeString ? r.stringValue : std::string()};
    }
    bool matches(const Held& loaded) const {
        if (type != loaded.type)
            return false;
        if (type == TypeString)
            return text == loaded.text;
        const double m = std::fabs(number);
        const bool sixDecimals = std::isfinite(number) && number != std::trunc(number) && m > 1e-6 && m < 1e12;
        if (sixDecimals)
            return std::fabs(loaded.number - number) <= 5e-7 * (1 + 1e-9);
        return std::memcmp(&number, &loaded.number, sizeof number) == 0;
    }
};

std::string describe(const Held& h) {
    if (h.type == TypeString)
        return "\"" + h.text.substr(0, 60) + "\"";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(17);
    out << h.number;
    return out.str();
}

// Sets C and C++ numbers to German conventions (decimal comma, '.' between
// thousands) for its lifetime, where the machine has that locale.
class GermanNumbers {
public:
    GermanNumbers() {
        const char* was = std::setlocale(LC_ALL, nullptr);
        before_ = was ? was : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (!std::setlocale(LC_ALL, name))
                continue;
            try {
                cxxBefore_ = std::locale::global(std::locale(name));
                set_ = true;
            } catch (const std::runtime_error&) {
            }
            break;
        }
    }
    ~GermanNumbers() {
        std::setlocale(LC_ALL, before_.c_str());
        if (set_)
            std::locale::global(cxxBefore_);
    }
    bool set() const { return set_; }

private:
    std::string before_;
    std::locale cxxBefore_;
    bool set_ = false;
};

class EveryModuleRoundTripTest : public FactoryFixture {
protected:
    void SetUp() override {
        FactoryFixture::SetUp();
        ASSERT_TRUE(registerModuleMakers());
        buildFactory();
    }
    void TearDown() override {
        ParameterPool::release();
        FactoryFixture::TearDown();
    }

    // Every registered type once, in a group with an unusual name inside
    // the top group. The n-th module gives its k-th parameter the
    // (n + k)-th unusual value of its kind, so that each kind meets every
    // family.
    std::unique_ptr<VorbelGroup> buildLayout() {
        auto top = std::make_unique<VorbelGroup>(nullptr);
        top->init(&engine, engine.getDSPInfo());
        top->applyName("Top");
        auto inner = std::make_unique<VorbelGroup>(top.get());
        inner->init(&engine, top->getDSPInfo());
        inner->applyName(unusualTexts()[0]);
        std::size_t n = 0;
        for (const BuiltinEntry& entry : BuiltinCatalogue::entries()) {
            if (!BuiltinCatalogue::makerFor(entry.className))
                continue;
            Vorbel* module = Factory::get()->newInstance(&engine, entry.typeId, std::string());
            EXPECT_NE(module, nullptr) << entry.typeId;
            if (!module)
                continue;
            module->init(&engine, inner->getDSPInfo());
            module->applyName(unusualTexts()[n % unusualTexts().size()].substr(0, 200) + " " +
                              std::to_string(n));
            setUnusualValues(*module, n++);
            // As a load ends: the module settles what follows from its values.
            module->parameterChanged(ParamAllChanged, nullptr);
            // Every third module keeps a preset of the same values, which
            // travels in the layout too. (Reading presets drops the standard
            // parameters a module's capabilities exclude, as the parameter
            // pool does; this fresh Comment still has its mode ones: left out.)
            if (n % 3 == 1 && module->hasCapabilities(CapPresets) && std::string(entry.typeId) != "com.kestro.Comment") {
                EXPECT_EQ(module->addPreset(false, true), 1) << entry.typeId;
            }
            EXPECT_TRUE(inner->addChild(std::unique_ptr<Vorbel>(module))) << entry.typeId;
        }
        types = n;
        top->addChild(std::move(inner));
        return top;
    }

    static void setUnusualValues(Vorbel& module, std::size_t n) {
        ParameterList parameters;
        module.getParameters(parameters);
        std::size_t k = n;
        for (Parameter* p : parameters) {
            if (p->getId() < 0 || !p->isSaveable())
                continue;
            const std::size_t kind = k++;
            switch (p->getType()) {
            case TypeDouble: module.setParameter(p, unusualNumber(*p, kind)); break;
            case TypeInt: {
                const double v = kind % 4 < 2 ? unusualNumber(*p, kind) : kind % 4 == 2 ? p->getMin() + 1 : p->getMax() - 1;
                module.setParameter(p, static_cast<std::int32_t>(v));
                break;
            }
            case TypeBool: module.setParameter(p, kind % 2 == 0); break;
            case TypeString:
                if (!p->getChoices().empty())
                    module.setParameter(p, kind % 2 ? p->getChoices().back() : p->getChoices().front());
                else
                    module.setParameter(p, unusualTexts()[kind % unusualTexts().size()]);
                break;
            }
            module.fireParameterUpdate(p, true);
        }
    }

    // UID -> parameter id -> what it holds, and UID -> name.
    static void record(VorbelGroup& top, std::map<std::string, std::map<std::int32_t, Held>>& values,
                       std::map<std::string, std::string>& names) {
        for (const auto& [uid, child] : top.getChildren()) {
            names[uid] = child->getName();
            if (auto* group = dynamic_cast<VorbelGroup*>(child.get())) {
                record(*group, values, names);
                continue;
            }
            ParameterList parameters;
            child->getParameters(parameters);
            for (Parameter* p : parameters)
                if (p->isSaveable())
                    values[uid][p->getId()] = Held::of(*p);
            const auto& presets = child->getPresets();
            for (std::size_t i = 0; i < presets.size(); ++i) {
                names[uid + " preset " + std::to_string(i)] = presets[i]->name;
                for (const auto& [id, r] : presets[i]->records)
                    if (const Parameter* p = child->getParameter(id))
                        values[uid + " preset " + std::to_string(i)][id] = Held::of(*p, r);
            }
        }
    }

    std::string save(VorbelGroup& top, const std::string& name) {
        top.prepareSave();
        XMLSerializer serializer;
        EXPECT_TRUE(serializer.save(&top, folder / name, &engine, false));
        return readAll(folder / name);
    }

    FakeEngineContext engine{64, 400};
    TempFolder folder;
    std::size_t types = 0;
};

TEST_F(EveryModuleRoundTripTest, EveryTypeSavesLoadsAndSavesAgainUnchangedWhateverTheLocale) {
    std::unique_ptr<VorbelGroup> top = buildLayout();
    std::map<std::string, std::map<std::int32_t, Held>> before, after;
    std::map<std::string, std::string> namesBefore, namesAfter;
    record(*top, before, namesBefore);
    const std::string first = save(*top, "first.vorbel");
    top.reset();

    GermanNumbers german;
    XMLSerializer reader;
    std::unique_ptr<VorbelGroup> loaded(reader.load(folder / "first.vorbel", &engine, nullptr));
    ASSERT_NE(loaded, nullptr);
    loaded->finishLoad();
    EXPECT_EQ(reader.readProblems, 0u);
    EXPECT_TRUE(reader.renamedIds.empty());
    const std::string second = save(*loaded, "second.vorbel");
    record(*loaded, after, namesAfter);
    loaded.reset();

    const auto firstModules = moduleElements(first), secondModules = moduleElements(second);
    EXPECT_EQ(firstModules.size(), types);
    for (const auto& [uid, element] : firstModules) {
        const auto it = secondModules.find(uid);
        ASSERT_NE(it, secondModules.end()) << element.substr(0, 200);
        const bool byValue = namedAfterItsValue(element);
        const std::string was = byValue ? withoutName(element) : element;
        const std::string now = byValue ? withoutName(it->second) : it->second;
        EXPECT_TRUE(now == was) << element.substr(0, element.find('\n')) << firstDifference(was, now);
        if (byValue)
            namesBefore[uid] = namesAfter[uid];
    }
    const std::string firstRest = outsideModules(first), secondRest = outsideModules(second);
    EXPECT_TRUE(secondRest == firstRest) << "outside the modules:" << firstDifference(firstRest, secondRest);
    EXPECT_EQ(namesAfter, namesBefore);
    for (const auto& [uid, parameters] : before)
        for (const auto& [id, held] : parameters) {
            const auto& loadedValues = after[uid];
            const auto it = loadedValues.find(id);
            ASSERT_NE(it, loadedValues.end()) << namesBefore[uid] << " " << id;
            const std::string module = uid.substr(0, uid.find(' '));
            const std::string& element = firstModules.count(module) ? firstModules.at(module) : module;
            EXPECT_TRUE(held.matches(it->second))
                << element.substr(0, element.find('\n')) << "\n" << uid << " parameter " << id << ": "
                << describe(held) << " came back as " << describe(it->second);
        }
}

// A value that is no finite number, held by a parameter and by a preset of
// its module, is written as the C library prints it and read back as the
// same value: sign and all.
TEST_F(EveryModuleRoundTripTest, ValuesThatAreNoFiniteNumberComeBack) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {nan, std::copysign(nan, -1.0), kInf, -kInf};
    constexpr std::int32_t kValue = 0;  // the Clip's "Lower Bound"
    auto top = std::make_unique<VorbelGroup>(nullptr);
    top->init(&engine, engine.getDSPInfo());
    std::vector<std::string> uids;
    for (const double v : values) {
        Vorbel* module = Factory::get()->newInstance(&engine, "com.kestro.Clip", std::string());
        ASSERT_NE(module, nullptr);
        module->init(&engine, top->getDSPInfo());
        module->applyName("Value " + std::to_string(uids.size()));
        module->setParameter(module->getParameter(kValue), v);
        ASSERT_EQ(module->addPreset(false, false), 1);
        uids.push_back(module->getUID());
        top->addChild(std::unique_ptr<Vorbel>(module));
    }
    const std::string first = save(*top, "first.vorbel");
    top.reset();
    XMLSerializer reader;
    std::unique_ptr<VorbelGroup> loaded(reader.load(folder / "first.vorbel", &engine, nullptr));
    ASSERT_NE(loaded, nullptr);
    loaded->finishLoad();
    EXPECT_EQ(reader.readProblems, 0u);
    for (std::size_t i = 0; i < uids.size(); ++i) {
        const auto it = loaded->getChildren().find(uids[i]);
        ASSERT_NE(it, loaded->getChildren().end()) << i;
        Vorbel& module = *it->second;
        double held = 0.0;
        ASSERT_TRUE(module.getParameter(kValue)->getValue(held));
        ASSERT_EQ(module.getPresets().size(), 1u);
        const double kept = module.getPresets()[0]->records.at(kValue).doubleValue;
        for (const double back : {held, kept}) {
            EXPECT_EQ(std::isnan(back), std::isnan(values[i])) << i << ": " << back;
            EXPECT_EQ(std::signbit(back), std::signbit(values[i])) << i << ": " << back;
            if (!std::isnan(values[i])) {
                EXPECT_EQ(back, values[i]) << i;
            }
        }
    }
    const std::string second = save(*loaded, "second.vorbel");
    EXPECT_TRUE(second == first) << firstDifference(first, second);
}

} // namespace every_module_round_trip_test
} // namespace kestro::test
