#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>

#include "base/misc/Matrix4x4.h"
#include "base/misc/Plane.h"
#include "base/misc/SystemUtil.h"

TEST(SystemUtil, LocalesGiveTheInterfaceLanguageAndDateOrder)
{
    struct Case
    {
        const char* locale;
        uint32_t index;
        uint32_t dateOrder;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 1, 0}, {"en_US.UTF-8", 0, 1}, {"en_GB.UTF-8", 0, 0}, {"zh_TW.UTF-8", 13, 0},
        {"zh_CN.UTF-8", 12, 0}, {"es_MX.UTF-8", 18, 0}, {"es_ES.UTF-8", 6, 0}, {"fr_CA", 23, 0},
        {"fr_FR@euro", 5, 0},  {"pt_BR.UTF-8", 14, 0}, {"pt_PT", 9, 0},       {"nb_NO.UTF-8", 21, 0},
        {"ja_JP.UTF-8", 2, 0}, {"eo.UTF-8", 0, 1},     {"C", 0, 1},           {"", 0, 1},
    };
    for (const Case& c : cases)
    {
        uint32_t order = 99;
        EXPECT_EQ(getLanguageIndexOfLocale(c.locale, order), c.index) << c.locale;
        EXPECT_EQ(order, c.dateOrder) << c.locale;
    }
    EXPECT_EQ(getDateOrderOfFormat("%Y-%m-%d", 1), 2u);
    EXPECT_EQ(getDateOrderOfFormat("%d.%m.%Y", 1), 0u);
    EXPECT_EQ(getDateOrderOfFormat("%m/%d/%y", 0), 1u);
    EXPECT_EQ(getDateOrderOfFormat("%H", 0), 0u);
    detectSystemLanguage();
    EXPECT_TRUE(languageDetected);
    EXPECT_LT(systemLanguageIndex, 27u);
}

TEST(SystemUtil, SmallHelpers)
{
    char16_t* wide = utf8ToWideString("a\xC3\xA4\xF0\x9F\x98\x80");
    EXPECT_EQ(std::u16string(wide), std::u16string(u"a\u00E4\U0001F600"));
    delete[] wide;

    uint32_t address = 0;
    EXPECT_TRUE(resolveHostIPv4("127.0.0.1", &address));
    EXPECT_EQ(address, htonl(0x7F000001));
    EXPECT_FALSE(resolveHostIPv4("::1", &address));

    Plane plane;
    Plane::setFromPoints(plane, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    EXPECT_FLOAT_EQ(plane.normal.z, 1.0f);
    EXPECT_FLOAT_EQ(plane.d, 0.0f);

    Matrix4x4 m;
    m.m[1][1] = 2.0f;
    m.m[2][2] = 3.0f;
    float radius = 0.0f;
    Matrix4x4::getMaxScaledAxisLength(m, 2.0f, &radius);
    EXPECT_FLOAT_EQ(radius, 6.0f);

    OwnedBuffer borrowed{reinterpret_cast<uint8_t*>(&radius), 4, false};
    borrowed.release();
    OwnedBuffer owned{new uint8_t[4], 4, true};
    owned.release();
    EXPECT_EQ(owned.data, nullptr);
}
