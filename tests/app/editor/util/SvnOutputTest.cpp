// What the version-control worker reads of svn's texts: the credential cache, info, lock notices,
// the quiet log and the status XML.
#include <gtest/gtest.h>

#include <string>

#include "app/editor/util/SvnOutput.h"

namespace svn_output_test
{
TEST(SvnOutput, CredentialUserNameIsTheValueAfterTheUsernameKey)
{
    struct Case
    {
        const char* text;
        bool found;
        const char* name;
    };
    const Case cases[] = {
        {"K 8\npasstype\nV 6\nsimple\nK 15\nsvn:realmstring\nV 32\n<https://host:443> username realm\n"
         "K 8\nusername\nV 5\nalice\nEND\n",
         true, "alice"},
        {"K 8\r\nusername\r\nV 3\r\nbob\r\nEND\r\n", true, "bob"},
        // The value line may be the last one, without a line end.
        {"K 8\nusername\nV 5\ncarol", true, "carol"},
        {"K 8\npasstype\nV 6\nsimple\nEND\n", false, ""},
        // Cut after the key: nothing beyond the bytes read.
        {"K 8\nusername\nV 5\n", false, ""},
        {"K 8\nusername", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases)
    {
        std::string name;
        EXPECT_EQ(svn_output::readCredentialUserName(c.text, name), c.found) << c.text;
        if (c.found)
        {
            EXPECT_EQ(name, c.name) << c.text;
        }
    }
}

TEST(SvnOutput, WorkingCopyInfoNeedsOutputWithoutTheTwoCodes)
{
    EXPECT_TRUE(svn_output::isWorkingCopyInfo("Path: work\nURL: file:///repo\n"));
    EXPECT_TRUE(svn_output::isWorkingCopyInfo("svn: E170013: Unable to connect\n"));
    EXPECT_FALSE(svn_output::isWorkingCopyInfo(""));
    EXPECT_FALSE(svn_output::isWorkingCopyInfo("svn: E155007: '/tmp' is not a working copy\n"));
    EXPECT_FALSE(svn_output::isWorkingCopyInfo("svn: warning: W155010: The node '/tmp/x' was not found.\n"));
}

TEST(SvnOutput, LockNoticeMustStartWithTheQuotedFileName)
{
    struct Case
    {
        const char* path;
        const char* output;
        bool confirmed;
    };
    const Case cases[] = {
        {"/work/map.i3d", "'map.i3d' locked by user 'alice'.\n", true},
        {"/work/map.i3d", "'map.i3d' unlocked.\n", true},
        {"map.i3d", "'map.i3d' locked by user 'alice'.\n", true},
        {"/work/map.i3d", "svn: warning: W160035: Path '/map.i3d' is already locked by user 'bob'\n", false},
        {"/work/map.i3d", "", false},
        {"/work/map.i3d", "'other.i3d' locked by user 'alice'.\n", false},
        // A folder path names no file.
        {"/work/", "'' locked\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(svn_output::confirmsLockChange(c.path, c.output), c.confirmed) << c.path << " " << c.output;
}

TEST(SvnOutput, RepositoryUrlComesFromTheUrlLine)
{
    std::string url;
    EXPECT_TRUE(svn_output::readRepositoryUrl("Path: map.i3d\nWorking Copy Root Path: /work\n"
                                              "URL: file:///repo/map.i3d\nRelative URL: ^/map.i3d\n",
                                              url));
    EXPECT_EQ(url, "file:///repo/map.i3d");
    EXPECT_TRUE(svn_output::readRepositoryUrl("URL: https://host/repo/a b.i3d\r\nRevision: 4\r\n", url));
    EXPECT_EQ(url, "https://host/repo/a b.i3d");
    // A folder whose name holds the word does not count as the line.
    EXPECT_TRUE(svn_output::readRepositoryUrl("Working Copy Root Path: /URL: x\nURL: file:///r\n", url));
    EXPECT_EQ(url, "file:///r");
    EXPECT_FALSE(svn_output::readRepositoryUrl("URL: file:///repo/map.i3d", url));
    EXPECT_FALSE(svn_output::readRepositoryUrl("Relative URL: ^/x\n", url));
    EXPECT_FALSE(svn_output::readRepositoryUrl("", url));
}

TEST(SvnOutput, LogRevisionIsTheNumberOfTheEntryLine)
{
    int32_t revision = 0;
    EXPECT_TRUE(svn_output::readLogRevision("------------------------------------------------------------------------\n"
                                            "r124 | alice | 2026-12-17 10:00:00 +0000 (Thu, 17 Dec 2026)\n"
                                            "------------------------------------------------------------------------\n",
                                            revision));
    EXPECT_EQ(revision, 124);
    EXPECT_FALSE(svn_output::readLogRevision("svn: E160013: path not found\n", revision));
    EXPECT_FALSE(svn_output::readLogRevision("", revision));
}

TEST(SvnOutput, RevisionTextCountsOnlyAsAWholeNumber)
{
    EXPECT_EQ(svn_output::readRevisionText("120"), 120);
    EXPECT_EQ(svn_output::readRevisionText("12.5"), 12);
    EXPECT_EQ(svn_output::readRevisionText("12a"), 0);
    EXPECT_EQ(svn_output::readRevisionText(""), 0);
    EXPECT_EQ(svn_output::readRevisionText(nullptr), 0);
}

TEST(SvnOutput, StatusXmlGivesItemRevisionAndRepositoryLock)
{
    const std::string locked = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<status>\n<target path=\"/w/map.i3d\">\n"
                               "<entry path=\"/w/map.i3d\">\n<wc-status item=\"modified\" revision=\"7\" props=\"none\">\n"
                               "<commit revision=\"7\"><author>bob</author></commit>\n</wc-status>\n"
                               "<repos-status item=\"none\" props=\"none\">\n<lock>\n<token>t</token>\n"
                               "<owner>bob</owner>\n<created>2026-12-17T10:00:00.000000Z</created>\n</lock>\n"
                               "</repos-status>\n</entry>\n<against revision=\"9\"/>\n</target>\n</status>\n";
    svn_output::ItemStatusXml status = svn_output::readItemStatusXml(locked);
    EXPECT_TRUE(status.loaded);
    EXPECT_EQ(status.item, "modified");
    EXPECT_EQ(status.revision, 7);
    EXPECT_TRUE(status.lockExists);
    EXPECT_EQ(status.lockOwner, "bob");
    EXPECT_EQ(status.lockCreated, "2026-12-17T10:00:00.000000Z");

    // An unchanged file that svn does not list: nothing but the target.
    status = svn_output::readItemStatusXml("<?xml version=\"1.0\"?>\n<status>\n<target path=\"/w/a.i3d\">\n"
                                           "<against revision=\"3\"/>\n</target>\n</status>\n");
    EXPECT_TRUE(status.loaded);
    EXPECT_EQ(status.item, "");
    EXPECT_EQ(status.revision, 0);
    EXPECT_FALSE(status.lockExists);

    // A lock only in the working copy is no repository lock.
    status = svn_output::readItemStatusXml("<status><target path=\"a\"><entry path=\"a\"><wc-status item=\"normal\" "
                                           "revision=\"2\"><lock><owner>bob</owner></lock></wc-status></entry>"
                                           "</target></status>");
    EXPECT_TRUE(status.loaded);
    EXPECT_FALSE(status.lockExists);

    EXPECT_FALSE(svn_output::readItemStatusXml("").loaded);
    EXPECT_FALSE(svn_output::readItemStatusXml("svn: E155007: '/tmp' is not a working copy\n").loaded);
}
}
