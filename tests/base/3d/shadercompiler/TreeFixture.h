#pragma once
// A compile's worth of state for tests of the syntax tree: a type store that owns the arena, a
// symbol table with a global and a program level, and a parse context writing into a log string;
// plus short builders of typed nodes.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"

class TreeFixture : public ::testing::Test
{
protected:
    static constexpr uint32_t F = QsTType::BASE_FLOAT;
    static constexpr uint32_t H = QsTType::BASE_HALF;
    static constexpr uint32_t I = QsTType::BASE_INT;
    static constexpr uint32_t U = QsTType::BASE_UINT;
    static constexpr uint32_t I16 = QsTType::BASE_INT16;
    static constexpr uint32_t U16 = QsTType::BASE_UINT16;
    static constexpr uint32_t B = QsTType::BASE_BOOL;

    TreeFixture()
    {
        mTable.pushLevel(mArena);
        mTable.pushLevel(mArena);
    }

    const QsTType* scalar(uint32_t base) { return mStore.getScalarType(base); }
    const QsTType* vec(uint32_t base, uint32_t count) { return mStore.getVectorType(base, count); }
    // rows x columns, as the type's name prints them: mat(F, 4, 3) is float4x3.
    const QsTType* mat(uint32_t base, uint32_t rows, uint32_t columns) { return mStore.getMatrixType(base, columns, rows); }

    FullType full(const QsTType* type, uint32_t qualifiers = 0)
    {
        FullType t;
        t.compiler = &mStore;
        t.type = type;
        t.qualifiers = qualifiers;
        return t;
    }
    AST_SymbolNode* symbol(const char* name, const QsTType* type, uint32_t qualifiers = 0, int32_t line = 0)
    {
        AST_SymbolNode* node = newInArena<AST_SymbolNode>(mArena, full(type, qualifiers), 1, name, nullptr);
        node->location.line = line;
        return node;
    }
    AST_ConstantNode* intConstant(int32_t value, uint32_t base = QsTType::BASE_INT)
    {
        AST_ConstantNode* node = newInArena<AST_ConstantNode>(mArena, full(scalar(base)), mArena);
        node->setIntComponent(0, value, base);
        return node;
    }
    AST_ConstantNode* floatConstant(float value, uint32_t base = QsTType::BASE_FLOAT)
    {
        AST_ConstantNode* node = newInArena<AST_ConstantNode>(mArena, full(scalar(base)), mArena);
        node->setFloatComponent(0, value, base);
        return node;
    }
    AST_ConstantNode* boolConstant(bool value)
    {
        AST_ConstantNode* node = newInArena<AST_ConstantNode>(mArena, full(scalar(QsTType::BASE_BOOL)), mArena);
        node->setBoolComponent(0, value);
        return node;
    }
    std::string name(const QsTType* type)
    {
        SmallBuffer text = QsTType::getName(type);
        return std::string(text.c_str(), text.length());
    }

    QislCompiler mStore;
    ArenaAllocator mArena{8192};
    // The context takes its type store from the arena, so the owner is set before it exists.
    bool mOwned = (mArena.setOwner(&mStore), true);
    ArenaScope mScope{&mArena};
    SymbolTable mTable{mArena};
    std::string mLog;
    ShaderParseContext mContext{mLog, mArena, mTable, "/opt/game/", "/opt/mods/"};
};
