#include <gtest/gtest.h>

#include "TexmongerTestUtil.h"
#include "app/Texmonger/InputScan.h"
#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureConversion.h"
#include "support/CaptureLogSink.h"

namespace input_scan_test
{
struct ScanResult
{
    std::vector<std::pair<std::string, std::vector<std::string>>> records;
    std::string log;
};

// Scans a fresh folder holding the named files (".qim" files get the given text, others one byte).
ScanResult scanFolder(const std::vector<std::pair<std::string, std::string>>& files, int32_t targetTypeId,
                      testutil::TempDir& dir, bool printNonGenerated = false)
{
    texmonger_test::ensureNativeFileLoader();
    for (const auto& [name, text] : files)
    {
        std::filesystem::create_directories((dir.path() / name).parent_path());
        testutil::writeFileBytes(dir.path() / name, text.empty() ? "x" : text);
    }
    testutil::CaptureLogSink log;
    std::vector<std::string> list;
    collectSourceFiles(dir.path().string(), list, {}, true);
    std::vector<TextureConversion> conversions;
    scanInputs(*findTargetTextureTypeById(targetTypeId), list, conversions, printNonGenerated);
    ScanResult result;
    std::string prefix = dir.path().string() + "/";
    auto strip = [&prefix](const std::string& path) {
        return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
    };
    for (const TextureConversion& c : conversions)
    {
        std::vector<std::string> sources;
        for (const std::string& s : c.sourceImages)
            sources.push_back(strip(s));
        result.records.push_back({strip(c.targetFile), sources});
    }
    result.log = log.all();
    size_t at;
    while ((at = result.log.find(prefix)) != std::string::npos)
        result.log.erase(at, prefix.size());
    return result;
}
}

TEST(TexmongerInputScan, FolderCasesGiveRecordsAndWarnings)
{
    using Records = std::vector<std::pair<std::string, std::vector<std::string>>>;
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        int32_t type;
        Records records;
        std::string log;
    };
    const std::string qimNamingG = "<metadata><images><image name=\"g.png\"/></images></metadata>";
    const Case cases[] = {
        {"source beside its target", {{"a.png", ""}, {"a.dds", ""}}, TARGET_TYPE_DDS, {{"a.dds", {"a.png"}}}, ""},
        {"preferred ending wins",
         {{"b_uncompressed.dds", ""}, {"b.png", ""}},
         TARGET_TYPE_DDS,
         {{"b.dds", {"b_uncompressed.dds"}}},
         "Warning: The source image b.png exists with a different (preferred) file ending, skipping.\n"},
        {"target alone", {{"c.dds", ""}}, TARGET_TYPE_DDS, {},
         "Warning: No meta or source file found for image c.dds, skipping.\n"},
        {"astc needs a dds of the same base", {{"d.png", ""}}, TARGET_TYPE_ASTC, {}, ""},
        {"astc beside a dds", {{"d.png", ""}, {"d.dds", ""}}, TARGET_TYPE_ASTC, {{"d.ast", {"d.png"}}}, ""},
        {"metadata names another source",
         {{"f.qim", qimNamingG}, {"f.png", ""}},
         TARGET_TYPE_DDS,
         {{"f.dds", {"g.png"}}},
         "Warning: The meta file f.qim has explicit source image references, but image f.png is not referenced and "
         "will not be converted.\n"},
        {"ignoring metadata", {{"h.qim", "<metadata><ignore>true</ignore></metadata>"}, {"h.png", ""}},
         TARGET_TYPE_DDS, {}, ""},
        {"metadata prefers the png", {{"k.qim", "<metadata/>"}, {"k.dds", ""}, {"k.png", ""}}, TARGET_TYPE_DDS,
         {{"k.dds", {"k.png"}}}, ""},
        {"sub-folders and other files", {{"sub/m.png", ""}, {"notes.txt", ""}, {"n.jpg", ""}}, TARGET_TYPE_DDS,
         {{"sub/m.dds", {"sub/m.png"}}}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        input_scan_test::ScanResult result = input_scan_test::scanFolder(c.files, c.type, dir);
        EXPECT_EQ(result.records, c.records);
        EXPECT_EQ(result.log, c.log);
    }
}

TEST(TexmongerInputScan, ListingMutesTheScanWarnings)
{
    testutil::TempDir dir;
    input_scan_test::ScanResult result =
        input_scan_test::scanFolder({{"b_uncompressed.dds", ""}, {"b.png", ""}, {"c.dds", ""}}, TARGET_TYPE_DDS, dir,
                                    true);
    EXPECT_EQ(result.log, "");
}

TEST(TexmongerInputScan, FilterEntriesExcludeFoldersAndFiles)
{
    const std::vector<std::string> filters = splitSourcePathFilter(" /raw ;; ");
    ASSERT_EQ(filters, (std::vector<std::string>{"/raw"}));
    EXPECT_TRUE(matchesSourcePathFilter("/data/raw", filters));
    EXPECT_TRUE(matchesSourcePathFilter("/data/RAW/", filters));
    EXPECT_FALSE(matchesSourcePathFilter("/data/raw/a.png", filters));
    EXPECT_FALSE(matchesSourcePathFilter("/data/straw", filters));
    EXPECT_TRUE(splitSourcePathFilter(";;").empty());

    testutil::TempDir dir;
    testutil::writeFileBytes(dir.path() / "a.png", "x");
    std::filesystem::create_directories(dir.path() / "raw");
    testutil::writeFileBytes(dir.path() / "raw" / "b.png", "x");
    std::vector<std::string> files;
    collectSourceFiles(dir.path().string(), files, filters, true);
    EXPECT_EQ(files, (std::vector<std::string>{dir.file("a.png")}));
}

TEST(TexmongerInputScan, KnownSuffixesInPreferenceOrder)
{
    struct Case
    {
        const char* path;
        bool found;
        const char* base;
        uint32_t index;
    };
    const Case cases[] = {
        {"/a/x_uncompressed.DDS", true, "/a/x", 0},
        {"/a/x.PNG", true, "/a/x", 1},
        {"/a/x.dds", true, "/a/x", 2},
        {"/a/x.jpg", false, "", 0},
    };
    for (const Case& c : cases)
    {
        std::string base;
        uint32_t index = 99;
        EXPECT_EQ(splitKnownSuffix(c.path, base, index), c.found) << c.path;
        if (c.found)
        {
            EXPECT_EQ(base, c.base);
            EXPECT_EQ(index, c.index);
        }
    }
}

TEST(TexmongerInputScan, ExplicitInputsNameTheirTargets)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    ConversionOptions options;
    options.arch = findTargetTextureTypeById(TARGET_TYPE_DDS);
    std::vector<TextureConversion> conversions;
    addExplicitInput(dir.file("photo.jpg"), options, conversions);
    addExplicitInput(dir.file("tree_uncompressed.dds"), options, conversions);
    // A metadata file that says ignore: the input is still converted, with the defaults.
    testutil::writeFileBytes(dir.path() / "rock.qim", "<metadata><ignore>true</ignore></metadata>");
    addExplicitInput(dir.file("rock.png"), options, conversions);
    // A metadata input names the sources itself.
    testutil::writeFileBytes(dir.path() / "leaf.qim", "<metadata><images><image name=\"l.png\"/></images></metadata>");
    addExplicitInput(dir.file("leaf.qim"), options, conversions);
    ASSERT_EQ(conversions.size(), 4u);
    EXPECT_EQ(conversions[0].targetFile, "");
    EXPECT_EQ(conversions[1].targetFile, dir.file("tree.dds"));
    EXPECT_EQ(conversions[1].sourceImages, (std::vector<std::string>{dir.file("tree_uncompressed.dds")}));
    EXPECT_EQ(conversions[2].targetFile, dir.file("rock.dds"));
    EXPECT_TRUE(conversions[2].deriveFromDds);
    EXPECT_EQ(conversions[3].targetFile, dir.file("leaf.dds"));
    EXPECT_EQ(conversions[3].sourceImages, (std::vector<std::string>{dir.file("l.png")}));

    options.sourceFiles = {dir.file("s1.png"), dir.file("s2.png")};
    options.targetFile = dir.file("out.dds");
    conversions.clear();
    collectConversions(options, "", conversions);
    ASSERT_EQ(conversions.size(), 1u);
    EXPECT_EQ(conversions[0].sourceImages, options.sourceFiles);
    EXPECT_EQ(conversions[0].targetFile, options.targetFile);
}
