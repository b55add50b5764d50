#pragma once
// One compiled DPU program: its code bytes, constant pool, register counts, initial global values,
// and optional symbols and source annotations for listings and the debugger. Validated when
// created; the context refuses to bind a program that failed (the handlers trust every operand).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/dpu/DPUISA.h"

struct DPUSymbol
{
    uint8_t kind = 0;
    uint16_t index = 0;
    const char* name = "";
    uint32_t value = 0;

    // "SVAR" padded to the mnemonic column, then the register and the name (and the value of globals).
    std::string format() const;
};

struct DPUSymbolGroup
{
    const char* texts[3] = {"", "", nullptr};
    uint16_t firstSymbol = 0;
    uint16_t symbolCount = 0;
};

// Symbols and groups as a producer builds them; the program packs their texts into one pool.
struct DPUSymbolTable
{
    struct Entry
    {
        uint8_t kind;
        uint16_t index;
        std::string name;
        uint32_t value;
    };
    struct Group
    {
        std::string texts[3];
        bool hasThird = false;
        uint16_t firstSymbol = 0;
        uint16_t symbolCount = 0;
    };
    std::vector<Entry> symbols;
    std::vector<Group> groups;
};

class DPUProgram;

struct DPUDebugInfo
{
    struct Annotation
    {
        uint8_t kind = 0;
        uint32_t codeOffset = 0;
        std::string text;
        int32_t value = 0; // line (kind 0), entering flag (kinds 1, 2)
        uint8_t operandKind = 0;
        int16_t operandIndex = -1;
        std::vector<uint32_t> registers;

        std::string format(const DPUProgram& program) const;
    };

    std::string sourceText;
    std::string sourceName;
    std::vector<Annotation> annotations;
};

class DPUProgram
{
public:
    DPUProgram(const uint8_t* code, uint32_t codeSize, const uint32_t* constants, uint32_t constantCount,
               uint32_t vectorCount, uint32_t boolCount, uint32_t scalarCount, uint32_t frameBufferCount,
               std::unique_ptr<DPUSymbolTable> symbols = nullptr, std::unique_ptr<DPUDebugInfo> debugInfo = nullptr);
    DPUProgram(const DPUProgram&) = delete;
    DPUProgram& operator=(const DPUProgram&) = delete;

    // Walks the code: EXEC stack depth, opcodes, lengths, operand indexes; logs the first fault.
    bool validate();
    bool isValid() const { return mValid; }
    uint64_t getHash();

    // The text of the instruction at code; false (and a "!!" text) when it cannot be decoded.
    bool disassembleInstruction(const uint8_t* code, const uint8_t* codeEnd, std::string& text,
                                const DPUISA::InstInfo** info) const;
    std::string formatOperand(uint32_t kind, uint32_t value) const;
    std::string formatGroup(const DPUSymbolGroup& group) const;
    void printListing() const;
    std::string getListing() const;
    // Lines before the first instruction in listings: one per symbol and per symbol group.
    uint32_t getHeaderLineCount() const { return uint32_t(mSymbols.size() + mGroups.size()); }

    const std::vector<uint8_t>& getCode() const { return mCode; }
    const std::vector<uint32_t>& getConstants() const { return mConstants; }
    uint32_t getVectorCount() const { return mVectorCount; }
    uint32_t getBoolCount() const { return mBoolCount; }
    uint32_t getScalarCount() const { return mScalarCount; }
    uint32_t getFrameBufferCount() const { return mFrameBufferCount; }
    const std::vector<uint32_t>& getInitialGlobals() const { return mInitialGlobals; }
    const std::vector<DPUSymbol>& getSymbols() const { return mSymbols; }
    const std::vector<DPUSymbolGroup>& getGroups() const { return mGroups; }
    const DPUDebugInfo* getDebugInfo() const { return mDebugInfo.get(); }
    bool isRegisterUsed(uint32_t kind, uint32_t index) const
    {
        return kind < DPUISA::KIND_COUNT && index < 256 && (mRegisterUsage[kind][index >> 6] >> (index & 63)) & 1;
    }

private:
    std::vector<uint8_t> mCode;
    std::vector<uint32_t> mConstants;
    uint64_t mHash = 0;
    uint32_t mVectorCount;
    uint32_t mBoolCount;
    uint32_t mScalarCount;
    uint32_t mFrameBufferCount;
    std::unique_ptr<char[]> mStringPool;
    std::vector<uint32_t> mInitialGlobals;
    uint64_t mRegisterUsage[DPUISA::KIND_COUNT][4] = {};
    std::vector<DPUSymbol> mSymbols;
    std::vector<DPUSymbolGroup> mGroups;
    std::unique_ptr<DPUDebugInfo> mDebugInfo;
    bool mValid = false;
};
