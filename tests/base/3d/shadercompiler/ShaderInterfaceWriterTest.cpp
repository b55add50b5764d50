// The declarations before a program's code: stage interface structs with their semantics per
// target, constant buffers and structs from layouts, and reads of raw structure-buffer data.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/ShaderCodeWriter.h"
#include "base/3d/shadercompiler/ShaderInterfaceWriter.h"

namespace shader_interface_writer_test
{
struct MemberDesc
{
    const char* name;
    const QsTType* type;
    const char* semantic;
    uint32_t qualifiers;
};

class ShaderInterfaceWriterTest : public ::testing::Test
{
protected:
    const QsTType* addStruct(const char* name, const std::vector<MemberDesc>& members)
    {
        const QsTType* type = mStore.createStruct(name, 0);
        QsTStruct* definition = mStore.getOwnStruct(type);
        for (const MemberDesc& desc : members)
        {
            QsTStructMember member;
            member.name = desc.name;
            member.type = desc.type;
            member.semantic = desc.semantic;
            member.qualifiers = desc.qualifiers;
            definition->addMember(member);
        }
        return type;
    }

    std::string writeStructs(uint32_t target, uint32_t& mask)
    {
        QislTargetContext context;
        context.target = target;
        context.compiler = &mStore;
        CodeWriter out;
        writeInterfaceStructs(context, out, mask);
        std::string text;
        out.getBuffer().moveToString(text);
        return text;
    }

    const QsTType* vec(uint32_t count) { return mStore.getVectorType(QsTType::BASE_FLOAT, count); }

    QislCompiler mStore;
};

TEST_F(ShaderInterfaceWriterTest, VertexAttributesPerTarget)
{
    addStruct("VertexIn", {{"uv", vec(2), "QS_ATTR_TEXCOORD1", 0},
                           {"weights", vec(4), "QS_ATTR_BLENDWEIGHT", 0},
                           {"offset", mStore.getScalarType(QsTType::BASE_UINT), "QS_ATTR_SBOFFSET", 0},
                           {"odd", vec(4), "QS_ATTR_FANCY", 0}});
    struct Case
    {
        uint32_t target;
        const char* text;
    } cases[] = {
        {6, "struct VertexIn\n{\n    [[vk::location(6)]] float2 uv : TEXCOORD1;\n"
            "    [[vk::location(1)]] float4 weights : BLENDWEIGHT;\n"
            "    [[vk::location(10)]] uint offset : TEXCOORD4;\n"
            "    [[vk::location(11)]] float4 odd : FANCY;\n};\n\n"},
        {1, "struct VertexIn\n{\n    float2 uv : TEXCOORD1;\n    float4 weights : BLENDWEIGHT;\n"
            "    uint offset : TEXCOORD4;\n    float4 odd : FANCY;\n};\n\n"},
        {3, "struct VertexIn\n{\n    float2 uv : TEXCOORD1;\n    float4 weights : BLENDWEIGHTS;\n"
            "    uint offset : TEXCOORD4;\n    float4 odd : FANCY;\n};\n\n"},
        {5, "struct VertexIn\n{\n    float2 uv [[ attribute(6) ]];\n    float4 weights [[ attribute(1) ]];\n"
            "    uint offset [[ attribute(10) ]];\n    float4 odd [[ attribute(0) ]];\n};\n\n"},
    };
    for (const Case& c : cases)
    {
        uint32_t mask = 0xFFFFu;
        EXPECT_EQ(writeStructs(c.target, mask), c.text) << c.target;
        // The unknown attribute adds no bit.
        EXPECT_EQ(mask, 0x40u | 0x2u | 0x400u) << c.target;
    }
}

TEST_F(ShaderInterfaceWriterTest, SystemValuesModifiersAndPackedInterpolants)
{
    addStruct("Varyings", {{"position", vec(4), "QS_OUT_POSITION", 0},
                           {"face", mStore.getScalarType(QsTType::BASE_BOOL), "QS_SYSTEM_IS_FRONT_FACE", 0},
                           {"a", vec(2), "TEXCOORD0", QUALIFIER_NOPERSP},
                           {"b", vec(2), "TEXCOORD1", QUALIFIER_NOPERSP},
                           {"m", mStore.getMatrixType(QsTType::BASE_FLOAT, 4, 2), "TEXCOORD2", 0},
                           {"plain", vec(3), nullptr, QUALIFIER_CENTROID}});
    struct Case
    {
        uint32_t target;
        const char* text;
    } cases[] = {
        // Two float2 with the same modifiers share the slot after the matrix's two whole slots.
        {6, "struct Varyings\n{\n    precise float4 position : SV_POSITION;\n    bool face : SV_IsFrontFace;\n"
            "    noperspective float4 texcoord2 : TEXCOORD2;\n    float2x4 m : TEXCOORD0;\n"
            "    centroid float3 plain;\n};\n\n"},
        {4, "struct Varyings\n{\n    float4 position : S_POSITION;\n    bool face : S_FRONT_FACE;\n"
            "    nopersp float4 texcoord2 : TEXCOORD2;\n    float2x4 m : TEXCOORD0;\n"
            "    centroid float3 plain;\n};\n\n"},
        // Metal drops the system value, which reaches the entry on its own.
        {5, "struct Varyings\n{\n    float4 position [[ position ]][[ invariant ]];\n"
            "    float4 texcoord2 ;\n    float2x4 m ;\n    float3 plain ;\n};\n\n"},
    };
    for (const Case& c : cases)
    {
        uint32_t mask = 0;
        EXPECT_EQ(writeStructs(c.target, mask), c.text) << c.target;
    }
}

TEST_F(ShaderInterfaceWriterTest, BuffersAndFlaggedStructsAreNotInterfaces)
{
    const QsTType* buffer = addStruct("cbFrame", {{"time", vec(1), nullptr, 0}});
    mStore.getOwnStruct(buffer)->isConstantBuffer = 1;
    const QsTType* element = addStruct("Particle", {{"p", vec(4), nullptr, 0}});
    mStore.getOwnStruct(element)->isResourceElement = 1;
    addStruct("Plain", {{"value", vec(4), nullptr, 0}});
    uint32_t mask = 0;
    EXPECT_EQ(writeStructs(6, mask), "struct Plain\n{\n    float4 value;\n};\n\n");
}

ConstantBufferLayout layoutOf(const char* name, uint8_t kind, const std::vector<ConstantBufferMember>& members)
{
    ConstantBufferLayout layout(name, kind);
    layout.members = members;
    return layout;
}

ConstantBufferMember member(const char* name, uint16_t offset, uint8_t rows, uint8_t columns, uint8_t type = 2,
                            uint8_t isArray = 0, uint16_t arraySize = 1)
{
    ConstantBufferMember m;
    m.name = name;
    m.offset = offset;
    m.rows = rows;
    m.columns = columns;
    m.type = type;
    m.isArray = isArray;
    m.arraySize = arraySize;
    return m;
}

std::string writeBuffers(uint32_t target, const std::vector<ConstantBufferLayout>& layouts)
{
    CodeWriter out;
    writeConstantBuffers(target, out, layouts);
    std::string text;
    out.getBuffer().moveToString(text);
    return text;
}

TEST_F(ShaderInterfaceWriterTest, ConstantBuffersCountOnlyTheirOwnKind)
{
    std::vector<ConstantBufferLayout> layouts = {
        layoutOf("Implicit", ConstantBufferLayout::KIND_REFERENCED_STRUCT, {member("a", 0, 0, 1)}),
        layoutOf("Element", ConstantBufferLayout::KIND_STRUCTURED_ELEMENT, {member("b", 0, 0, 2, 1)}),
        layoutOf("cbFirst", ConstantBufferLayout::KIND_CONSTANT_BUFFER, {member("c", 0, 0, 4, 0)}),
        layoutOf("cbSecond", ConstantBufferLayout::KIND_CONSTANT_BUFFER,
                 {member("m", 8, 3, 4), member("list", 20, 0, 1, 2, 1, 0)}),
    };
    EXPECT_EQ(writeBuffers(6, layouts),
              "/*__implicit_struct Implicit\n{\n    float a; // offset 0B\n};*/\n\n"
              "struct Element\n{\n    uint2 b; // offset 0B\n};\n\n"
              "[[vk::binding(0, 0)]] cbuffer cbFirst\n{\n    int4 c; // offset 0B\n};\n\n"
              "[[vk::binding(1, 0)]] cbuffer cbSecond\n{\n    row_major float3x4 m; // offset 32B\n"
              "    float list[]; // offset 80B\n};\n\n");
    std::string dx11 = writeBuffers(1, layouts);
    EXPECT_NE(dx11.find("cbuffer cbSecond : register(b1)\n{\n"), std::string::npos) << dx11;
    EXPECT_NE(writeBuffers(3, layouts).find("ConstantBuffer cbFirst : register(b0)\n"), std::string::npos);
    std::string metal = writeBuffers(5, layouts);
    EXPECT_NE(metal.find("struct CB_cbSecond\n{\n    float3x4 m; // offset 32B\n"), std::string::npos) << metal;
    // Targets without constant buffers still count them.
    EXPECT_EQ(writeBuffers(0, layouts).find("cbFirst"), std::string::npos);
}

TEST_F(ShaderInterfaceWriterTest, PackedTargetsPadAfterThreeComponents)
{
    ConstantBufferLayout layout = layoutOf(
        "cbPadded", ConstantBufferLayout::KIND_CONSTANT_BUFFER,
        {member("a", 0, 0, 3), member("b", 3, 0, 2), member("c", 6, 0, 3, 1), member("d", 9, 0, 1),
         member("e", 10, 0, 3), member("f", 13, 0, 4, 0)});
    CodeWriter out;
    writeLayoutMembers(layout, out, 4);
    std::string text;
    out.getBuffer().moveToString(text);
    EXPECT_EQ(text, "    float3 a; // offset 0B\n    float QS_STRUCT_PADDING_MEMBER1;\n    float2 b; // offset 12B\n"
                    "    uint3 c; // offset 24B\n    float d; // offset 36B\n    float3 e; // offset 40B\n"
                    "    int QS_STRUCT_PADDING_MEMBER2;\n    int4 f; // offset 52B\n");
    CodeWriter metal;
    writeLayoutMembers(layout, metal, 5);
    metal.getBuffer().moveToString(text);
    EXPECT_NE(text.find("    packed_float3 a; // offset 0B\n    float QS_STRUCT_PADDING_MEMBER1;\n"), std::string::npos)
        << text;
    CodeWriter hlsl;
    writeLayoutMembers(layout, hlsl, 6);
    hlsl.getBuffer().moveToString(text);
    EXPECT_EQ(text.find("PADDING"), std::string::npos) << text;
}

TEST_F(ShaderInterfaceWriterTest, BufferAddressesAndReads)
{
    auto expression = [](const char* text, uint32_t scale) { return AddressTerm{text, 0, scale, ""}; };
    auto constant = [](uint32_t value, uint32_t scale) { return AddressTerm{"", value, scale, ""}; };
    struct AddressCase
    {
        uint32_t target;
        std::vector<AddressTerm> terms;
        bool single;
        const char* text;
    } addresses[] = {
        {6, {expression("i", 4), constant(3, 4)}, false, "(buf).Load((i) + 3)"},
        {6, {expression("i", 4), constant(6, 1)}, false, "(buf).Load((((i) * 4) + 6) >> 2)[(6) & 3]"},
        {4, {expression("i", 4), constant(6, 1)}, false, "(buf)[(((i) * 4) + 6) >> 2][(6) & 3]"},
        {0, {expression("i", 4), constant(1, 4)}, true, "structBufferFetch(buf, (i) + 1).x"},
        {5, {expression("i", 8), AddressTerm{"", 2, 4, "row"}}, false, "(buf)[((i) * 2) + 2 /*row*/]"},
    };
    for (AddressCase& c : addresses)
        EXPECT_EQ(writeBufferAddress(c.target, "buf", c.terms, c.single), c.text);

    struct ReadCase
    {
        std::vector<AddressTerm> terms;
        ConstantBufferMember member;
        const char* text;
    } reads[] = {
        {{expression("i", 4)}, member("m", 0, 3, 3),
         "float3x3((buf).Load((i) + 0).xyz, (buf).Load((i) + 1).xyz, (buf).Load((i) + 2).xyz)"},
        {{constant(2, 1)}, member("v", 0, 0, 2), "(buf).Load(0).zw"},
        {{expression("i", 4), constant(6, 1)}, member("v", 0, 0, 2), "(buf).Load((i) + 1).zw"},
        {{expression("i", 4), constant(4, 4)}, member("v", 0, 0, 4), "(buf).Load((i) + 4)"},
        // An index counted in components is only known at run time: one component is read.
        {{expression("k", 1), constant(1, 4)}, member("s", 0, 0, 1), "(buf).Load(((k) + 4) >> 2)[((k)) & 3]"},
    };
    for (ReadCase& c : reads)
        EXPECT_EQ(writeBufferRead(6, "buf", c.terms, c.member), c.text);
}
} // namespace shader_interface_writer_test
