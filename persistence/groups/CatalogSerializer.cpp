/*
 * Turns catalogue entries into XML text and back, and makes entries out of group files. A local
 * file and a fetched text are both parsed into a TiXmlDocument and end in readEntries, which maps
 * attributes to fields; toText is its counterpart, and write puts that text on disk.
 * buildFromFiles takes another route, through entryOfFile, which reads layout files rather than a
 * catalogue. Nothing is kept between calls: results go to the caller's Catalog or are returned.
 */
#include "persistence/groups/CatalogSerializer.h"

#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "persistence/LayoutText.h"
#include "persistence/SerializerBase.h"
#include "persistence/groups/ProgressBox.h"
#include "platform/files/SafeFiles.h"
#include "platform/log/TraceLog.h"
#include "platform/net/HttpTransfer.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace kestro {

namespace catalog_serializer {

using layout_text::attributeText;

// Stops at the first character that is no digit, so "12beta" gives 12, while "" and "x1" give 0.
std::uint32_t leadingDigits(const std::string& text) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so value fits 32 bits before the next multiplication and the
        // 64-bit sum cannot wrap. "4294967296" gives 4294967295.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

void readEntries(const TiXmlDocument& document, Catalog& entries) {
    const TiXmlElement* root = document.FirstChildElement();
    if (!root)
        return;
    for (const TiXmlElement* element = root->FirstChildElement("CatalogEntry"); element;
         element = element->NextSiblingElement("CatalogEntry")) {
        CatalogEntry entry;
        entry.name = attributeText(element, "name");
        entry.type = attributeText(element, "type");
        entry.url = attributeText(element, "url");
        entry.email = attributeText(element, "email");
        entry.author = attributeText(element, "author");
        entry.displayPath = attributeText(element, "displayPath");
        entry.description = layout_text::firstText(element);
        // The fallbacks equal the defaults of CatalogEntry: without a version an entry counts as
        // 1.0, without a vorbelVersion as 0.9.
        CatalogSerializer::parseVersion(element->Attribute("version"), entry.versionMajor, entry.versionMinor, 1, 0);
        CatalogSerializer::parseVersion(element->Attribute("vorbelVersion"), entry.vorbelVersionMajor,
                                        entry.vorbelVersionMinor, 0, 9);
        entries.push_back(std::move(entry));
    }
}

std::string versionText(std::uint32_t major, std::uint32_t minor) {
    // Two 32-bit numbers take up to 10 digits each; with the point and the NUL that is 22
    // characters.
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u", major, minor);
    return text;
}

// The entry of one group file, or false.
bool entryOfFile(const std::string& path, CatalogEntry& entry) {
    TiXmlDocument document;
    if (!layout_text::loadDocument(document, path))
        return false;
    const TiXmlElement* layout = document.FirstChildElement("BoardLayout");
    const TiXmlElement* group = layout ? layout->FirstChildElement("VorbelGroup") : nullptr;
    if (!group)
        return false;
    std::string stem;
    getFileName(path, stem, true);
    // Clears what the caller passed in: email and description are not read from a group file and
    // stay empty.
    entry = CatalogEntry();
    // The layout writer stores these two in ISO-8859-1 where they fit and
    // its reader converts them back: the palette's must be the same texts.
    SerializerBase::fromLatin1(entry.name, attributeText(group, "displayName"));
    SerializerBase::fromLatin1(entry.type, attributeText(group, "type"));
    entry.author = attributeText(group, "author");
    entry.displayPath = attributeText(group, "displayPath");
    CatalogSerializer::parseVersion(group->Attribute("version"), entry.versionMajor, entry.versionMinor, 1, 0);
    // The type is what compareCatalogs matches by, so a file without one gets it from its name:
    // the stem Lead gives com.kestro.groups.Lead.
    if (entry.type.empty())
        entry.type = "com.kestro.groups." + stem;
    if (entry.name.empty())
        entry.name = stem;
    // GroupFactory finds, replaces and removes entries by comparing this with the file's path, so
    // it must stay exactly the path given.
    entry.url = path;
    entry.vorbelVersionMajor = 1;
    entry.vorbelVersionMinor = 0;
    return true;
}

} // namespace catalog_serializer

using namespace catalog_serializer;

// Splits at the first point only: "2.10" gives 2 and 10, "1.2.3" gives 1 and 2, ".5" gives 0 and
// 5. A plain "3" takes both fallbacks, not 3 and 0.
void CatalogSerializer::parseVersion(const char* text, std::uint32_t& major, std::uint32_t& minor,
                                     std::uint32_t fallbackMajor, std::uint32_t fallbackMinor) {
    // A std::string must not be built from a null pointer, which is what Attribute returns for an
    // absent attribute.
    const std::string version = text ? text : "";
    const auto dot = version.find('.');
    if (!text || dot == std::string::npos) {
        major = fallbackMajor;
        minor = fallbackMinor;
        return;
    }
    major = leadingDigits(version.substr(0, dot));
    minor = leadingDigits(version.substr(dot + 1));
}

// One pass over in, so the ampersand of an entity just written is not escaped again. An apostrophe
// can stay as it is because toText puts attribute values in double quotes.
void CatalogSerializer::escape(std::string& out, const std::string& in) {
    out.reserve(out.size() + in.size() + in.size() / 20);
    for (char c : in) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // The parser reads a raw one as a line feed.
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
}

void CatalogSerializer::loadText(const char* text, Catalog& entries) {
    // load hands over the transfer's buffer without looking at it, so null and empty text end
    // here.
    if (!text || !*text)
        return;
    TiXmlDocument document;
    // The parser answers null at the end of a good text too: its error
    // state tells.
    layout_text::parseDocument(document, text);
    if (document.Error())
        return;
    readEntries(document, entries);
}

bool CatalogSerializer::load(const std::string& source, Catalog& entries, bool remote) {
    if (!remote) {
        TraceLog::info("CatalogSerializer::load start");
        TiXmlDocument document;
        // A file that parses but holds no element counts as unread; GroupFactory then scans its
        // folders again instead of starting with an empty library.
        const bool read = layout_text::loadDocument(document, source) && document.FirstChildElement();
        if (read)
            readEntries(document, entries);
        TraceLog::info("CatalogSerializer::load end");
        return read;
    }
    ReceiveBuffer buffer;
    TransferLimits limits;
    limits.maxBytes = kMaxRemoteBytes;
    const TransferResult result = memoryTransfer(source, catalogUserAgent(), buffer, limits);
    // The buffer is the caller's to free on both paths, here before the throw leaves the function.
    if (!result.ok()) {
        std::free(buffer.data);
        TraceLog::errorf("CURLCode: %d", result.code);
        throw CatalogException(result.error);
    }
    TraceLog::info("CatalogSerializer::load start CURL passed");
    // Read into a copy first: a failure must leave entries as they were.
    Catalog read;
    loadText(buffer.data, read);
    std::free(buffer.data);
    entries.insert(entries.end(), read.begin(), read.end());
    TraceLog::info("CatalogSerializer::load end");
    // True even if the text did not parse: only a failed transfer is an error, and such a text
    // adds no entries.
    return true;
}

std::string CatalogSerializer::toText(const Catalog& entries) {
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                       "<Catalog xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xsi:noNamespaceSchemaLocation='Catalog.xsd'>\n";
    // Values pass through escape, names do not, so names must be plain literals.
    auto attribute = [&text](const char* name, const std::string& value) {
        text += ' ';
        text += name;
        text += "=\"";
        escape(text, value);
        text += '"';
    };
    for (const CatalogEntry& entry : entries) {
        text += "\t<CatalogEntry";
        attribute("type", entry.type);
        attribute("name", entry.name);
        attribute("displayPath", entry.displayPath);
        attribute("author", entry.author);
        attribute("url", entry.url);
        attribute("email", entry.email);
        attribute("version", versionText(entry.versionMajor, entry.versionMinor));
        attribute("vorbelVersion", versionText(entry.vorbelVersionMajor, entry.vorbelVersionMinor));
        text += '>';
        escape(text, entry.description);
        text += "</CatalogEntry>\n";
    }
    text += "</Catalog>\n";
    return text;
}

void CatalogSerializer::write(const Catalog& entries, const std::string& path) {
    // GroupFactory has an empty cache path when it finds no user folder; it then runs without a
    // cache.
    if (path.empty())
        return;
    const std::string text = toText(entries);
    // A cut cache would be read as a shorter catalogue next time.
    writeFileSafely(path, text.data(), text.size(), &text);
}

Catalog CatalogSerializer::buildFromFiles(const std::set<std::string>& paths, bool showProgress, bool showCount) {
    TraceLog::info("CatalogSerializer::buildFromFiles start");
    std::unique_ptr<ProgressBox> box;
    if (showProgress) {
        if (ProgressBoxMaker* maker = progressBoxMaker())
            box = maker->open("Updating groups cache", "Processing: ", static_cast<int>(paths.size()), 600, 180);
        else
            TraceLog::infof("Updating groups cache: %zu files", paths.size());
    }
    Catalog entries;
    int index = 0;
    for (const std::string& path : paths) {
        if (box)
            box->update(index, "Processing: " + path);
        // Counted for skipped files too, so the box's position keeps in step with the total it was
        // opened with.
        ++index;
        CatalogEntry entry;
        if (entryOfFile(path, entry))
            entries.push_back(std::move(entry));
    }
    TraceLog::info("CatalogSerializer::buildFromFiles end");
    if (showProgress) {
        // The progress box is destroyed before the message box can open, so the two are not up
        // together.
        box.reset();
        char text[256];
        std::snprintf(text, sizeof text, "%d groups found", static_cast<int>(entries.size()));
        if (showCount)
            showMessage(text, kMessageInformation);
        else
            TraceLog::info(text);
    }
    return entries;
}

} // namespace kestro
