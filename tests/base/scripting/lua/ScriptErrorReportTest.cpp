#include <gtest/gtest.h>

#include <string>

#include "base/scripting/lua/ScriptDebugRecord.h"
#include "base/scripting/lua/ScriptErrorReport.h"

TEST(ScriptErrorReport, ReportsLoseFolderPrefixesAndUserNames)
{
    ScriptDebugRecord record;
    record.shortSource = "C:/x/y.lua";
    record.currentLine = 5;
    record.lineDefined = 2;
    struct Case
    {
        const char* message;
        const char* source;
        const char* function;
        const char* expectedMessage;
        const char* expectedSource;
        const char* expectedFunction;
    };
    const Case cases[] = {
        {"  C:/x/y.lua:5: attempt to index nil", "C:/x/y.lua", "", "attempt to index nil", "C:/x/y.lua", ""},
        {"C:/Users/N/Documents/My Games/Game/mods/a.lua:12: bad", "", "", "Game/mods/a.lua:12: bad", "", ""},
        {"at D:/data/x.lua\nnext C:/Users/N/AppData/Local/t.lua", "", "", "at D:/data/x.lua\\nnext t.lua", "", ""},
        {"in C:/Users/N/stuff.lua", "", "", "in stuff.lua", "", ""},
        {"in D:/Users/N/games/a.lua", "", "", "in D:/Users/user/games/a.lua", "", ""},
        {"in C:\\Users\\N\\x.lua and /home/N/mods/y.lua", "/home/N/src.lua", "/home/N/f",
         "in x.lua and /home/user/mods/y.lua", "/home/user/src.lua", "/home/user/f"},
        {"E:/Games/my games/G/a.lua: x", "E:/Games/MY GAMES/G/a.lua", "", "G/a.lua: x", "G/a.lua", ""},
    };
    for (const Case& c : cases)
    {
        ScriptDebugRecord r = record;
        r.shortSource = c.source;
        r.name = c.function;
        const std::string report = buildScriptErrorReport(r, c.message, "N");
        EXPECT_NE(report.find(std::string("\"message\":\"") + c.expectedMessage + "\""), std::string::npos)
            << c.message << " -> " << report;
        EXPECT_NE(report.find(std::string("\"source\":\"") + c.expectedSource + "\""), std::string::npos) << report;
        EXPECT_NE(report.find(std::string("\"function\":\"") + c.expectedFunction + "\""), std::string::npos)
            << report;
    }
    const std::string report = buildScriptErrorReport(record, std::string(20000, 'm').c_str(), nullptr);
    EXPECT_NE(report.find("\"message\":\"" + std::string(10000, 'm') + "\""), std::string::npos);
    // A character that straddles the limit is left out whole.
    const std::string umlauts = std::string(9999, 'm') + "\xC3\xA4\xC3\xA4";
    EXPECT_NE(buildScriptErrorReport(record, umlauts.c_str(), nullptr).find(std::string(9999, 'm') + "\""),
              std::string::npos);
    EXPECT_NE(report.find("\"line\":\"5\""), std::string::npos);
    EXPECT_NE(report.find("\"function_line\":\"2\""), std::string::npos);
}
