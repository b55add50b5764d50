#include "base/misc/EditorTranslations.h"
#include "base/misc/SystemText.h"
#include "base/misc/TextTranslator.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

TEST(TextTranslator, FallsBackToTheKey)
{
    TextTranslator translator;
    const char* key = "Apply";
    EXPECT_EQ(translator.translate(key), key); // empty tables: the key pointer itself

    translator.addText("Apply", LANGUAGE_GERMAN, "Anwenden");
    translator.addText("Close", LANGUAGE_GERMAN, "TODO");
    translator.addText("Open", LANGUAGE_GERMAN, "TODO later");
    translator.addLanguage(LANGUAGE_GERMAN);
    EXPECT_EQ(translator.translate(key), key); // current language 0 has no text
    translator.setLanguage(LANGUAGE_GERMAN);

    struct Case
    {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"Apply", "Anwenden"},
        {"apply", "apply"},           // keys compare exactly
        {"Close", "Close"},           // the placeholder counts as missing
        {"Open", "TODO later"},       // only the exact placeholder does
        {"Unknown key", "Unknown key"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(translator.translate(c.key), c.expected) << c.key;

    translator.addText("Apply", LANGUAGE_GERMAN, "Übernehmen"); // a later text replaces the earlier one
    EXPECT_STREQ(translator.translate("Apply"), "Übernehmen");
}

TEST(TextTranslator, OnlyAvailableLanguagesBecomeCurrent)
{
    TextTranslator translator;
    translator.addLanguage(LANGUAGE_GERMAN);
    translator.addLanguage(LANGUAGE_POLISH);
    translator.setLanguage(LANGUAGE_POLISH);
    for (int32_t id : {27, -1, static_cast<int32_t>(LANGUAGE_JAPANESE)})
    {
        translator.setLanguage(id);
        EXPECT_EQ(translator.getLanguage(), LANGUAGE_POLISH) << id;
    }
    EXPECT_TRUE(translator.hasLanguage(LANGUAGE_GERMAN));
    EXPECT_FALSE(translator.hasLanguage(LANGUAGE_ENGLISH));
}

namespace text_translator_test
{
// Restores English on the shared translator whatever a test leaves behind.
struct SharedTranslatorLanguage
{
    ~SharedTranslatorLanguage() { TextTranslator::getInstance().setLanguage(LANGUAGE_ENGLISH); }
};
}

TEST(TextTranslator, BuiltInTableCoversAllLanguages)
{
    text_translator_test::SharedTranslatorLanguage restore;
    registerBuiltInTranslations();
    TextTranslator& translator = TextTranslator::getInstance();
    for (int32_t id = 0; id < NUM_TEXT_LANGUAGES; ++id)
        EXPECT_TRUE(translator.hasLanguage(id)) << id;

    struct Case
    {
        int32_t language;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {LANGUAGE_ENGLISH, "Space", "Space"},
        {LANGUAGE_GERMAN, "Space", "Leertaste"},
        {LANGUAGE_FRENCH, "Error", "Erreur"},
        {LANGUAGE_POLISH, "Loading...", "Wczytywanie..."},
        {LANGUAGE_JAPANESE, "Error", "エラー"},
        {LANGUAGE_INDONESIAN, "red", "merah"},
        {LANGUAGE_CHINESE_TRADITIONAL, "Help", "說明"},
    };
    for (const Case& c : cases)
    {
        translator.setLanguage(c.language);
        EXPECT_STREQ(translator.translate(c.key), c.expected) << c.language << " " << c.key;
    }

    // Every system text has a translation that keeps its format directives.
    for (int32_t id = 1; id < NUM_TEXT_LANGUAGES; ++id)
    {
        translator.setLanguage(id);
        for (unsigned int number : {62u, 63u})
        {
            const char* text = getSystemText(number);
            ASSERT_NE(text, nullptr);
            EXPECT_NE(std::strstr(text, "%s"), nullptr) << id << " " << text;
        }
    }
}

TEST(SystemText, NumberedRows)
{
    text_translator_test::SharedTranslatorLanguage restore;
    TextTranslator::getInstance().setLanguage(LANGUAGE_ENGLISH);
    EXPECT_STREQ(getSystemText(20), "Space");
    EXPECT_STREQ(getSystemText(3), "Error");
    EXPECT_STREQ(getSystemText(2), "For an optimal gameplay experience please update to the latest driver version.    \n"
                                   "Download latest GPU driver now?");
    EXPECT_STREQ(getSystemText(67), "Healthy Gaming Advice");
    // Key and mouse-button rows that share their English text share the translation.
    EXPECT_EQ(getSystemText(26), getSystemText(57));
    EXPECT_EQ(getSystemText(27), getSystemText(55));
    for (unsigned int missing : {4u, 5u, 12u, 13u, 68u, 1000u})
        EXPECT_EQ(getSystemText(missing), nullptr) << missing;
}

TEST(EditorTranslations, LoadsFourLanguages)
{
    TextTranslator translator;
    loadEditorTranslations(translator);
    EXPECT_EQ(getNumEditorTranslations(), 1886u);
    for (int32_t id : {0, 1, 3, 5})
        EXPECT_TRUE(translator.hasLanguage(id)) << id;
    EXPECT_FALSE(translator.hasLanguage(LANGUAGE_JAPANESE));

    struct Case
    {
        int32_t language;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        // Symbolic keys and old spellings carry their own English text.
        {LANGUAGE_ENGLISH, "Hue_Saturation_Value_H", "H"},
        {LANGUAGE_ENGLISH, "Num Occluder Triangles LOD %i", "Num Occluder Triangles (LOD %i)"},
        {LANGUAGE_ENGLISH, "seconds_short", "s"},
        {LANGUAGE_ENGLISH, "viewfrom_Top", "Top"},
        {LANGUAGE_ENGLISH, "&Apply", "&Apply"},
        {LANGUAGE_ENGLISH, "Not a catalogue text", "Not a catalogue text"},
        {LANGUAGE_GERMAN, "&Cancel", "&Abbrechen"},
        {LANGUAGE_FRENCH, "&Cancel", "&Annuler"},
        {LANGUAGE_POLISH, "&Cancel", "&Anuluj"},
        {LANGUAGE_GERMAN, "viewfrom_Top", "Oben"},
    };
    for (const Case& c : cases)
    {
        translator.setLanguage(c.language);
        EXPECT_STREQ(translator.translate(c.key), c.expected) << c.language << " " << c.key;
    }
    translator.setLanguage(LANGUAGE_JAPANESE); // not available: German stays
    EXPECT_EQ(translator.getLanguage(), LANGUAGE_GERMAN);
}

TEST(EditorTranslations, EngineTableLoadedLaterWins)
{
    text_translator_test::SharedTranslatorLanguage restore;
    TextTranslator& translator = TextTranslator::getInstance();
    loadEditorTranslations(translator);
    registerBuiltInTranslations();
    translator.setLanguage(LANGUAGE_GERMAN);
    EXPECT_STREQ(translator.translate("Loading..."), "Wird geladen...");
    EXPECT_STREQ(translator.translate("Apply"), "Übernehmen");
    translator.setLanguage(LANGUAGE_JAPANESE); // available through the engine's table
    EXPECT_STREQ(translator.translate("Error"), "エラー");
    EXPECT_STREQ(translator.translate("Apply"), "Apply");
}
