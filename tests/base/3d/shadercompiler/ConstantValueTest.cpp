// The checks on the components of constants: whether they keep their value in a basic type, and
// their source text.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/ConstantValue.h"

namespace constant_value_test
{
constexpr uint32_t F = QsTType::BASE_FLOAT;
constexpr uint32_t H = QsTType::BASE_HALF;
constexpr uint32_t I = QsTType::BASE_INT;
constexpr uint32_t U = QsTType::BASE_UINT;
constexpr uint32_t I16 = QsTType::BASE_INT16;
constexpr uint32_t U16 = QsTType::BASE_UINT16;
constexpr uint32_t B = QsTType::BASE_BOOL;

TEST(ConstantValueTest, ConstantsFitWhenTheirValueSurvives)
{
    struct Case
    {
        ConstantValue value;
        int32_t target;
        bool fits;
    };
    const Case cases[] = {
        {ConstantValue::makeFloat(70000.0f, F), H, false},
        {ConstantValue::makeFloat(-65535.0f, F), H, true},
        {ConstantValue::makeFloat(65536.0f, F), H, false},
        {ConstantValue::makeInt(2047, I), H, true},
        {ConstantValue::makeInt(2048, I), H, false},
        {ConstantValue::makeInt(-2047, I), H, true},
        {ConstantValue::makeUint(2048, U), H, false},
        {ConstantValue::makeInt(-1, I), U16, false},
        {ConstantValue::makeUint(65535, U), U16, true},
        {ConstantValue::makeInt(16777215, I), F, true},
        {ConstantValue::makeInt(16777216, I), F, false},
        {ConstantValue::makeInt(-16777215, I16), F, true},
        {ConstantValue::makeUint(16777216, U16), F, false},
        {ConstantValue::makeFloat(1.5f, F), I, false},
        {ConstantValue::makeBool(true), F, false},
        {ConstantValue::makeBool(true), I16, true},
        {ConstantValue::makeUint(0x80000000u, U), I, false},
        {ConstantValue::makeUint(0x7FFFFFFFu, U), I, true},
        {ConstantValue::makeInt(-3, I), U, false},
        {ConstantValue::makeInt(-32768, I), I16, true},
        {ConstantValue::makeInt(32768, I), I16, false},
        {ConstantValue::makeUint(32768, U), I16, false},
        {ConstantValue::makeFloat(1e30f, F), B, true},
        {ConstantValue::makeInt(1, I), 4, false},
        {ConstantValue::makeInt(1, I), 12, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitsBasicType(std::span<const ConstantValue>(&c.value, 1), c.target), c.fits)
            << c.value.basicType << ":" << c.value.payload << " as " << c.target;
    EXPECT_TRUE(fitsBasicType({}, 4));
    std::vector<ConstantValue> mixed = {ConstantValue::makeInt(1, I), ConstantValue::makeInt(-1, I)};
    EXPECT_TRUE(fitsBasicType(mixed, I));
    EXPECT_FALSE(fitsBasicType(mixed, U));
}

TEST(ConstantValueTest, ConstantTextJoinsTheComponents)
{
    ArenaAllocator arena(4096);
    ArenaScope scope(&arena);
    std::vector<ConstantValue> values = {ConstantValue::makeFloat(1.5f, F), ConstantValue::makeFloat(-2.0f, H),
                                         ConstantValue::makeUint(7, U16),   ConstantValue::makeInt(-3, I16),
                                         ConstantValue::makeBool(false),    ConstantValue{}};
    SmallBuffer text("stale");
    constantText(values, text);
    EXPECT_STREQ(text.c_str(), "1.500000f,-2.000000h,7,-3,false,???");
    constantText({}, text);
    EXPECT_STREQ(text.c_str(), "");
}
}
