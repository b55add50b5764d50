// The reporter's pieces without the program: command line, settings values, texts, addresses and
// the shortened attachments.
#include <gtest/gtest.h>

#include <cstring>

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

TEST(CrashReportCollector, GpuCrashListSplitsAtLineFeedsOnly)
{
    testutil::TempDir dir;
    const std::string list = dir.file("gpu.txt");
    testutil::writeFileBytes(list, "a.json\r\n\nb/c.json\nd.JSON\ne.dmp\nf.json");
    std::vector<std::string> files = {"first"};
    std::string jsonPath;
    readGpuCrashFileList(list.c_str(), files, jsonPath);
    EXPECT_EQ(files, (std::vector<std::string>{"first", "a.json\r", "b/c.json", "d.JSON", "e.dmp", "f.json"}));
    EXPECT_EQ(jsonPath, "f.json");

    testutil::writeFileBytes(list, "x.json\r\ny.txt\n");
    jsonPath.clear();
    readGpuCrashFileList(list.c_str(), files, jsonPath);
    EXPECT_TRUE(jsonPath.empty());
    readGpuCrashFileList(dir.file("missing").c_str(), files, jsonPath);
    EXPECT_TRUE(jsonPath.empty());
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
