#pragma once
// The DPU instruction set: one record per opcode (operands, encoded length, mnemonic and texts) and
// the meta opcodes that generate the vector, scalar, global and reduction variants of one ALU
// definition. Built once on first use and read-only afterwards; the run loop, the validator, the
// disassembler, the handler filler and the debugger all index it by opcode.
//
// Encoding: a 16-bit little-endian opcode, then one byte per operand, two (bank, then index) for the
// global kinds G, GF and GB.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class DPUISA
{
public:
    enum OperandKind : uint8_t
    {
        KIND_R = 0,
        KIND_F = 1,
        KIND_B = 2,
        KIND_S = 3,
        KIND_SF = 4,
        KIND_SB = 5,
        KIND_G = 6,
        KIND_GF = 7,
        KIND_GB = 8,
        KIND_FB = 9,
        KIND_FFB = 10,
        KIND_IT = 11,
        KIND_T = 12,
        KIND_M = 13,
        KIND_COUNT = 14,
    };

    static constexpr uint32_t OPCODE_COUNT = 717;
    static constexpr uint32_t MAX_OPERANDS = 14;

    // The fixed opcodes the run loop and the tools name.
    enum Opcode : uint16_t
    {
        OP_END = 0,
        OP_PUSHEXEC = 1,
        OP_PUSHEXECA = 2,
        OP_FLIPEXEC = 3,
        OP_POPEXEC = 4,
        OP_POPEXEC_LOOP = 5,
        OP_ANDEXEC = 6,
        OP_KILLEXEC = 7,
        OP_BREAKPTEXEC = 8,
        OP_NOP = 9,
        OP_BREAKPT = 10,
        OP_FBLOAD = 11,
        OP_FBLOADF = 12,
        OP_FBSTORE = 13,
        OP_FBSTOREF = 14,
        OP_SMOVEXEC = 15,
    };

    struct InstInfo
    {
        static constexpr uint32_t MAX_BYTE_LENGTH = 16;

        uint16_t opcode = 0;
        uint8_t operandCount = 0;
        uint8_t destCount = 0;
        uint8_t byteLength = 0;
        uint8_t operandKinds[MAX_OPERANDS] = {};
        uint8_t changesExec = 0;
        uint8_t textureDims = 0;
        std::string mnemonic;
        std::string operandText;
        std::string semanticsText;
        std::string notes;
        std::string testVectors;
        uint32_t cost = 1;
        uint8_t shiftFlag = 0;
        uint8_t bitFieldFlag = 0;
    };

    struct MetaOpcode
    {
        static constexpr uint32_t FLAG_COMMUTATIVE = 1;
        static constexpr uint32_t FLAG_PARTNER = 2;
        static constexpr uint32_t FLAG_REDUCTIONS = 4;
        static constexpr uint32_t FLAG_SAME_CLASS_ONLY = 8;
        static constexpr uint32_t FLAG_SHIFT = 16;

        struct Variant
        {
            uint16_t opcode;
            uint8_t mainClass;
            uint8_t lastClass;
            uint8_t reduction;
        };

        uint32_t flags = 0;
        uint8_t operandCount = 0;
        uint8_t operandKinds[MAX_OPERANDS] = {};
        std::string mnemonic;
        std::string partner;
        std::string operandText;
        std::string semanticsText;
        std::string testVectors;
        std::vector<Variant> variants;
    };

    static const DPUISA& getInstance();

    const InstInfo* findInstruction(const std::string& mnemonic) const;
    const MetaOpcode* findMetaOpcode(const std::string& mnemonic) const;
    // The record of an opcode, null at or above OPCODE_COUNT.
    const InstInfo* getInstruction(uint32_t opcode) const
    {
        return opcode < mInstructions.size() ? &mInstructions[opcode] : nullptr;
    }
    uint32_t getInstructionCount() const { return uint32_t(mInstructions.size()); }
    const std::vector<InstInfo>& getInstructions() const { return mInstructions; }
    const std::vector<MetaOpcode>& getMetaOpcodes() const { return mMetaOpcodes; }
    const uint8_t* getLengthTable() const { return mLengthTable.data(); }
    uint32_t getMaxMnemonicLength() const { return mMaxMnemonicLength; }

    static bool isOperandIndexValid(uint32_t kind, uint32_t index, uint32_t vectorCount, uint32_t boolCount,
                                    uint32_t scalarCount, uint32_t constantCount);
    // Encoded bytes of an operand kind (2 for the global kinds).
    static uint32_t getOperandBytes(uint32_t kind) { return kind >= KIND_G && kind <= KIND_GB ? 2 : 1; }
    static const char* getKindName(uint32_t kind);
    static const char* getClassName(uint32_t kind);
    // "R%u" ...; false for an unknown kind.
    static bool formatOperand(uint32_t index, uint32_t kind, std::string& out);
    // "Ra" ... with the letter a + position; false for an unknown kind.
    static bool formatOperandLetter(uint32_t position, uint32_t kind, std::string& out);

    DPUISA() = default;
    // The table as the definitions give it; a failure sets the flag (public for the self test).
    void buildInstructionTable();
    bool hasFailed() const { return mFailed != 0; }

private:
    uint16_t addInstruction(const std::string& text, const std::string& semantics, uint32_t destCount,
                            uint32_t changesExec, const char* testVectors, uint32_t cost, uint32_t shiftFlag,
                            uint32_t bitFieldFlag);
    void addFixed(uint16_t expected, const std::string& text, const std::string& semantics, uint32_t destCount,
                  uint32_t changesExec, const char* testVectors);
    void addVariants(const std::string& text, const std::string& semantics, const char* testVectors, uint32_t flags,
                     const char* partner);
    void addVariant(MetaOpcode& meta, uint32_t mainClass, uint32_t lastClass, bool reduction);
    void addNote(const char* metaMnemonic, const char* note, bool reductionsOnly);
    void addTextureInstructions();
    void addQuantizeInstructions();
    // Parses "MNEMONIC Ka,Kb,..."; false on a malformed text.
    bool parseDefinition(const std::string& text, std::string& mnemonic, uint8_t* kinds, uint8_t& count) const;
    static bool parseOperandKind(const char*& p, uint8_t& kind);

    uint8_t mFailed = 0;
    std::vector<uint8_t> mLengthTable;
    std::vector<InstInfo> mInstructions;
    std::vector<MetaOpcode> mMetaOpcodes;
    std::map<std::string, uint16_t> mByMnemonic;
    uint32_t mMaxMnemonicLength = 0;
};
