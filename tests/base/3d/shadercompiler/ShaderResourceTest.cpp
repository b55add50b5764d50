// Binding slots per target, resource declarations, the root signature, the resource table, the
// Metal resource parameters and casts, and the reserved target words.
#include <string>

#include <gtest/gtest.h>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shadercompiler/ShaderCodeWriter.h"
#include "base/3d/shadercompiler/TargetReservedWords.h"

namespace
{
class ShaderResourceTest : public ::testing::Test
{
protected:
    ShaderResourceTest() : mArena(64 * 1024), mScope(&mArena) {}

    const QsTType* texture(uint32_t dimension, bool writable, uint32_t depthKind = 0)
    {
        TextureAccess access;
        access.write = writable ? 1 : 0;
        access.depthKind = uint8_t(depthKind);
        const QsTType* type = mStore.getTextureType(dimension, access, mStore.getVectorType(QsTType::BASE_FLOAT, 4));
        if (depthKind != 0)
        {
            // The store keys textures by dimension, access and element; the depth kind is the
            // declaration's, so tests set it on a copy.
            QsTType* copy = new QsTType(*type);
            copy->depthKind = depthKind;
            mOwned.emplace_back(copy);
            return copy;
        }
        return type;
    }
    ShaderResource resource(uint32_t kind, const char* name, const QsTType* type, int32_t arraySize = 0,
                            const char* typeText = nullptr)
    {
        ShaderResource r;
        r.kind = kind;
        r.name = name;
        r.type = type;
        r.arraySize = arraySize;
        r.typeText = typeText != nullptr ? typeText : QsTType::getTargetName(type, DIALECT_HLSL_VULKAN, false).c_str();
        return r;
    }
    static std::string text(CodeWriter& out)
    {
        std::string s;
        out.getBuffer().moveToString(s);
        return s;
    }

    ArenaAllocator mArena;
    ArenaScope mScope;
    QislCompiler mStore;
    std::vector<std::unique_ptr<QsTType>> mOwned;
};

TEST_F(ShaderResourceTest, SlotsPerTarget)
{
    const QsTType* tex2D = texture(QsTType::TEXTURE_2D, false);
    const QsTType* rw2D = texture(QsTType::TEXTURE_2D, true);
    const QsTType* sampler = mStore.getSamplerType(false);
    const QsTType* structured = texture(QsTType::TEXTURE_STRUCTURED_BUFFER, false);

    // One name keeps one slot over both stages; allocated per stage, each stage counts from 0.
    ShaderResourceList vertex = {resource(1, "heights", tex2D), resource(1, "shared", tex2D)};
    ShaderResourceList fragment = {resource(1, "shared", tex2D), resource(1, "albedo", tex2D)};
    ShaderResourceList* both[] = {&vertex, &fragment};
    ASSERT_TRUE(allocateBindingSlots(1, both, 2, 0, getBindlessArrayNames()));
    EXPECT_EQ(vertex[1].slot, 1);
    EXPECT_EQ(fragment[0].slot, 1);
    EXPECT_EQ(fragment[1].slot, 2);
    ShaderResourceList* fragmentOnly[] = {&fragment};
    ASSERT_TRUE(allocateBindingSlots(1, fragmentOnly, 1, 0, getBindlessArrayNames()));
    EXPECT_EQ(fragment[0].slot, 0);
    EXPECT_EQ(fragment[1].slot, 1);

    struct Case
    {
        uint32_t target;
        uint32_t boundConstantBuffers;
        std::vector<int32_t> slots;
    } cases[] = {
        // texture, writable, 4 samplers, sampler, structured buffer, bindless cube array
        {1, 2, {0, 0, 0, 4, 1, 3}},
        {6, 2, {2, 3, 4, 8, 9, 3}},
        {5, 2, {0, 1, 0, 4, 12, 8}},
    };
    for (const Case& c : cases)
    {
        ShaderResourceList list = {resource(1, "albedo", tex2D),          resource(2, "target", rw2D),
                                   resource(3, "samplers", sampler, 4),    resource(3, "point", sampler),
                                   resource(1, "particles", structured),   resource(1, "g_bindlessTexCube", tex2D, -1)};
        ShaderResourceList* lists[] = {&list};
        ASSERT_TRUE(allocateBindingSlots(c.target, lists, 1, c.boundConstantBuffers, getBindlessArrayNames()));
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i].slot, c.slots[i]) << "target " << c.target << " " << list[i].name;
    }

    // Limits: 17 samplers, or more than 32 textures and writable textures together.
    ShaderResourceList samplers = {resource(3, "many", sampler, 17)};
    ShaderResourceList* samplerLists[] = {&samplers};
    EXPECT_FALSE(allocateBindingSlots(1, samplerLists, 1, 0, getBindlessArrayNames()));
    EXPECT_TRUE(allocateBindingSlots(6, samplerLists, 1, 0, getBindlessArrayNames()));
    ShaderResourceList textures = {resource(1, "a", tex2D, 20), resource(2, "b", rw2D, 12)};
    ShaderResourceList* textureLists[] = {&textures};
    EXPECT_TRUE(allocateBindingSlots(2, textureLists, 1, 0, getBindlessArrayNames()));
    EXPECT_TRUE(allocateBindingSlots(6, textureLists, 1, 0, getBindlessArrayNames()));
    // On the Vulkan target the constant buffers take bindings of the same 32.
    EXPECT_FALSE(allocateBindingSlots(6, textureLists, 1, 1, getBindlessArrayNames()));
    textures[1].arraySize = 13;
    EXPECT_FALSE(allocateBindingSlots(2, textureLists, 1, 0, getBindlessArrayNames()));
}

TEST_F(ShaderResourceTest, DeclarationsPerTarget)
{
    const QsTType* tex2D = texture(QsTType::TEXTURE_2D, false);
    const QsTType* depth2D = texture(QsTType::TEXTURE_2D, false, QsTType::DEPTH_KIND_DEPTH);
    const QsTType* rw2D = texture(QsTType::TEXTURE_2D, true);
    const QsTType* cube = texture(QsTType::TEXTURE_CUBE, false);
    const QsTType* sampler = mStore.getSamplerType(false);
    const QsTType* scalar = mStore.getScalarType(QsTType::BASE_FLOAT);

    auto slotted = [](ShaderResource r, int32_t slot, uint32_t qualifiers = 0) {
        r.slot = slot;
        r.qualifiers = qualifiers;
        return r;
    };
    struct Case
    {
        ShaderResource resource;
        const char* vulkan;
        const char* hlsl;
        const char* pssl;
    } cases[] = {
        {slotted(resource(1, "albedo", tex2D), 2),
         "uniform [[vk::image_with_depth(\"no\")]] [[vk::binding(2,0)]] Texture2D<float4> albedo;\n",
         "uniform Texture2D<float4> albedo : register(t2);\n", "uniform Texture2D<float4> albedo : register(t2);\n"},
        {slotted(resource(1, "shadow", depth2D), 3),
         "uniform [[vk::image_with_depth(\"yes\")]] [[vk::binding(3,0)]] Texture2D<float4> shadow;\n",
         "uniform Texture2D<float4> shadow : register(t3);\n", "uniform Texture2D<float4> shadow : register(t3);\n"},
        {slotted(resource(2, "target", rw2D), 4, QUALIFIER_GLOBALLYCOHERENT),
         "uniform globallycoherent [[vk::image_format(\"unknown\")]] [[vk::binding(4,0)]] RWTexture2D<float4> target;\n",
         "uniform globallycoherent RWTexture2D<float4> target : register(u4);\n",
         "uniform globallycoherent RWTexture2D<float4> target : register(u4);\n"},
        {slotted(resource(2, "targets", rw2D, 4), 5),
         "uniform [[vk::binding(5,0)]] RWTexture2D<float4> targets[4];\n",
         "uniform RWTexture2D<float4> targets[4] : register(u5);\n",
         "uniform RWTexture2D<float4> targets[4] : register(u5);\n"},
        {slotted(resource(1, "g_bindlessTexCube", cube, -1), 3),
         "uniform [[vk::binding(3,1)]] TextureCube<float4> g_bindlessTexCube[];\n",
         "uniform TextureCube<float4> g_bindlessTexCube[] : register(t0, space4);\n",
         "uniform TextureCube<float4> g_bindlessTexCube[] : register(t0, space4);\n"},
        {slotted(resource(3, "samplers", sampler, 4), 0), "uniform [[vk::binding(0,0)]] SamplerState samplers[4];\n",
         "uniform SamplerState samplers[4] : register(s0);\n", "uniform SamplerState samplers[4] : register(s0);\n"},
        {slotted(resource(0, "cache", scalar, 64), 0), "groupshared float cache[64];\n", "groupshared float cache[64];\n",
         "thread_group_memory float cache[64];\n"},
    };
    for (const Case& c : cases)
    {
        CodeWriter vulkan;
        writeVulkanDeclaration(vulkan, c.resource, getBindlessArrayNames());
        EXPECT_EQ(text(vulkan), c.vulkan);
        CodeWriter hlsl;
        writeRegisterDeclaration(hlsl, c.resource, false, false);
        EXPECT_EQ(text(hlsl), c.hlsl);
        CodeWriter pssl;
        writeRegisterDeclaration(pssl, c.resource, true, false);
        EXPECT_EQ(text(pssl), c.pssl);
        // With the resource table only group-shared variables are declared.
        CodeWriter table;
        writeRegisterDeclaration(table, c.resource, true, true);
        EXPECT_EQ(text(table), c.resource.kind == 0 ? c.pssl : "");
    }
}

TEST_F(ShaderResourceTest, RootSignatureAndResourceTable)
{
    const QsTType* tex2D = texture(QsTType::TEXTURE_2D, false);
    const QsTType* sampler = mStore.getSamplerType(false);
    std::vector<ConstantBufferLayout> buffers = {ConstantBufferLayout("cbFrame", 0), ConstantBufferLayout("Light", 1),
                                                 ConstantBufferLayout("cbObject", 0)};
    ShaderResourceList list = {resource(1, "a", tex2D), resource(1, "b", tex2D), resource(1, "c", tex2D),
                               resource(3, "smp", sampler)};
    ShaderResourceList* lists[] = {&list};
    ASSERT_TRUE(allocateBindingSlots(2, lists, 1, 2, getBindlessArrayNames()));
    CodeWriter root;
    writeRootSignature(buffers, root, lists, 1, getBindlessArrayNames());
    EXPECT_EQ(text(root), "#define RootSig \\\n"
                          "\"RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT|DENY_HULL_SHADER_ROOT_ACCESS|"
                          "DENY_DOMAIN_SHADER_ROOT_ACCESS|DENY_GEOMETRY_SHADER_ROOT_ACCESS), \" \\\n"
                          "\"CBV(b0), \" \\\n"
                          "\"CBV(b1), \" \\\n"
                          "\"DescriptorTable( \" \\\n"
                          "    \" SRV(t0, numDescriptors = 3, flags = DESCRIPTORS_VOLATILE) \" \\\n"
                          "\"), \" \\\n"
                          "\"DescriptorTable(Sampler(s0, numDescriptors = 1, flags = DESCRIPTORS_VOLATILE)), \" \\\n"
                          "/* end of macro */\n");

    ShaderResourceList more = {resource(2, "out", texture(QsTType::TEXTURE_2D, true)),
                               resource(1, "g_bindlessTex3D", tex2D, -1)};
    ShaderResourceList* withWritable[] = {&more};
    ASSERT_TRUE(allocateBindingSlots(2, withWritable, 1, 0, getBindlessArrayNames()));
    CodeWriter second;
    writeRootSignature({}, second, withWritable, 1, getBindlessArrayNames());
    std::string macro = text(second);
    EXPECT_NE(macro.find("    \" UAV(u0, numDescriptors = 1, flags = DESCRIPTORS_VOLATILE) \" \\\n"), std::string::npos)
        << macro;
    EXPECT_NE(macro.find("\"DescriptorTable(SRV(t0, space=3, numDescriptors = unbounded, flags = DESCRIPTORS_VOLATILE)), "
                         "\" \\\n"),
              std::string::npos)
        << macro;

    list.push_back(resource(1, "g_bindlessTex2D", tex2D, -1));
    CodeWriter table;
    writeResourceTable(buffers, table, list);
    EXPECT_EQ(text(table), "struct SrtResources\n{\n"
                           "    Texture2D<float4> m_texture_a;\n"
                           "    Texture2D<float4> m_texture_b;\n"
                           "    Texture2D<float4> m_texture_c;\n"
                           "    RegularBuffer<sce::Agc::Core::ResourceDescriptor> m_bindlessArray_g_bindlessTex2D;\n"
                           "    SamplerState m_sampler_smp;\n"
                           "};\n\n"
                           "struct SRT\n{\n"
                           "    SrtResources* m_pSrtResources;\n"
                           "    cbFrame* m_pcbFrame;\n"
                           "    cbObject* m_pcbObject;\n"
                           "};\n\n"
                           "const SRT* g_pSRT : S_SRT_DATA;\n\n");
}

TEST_F(ShaderResourceTest, MergedListsKeepOneResourcePerNameAndKind)
{
    const QsTType* tex2D = texture(QsTType::TEXTURE_2D, false);
    ShaderResourceList a = {resource(1, "x", tex2D), resource(1, "y", tex2D)};
    ShaderResourceList b = {resource(1, "y", tex2D), resource(2, "y", texture(QsTType::TEXTURE_2D, true))};
    const ShaderResourceList* lists[] = {&a, &b};
    ShaderResourceList merged;
    mergeResourceLists(merged, lists, 2);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[2].kind, 2u);
}

TEST_F(ShaderResourceTest, MetalCasts)
{
    struct Case
    {
        const char* from;
        const char* to;
        bool ok;
        const char* text;
    } cases[] = {
        {"uint3", "uint3", true, "SysVar_tid"},
        {"uint3", "uint2", true, "SysVar_tid.xy"},
        {"uint3", "int2", true, "int2(SysVar_tid.x, SysVar_tid.y)"},
        {"uint3", "uint", true, "SysVar_tid.x"},
        {"uint3", "int", true, "int(SysVar_tid.x)"},
        {"uint2", "uint4", true, "uint4(SysVar_tid.x, SysVar_tid.y, 0, 0)"},
        {"uint", "uint4", true, "uint4(SysVar_tid, 0, 0, 0)"},
        {"uint", "int", true, "int(SysVar_tid)"},
        {"uint3", "float2", false, ""},
        {"bool", "float", false, ""},
        {"uint", "half3", false, ""},
        {"uint", "uint33", false, ""},
    };
    for (const Case& c : cases)
    {
        std::string out;
        EXPECT_EQ(writeMetalCast(out, c.from, c.to, "SysVar_tid"), c.ok) << c.from << " " << c.to;
        EXPECT_EQ(out, c.text) << c.from << " " << c.to;
    }
    std::string base;
    uint32_t count = 9;
    EXPECT_TRUE(parseMetalScalarType("float4", base, count));
    EXPECT_EQ(base, "float");
    EXPECT_EQ(count, 4u);
    EXPECT_TRUE(parseMetalScalarType("int", base, count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(parseMetalScalarType("half3", base, count));
}

TEST_F(ShaderResourceTest, MetalResourceParametersAndWrapper)
{
    std::vector<ConstantBufferLayout> buffers = {ConstantBufferLayout("cbFrame", 0), ConstantBufferLayout("cbObject", 0)};
    const QsTType* structured = texture(QsTType::TEXTURE_STRUCTURED_BUFFER, false);
    ShaderResourceList list = {resource(1, "particles", structured, 0, "Particle"),
                               resource(0, "cache", mStore.getScalarType(QsTType::BASE_FLOAT), 64, "float")};
    ShaderResource tid = resource(4, "tid", mStore.getVectorType(QsTType::BASE_UINT, 2), 0, "uint2");
    tid.semantic = findSystemSemantic(5, "QS_SYSTEM_THREAD_ID");
    list.push_back(tid);
    ShaderResourceList* lists[] = {&list};
    ASSERT_TRUE(allocateBindingSlots(5, lists, 1, 2, getBindlessArrayNames()));

    QislTargetContext context;
    context.target = 5;
    context.compiler = &mStore;
    IrProgram entry(&mStore, "main_cp");
    entry.addParameter("tid", "QS_SYSTEM_THREAD_ID", mStore.getVectorType(QsTType::BASE_UINT, 2), QUALIFIER_DIRECTION_IN);
    ShaderCodeWriter writer(context, &entry, SHADER_STAGE_COMPUTE, &buffers);
    CodeWriter out;
    writer.writeMetalEntryWrapper(out, list);
    EXPECT_EQ(text(out), "kernel void _main(\n"
                         "    constant CB_cbFrame& cbFrame [[buffer(10)]],\n"
                         "    constant CB_cbObject& cbObject [[buffer(11)]],\n"
                         "    const device Particle METAL_BUFFER_particles [[buffer(12)]],\n"
                         "    uint3 SysVar_tid [[thread_position_in_grid]],\n"
                         "    uint SysVar_subGroupSize [[threads_per_simdgroup]],\n"
                         "    uint SysVar_subGroupInvocation [[thread_index_in_simdgroup]])\n{\n"
                         "    threadgroup array<float, 64> cache;\n"
                         "    main_cp(\n"
                         "    cbFrame,\n"
                         "    cbObject,\n"
                         "    METAL_BUFFER_particles,\n"
                         "    cache,\n"
                         "    SysVar_tid.xy,\n"
                         "    SysVar_subGroupSize,\n"
                         "    SysVar_subGroupInvocation);\n}\n\n");

    CodeWriter parameters;
    writer.writeMetalResourceParameters(parameters, list, false, true);
    EXPECT_EQ(text(parameters), ",\n    constant CB_cbFrame& cbFrame,\n    constant CB_cbObject& cbObject,\n"
                                "    const device Particle METAL_BUFFER_particles,\n"
                                "    threadgroup array<float, 64>& cache,\n    uint2 SysVar_tid,\n"
                                "    uint SysVar_subGroupSize [[threads_per_simdgroup]],\n"
                                "    uint SysVar_subGroupInvocation [[thread_index_in_simdgroup]]");
}

TEST_F(ShaderResourceTest, MetalVertexWrapperRebuildsItsStageInput)
{
    QsTStruct* attributes = mStore.getOwnStruct(mStore.createStruct("Attributes", 0));
    QsTStructMember position;
    position.name = "position";
    position.type = mStore.getVectorType(QsTType::BASE_FLOAT, 3);
    attributes->addMember(position);
    QsTStruct* input = mStore.getOwnStruct(mStore.createStruct("VSInput", 0));
    QsTStructMember attr;
    attr.name = "attr";
    attr.type = mStore.findStruct("Attributes");
    input->addMember(attr);
    QsTStructMember vid;
    vid.name = "vid";
    vid.semantic = "QS_SYSTEM_VERTEXID";
    vid.type = mStore.getScalarType(QsTType::BASE_UINT);
    input->addMember(vid);
    const QsTType* output = mStore.createStruct("VSOutput", 0);

    IrProgram entry(&mStore, "main_vp");
    entry.addParameter("$rv", nullptr, output, QUALIFIER_DIRECTION_OUT);
    entry.addParameter("input", nullptr, mStore.findStruct("VSInput"), QUALIFIER_DIRECTION_IN);
    entry.createFunction(IrFunction::KIND_MAIN);
    QislTargetContext context;
    context.target = 5;
    context.compiler = &mStore;
    ShaderResourceList list;
    ASSERT_TRUE(ResourceCollector(context, entry).collectResources(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, uint32_t(SHADER_RESOURCE_SYSTEM_VALUE));
    EXPECT_EQ(list[0].name, "vid");
    ShaderCodeWriter writer(context, &entry, SHADER_STAGE_VERTEX, nullptr);
    CodeWriter out;
    writer.writeMetalEntryWrapper(out, list);
    EXPECT_EQ(text(out), "vertex VSOutput _main(Attributes attr [[stage_in]],\n"
                         "    uint SysVar_vid [[vertex_id]])\n{\n"
                         "    VSInput input;\n"
                         "    input.attr = attr;\n"
                         "    return main_vp(input,\n"
                         "    SysVar_vid);\n}\n\n");
}

TEST_F(ShaderResourceTest, SystemSemanticsPerTargetFamily)
{
    struct Case
    {
        uint32_t target;
        const char* name;
        const char* semantic;
    } cases[] = {
        {1, "QS_SYSTEM_THREAD_ID", "SV_DispatchThreadID"}, {6, "QS_OUT_POSITION", "SV_POSITION"},
        {3, "QS_SYSTEM_GROUP_ID", "S_Group_ID"},           {4, "QS_SYSTEM_COVERAGE", "S_COVERAGE"},
        {5, "QS_SYSTEM_VERTEXID", "vertex_id"},            {0, "QS_SYSTEM_VERTEXID", nullptr},
        {6, "QS_SYSTEM_UNKNOWN", nullptr},                 {6, "SV_POSITION", nullptr},
    };
    for (const Case& c : cases)
    {
        const SystemSemanticRow* row = findSystemSemantic(c.target, c.name);
        if (c.semantic == nullptr)
            EXPECT_EQ(row, nullptr) << c.name;
        else
        {
            ASSERT_NE(row, nullptr) << c.name;
            EXPECT_STREQ(row->semantic, c.semantic);
        }
    }
    EXPECT_EQ(findSystemSemantic(5, "QS_OUT_POSITION")->metalAttribute, 0u);
    EXPECT_EQ(findSystemSemantic(5, "QS_SYSTEM_IS_FRONT_FACE")->metalAttribute, 1u);
}

TEST(TargetReservedWordsTest, OrderedSetOfTheTargetWords)
{
    const HashedStringSet& words = getTargetReservedWords();
    ASSERT_EQ(words.size(), 207u);
    EXPECT_STREQ(words[0], "auto");
    EXPECT_STREQ(words[1], "case");
    EXPECT_STREQ(words[206], "bitCount");
    uint32_t hullShader = 0;
    for (uint32_t i = 0; i < words.size(); ++i)
    {
        if (i != 1)
            EXPECT_STRNE(words[i], "case");
        hullShader += std::string(words[i]) == "Hullshader" ? 1 : 0;
        EXPECT_STRNE(words[i], "HullShader");
    }
    EXPECT_EQ(hullShader, 1u);

    HashedStringSet set;
    bool added = false;
    EXPECT_EQ(set.insert("line", added), 0u);
    EXPECT_TRUE(added);
    EXPECT_EQ(set.insert("point", added), 1u);
    EXPECT_EQ(set.insert("line", added), 0u);
    EXPECT_FALSE(added);
    EXPECT_EQ(set.size(), 2u);
    // Keys are hashed with their terminating zero.
    EXPECT_EQ(set.hashAt(0), HashedStringSet::hash("line", 5));
    EXPECT_NE(set.hashAt(0), HashedStringSet::hash("line", 4));
}
} // namespace
