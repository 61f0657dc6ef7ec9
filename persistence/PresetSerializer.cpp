// The preset document, preset files and the type rule. The compressed
// block inside layouts is in PresetSerializerBlock.cpp.

#include "persistence/PresetSerializer.h"

#include "engine/files/MessageBox.h"
#include "engine/module/Preset.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"
#include "engine/util/StringUtils.h"
#include "persistence/LayoutText.h"
#include "persistence/PresetCache.h"
#include "platform/files/SafeFiles.h"
#include "platform/log/TraceLog.h"

#include <tinyxml.h>

#include <sys/stat.h>

#include <sstream>

namespace kestro {

using namespace layout_text;
namespace prop = ParameterProperty;

namespace {

constexpr char kNotForThisType[] = "Presets are not for this type of vorbel";
// A bank larger than this is taken as damaged; it would only exhaust memory.
constexpr std::size_t kMaxPresets = 16384;

// Only a regular file is read: a folder makes the stream throw, a FIFO or a
// device may block or never end.
bool readableFile(const std::string& path, const std::string& shownPath) {
    // The system path is tested and shownPath appears in the log. A missing file fails stat and
    // ends in the same error line as a folder.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return true;
    TraceLog::error("PresetSerializer: " + shownPath + " is not a regular file, not read");
    return false;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// File names are the parameter values converted to Latin-1 on writing and back on reading; the
// other values pass unconverted.
bool isFilenameText(const Parameter& p) { return p.getType() == TypeString && p.hasProperty(prop::IsFilename); }

// A disabled parameter is left out unless it says it stays saveable.
bool disabledAndNotSaveable(const Parameter& p) {
    // getProperty returning false means the property is absent, which counts as enabled, and so
    // does the text "0".
    std::string disabled;
    return p.getProperty(prop::IsDisabled, disabled) && disabled != "0" && !p.hasProperty(prop::IsMutableSaveable);
}

// The writing side of the rule: no IsDisabled property writes the record, a mutable saveable
// parameter leaves it to the record's own saveable flag, and otherwise the text must be "0". The
// reading side, disabledAndNotSaveable, has no record yet and lets a mutable saveable parameter
// through.
bool recordWritten(const Parameter& p, const ParameterPresetRecord& record) {
    std::string disabled;
    if (!p.getProperty(prop::IsDisabled, disabled))
        return true;
    if (p.hasProperty(prop::IsMutableSaveable))
        return record.saveable;
    return disabled == "0";
}

void writeParameterLine(std::ostream& out, const Parameter& p, const ParameterPresetRecord& record) {
    // An unset bound is written as the range end, which readParameterLine turns back into the
    // default user bound. With range 0 to 1, default user maximum 0.5 and no maximum in the
    // record, 1 is written and 0.5 comes back.
    const double a = record.hasUserMin ? record.userMin : p.getRangeMin();
    const double b = record.hasUserMax ? record.userMax : p.getRangeMax();
    std::string value;
    p.recordValueToString(record, value);
    // The input is a temporary copy because value is also the output; without it the conversion
    // would read the string it is writing.
    if (isFilenameText(p))
        SerializerBase::toLatin1(value, std::string(value));
    out << "\t\t<Parameter id=\"" << p.getId() << "\" userMin=\"" << boundText(a) << "\" userMax=\"" << boundText(b)
        << "\" lockedForRandom=\"" << (record.lockedForRandom ? "true" : "false") << "\" mutationFactor=\""
        << general(record.mutationFactor) << "\">";
    SerializerBase::writeElementText(out, value);
    out << "</Parameter>\n";
}

// A range attribute: absent 0; unreadable the parameter's own value (or 0
// without a parameter), with the error lines of the format.
double rangeAttribute(const TiXmlElement* e, const char* name, const Parameter* p, const char* error,
                      const char* noParam, double (*fallback)(const Parameter&)) {
    const char* text = attribute(e, name);
    // An absent attribute gives 0 without an error line, even when the parameter has a fallback;
    // the fallback serves text that is there but cannot be read as a number.
    if (!text)
        return 0.0;
    double value = 0.0;
    if (KStringToDouble(text, value))
        return value;
    TraceLog::error(error);
    if (p)
        return fallback(*p);
    TraceLog::error(noParam);
    return 0.0;
}

// Reads one line into preset index of the module and, when cached is given, records the same
// values there. An id the module does not have leaves p null: the line is still passed on, with
// its value and bounds as read.
void readParameterLine(const TiXmlElement* e, Vorbel& module, std::uint32_t index, CachedPreset* cached) {
    const std::int32_t id = leadingInt(attribute(e, "id"));
    std::string value = firstText(e);
    Parameter* p = module.getParameter(id);
    double userMin = rangeAttribute(e, "userMin", p, "PresetSerializer uMin can't read data", "and not param!",
                                    [](const Parameter& q) { return q.getRangeMin(); });
    double userMax = rangeAttribute(e, "userMax", p, "PresetSerializer uMax can't read data", "and no param!",
                                    [](const Parameter& q) { return q.getRangeMax(); });
    // A bound the record did not set is written as the range end (older
    // writers in six digits), while a record counts a bound as set when it
    // differs from the default user bound: the range end reads as that
    // default, so that a narrower default user range comes back.
    if (p) {
        // The result of boundAtLimit serves the comparison alone: a bound that does not count as
        // the range end keeps the number read from the attribute.
        if (boundAtLimit(attribute(e, "userMin"), userMin, p->getRangeMin()) == p->getRangeMin())
            userMin = p->getDefaultUserMin();
        if (boundAtLimit(attribute(e, "userMax"), userMax, p->getRangeMax()) == p->getRangeMax())
            userMax = p->getDefaultUserMax();
    }
    const bool locked = attributeText(e, "lockedForRandom") == "true";
    const double factor =
        rangeAttribute(e, "mutationFactor", p, "PresetSerializer mutationFactor can't read data", "and no param!",
                       [](const Parameter& q) { return q.getDefaultMutationFactor(); });
    if (p) {
        // Done before the value is set and cached, so the cache holds the converted file name and
        // a user of the entry must not convert it again.
        if (isFilenameText(*p))
            SerializerBase::fromLatin1(value, std::string(value));
        // Leaves before both the module and the cache are touched, so the cached preset lists just
        // the lines the module was given.
        if (disabledAndNotSaveable(*p))
            return;
    }
    module.setPresetParameterRange(index, id, p, value, locked, userMin, userMax, factor);
    if (cached)
        cached->parameters.push_back({id, value, userMin, userMax, factor, locked});
}

// family is looked for in the module's type and accepts in the document's type; a null slot in
// accepts is unused.
struct FamilyRow {
    const char* family;
    const char* accepts[2];
};

// Tried in order on the module's type; the first family it contains decides.
constexpr FamilyRow kFamilies[] = {
    {"com.kestro.BasicAudioBuffer2_", {"com.kestro.BasicAudioBuffer2_", "com.kestro.BasicAudioBuffer2Ex_"}},
    {"com.kestro.BasicAudioBuffer2Ex_", {"com.kestro.BasicAudioBuffer2_", "com.kestro.BasicAudioBuffer2Ex_"}},
    {"com.kestro.ValueList", {"com.kestro.ValueList", nullptr}},
    {"com.kestro.GraphicalTriggeredEnvelope", {"com.kestro.GraphicalTriggeredEnvelope", nullptr}},
    {"com.kestro.AudioFileOutput_", {"com.kestro.AudioFileOutput_", nullptr}},
    {"com.kestro.AudioFileInput_", {"com.kestro.AudioFileInput_", nullptr}},
};

} // namespace

PresetSerializer::~PresetSerializer() {
    // Entries serve a single load, so the serializer that used the cache empties it. One with
    // usePresetCache off leaves the shared cache alone. Pointers got from find end here.
    if (usePresetCache)
        PresetCache::instance().clear();
}

// Matches by substring, so what follows the family name may differ: a module type with
// "com.kestro.AudioFileInput_" in it takes a bank of any other type containing that text. A module
// type in no family matches nothing here, not even itself, which is why typeAccepted compares for
// equality first.
bool PresetSerializer::typesMatch(const std::string& moduleType, const std::string& documentType) {
    for (const FamilyRow& row : kFamilies) {
        if (!contains(moduleType, row.family))
            continue;
        for (const char* accepted : row.accepts)
            if (accepted && contains(documentType, accepted))
                return true;
        // The first family found settles the answer; later rows are not tried.
        return false;
    }
    return false;
}

bool PresetSerializer::typeAccepted(const std::string& moduleType, const std::string& documentType) {
    if (moduleType == documentType)
        return true;
    // Works one way: a MonoMixer8 takes the presets of a Mixer, but a Mixer refuses those of a
    // MonoMixer8.
    if (moduleType == "com.kestro.MonoMixer8" && documentType == "com.kestro.Mixer")
        return true;
    return typesMatch(moduleType, documentType);
}

// Writes the document straight to the stream as text, without building an XML tree. The type and
// the preset names are converted to Latin-1 first, to agree with the encoding declared in the
// first line.
void PresetSerializer::savePresets(std::ostream& out, Vorbel& module) {
    const ClassicNumbers classic(out);
    std::string type;
    toLatin1(type, module.getTypeId());
    out << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        << "<VorbelPresets xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation='VorbelPresets.xsd' type=\"";
    writeEscaped(out, type);
    out << "\">\n";
    const std::vector<std::unique_ptr<Preset>>& presets = module.getPresets();
    // The id written is the position in the list. loadPresets does not read it and numbers presets
    // by document order, so the order of this loop is what keeps them in place.
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const Preset& preset = *presets[i];
        std::string name;
        toLatin1(name, preset.name);
        out << "\t<Preset id=\"" << i << "\" name=\"";
        writeEscaped(out, name);
        out << "\" readonly=\"" << (preset.readOnly ? "yes" : "no") << "\">\n";
        for (const auto& [id, record] : preset.records) {
            const Parameter* p = module.getParameter(id);
            // A record whose parameter the module does not have is left out.
            if (p && recordWritten(*p, record))
                writeParameterLine(out, *p, record);
        }
        for (const auto& [key, value] : preset.attributes) {
            // The reader skips a CustomData element without content, so an empty value would not
            // come back anyway.
            if (value.empty())
                continue;
            out << "\t\t<CustomData name=\"";
            writeEscaped(out, key);
            out << "\">";
            writeElementText(out, value);
            out << "</CustomData>\n";
        }
        out << "\t</Preset>\n";
    }
    out << "</VorbelPresets>";
    out.flush();
}

bool PresetSerializer::savePresetsToFile(Vorbel& module, const std::string& path) {
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    // Through a file beside the target: a failed save leaves the bank that
    // was there.
    std::ostringstream text;
    savePresets(text, module);
    const std::string bytes = text.str();
    // The stream is tested first: if building the text failed, writeFileSafely is not called and
    // the target is not touched.
    if (!text || !writeFileSafely(systemPath, bytes.data(), bytes.size(), &module)) {
        TraceLog::error("PresetSerializer::savePresetsToFile cannot write " + path);
        return false;
    }
    return true;
}

// Answers whether a file's presets suit the module without changing the module. An unreadable
// file, a missing type and a type that is not accepted all give false; the log tells the first two
// apart.
bool PresetSerializer::presetsBelongsToVorbel(Vorbel& module, const std::string& path) {
    TraceLog::info("PresetSerializer::presetsBelongsToVorbel " + path);
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    TiXmlDocument document;
    bool result = false;
    // A damaged file is told apart from one of another type: the caller's
    // message names only the type.
    if (readableFile(systemPath, path)) {
        // Stays null unless the document loaded and names a type, so the test below covers both
        // failures. It points into the document, which has to outlive its use.
        const char* type = nullptr;
        if (!loadDocument(document, systemPath))
            TraceLog::errorf("PresetSerializer::presetsBelongsToVorbel cannot read %s: %s (line %d, column %d)",
                             path.c_str(), document.ErrorDesc(), document.ErrorRow(), document.ErrorCol());
        else if (!(type = attribute(document.FirstChildElement("VorbelPresets"), "type")))
            TraceLog::error("PresetSerializer::presetsBelongsToVorbel " + path +
                            " is no preset file (no VorbelPresets element with a type)");
        result = type && typeAccepted(module.getTypeId(), type);
    }
    TraceLog::info("PresetSerializer::presetsBelongsToVorbel " + path + " done!");
    return result;
}

bool PresetSerializer::loadPresetsFromFile(Vorbel& module, const std::string& path) {
    TraceLog::info("PresetSerializer::loadPresetsFromFile " + path);
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    TiXmlDocument document;
    bool loaded = false;
    if (!readableFile(systemPath, path) || !loadDocument(document, systemPath)) {
        TraceLog::error("PresetSerializer::loadPresetsFromFile cannot read " + path);
    } else if (const TiXmlElement* root = document.FirstChildElement("VorbelPresets"); const char* type =
                                                                                           attribute(root, "type")) {
        // The type is checked before loadPresets runs, because that clears the module's presets: a
        // bank of another type costs the user a message and leaves the present ones.
        if (typeAccepted(module.getTypeId(), type))
            loaded = loadPresets(root, module, std::string(), std::string());
        else
            showMessage(kNotForThisType, kMessageError);
    }
    TraceLog::info("PresetSerializer::loadPresetsFromFile " + path + " done!");
    return loaded;
}

// Replaces the module's presets with those under element. True means the root element was the
// right one, not that every preset was taken: an empty bank, or one cut short by the limit or by
// addPreset, also returns true.
bool PresetSerializer::loadPresets(const TiXmlElement* element, Vorbel& module, const std::string& typeKey,
                                   const std::string& blockText) {
    PresetCacheEntry entry;
    // An entry is collected just when none exists for this key. The parsing below runs in either
    // case; nothing here is served from the cache.
    const bool caching = usePresetCache && !PresetCache::instance().find(typeKey, blockText);
    if (caching) {
        entry.typeKey = typeKey;
        entry.blockText = blockText;
    }
    if (!element || element->ValueStr() != "VorbelPresets") {
        // A block with the wrong root is remembered as an entry without presets, so find returns
        // non-null for it and its preset list is empty.
        if (caching)
            PresetCache::instance().add(std::move(entry));
        return false;
    }
    // Comes after the root check, so a wrong root leaves the module's presets as they were.
    module.clearPresets();
    std::size_t count = 0;
    for (const TiXmlElement* p = element->FirstChildElement("Preset"); p; p = p->NextSiblingElement("Preset")) {
        // Counted before the test: preset 16384 is still added, and the next one ends the loop.
        if (++count > kMaxPresets) {
            TraceLog::errorf("PresetSerializer: more than %zu presets for %s, the rest is dropped", kMaxPresets,
                             module.getUID().c_str());
            break;
        }
        CachedPreset cached;
        cached.readOnly = attributeText(p, "readonly") == "yes";
        const std::int32_t added = module.addPreset(cached.readOnly, false);
        // addPreset gives a number starting at 1, so 1 becomes index 0. Testing before the
        // subtraction keeps a 0 from wrapping to 4294967295 as an unsigned index. Presets added so
        // far stay, in the module and in the cache entry alike.
        if (added < 1)
            break;
        const auto index = static_cast<std::uint32_t>(added - 1);
        // Without the attribute no rename is made, and hasName stays false so that the cached
        // preset differs from one with an empty name.
        if (const char* name = attribute(p, "name")) {
            fromLatin1(cached.name, name);
            cached.hasName = true;
            module.renamePreset(index, cached.name);
        }
        for (const TiXmlElement* c = p->FirstChildElement(); c; c = c->NextSiblingElement()) {
            // A Parameter without an id and elements of other names are passed over without an
            // error line.
            if (c->ValueStr() == "Parameter" && attribute(c, "id")) {
                readParameterLine(c, module, index, caching ? &cached : nullptr);
            } else if (c->ValueStr() == "CustomData" && attribute(c, "name") && c->FirstChild()) {
                const std::string name = attributeText(c, "name");
                const std::string value = firstText(c);
                module.setPresetAttribute(index, name, value);
                cached.attributes[name] = value;
            }
        }
        // Moved in once its lines are complete; cached is not used after this.
        if (caching)
            entry.presets.push_back(std::move(cached));
    }
    // Added after the loop, so find does not see a half-filled entry.
    if (caching)
        PresetCache::instance().add(std::move(entry));
    return true;
}

} // namespace kestro
