#pragma once
// Runs QiSL source through the front end, code generation, optimisation and finalisation and
// hands the finalised entry to the stage writers, as the translation driver will.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/CreateIR.h"
#include "base/3d/shadercompiler/IrProgram.h"
#include "base/3d/shadercompiler/QislFrontEnd.h"
#include "base/3d/shadercompiler/ShaderCodeWriter.h"
#include "base/misc/Log.h"

class WriterErrorSink : public ILogSink
{
public:
    void print(const char*, uint32_t) override {}
    void printWarning(const char*, uint32_t) override {}
    void printError(const char* text, uint32_t length) override { errors.append(text, length); }
    bool open() override { return true; }
    void flush() override {}
    std::string errors;
};

class ShaderWriterFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sState = new QislCompilerState();
        sState->initGlobalSymbolTable(LIBRARY, nullptr, nullptr);
    }
    static void TearDownTestSuite()
    {
        delete sState;
        sState = nullptr;
    }
    void SetUp() override { Log::getInstance().addSink(&mSink); }
    void TearDown() override
    {
        mScope.reset();
        Log::getInstance().removeSink(&mSink);
    }

    // Parses and generates the function of that unique name, optimised and finalised; null (with
    // a test failure) when any step fails. The compile's arena stays current until the test ends.
    IrProgram* compile(const std::string& source, const char* uniqueName,
                       const std::function<void()>& beforeGeneration = nullptr)
    {
        mScope.reset();
        mFrontEnd = std::make_unique<QislFrontEnd>(*sState);
        EXPECT_TRUE(mFrontEnd->parseProgram(source)) << mFrontEnd->getErrorText();
        mScope = std::make_unique<ArenaScope>(&mFrontEnd->getArena());
        if (beforeGeneration)
            beforeGeneration();
        QsTSymbol* symbol = mFrontEnd->getSymbolTable().find(uniqueName);
        EXPECT_NE(symbol, nullptr) << uniqueName;
        if (symbol == nullptr || !symbol->isFunction())
            return nullptr;
        CreateIR generator(mFrontEnd->getCompiler(), mFrontEnd->getSymbolTable(), mFrontEnd->getArena());
        IrProgram* program = generator.generateFunction(static_cast<QsTFunction*>(symbol));
        EXPECT_NE(program, nullptr) << mSink.errors;
        if (program == nullptr)
            return nullptr;
        program->optimize(true);
        program->finalize();
        mContext.compiler = &mFrontEnd->getCompiler();
        return program;
    }

    // The stage text of a compiled entry with its resources collected and numbered.
    std::string writeStage(IrProgram* program, uint32_t target, uint32_t stage,
                           const std::vector<ConstantBufferLayout>& layouts = {},
                           const std::vector<std::string>& globals = {}, const uint32_t* threadGroup = nullptr)
    {
        if (program == nullptr)
            return "no program";
        mContext.target = target;
        mResources.clear();
        ResourceCollector collector(mContext, *program);
        EXPECT_TRUE(collector.collectResources(mResources)) << mSink.errors;
        ShaderResourceList* lists[] = {&mResources};
        allocateBindingSlots(target, lists, 1, countBoundConstantBuffers(layouts), getBindlessArrayNames());
        mLayouts = layouts;
        mWriter = std::make_unique<ShaderCodeWriter>(mContext, program, stage, &mLayouts);
        if (threadGroup != nullptr)
            for (uint32_t i = 0; i < 3; ++i)
                mWriter->threadGroupSize[i] = threadGroup[i];
        mWriter->scanOutputs(*program->functions[0]);
        CodeWriter out;
        mWriter->writeProgram(out, mResources, globals);
        std::string text;
        out.getBuffer().moveToString(text);
        return text;
    }

    std::string compileAndWrite(const std::string& source, const char* uniqueName, uint32_t target, uint32_t stage)
    {
        return writeStage(compile(source, uniqueName), target, stage);
    }

    static const char* const LIBRARY;
    static QislCompilerState* sState;
    std::unique_ptr<QislFrontEnd> mFrontEnd;
    std::unique_ptr<ArenaScope> mScope;
    QislTargetContext mContext;
    ShaderResourceList mResources;
    std::vector<ConstantBufferLayout> mLayouts;
    std::unique_ptr<ShaderCodeWriter> mWriter;
    WriterErrorSink mSink;
};
