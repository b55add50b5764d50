// Struct definitions, their instances and constant-buffer layouts, and borrowing type stores: a
// compile may instantiate and prune the standard library's structs only in its own store.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/CaptureLogSink.h"
#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/ConstantBufferLayout.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/IRConstant.h"

namespace qisl_struct_test
{
constexpr uint32_t F = QsTType::BASE_FLOAT;

QsTStructMember member(const char* name, const QsTType* type, const char* semantic = nullptr, uint32_t qualifiers = 0)
{
    QsTStructMember m;
    m.name = name;
    m.type = type;
    m.semantic = semantic;
    m.qualifiers = qualifiers;
    return m;
}

std::vector<std::string> memberNames(const QsTStruct& s)
{
    std::vector<std::string> names;
    for (const QsTStructMember& m : s.members)
        names.push_back(m.name);
    return names;
}

class QislStructTest : public ::testing::Test
{
protected:
    const QsTType* makeStruct(const char* name, std::initializer_list<QsTStructMember> members, uint32_t qualifiers = 0)
    {
        const QsTType* type = mStore.createStruct(name, qualifiers);
        for (const QsTStructMember& m : members)
            EXPECT_TRUE(type->structDef->addMember(m));
        return type;
    }

    ArenaAllocator mArena{8192};
    ArenaScope mScope{&mArena};
    QislCompiler mStore;
};

TEST_F(QislStructTest, MembersAreUniqueByNameAndKeepTheirOrder)
{
    const QsTType* s = makeStruct("S", {member("a", mStore.getScalarType(F)), member("b", mStore.getVectorType(F, 2)),
                                        member("c", mStore.getVectorType(F, 3))});
    QsTStruct& def = *s->structDef;
    EXPECT_FALSE(def.addMember(member("b", mStore.getScalarType(QsTType::BASE_INT))));
    EXPECT_EQ(memberNames(def), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(def.members[1].type, mStore.getVectorType(F, 2));
    def.removeMember(0);
    EXPECT_EQ(memberNames(def), (std::vector<std::string>{"b", "c"}));
    def.removeMember(7);
    EXPECT_EQ(def.getMemberCount(), 2u);
    EXPECT_EQ(mStore.createStruct("S", 0), nullptr);
    EXPECT_EQ(mStore.findStruct("S"), s);
    EXPECT_EQ(mStore.findStruct("T"), nullptr);
}

TEST_F(QislStructTest, FlagsFollowTheMembers)
{
    const QsTType* texture = mStore.getTextureType(QsTType::TEXTURE_2D, TextureAccess(), mStore.getVectorType(F, 4));
    const QsTType* withTexture = makeStruct("Material", {member("albedo", texture)});
    EXPECT_EQ(withTexture->structDef->isPlainData, 0u);
    const QsTType* outer = makeStruct("Outer", {member("x", mStore.getScalarType(F)), member("m", withTexture)});
    EXPECT_EQ(outer->structDef->isPlainData, 0u);
    const QsTType* plain = makeStruct("Plain", {member("x", mStore.getScalarType(F))});
    EXPECT_EQ(plain->structDef->isPlainData, 1u);
    EXPECT_EQ(mStore.createStruct("Kept", QUALIFIER_ASSIMILATED)->structDef->isPlainData, 0u);
    const QsTType* generic = makeStruct("Box", {member("v", mStore.getScalarType(QsTType::BASE_ANY_TYPE))});
    EXPECT_EQ(generic->structDef->isGeneric, 1u);
    EXPECT_TRUE(QsTType::isGeneric(mStore.getArrayType(generic, 2)));
}

TEST_F(QislStructTest, StructsHoldingResourcesFlattenIntoTheirLeaves)
{
    const QsTType* texture = mStore.getTextureType(QsTType::TEXTURE_2D, TextureAccess(), mStore.getVectorType(F, 4));
    const QsTType* sampler = mStore.getSamplerType(false);
    const QsTType* pair = makeStruct("Pair", {member("tex", texture), member("smp", sampler)});
    const QsTType* plain = makeStruct("Plain", {member("x", mStore.getScalarType(F)), member("y", mStore.getScalarType(F))});
    const QsTType* outer = makeStruct("Outer", {member("scale", mStore.getScalarType(F)), member("maps", pair),
                                                member("data", plain)});
    QsTStruct& def = *outer->structDef;
    EXPECT_EQ(pair->structDef->leafCount(), 2u);
    ASSERT_EQ(def.leafCount(), 4u);
    const char* paths[] = {"scale", "maps_tex", "maps_smp", "data"};
    const QsTType* types[] = {mStore.getScalarType(F), texture, sampler, plain};
    for (uint32_t n = 0; n < 4; ++n)
    {
        const QsTType* type = nullptr;
        SmallBuffer path;
        ASSERT_TRUE(def.findLeaf(n, type, path)) << n;
        EXPECT_STREQ(path.c_str(), paths[n]);
        EXPECT_EQ(type, types[n]);
    }
    const QsTType* type = nullptr;
    SmallBuffer path;
    EXPECT_FALSE(def.findLeaf(4, type, path));
}

TEST_F(QislStructTest, PackedMembersAreNamedByRegisterAndComponents)
{
    const QsTType* s = makeStruct("VsOut", {member("uv", mStore.getVectorType(F, 2), "TEXCOORD0"),
                                            member("fade", mStore.getScalarType(F), "TEXCOORD1"),
                                            member("alone", mStore.getScalarType(QsTType::BASE_INT), "TEXCOORD2"),
                                            member("pos", mStore.getVectorType(F, 4), "QS_OUT_POSITION")});
    QsTStruct& def = *s->structDef;
    def.setVaryingPacking(packInterpolators(def.members.data(), def.members.size()));
    EXPECT_STREQ(def.packedMemberName(0).c_str(), "texcoord1.xy/*uv*/");
    EXPECT_STREQ(def.packedMemberName(1).c_str(), "texcoord1.z/*fade*/");
    EXPECT_STREQ(def.packedMemberName(2).c_str(), "texcoord0/*alone*/");
    EXPECT_STREQ(def.packedMemberName(3).c_str(), "pos");
    // Any change of the members drops the packing.
    def.removeMember(3);
    EXPECT_STREQ(def.packedMemberName(0).c_str(), "uv");
}

TEST_F(QislStructTest, LayoutsPackConstantsAndReportWhatABufferCannotHold)
{
    testutil::CaptureLogSink log;
    const QsTType* cb = makeStruct("Frame", {member("a", mStore.getScalarType(F)), member("b", mStore.getVectorType(F, 2)),
                                             member("c", mStore.getVectorType(F, 3)), member("d", mStore.getVectorType(F, 4)),
                                             member("e", mStore.getScalarType(F)),
                                             member("world", mStore.getMatrixType(F, 3, 4)),
                                             member("bones", mStore.getArrayType(mStore.getMatrixType(F, 3, 2), 2))});
    ConstantBufferLayout layout("Frame", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
    layout.packingStyle = 0;
    std::vector<ConstantBufferLayout> known;
    ASSERT_TRUE(cb->structDef->buildLayout(layout, known));
    struct Expected
    {
        const char* name;
        uint16_t offset;
        uint8_t rows;
        uint8_t columns;
    };
    const Expected expected[] = {{"d", 0, 0, 4}, {"world", 4, 4, 3}, {"bones", 20, 2, 3}, {"c", 36, 0, 3},
                                 {"a", 39, 0, 0}, {"b", 40, 0, 2},   {"e", 42, 0, 0}};
    ASSERT_EQ(layout.members.size(), 7u);
    for (uint32_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(layout.members[i].name, expected[i].name);
        EXPECT_EQ(layout.members[i].offset, expected[i].offset) << expected[i].name;
        EXPECT_EQ(layout.members[i].rows, expected[i].rows) << expected[i].name;
        EXPECT_EQ(layout.members[i].columns, expected[i].columns) << expected[i].name;
        EXPECT_EQ(layout.members[i].type, 2u);
    }
    EXPECT_EQ(layout.members[2].arraySize, 2u);
    EXPECT_EQ(layout.members[2].isArray, 1u);
    known.push_back(layout);

    // A struct member takes whole registers: the nested layout's size in registers.
    const QsTType* outer = makeStruct("Outer", {member("frame", cb), member("w", mStore.getScalarType(F))});
    ConstantBufferLayout outerLayout("Outer", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
    outerLayout.packingStyle = 0;
    ASSERT_TRUE(outer->structDef->buildLayout(outerLayout, known));
    ASSERT_EQ(outerLayout.members.size(), 2u);
    EXPECT_EQ(ShaderStructLayout::computeSize(layout), 176u);
    EXPECT_EQ(outerLayout.members[0].arraySize, 11u);
    EXPECT_EQ(outerLayout.members[0].columns, 4u);
    EXPECT_EQ(outerLayout.members[1].offset, 44u);

    ConstantBufferLayout orphan("Outer", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
    EXPECT_FALSE(outer->structDef->buildLayout(orphan, {}));
    EXPECT_TRUE(log.contains("Can't find definition for substructure 'Frame'\n"));

    // Structured-buffer elements may hold integers; constant buffers only floats.
    const QsTType* element = makeStruct("Item", {member("count", mStore.getScalarType(QsTType::BASE_UINT)),
                                                 member("index", mStore.getVectorType(QsTType::BASE_INT, 2))});
    ConstantBufferLayout itemLayout("Item", ConstantBufferLayout::KIND_STRUCTURED_ELEMENT);
    ASSERT_TRUE(element->structDef->buildLayout(itemLayout, known));
    EXPECT_EQ(itemLayout.members[0].type, 1u);
    EXPECT_EQ(itemLayout.members[1].type, 0u);
    EXPECT_EQ(itemLayout.members[1].offset, 1u);
    ConstantBufferLayout intBuffer("Item", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
    EXPECT_FALSE(element->structDef->buildLayout(intBuffer, known));
    EXPECT_TRUE(log.contains("Unsupported basic type for constant 'count'\n"));

    const QsTType* nested = makeStruct("Nest", {member("items", mStore.getArrayType(element, 4))});
    ConstantBufferLayout nestedLayout("Nest", ConstantBufferLayout::KIND_STRUCTURED_ELEMENT);
    EXPECT_FALSE(nested->structDef->buildLayout(nestedLayout, known));
    EXPECT_TRUE(log.contains("Unsupported basic type for struct field 'items'\n"));
}

TEST_F(QislStructTest, InstancesAreNamedByCodeAndMadeOncePerConcreteType)
{
    const QsTType* any = mStore.getScalarType(QsTType::BASE_ANY_TYPE);
    const QsTType* box = makeStruct("Box", {member("value", any), member("values", mStore.getArrayType(any, 3)),
                                            member("weight", mStore.getScalarType(F))});
    const QsTType* float3 = mStore.getVectorType(F, 3);
    const QsTType* instance = mStore.specialize(box, float3);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->kind, QsTType::KIND_STRUCT);
    QsTStruct& def = *instance->structDef;
    EXPECT_STREQ(def.name.c_str(), "Box_T_vf3");
    EXPECT_STREQ(def.displayName.c_str(), "Box<vf3>");
    EXPECT_EQ(def.isGeneric, 0u);
    EXPECT_EQ(def.members[0].type, float3);
    EXPECT_EQ(def.members[1].type, mStore.getArrayType(float3, 3));
    EXPECT_EQ(def.members[2].type, mStore.getScalarType(F));
    EXPECT_EQ(mStore.specialize(box, float3), instance);
    EXPECT_EQ(box->structDef->instantiate(mStore, float3), instance->structDef);
    EXPECT_EQ(mStore.findStruct("Box_T_vf3"), instance);
    EXPECT_NE(mStore.specialize(box, mStore.getScalarType(F)), instance);
    // The generic definition is untouched.
    EXPECT_EQ(box->structDef->members[0].type, any);
}

TEST_F(QislStructTest, CopiesOwnTheirConstantRecords)
{
    const QsTType* s = makeStruct("C", {member("k", mStore.getScalarType(F))});
    IRConstant* constant = new IRConstant();
    constant->kind = IRConstant::KIND_FLOAT;
    constant->value.f = 2.0f;
    s->structDef->members[0].constantValue = constant;
    QsTStruct copy(*s->structDef);
    ASSERT_NE(copy.members[0].constantValue, nullptr);
    EXPECT_NE(copy.members[0].constantValue, constant);
    EXPECT_EQ(copy.members[0].constantValue->value.f, 2.0f);
    copy.removeMember(0);
    // Each struct frees only its own record: ASan reports a double free otherwise.
}

TEST_F(QislStructTest, ABorrowingStoreSeesTheParentsTypesAndOwnsOnlyItsOwn)
{
    const QsTType* float3 = mStore.getVectorType(F, 3);
    const QsTType* s = makeStruct("Shared", {member("x", float3)});
    {
        QislCompiler child(mStore);
        EXPECT_EQ(child.getVectorType(F, 3), float3);
        EXPECT_EQ(child.findStruct("Shared"), s);
        EXPECT_FALSE(child.ownsStructType(s));
        const QsTType* own = child.createStruct("Local", 0);
        EXPECT_TRUE(child.ownsStructType(own));
        EXPECT_EQ(mStore.findStruct("Local"), nullptr);
        const QsTType* float2 = child.getVectorType(F, 2);
        EXPECT_NE(float2, nullptr);
        child.reset();
        EXPECT_EQ(child.findStruct("Shared"), nullptr);
    }
    // The child's reset deleted its records only.
    EXPECT_EQ(mStore.getVectorType(F, 3), float3);
    EXPECT_EQ(mStore.findStruct("Shared"), s);
    EXPECT_EQ(s->structDef->members[0].type, float3);
}

struct Program
{
    explicit Program(int* destroyed) : destroyed(destroyed) {}
    ~Program() { ++*destroyed; }
    int* destroyed;
};

TEST_F(QislStructTest, NamedProgramsAreKeptOnceAndDeletedAtReset)
{
    int destroyed = 0;
    Program* first = new Program(&destroyed);
    EXPECT_EQ(mStore.addNamedFunction("main_vp", first), first);
    Program* second = new Program(&destroyed);
    EXPECT_EQ(mStore.addNamedFunction("main_vp", second), first);
    delete second;
    EXPECT_EQ(mStore.findNamedFunction<Program>("main_vp"), first);
    EXPECT_EQ(mStore.findNamedFunction<Program>("main_fp"), nullptr);
    destroyed = 0;
    mStore.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(mStore.findNamedFunction<Program>("main_vp"), nullptr);
}

// The standard library's store: a generic struct and a plain one, shared by every compile.
class SharedStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ArenaScope scope(&mLibraryArena);
        const QsTType* any = mLibrary.getScalarType(QsTType::BASE_ANY_TYPE);
        mGeneric = mLibrary.createStruct("Pair", 0);
        mGeneric->structDef->addMember(member("first", any));
        mGeneric->structDef->addMember(member("second", any));
        mGeneric->structDef->addMember(member("weight", mLibrary.getScalarType(F)));
        mPlain = mLibrary.createStruct("Surface", 0);
        mPlain->structDef->addMember(member("albedo", mLibrary.getVectorType(F, 4)));
        mPlain->structDef->addMember(member("roughness", mLibrary.getScalarType(F)));
        mPlain->structDef->addMember(member("normal", mLibrary.getVectorType(F, 3), "TEXCOORD0"));
        mLibrary.setShared();
    }

    void expectLibraryUnchanged()
    {
        EXPECT_TRUE(mGeneric->structDef->instantiations.empty());
        EXPECT_EQ(mGeneric->structDef->members.size(), 3u);
        EXPECT_EQ(mGeneric->structDef->members[0].type, mLibrary.getScalarType(QsTType::BASE_ANY_TYPE));
        QsTStruct& plain = *mPlain->structDef;
        EXPECT_EQ(memberNames(plain), (std::vector<std::string>{"albedo", "roughness", "normal"}));
        EXPECT_EQ(plain.isResourceElement, 0u);
        EXPECT_EQ(plain.isDereferenced, 0u);
        EXPECT_EQ(plain.members[1].usage, 0u);
        EXPECT_EQ(mLibrary.getStructCount(), 2u);
        EXPECT_EQ(mLibrary.findStruct("Pair_T_vf3"), nullptr);
    }

    // One compile's use of the library: instantiate, mark, prune, reset.
    void compileOnce(uint32_t round)
    {
        ArenaAllocator arena(8192);
        ArenaScope scope(&arena);
        QislCompiler compile(mLibrary);
        const QsTType* concrete =
            round % 2 == 0 ? compile.getVectorType(F, 3) : compile.getArrayType(compile.getVectorType(F, 2), round % 5 + 1);
        const QsTType* instance = compile.specialize(mGeneric, concrete);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->structDef->members[0].type, concrete);
        EXPECT_EQ(compile.specialize(mGeneric, concrete), instance);

        compile.getTextureType(QsTType::TEXTURE_STRUCTURED_BUFFER, TextureAccess(), mPlain);
        QsTStruct* own = compile.getOwnStruct(mPlain);
        ASSERT_NE(own, mPlain->structDef);
        EXPECT_EQ(own, compile.getStruct(mPlain));
        EXPECT_EQ(own->isResourceElement, 1u);
        own->members[1].usage = QsTStructMember::USAGE_FRAGMENT_READ;
        own->removeMember(0);
        own->markDereferenced(compile);
        EXPECT_EQ(compile.getOwnStruct(mPlain), own);
        EXPECT_EQ(own->getMemberCount(), 2u);
        // A front end's translation borrows from the front end: it sees the same instance and copy.
        QislCompiler translation(compile);
        EXPECT_EQ(translation.specialize(mGeneric, concrete), instance);
        EXPECT_EQ(translation.getOwnStruct(mPlain), own);
        translation.reset();
        compile.reset();
    }

    ArenaAllocator mLibraryArena{8192};
    QislCompiler mLibrary;
    const QsTType* mGeneric = nullptr;
    const QsTType* mPlain = nullptr;
};

TEST_F(SharedStoreTest, ACompileInstantiatesAndPrunesOnlyItsOwnCopies)
{
    for (uint32_t round = 0; round < 3; ++round)
        compileOnce(round);
    expectLibraryUnchanged();
}

TEST_F(SharedStoreTest, ConcurrentCompilesNeverSeeEachOthersTypes)
{
    std::atomic<bool> go{false};
    auto worker = [&](uint32_t first) {
        while (!go.load())
            std::this_thread::yield();
        for (uint32_t round = first; round < first + 200; ++round)
            compileOnce(round);
    };
    std::thread a(worker, 0);
    std::thread b(worker, 1);
    go = true;
    a.join();
    b.join();
    expectLibraryUnchanged();
}
}
