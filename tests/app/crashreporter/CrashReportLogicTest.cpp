// The reporter's pieces without the program: command line, settings values, texts, addresses and
// the shortened attachments.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/crashreporter/CrashIngressClient.h"
#include "app/crashreporter/CrashReportCollector.h"
#include "app/crashreporter/CrashReportCommandLine.h"
#include "app/crashreporter/CrashReportSettings.h"
#include "app/crashreporter/CrashReportState.h"
#include "app/crashreporter/CrashReportTexts.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/TextTranslator.h"
#include "support/TestUtil.h"

namespace crash_report_logic_test
{
// argv of the given words, with the program path first.
struct Arguments
{
    explicit Arguments(std::vector<std::string> words) : mWords(std::move(words))
    {
        mWords.insert(mWords.begin(), "Wreckscribe");
        for (std::string& word : mWords)
            mPointers.push_back(word.data());
        mPointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(mWords.size()); }
    char** argv() { return mPointers.data(); }

    std::vector<std::string> mWords;
    std::vector<char*> mPointers;
};

TEST(CrashReportCommandLine, SwitchValuesFollowTheFirstSwitchThatHasOne)
{
    struct Case
    {
        std::vector<std::string> words;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {{"-version", "1.0"}, "-version", "1.0"},
        {{"-version", "-revision", "5"}, "-version", "-revision"},
        {{"-version", "1.0", "-version"}, "-version", "1.0"},
        {{"-revision", "5", "-version"}, "-version", nullptr},
        {{"-Version", "1.0"}, "-version", nullptr},
        {{}, "-dump", nullptr},
    };
    for (const Case& c : cases)
    {
        Arguments arguments(c.words);
        const char* value = getArgValue(arguments.argc(), arguments.argv(), c.name);
        if (c.expected == nullptr)
            EXPECT_EQ(value, nullptr);
        else
            EXPECT_STREQ(value, c.expected);
    }
}

TEST(CrashReportCommandLine, AppIdIsReadFromTheLeadingDigits)
{
    const std::pair<const char*, int32_t> cases[] = {{"7", 7}, {" 12abc", 12}, {"abc", 0}, {"-5", -5}, {"+3", 3}};
    for (const auto& [text, expected] : cases)
    {
        Arguments arguments({"-app", text});
        EXPECT_EQ(getAppId(arguments.argc(), arguments.argv()), expected) << text;
    }
    Arguments none({"-version", "1"});
    EXPECT_EQ(getAppId(none.argc(), none.argv()), 0);
}

TEST(CrashReportCommandLine, SendCountsAnywhereAndAttachmentsFollowTheFirstSeparator)
{
    Arguments arguments({"-dump", "d", "--", "a.txt", "-send", "--", "b.txt"});
    EXPECT_TRUE(hasSendSwitch(arguments.argc(), arguments.argv()));
    int first = 0;
    int count = 0;
    getExtraFiles(arguments.argc(), arguments.argv(), first, count);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(count, 4);
    Arguments none({"-dump", "d"});
    getExtraFiles(none.argc(), none.argv(), first, count);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(hasSendSwitch(none.argc(), none.argv()));
}

TEST(CrashReportSettings, AutoSubmitIsTrueOnlyForTheWordTrue)
{
    const std::pair<const char*, bool> cases[] = {{"true", true}, {"TRUE", true}, {"1", false}, {"yes", false}};
    for (const auto& [value, expected] : cases)
    {
        const std::string text = std::string("<crashReporter><autoSubmit>") + value + "</autoSubmit></crashReporter>";
        DomXMLFile document;
        ASSERT_TRUE(document.loadFromMemory(text.c_str(), static_cast<uint32_t>(text.size()), "s", false));
        EXPECT_EQ(readAutoSubmit(document), expected) << value;
    }
    DomXMLFile empty;
    const char* text = "<crashReporter/>";
    ASSERT_TRUE(empty.loadFromMemory(text, static_cast<uint32_t>(std::strlen(text)), "s", false));
    EXPECT_FALSE(readAutoSubmit(empty));
    CrashServiceSettings service;
    readServiceSettings(empty, service);
    EXPECT_TRUE(service.publicAddress.empty());
    EXPECT_FALSE(service.inHouseEnabled);
}

TEST(CrashReportSettings, StoringAutoSubmitKeepsTheOtherKeys)
{
    // The program registers the same loader at start: the document is read by absolute path.
    FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
    testutil::TempDir dir;
    const std::string path = dir.file("crashReporter.xml");
    testutil::writeFileBytes(path, "<crashReporter>\n    <ingressAddress>https://h/</ingressAddress>\n</crashReporter>\n");
    ASSERT_TRUE(storeAutoSubmit(path));
    DomXMLFile document;
    ASSERT_TRUE(document.loadFromMemory(testutil::readFileBytes(path).c_str(),
                                        static_cast<uint32_t>(testutil::readFileBytes(path).size()), "s", false));
    EXPECT_TRUE(readAutoSubmit(document));
    CrashServiceSettings service;
    readServiceSettings(document, service);
    EXPECT_EQ(service.publicAddress, "https://h");
    EXPECT_FALSE(storeAutoSubmit(dir.file("missing.xml")));
}

TEST(CrashIngress, CrashUrlMustBeAnHttpAddressWithAPathAndAShortHost)
{
    const std::string longHost = "http://" + std::string(256, 'h') + "/x";
    const std::string fullLength = "http://h/" + std::string(1536 - 9, 'p');
    const std::pair<std::string, bool> cases[] = {
        {"http://crashes/report/5", true},
        {"https://crashes/", true},
        {"http://crashes", false},
        {"ftp://crashes/x", false},
        {"", false},
        {longHost, false},
        {"http://" + std::string(255, 'h') + "/x", true},
        {fullLength, true},
        {fullLength + "p", false},
    };
    for (const auto& [url, kept] : cases)
    {
        std::string value = url;
        sanitizeCrashUrl(value);
        EXPECT_EQ(value, kept ? url : std::string()) << url.substr(0, 40);
    }
}

TEST(CrashIngress, TicketTemplateGetsTheAddressForEveryPlaceholder)
{
    EXPECT_EQ(buildTicketUrl("t?a=$$CRASH_URL$$&b=$$CRASH_URL$$", "u"), "t?a=u&b=u");
    EXPECT_EQ(buildTicketUrl("plain", "u"), "plain");
    EXPECT_EQ(buildTicketUrl("x$$CRASH_URL$$y", ""), "xy");
    // Inserted text is not searched again.
    EXPECT_EQ(buildTicketUrl("$$CRASH_URL$$", "$$CRASH_URL$$"), "$$CRASH_URL$$");
    EXPECT_TRUE(isSuccessStatus(200));
    EXPECT_TRUE(isSuccessStatus(204));
    EXPECT_FALSE(isSuccessStatus(302));
    EXPECT_FALSE(isSuccessStatus(0));
}

TEST(CrashReportCollector, LargeAttachmentKeepsItsStartAndEndAroundTheNote)
{
    testutil::TempDir dir;
    std::string content(5000000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 251);
    const std::string path = dir.file("big.log");
    ASSERT_TRUE(testutil::writeFileBytes(path, content));
    std::vector<uint8_t> shortened;
    ASSERT_TRUE(buildShortenedAttachment(path.c_str(), 5000000, shortened));
    const std::string expected = content.substr(0, 2499900) + crash_report::SHORTENED_NOTE + content.substr(2500100);
    EXPECT_EQ(std::strlen(crash_report::SHORTENED_NOTE), 40u);
    ASSERT_EQ(shortened.size(), expected.size());
    // Compared as text: a signed char never equals a byte above 127.
    EXPECT_TRUE(std::string(shortened.begin(), shortened.end()) == expected);
    EXPECT_FALSE(buildShortenedAttachment(dir.file("missing").c_str(), 5000000, shortened));
}

// The crash reporter's folder and the profile of the crashed version, below one data folder.
class GpuCrashList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const std::string& folder : {reporterFolder(), profileFolder(), mDir.file("data/Vantor Editor 64bit 9.9")})
            std::filesystem::create_directories(folder);
        mState.settingsFolder = reporterFolder() + "/";
        mState.version = "1.2.3";
    }
    std::string reporterFolder() const { return mDir.file("data/Vantor Crash Reporter"); }
    std::string profileFolder() const { return mDir.file("data/Vantor Editor 64bit 1.2.3"); }
    std::string write(const std::string& path, const std::string& content = "x")
    {
        testutil::writeFileBytes(path, content);
        return std::filesystem::canonical(path).string();
    }
    void read(const std::string& listText, std::vector<std::string>& files, std::string& jsonPath)
    {
        const std::string list = mDir.file("gpu.txt");
        testutil::writeFileBytes(list, listText);
        readGpuCrashFileList(list.c_str(), getGpuCrashFolders(mState), files, jsonPath);
    }

    testutil::TempDir mDir;
    CrashReportState mState;
};

TEST_F(GpuCrashList, OnlyFilesBelowTheReporterAndTheProfileFolderAreAttached)
{
    const std::string reporter = reporterFolder();
    const std::string b = write(reporter + "/b.json");
    const std::string c = write(profileFolder() + "/c.txt");
    const std::string e = write(reporter + "/e.dmp");
    const std::string f = write(reporter + "/f.json");
    write(reporter + "/a.json");
    write(reporter + "/g.JSON");
    write(mDir.file("data/Vantor Editor 64bit 9.9/d.txt"));
    const std::string secret = write(mDir.file("secret.txt"));
    std::filesystem::create_symlink(secret, reporter + "/link.txt");
    std::filesystem::create_directories(reporter + "/sub");
    const std::string lines[] = {
        // Split at LF only: the CR stays part of the name, which then names nothing.
        reporter + "/a.json\r", "", reporter + "/b.json", profileFolder() + "/c.txt",
        // Another version's profile, a file elsewhere, a link out, a way out, a folder.
        mDir.file("data/Vantor Editor 64bit 9.9/d.txt"), secret, reporter + "/link.txt", reporter + "/../../secret.txt",
        reporter + "/sub", reporter + "/e.dmp", reporter + "/f.json", reporter + "/g.JSON", reporter + "/missing.json"};
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    std::vector<std::string> files = {"first"};
    std::string jsonPath;
    read(text, files, jsonPath);
    const std::string g = std::filesystem::canonical(reporter + "/g.JSON").string();
    EXPECT_EQ(files, (std::vector<std::string>{"first", b, c, e, f, g}));
    EXPECT_EQ(jsonPath, f);

    // A version that is a path names no profile.
    mState.version = "../Vantor Crash Reporter";
    EXPECT_EQ(getGpuCrashFolders(mState), (std::vector<std::string>{reporter + "/"}));
    mState.settingsFolder.clear();
    EXPECT_TRUE(getGpuCrashFolders(mState).empty());
    files.clear();
    jsonPath.clear();
    read(text, files, jsonPath);
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(jsonPath.empty());

    readGpuCrashFileList(mDir.file("missing").c_str(), {reporter + "/"}, files, jsonPath);
    EXPECT_TRUE(files.empty());
}

TEST_F(GpuCrashList, CountAndTotalSizeAreCapped)
{
    std::string text;
    for (int i = 0; i < 20; ++i)
    {
        const std::string path = reporterFolder() + "/small" + std::to_string(i) + ".txt";
        write(path);
        text += path + "\n";
    }
    std::vector<std::string> files;
    std::string jsonPath;
    read(text, files, jsonPath);
    EXPECT_EQ(files.size(), crash_report::MAX_GPU_CRASH_FILES);

    // Five files just below the shortening size do not fit 20,000,000 bytes; a small one after them does.
    text.clear();
    for (int i = 0; i < 5; ++i)
    {
        const std::string path = reporterFolder() + "/large" + std::to_string(i) + ".bin";
        write(path);
        std::filesystem::resize_file(path, crash_report::MAX_ATTACHMENT_SIZE - 1);
        text += path + "\n";
    }
    text += reporterFolder() + "/small0.txt\n";
    files.clear();
    read(text, files, jsonPath);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files.back(), std::filesystem::canonical(reporterFolder() + "/small0.txt").string());
}

TEST(CrashReportCollector, CrashReportIsInvalidWithoutAUsableDump)
{
    testutil::TempDir dir;
    const std::string empty = dir.file("empty.dmp");
    testutil::writeFileBytes(empty, "");
    const std::string missing = dir.file("missing.dmp");
    for (const std::string& dump : {empty, missing})
    {
        CrashReportState state;
        state.dumpPath = dump.c_str();
        std::vector<uint8_t> archive;
        collectCrashReport(state, archive, 1000);
        EXPECT_FALSE(state.valid) << dump;
        EXPECT_TRUE(archive.empty());
    }
}

TEST(CrashReportTexts, UntranslatedTextsFallBackToEnglish)
{
    registerCrashReportTexts(LANGUAGE_GERMAN);
    EXPECT_STREQ(getCrashReportText("app_title"), "Vantor Crash Reporter");
    EXPECT_STREQ(getCrashReportText("button_send"), "Send");
    EXPECT_STREQ(getCrashReportText("button_cancel"), "Abbrechen");

    registerCrashReportTexts(LANGUAGE_HUNGARIAN);
    EXPECT_EQ(buildPublicDialogMessage("Editor").substr(0, std::strlen("Editor hibába ütközött.")),
              "Editor hibába ütközött.");

    registerCrashReportTexts(LANGUAGE_UKRAINIAN);
    EXPECT_EQ(TextTranslator::getInstance().getLanguage(), LANGUAGE_ENGLISH);
    EXPECT_EQ(buildPublicDialogMessage("Editor"),
              "Something went wrong with Editor.\n\nWe compiled an error report. Please send it to us so we can fix "
              "this problem!\n\nThe report contains an automated analysis of what happened. It also contains "
              "technical information about your computer, to guide our investigation.");
}

TEST(CrashReportTexts, FirstLineWithoutASingleStringFormatShowsTheNameInBrackets)
{
    registerCrashReportTexts(LANGUAGE_ENGLISH);
    TextTranslator& translator = TextTranslator::getInstance();
    for (const char* format : {"no format", "%d failed", "%s and %s", "100% %s"})
    {
        translator.addText("msg_line_1_fmt", LANGUAGE_ENGLISH, format);
        const std::string message = buildPublicDialogMessage("Editor");
        EXPECT_EQ(message.substr(0, message.find('\n')), "(Editor)") << format;
    }
    translator.addText("msg_line_1_fmt", LANGUAGE_ENGLISH, "Something went wrong with %s.");
}
}
