// The Catalog XML, entries of group files and the comparison of a remote
// catalogue with the library's.

#include "persistence/groups/CatalogSerializer.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/LoopbackServer.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/persistence/groups/GroupFiles.h"

#include <gtest/gtest.h>

namespace kestro::test::catalog_serializer_test {

// With no name given the type doubles as the name. The last two numbers are the Vorbel version
// 0.9, the same pair the reader fills in when an entry carries no vorbelVersion.
CatalogEntry entry(const std::string& type, std::uint32_t major, std::uint32_t minor, const std::string& name = "") {
    return CatalogEntry(name.empty() ? type : name, type, "", "", "", "", "", major, minor, 0, 9);
}

TEST(CatalogXml, WrittenEntriesComeBackWithEveryField) {
    // The first entry puts markup characters, quotes and a line feed into its text, the second
    // leaves all fields empty or zero, and the third holds the largest 32-bit major version and a
    // URL with an ampersand. The display path holds a backslash and a letter t, not a tab.
    const Catalog written = {
        CatalogEntry("Pad \"warm\" & <soft>", "com.kestro.groups.pad", "Line one\nA & B <c> \"d\" it's", "ann@x.org",
                     "Ann O'Hara", "groups/pad.vgrp", "Synths\\tPads", 1, 10, 1, 0),
        CatalogEntry("", "", "", "", "", "", "", 0, 0, 0, 0),
        CatalogEntry("Lead", "com.kestro.groups.lead", "", "", "", "https://x.org/a?b=1&c=2", "", 4294967295u, 7, 2, 3),
    };
    TempFolder folder;
    CatalogSerializer::write(written, folder / "groups.cache");
    const std::string text = readText(folder / "groups.cache");
    // Double quotes, ampersands and angle brackets become entities, while the apostrophe and the
    // line feed in the description stay as they are. Minor version 10 is written as 1.10, since
    // the two parts are separate integers and not a decimal fraction.
    EXPECT_NE(text.find("\t<CatalogEntry type=\"com.kestro.groups.pad\" name=\"Pad &quot;warm&quot; &amp; &lt;soft&gt;\" "
                        "displayPath=\"Synths\\tPads\" author=\"Ann O'Hara\" url=\"groups/pad.vgrp\" email=\"ann@x.org\" "
                        "version=\"1.10\" vorbelVersion=\"1.0\">Line one\nA &amp; B &lt;c&gt; &quot;d&quot; it's"
                        "</CatalogEntry>\n"),
              std::string::npos)
        << text;
    // Zero versions and empty strings must be written out: a missing version would read back as
    // 1.0 and a missing vorbelVersion as 0.9, so this entry would not survive the round trip.
    EXPECT_NE(text.find("\t<CatalogEntry type=\"\" name=\"\" displayPath=\"\" author=\"\" url=\"\" email=\"\" "
                        "version=\"0.0\" vorbelVersion=\"0.0\"></CatalogEntry>\n"),
              std::string::npos);
    Catalog read = {entry("kept", 1, 0)};
    CatalogSerializer::load(folder / "groups.cache", read, false);
    ASSERT_EQ(read.size(), 4u) << "loading appends";
    EXPECT_EQ(read[0], entry("kept", 1, 0));
    // Index 0 holds the entry that was there before loading, hence the shift by one.
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(read[i + 1], written[i]) << i;
}

TEST(CatalogXml, AnEmptyCatalogueIsThreeLines) {
    // The text is compared byte for byte, including the single quotes around the schema location
    // and the closing line feed.
    EXPECT_EQ(CatalogSerializer::toText({}),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
              "<Catalog xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:noNamespaceSchemaLocation='Catalog.xsd'>\n"
              "</Catalog>\n");
}

TEST(CatalogXml, VersionsReadByTheirLeadingDigits) {
    // A value without a dot counts as absent, so "2" gives the default 1.0 and vorbelVersion "1"
    // gives 0.9. With a dot, each part reads up to its first non-digit: "12abc.3rd" is 12.3, and a
    // part with no leading digit is 0, as in ".7" or "x.y". A part too large for 32 bits stops at
    // 4294967295.
    const struct {
        const char* attributes;
        std::uint32_t major, minor, vorbelMajor, vorbelMinor;
    } cases[] = {
        {R"(version="1.10" vorbelVersion="0.9766")", 1, 10, 0, 9766},
        {R"(version="2")", 1, 0, 0, 9},
        {R"()", 1, 0, 0, 9},
        {R"(version="3.4.5" vorbelVersion="1")", 3, 4, 0, 9},
        {R"(version=".7" vorbelVersion="x.y")", 0, 7, 0, 0},
        {R"(version="12abc.3rd")", 12, 3, 0, 9},
        {R"(version="99999999999.1")", 4294967295u, 1, 0, 9},
    };
    for (const auto& c : cases) {
        Catalog read;
        CatalogSerializer::loadText(("<Catalog><CatalogEntry type=\"t\" " + std::string(c.attributes) +
                                     "/></Catalog>")
                                        .c_str(),
                                    read);
        // This has to end the test on failure, because the lines below index the first entry.
        ASSERT_EQ(read.size(), 1u) << c.attributes;
        EXPECT_EQ(read[0].versionMajor, c.major) << c.attributes;
        EXPECT_EQ(read[0].versionMinor, c.minor) << c.attributes;
        EXPECT_EQ(read[0].vorbelVersionMajor, c.vorbelMajor) << c.attributes;
        EXPECT_EQ(read[0].vorbelVersionMinor, c.vorbelMinor) << c.attributes;
    }
}

TEST(CatalogXml, AnyRootIsReadAndAnythingElseGivesNothing) {
    Catalog read;
    // Only CatalogEntry elements directly under the root count: Other is skipped and the entry
    // inside Nested is not reached.
    CatalogSerializer::loadText("<?xml version=\"1.0\"?><!-- c --><Groups><Other name=\"x\"/>"
                                "<CatalogEntry name=\"a\" type=\"ta\">Text</CatalogEntry><CatalogEntry name=\"b\"/>"
                                "<Nested><CatalogEntry name=\"deep\"/></Nested></Groups>",
                                read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "a");
    EXPECT_EQ(read[0].description, "Text");
    EXPECT_EQ(read[1].name, "b");
    EXPECT_EQ(read[1].type, "");
    // The unclosed catalogue already holds the start of an entry, yet nothing of it may be added.
    for (const char* bad : {"", "<Catalog><CatalogEntry name=\"a\">", "not xml at all", "<?xml version=\"1.0\"?>",
                            "<Catalog>\xff\xfe</Catalog"}) {
        Catalog none;
        CatalogSerializer::loadText(bad, none);
        EXPECT_TRUE(none.empty()) << bad;
    }
    TempFolder folder;
    Catalog none;
    // A missing local file leaves the list empty without an exception, whereas a failed remote
    // load throws.
    CatalogSerializer::load(folder / "missing.cache", none, false);
    EXPECT_TRUE(none.empty());
}

TEST(CatalogXml, NewAndUpgradableKeepTheCatalogueOrder) {
    const Catalog local = {entry("a", 1, 2), entry("b", 1, 1), entry("c", 0, 9), entry("d", 1, 9),
                           entry("e", 2, 0), entry("d", 0, 1), entry("", 1, 0)};
    // Versions compare major first, then minor: c goes from 0.9 to 1.2 and is upgradable, while e
    // at 1.99 stays below the local 2.0. Equal or older entries, such as both for a, land in
    // neither list. An empty type is matched like other types, and n2 is new even at version 0.0.
    const Catalog remote = {entry("n1", 1, 0), entry("a", 1, 2), entry("b", 1, 2), entry("d", 1, 10),
                            entry("c", 1, 2), entry("e", 1, 99), entry("n2", 0, 0), entry("", 1, 1),
                            entry("a", 1, 1)};
    Catalog upgradable = {entry("kept", 0, 0)}, added;
    compareCatalogs(local, remote.begin(), remote.end(), upgradable, added);
    // The brackets keep an empty type visible, as [] in the expected text.
    auto types = [](const Catalog& list) {
        std::string all;
        for (const CatalogEntry& e : list)
            all += "[" + e.type + "]";
        return all;
    };
    // d: only the first local entry of a type counts (1.9 < 1.10).
    EXPECT_EQ(types(upgradable), "[kept][b][d][c][]");
    EXPECT_EQ(types(added), "[n1][n2]");
}

TEST(CatalogXml, GroupFilesGiveEntries) {
    TempFolder folder;
    writeText(folder / "My Group.vgrp", groupFileText(""));
    // The version "2" has no dot, so this file is expected to come out as 1.0.
    writeText(folder / "pad.vgrp", groupFileText(R"( displayName="Warm Pad" type="com.kestro.groups.pad" author="Ann")"
                                                 R"( displayPath="Synths\tPads\tWarm" version="2")"));
    writeText(folder / "lead.vgrp", groupFileText(R"( version="3.14")"));
    // Three ways to yield no entry: XML that breaks off, a layout without a group element, and a
    // group under the wrong root.
    writeText(folder / "broken.vgrp", "<BoardLayout><VorbelGroup");
    writeText(folder / "nogroup.vgrp", "<BoardLayout><Vorbel/></BoardLayout>");
    writeText(folder / "other.vgrp", "<Layout><VorbelGroup/></Layout>");
    // The set orders paths by byte value, so the capital M comes before the lower-case names. That
    // fixes the result as My Group, lead, pad once the unusable and missing files drop out.
    const std::set<std::string> paths = {folder / "My Group.vgrp", folder / "broken.vgrp", folder / "lead.vgrp",
                                         folder / "missing.vgrp", folder / "nogroup.vgrp", folder / "other.vgrp",
                                         folder / "pad.vgrp"};
    LogCapture log;
    const Catalog built = CatalogSerializer::buildFromFiles(paths, true, false);
    ASSERT_EQ(built.size(), 3u);
    // Without attributes, the name is the file name less its extension, and the type is that name
    // behind "com.kestro.groups.".
    EXPECT_EQ(built[0], CatalogEntry("My Group", "com.kestro.groups.My Group", "", "", "", folder / "My Group.vgrp",
                                     "", 1, 0, 1, 0));
    EXPECT_EQ(built[1].versionMajor, 3u);
    EXPECT_EQ(built[1].versionMinor, 14u);
    EXPECT_EQ(built[2], CatalogEntry("Warm Pad", "com.kestro.groups.pad", "", "", "Ann", folder / "pad.vgrp",
                                     "Synths\\tPads\\tWarm", 1, 0, 1, 0));
    // Without a box the count goes to the log.
    EXPECT_TRUE(log.contains("3 groups found"));
}

TEST(CatalogXml, ARemoteCatalogueIsFetchedOrItsFailureThrown) {
    LoopbackServer server;
    server.script("/catalog/0.9766/catalog.xml",
                  LoopbackReply::ok("<Catalog><CatalogEntry name=\"pad\" url=\"groups/pad.vgrp\"/></Catalog>"));
    // The 404 body is itself a valid catalogue with one entry, so reading it despite the status
    // would show up as a third entry in the list.
    server.script("/gone.xml", LoopbackReply::answering(404, "<Catalog><CatalogEntry name=\"error page\"/></Catalog>"));
    Catalog read = {entry("kept", 1, 0)};
    CatalogSerializer::load(server.url("/catalog/0.9766/catalog.xml"), read, true);
    ASSERT_EQ(read.size(), 2u);
    // The relative URL is kept as written, not joined to the server's address.
    EXPECT_EQ(read[1].url, "groups/pad.vgrp");
    LogCapture log;
    try {
        CatalogSerializer::load(server.url("/gone.xml"), read, true);
        FAIL() << "an error page is no catalogue";
    } catch (const CatalogException& failure) {
        EXPECT_NE(std::string(failure.what()).find("404"), std::string::npos) << failure.what();
    }
    EXPECT_EQ(read.size(), 2u);
    // 22 is libcurl's CURLE_HTTP_RETURNED_ERROR, the result for a status of 400 or above when a
    // transfer is set to fail on such errors.
    EXPECT_TRUE(log.containsError("CURLCode: 22"));
}

} // namespace kestro::test::catalog_serializer_test
