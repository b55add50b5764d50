#pragma once
// The register-based intermediate program of the shading-language compiler. The code generator
// lowers each entry function (and every user function it calls) into one `IrProgram`; the
// structuring, predication and optimisation stages rewrite it in place and the target writers read
// its final form. Every control construct whose parts run conditionally or repeatedly is a
// section of its own (an `IrFunction` referenced by a `Section` value).
//
// All memory (instructions, the growth of every list, interned text) comes from the thread's
// current compiler arena (`ArenaScope`); nothing is freed piece by piece, the arena is released as
// a whole after the compile.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>
#include "base/3d/shader/ArenaAllocator.h"
#include "base/misc/SmallVector.h"

struct QsTType;
class QsTSymbol;
class QislCompiler;
class IrFunction;
class IrProgram;

template <typename T, uint32_t N>
using IrList = SmallVector<T, N, SmallVectorArenaAllocator>;

enum IrOpcode : uint32_t
{
    IR_NOP = 0,
    IR_HARD_NOP = 1,
    IR_DEBUGSHADERCOMPILER = 2,
    IR_COND = 3,
    IR_SCOND = 4,
    IR_LOOP = 5,
    IR_SLOOP = 6,
    IR_RETURN = 7,
    IR_RETURNPUSH = 8,
    IR_RETURNPOP = 9,
    IR_RELOOP = 10,
    IR_SRELOOP = 11,
    IR_BREAK = 12,
    IR_CONTINUE = 13,
    IR_CONTINUEPUSH = 14,
    IR_CONTINUEPOP = 15,
    IR_EXITCOND = 16,
    IR_GLOBALREF = 17,
    IR_SPLITGLOBALREF = 18,
    IR_LDSREF = 19,
    IR_LOAD = 20,
    IR_STORE = 21,
    IR_EXTRACT = 22,
    IR_INSERT = 23,
    IR_RESTRICT = 24,
    IR_CONSTRUCT = 25,
    IR_BROADCAST = 26,
    IR_ZEROINIT = 27,
    IR_FNCALL = 28,
    IR_FNCALL_SFX = 29,
    IR_BEGINARRAYCTOR = 30,
    IR_ENDARRAYCTOR = 31,
    IR_SETCOLOROUTPUT = 32,
    IR_SETCOLOROUTPUTF32 = 33,
    IR_SETCOLOROUTPUTS16 = 34,
    IR_SETCOLOROUTPUTS32 = 35,
    IR_SETCOLOROUTPUTU16 = 36,
    IR_SETCOLOROUTPUTU32 = 37,
    IR_SETDEPTHOUTPUT = 38,
    IR_SETDEPTHGREATEREQOUTPUT = 39,
    IR_SETDEPTHLESSEQOUTPUT = 40,
    IR_SETSAMPLEMASKOUTPUT = 41,
    IR_INPUT = 42,
    IR_MOV = 43,
    IR_NEGf = 44,
    IR_NEGh = 45,
    IR_NEGi = 46,
    IR_NEGu = 47,
    IR_NEGj = 48,
    IR_NEGv = 49,
    IR_NOTi = 50,
    IR_NOTu = 51,
    IR_NOTj = 52,
    IR_NOTv = 53,
    IR_NOTb = 54,
    IR_CVTF2H = 55,
    IR_CVTF2I = 56,
    IR_CVTF2U = 57,
    IR_CVTF2J = 58,
    IR_CVTF2V = 59,
    IR_CVTF2B = 60,
    IR_CVTH2F = 61,
    IR_CVTH2I = 62,
    IR_CVTH2U = 63,
    IR_CVTH2J = 64,
    IR_CVTH2V = 65,
    IR_CVTH2B = 66,
    IR_CVTI2F = 67,
    IR_CVTI2H = 68,
    IR_CVTI2U = 69,
    IR_CVTI2J = 70,
    IR_CVTI2V = 71,
    IR_CVTI2B = 72,
    IR_CVTU2F = 73,
    IR_CVTU2H = 74,
    IR_CVTU2I = 75,
    IR_CVTU2J = 76,
    IR_CVTU2V = 77,
    IR_CVTU2B = 78,
    IR_CVTJ2F = 79,
    IR_CVTJ2H = 80,
    IR_CVTJ2I = 81,
    IR_CVTJ2U = 82,
    IR_CVTJ2V = 83,
    IR_CVTJ2B = 84,
    IR_CVTV2F = 85,
    IR_CVTV2H = 86,
    IR_CVTV2I = 87,
    IR_CVTV2U = 88,
    IR_CVTV2J = 89,
    IR_CVTV2B = 90,
    IR_CVTB2F = 91,
    IR_CVTB2H = 92,
    IR_CVTB2I = 93,
    IR_CVTB2U = 94,
    IR_CVTB2J = 95,
    IR_CVTB2V = 96,
    IR_SATURATE = 97,
    IR_FLOOR = 98,
    IR_CEIL = 99,
    IR_ROUND = 100,
    IR_RADIANS = 101,
    IR_DEGREES = 102,
    IR_SIN = 103,
    IR_COS = 104,
    IR_TAN = 105,
    IR_ASIN = 106,
    IR_ACOS = 107,
    IR_ATAN = 108,
    IR_EXP = 109,
    IR_LOG = 110,
    IR_EXP2 = 111,
    IR_LOG2 = 112,
    IR_LOG10 = 113,
    IR_SQRT = 114,
    IR_RSQRT = 115,
    IR_ABS = 116,
    IR_SIGN = 117,
    IR_FRAC = 118,
    IR_TRUNC = 119,
    IR_INTBITSTOFLOAT = 120,
    IR_UINTBITSTOFLOAT = 121,
    IR_FLOATBITSTOINT = 122,
    IR_FLOATBITSTOUINT = 123,
    IR_FINDLSB = 124,
    IR_FINDMSB = 125,
    IR_BITCOUNT = 126,
    IR_ISCONST = 127,
    IR_ADDf = 128,
    IR_SUBf = 129,
    IR_MULf = 130,
    IR_DIVf = 131,
    IR_MODf = 132,
    IR_ADDh = 133,
    IR_SUBh = 134,
    IR_MULh = 135,
    IR_DIVh = 136,
    IR_MODh = 137,
    IR_ADDi = 138,
    IR_SUBi = 139,
    IR_MULi = 140,
    IR_DIVi = 141,
    IR_MODi = 142,
    IR_ANDi = 143,
    IR_ORi = 144,
    IR_XORi = 145,
    IR_SHLi = 146,
    IR_SHRi = 147,
    IR_ADDu = 148,
    IR_SUBu = 149,
    IR_MULu = 150,
    IR_DIVu = 151,
    IR_MODu = 152,
    IR_ANDu = 153,
    IR_ORu = 154,
    IR_XORu = 155,
    IR_SHLu = 156,
    IR_SHRu = 157,
    IR_ADDj = 158,
    IR_SUBj = 159,
    IR_MULj = 160,
    IR_DIVj = 161,
    IR_MODj = 162,
    IR_ANDj = 163,
    IR_ORj = 164,
    IR_XORj = 165,
    IR_SHLj = 166,
    IR_SHRj = 167,
    IR_ADDv = 168,
    IR_SUBv = 169,
    IR_MULv = 170,
    IR_DIVv = 171,
    IR_MODv = 172,
    IR_ANDv = 173,
    IR_ORv = 174,
    IR_XORv = 175,
    IR_SHLv = 176,
    IR_SHRv = 177,
    IR_ANDb = 178,
    IR_ORb = 179,
    IR_XORb = 180,
    IR_CMPEQf = 181,
    IR_CMPNEf = 182,
    IR_CMPLTf = 183,
    IR_CMPLEf = 184,
    IR_CMPGTf = 185,
    IR_CMPGEf = 186,
    IR_CMPEQh = 187,
    IR_CMPNEh = 188,
    IR_CMPLTh = 189,
    IR_CMPLEh = 190,
    IR_CMPGTh = 191,
    IR_CMPGEh = 192,
    IR_CMPEQi = 193,
    IR_CMPNEi = 194,
    IR_CMPLTi = 195,
    IR_CMPLEi = 196,
    IR_CMPGTi = 197,
    IR_CMPGEi = 198,
    IR_CMPEQu = 199,
    IR_CMPNEu = 200,
    IR_CMPLTu = 201,
    IR_CMPLEu = 202,
    IR_CMPGTu = 203,
    IR_CMPGEu = 204,
    IR_CMPEQj = 205,
    IR_CMPNEj = 206,
    IR_CMPLTj = 207,
    IR_CMPLEj = 208,
    IR_CMPGTj = 209,
    IR_CMPGEj = 210,
    IR_CMPEQv = 211,
    IR_CMPNEv = 212,
    IR_CMPLTv = 213,
    IR_CMPLEv = 214,
    IR_CMPGTv = 215,
    IR_CMPGEv = 216,
    IR_CMPEQb = 217,
    IR_CMPNEb = 218,
    IR_CMPLTb = 219,
    IR_CMPLEb = 220,
    IR_CMPGTb = 221,
    IR_CMPGEb = 222,
    IR_ATAN2 = 223,
    IR_POW = 224,
    IR_FMOD = 225,
    IR_MIN = 226,
    IR_MAX = 227,
    IR_SELECT = 228,
    IR_CLAMP = 229,
    IR_OPCODE_COUNT = 230,
};

// The name of an opcode ("ADDf"), null outside 0 to 229.
const char* irOpcodeName(uint32_t opcode);
// Destination groups, ":", source groups; null outside 0 to 229.
const char* irOpcodeSignature(uint32_t opcode);

// The target-language name of a library function written as target code: its unique name with
// every character that cannot stand in an identifier (the "<", "," and ":" of template parameter
// types) replaced by "_". The instance and every call of it print this name, so a library wrapper
// never takes the name of the target's own function it calls.
std::string irNativeFunctionName(const char* uniqueName);

// An operand word: bit 31 clear a register number, set the index of a value in the program's table.
constexpr uint32_t IR_VALUE_BIT = 0x80000000u;
inline bool irIsValue(uint32_t operand) { return (operand & IR_VALUE_BIT) != 0; }
inline uint32_t irValueOperand(uint32_t index) { return index | IR_VALUE_BIT; }
inline uint32_t irValueIndex(uint32_t operand) { return operand & ~IR_VALUE_BIT; }

enum IrValueKind : uint32_t
{
    IRV_NONE = 0,
    IRV_FLOAT = 5, // also half constants
    IRV_INT = 7,   // also 16-bit signed constants
    IRV_UINT = 8,  // also 16-bit unsigned constants and constant indices
    IRV_BOOL = 11,
    IRV_SYMBOL = 12,
    IRV_SECTION = 13,
    IRV_NAME = 14,
    IRV_SWIZZLE = 15, // 4 component bytes, 255 ends early; bit 7: matrix element (row bits 2-3, column 0-1)
    IRV_SLOT = 16,    // class byte (255 global) at byte 0, 16-bit index at byte 2
    IRV_UNINIT = 17,
};

union IrPayload
{
    uint8_t bytes[8];
    float f;
    int32_t i;
    uint32_t u;
    uint8_t b;
    const QsTSymbol* symbol;
    IrFunction* section;
    const char* text;
    struct
    {
        uint8_t slotClass;
        uint8_t unused;
        uint16_t index;
    } slot;
    uint64_t raw;
};

struct IrValue
{
    uint32_t kind = IRV_NONE;
    IrPayload payload = {};
    const QsTType* type = nullptr;

    static IrValue makeFloat(float v);
    static IrValue makeInt(int32_t v);
    static IrValue makeUint(uint32_t v);
    static IrValue makeBool(bool v);
    static IrValue makeSymbol(const QsTSymbol* symbol);
    static IrValue makeSection(IrFunction* section);
    // The text is kept by pointer; interning copies nothing, so it must live as long as the program.
    static IrValue makeName(const char* text);
    // Up to four component bytes; the rest are 255.
    static IrValue makeSwizzle(const uint8_t* components, uint32_t count);
    static IrValue makeSlot(uint8_t slotClass, uint16_t index);
    static IrValue makeUninit();
};

// Kinds 0 to 11 are constants.
inline bool irIsConstantKind(uint32_t kind) { return kind <= IRV_BOOL; }
// Equality of kind and payload; types are not compared. Floats compare by their bits, so a NaN is
// never merged with an ordinary number, nor 0.0 with -0.0.
bool irValuesEqual(const IrValue& a, const IrValue& b);

struct IrRegisterInfo
{
    uint8_t present = 0;
    const char* name = ""; // arena text, may be empty
    const QsTType* type = nullptr;
};

struct IrRegisterTable
{
    uint32_t nextRegister = 0;
    IrList<IrRegisterInfo, 128> entries;

    // Null for a register beyond the list or without a present entry.
    const IrRegisterInfo* find(uint32_t reg) const;
    // Extends the list with absent entries as needed.
    void setEntry(uint32_t reg, const IrRegisterInfo& info);
    // Copies the present entry to the absent one; nothing when both or neither are present.
    void mergeEntries(uint32_t a, uint32_t b);
};

enum IrAnnotationKind : uint32_t
{
    IRA_SOURCE_POSITION = 0,
    IRA_FUNCTION_MARKER = 1,
    IRA_SCOPE_MARKER = 2,
    IRA_VARIABLE = 3,
};

// Debugging metadata preceding the instruction at `position`.
struct IrAnnotation
{
    uint32_t position = 0;
    uint32_t kind = IRA_SOURCE_POSITION;
    const char* text = nullptr;
    IrPayload payload = {};
    // Arena array (a variable's registers).
    const uint32_t* registers = nullptr;
    uint32_t registerCount = 0;
};

struct IrGuard
{
    uint32_t reg = 0;
    uint8_t inverted = 0;
};

struct IrInterfaceEntry
{
    const char* name = nullptr;
    const char* semantic = nullptr;
    const QsTSymbol* symbol = nullptr;
    const QsTType* type = nullptr;
    uint32_t qualifiers = 0; // 0x2000 in, 0x4000 out, 0x6000 inout
};

// Words of an instruction: opcode, counts (destinations << 16 | sources), destinations, sources.
inline uint32_t irDestCount(const uint32_t* instruction) { return instruction[1] >> 16; }
inline uint32_t irSourceCount(const uint32_t* instruction) { return instruction[1] & 0xFFFF; }
inline uint32_t irWordCount(const uint32_t* instruction)
{
    return 2 + irDestCount(instruction) + irSourceCount(instruction);
}
inline const uint32_t* irDests(const uint32_t* instruction) { return instruction + 2; }
inline const uint32_t* irSources(const uint32_t* instruction) { return instruction + 2 + irDestCount(instruction); }

// An instruction list: the base of `IrFunction`, and alone a scratch block of the code generator.
class IrCode
{
public:
    explicit IrCode(IrProgram* owner) : program(owner) {}
    IrCode(const IrCode&) = delete;
    IrCode& operator=(const IrCode&) = delete;
    virtual ~IrCode() = default;

    // Copies the words into a new arena array; inserts before position when it is less than the
    // instruction count (annotations at or after it move up by one), else appends (-1 appends).
    uint32_t* insertInstruction(const uint32_t* words, uint32_t wordCount, int32_t position = -1);
    // Builds and appends an instruction from opcode, destinations and sources.
    uint32_t* emit(uint32_t opcode, std::initializer_list<uint32_t> dests, std::initializer_list<uint32_t> sources);
    uint32_t* emit(uint32_t opcode, const uint32_t* dests, uint32_t destCount, const uint32_t* sources,
                   uint32_t sourceCount);
    void replaceInstruction(uint32_t position, const uint32_t* instruction);
    static uint32_t* cloneInstruction(const uint32_t* instruction);

    void addSourcePosition(const char* fileText, uint32_t line);
    void addFunctionMarker(const char* name, bool isBegin);
    void addVariable(const char* name, const QsTType* type, uint32_t reg);

    uint32_t size() const { return instructions.size(); }

    IrProgram* program;
    IrList<uint32_t, 32> pendingWords;
    IrList<uint32_t*, 128> instructions;
    IrList<IrAnnotation, 128> annotations;

protected:
    void insertAnnotation(uint32_t index, const IrAnnotation& annotation);
};

// Source register number to target register number; -1 while a register is not mapped yet. The
// operations that use it grow it on demand.
// Built and dropped per pass, so it lives on the heap rather than in the compile's arena.
using RegisterMap = SmallVector<int32_t, 128>;

// What value propagation knows of a register: a constant (kind not None, with its type), a copy of
// register `copyOf` (kind None), or nothing (kind None, copyOf -1).
struct KnownValue
{
    uint32_t kind = IRV_NONE;
    IrPayload payload = {};
    const QsTType* type = nullptr;
    int32_t copyOf = -1;

    bool isConstant() const { return kind != IRV_NONE; }
    bool isCopy() const { return kind == IRV_NONE && copyOf >= 0; }
    bool isUnknown() const { return kind == IRV_NONE && copyOf < 0; }
    static KnownValue copy(uint32_t reg)
    {
        KnownValue k;
        k.copyOf = int32_t(reg);
        return k;
    }
    static KnownValue constant(const IrValue& value)
    {
        KnownValue k;
        k.kind = value.kind;
        k.payload = value.payload;
        k.type = value.type;
        return k;
    }
    IrValue toValue() const
    {
        IrValue v;
        v.kind = kind;
        v.payload = payload;
        v.type = type;
        return v;
    }
    // The same constant with the same type, or a copy of the same register.
    bool sameAs(const KnownValue& other) const;
};

// The working lists of propagation are built and dropped per call: they live on the heap, not
// in the compile's arena, which would keep every one of them until the compile ends.
using KnownValueList = SmallVector<KnownValue, 32>;

// One entry per register of the program, and the function that writes each register (a section's
// result that is a copy of a register written in that section means nothing to its parent).
struct KnownValueTable
{
    SmallVector<KnownValue, 128> values;
    SmallVector<const IrFunction*, 128> writers;

    // Sized to the program's registers, every entry unknown, writers taken from every function.
    void reset(const IrProgram& program);
    KnownValue get(uint32_t reg) const { return reg < values.size() ? values[reg] : KnownValue(); }
    void set(uint32_t reg, const KnownValue& value);
    const IrFunction* writer(uint32_t reg) const { return reg < writers.size() ? writers[reg] : nullptr; }
};

// The main function of a program or one of its sections.
class IrFunction : public IrCode
{
public:
    static constexpr uint32_t KIND_MAIN = 0;
    static constexpr uint32_t KIND_LOOP_BODY = 1;
    static constexpr uint32_t KIND_BRANCH = 2;

    IrFunction(IrProgram* owner, uint32_t functionKind, uint32_t functionIndex)
        : IrCode(owner), kind(functionKind), index(functionIndex)
    {
    }

    // Copies of the block's annotations (positions raised by this function's instruction count),
    // then clones of its instructions.
    void appendCode(const IrCode& code);
    // Clones of the block's instructions before the first one; old annotations move up by the
    // block's instruction count and the block's annotations go before them, positions unchanged.
    void prependCode(const IrCode& code);
    void addScopeMarker(bool isBegin);

    bool checkOperands(const uint32_t* instruction) const;
    void formatOperand(std::string& out, uint32_t operand) const;
    void formatInstruction(const uint32_t* instruction, std::string& out) const;
    // One instruction per line, the function's listing.
    std::string formatListing() const;

    // In this function only: definitions of the old register are dropped (a fresh None value),
    // its uses become `replacement`; a replacement register without an entry receives the old one's.
    void replaceRegister(uint32_t oldRegister, uint32_t replacement);
    void markReachable();
    bool hasSideEffects() const;

    // ---- structuring: early returns and loop exits become flags -----------------------------
    bool containsReturn() const;
    bool containsLoopExit(bool includeNestedLoops) const;
    bool containsContinue() const;
    void lowerReturns(uint32_t stopOpcode, uint32_t flagRegister);
    void lowerLoopExits(uint32_t stopOpcode, uint32_t flagRegister);
    void collectReachable(IrList<IrFunction*, 32>& list);

    // ---- predication and the data-flow form -------------------------------------------------
    uint32_t buildGuardPredicate(IrCode& out);
    void predicate();
    void computeRegisterUse();
    void makeDataFlow();

    // ---- section utilities ------------------------------------------------------------------
    uint32_t mapRegister(IrProgram& target, RegisterMap& map, uint32_t reg) const;
    IrFunction* cloneInto(IrProgram& target, RegisterMap& map) const;
    uint32_t countSourceUses(uint32_t reg, uint32_t fromPosition) const;
    bool readsBeforeWrite(uint32_t reg) const;
    bool writes(uint32_t reg) const;
    // The new register may also be a value operand (it then replaces sources only).
    void renameRegisterFrom(uint32_t oldRegister, uint32_t newRegister, uint32_t fromPosition);
    void remapRegisters(RegisterMap& map, const IrRegisterTable& oldTable, IrRegisterTable& newTable);

    // ---- value propagation and folding ------------------------------------------------------
    bool propagateValues(KnownValueTable& knownValues, const KnownValueList& inputs, KnownValueList& outputs,
                         bool rewrite, bool finalProgram);
    void collectImplications(IrList<uint32_t, 32>& trueSet, IrList<uint32_t, 32>& falseSet,
                             int32_t position) const;
    bool removeDeadInstructions();
    KnownValue foldInstruction(uint32_t* instruction, const KnownValueTable& knownValues, bool rewrite,
                               bool finalProgram);
    // What an operand is known to hold: a value is a constant of its own kind and type.
    KnownValue knownOperand(const KnownValueTable& knownValues, uint32_t operand) const;

    // ---- registers --------------------------------------------------------------------------
    void renumberRegisters(const IrRegisterTable& oldTable, IrRegisterTable& newTable);
    void coalesceRegisters();
    void bindSectionRegisters();

    // ---- interface members ------------------------------------------------------------------
    // A STORE or INSERT whose access path names a member its struct does not (or no longer) have.
    bool writesMissingMember(const uint32_t* instruction) const;
    // A LOAD or EXTRACT whose access path ends on a member that every write gives one constant:
    // true with that constant.
    bool findMemberConstant(const uint32_t* instruction, IrValue& constant) const;

    // ---- conditionals and loops ---------------------------------------------------------------
    // A COND on a constant becomes its taken arm, one whose arms only pass values on becomes
    // SELECTs; recurses into every section first.
    bool foldConditionals();
    // Prunes the arguments of the COND or LOOP at position, then simplifies its sections.
    bool simplifyCond(uint32_t position);
    bool simplifyLoop(uint32_t position);
    bool simplifySections();

    // ---- common subexpressions ----------------------------------------------------------------
    bool eliminateCommonSubexpressions();
    // Whether two sections compute the same thing, registers matched by their definitions.
    bool sameSection(const IrFunction& other) const;

    // ---- inlining, unrolling, broadcasts ----------------------------------------------------
    // Calls of QiSL functions become their optimised code; external callees are collected in
    // calledPrograms; loops with a known trip count are unrolled.
    bool inlineCallsAndUnroll(QislCompiler& compiler, IrList<IrProgram*, 32>& calledPrograms);
    bool scalariseBroadcasts();

    // ---- struct splitting -------------------------------------------------------------------
    void splitStructs();
    // Narrows members (the flattened members of a value of type) along the path operands from
    // index first; the members left out are appended to others. Answers the first path index not
    // consumed.
    uint32_t selectMembers(const QsTType* type, const uint32_t* path, uint32_t count, uint32_t first,
                           IrList<uint32_t, 32>& members, IrList<uint32_t, 32>* others) const;
    void removeTypedCopies();

    // ---- interface linking --------------------------------------------------------------------
    // Walks the access path of a LOAD, EXTRACT (base source 0), STORE or INSERT (base source 1),
    // ORs usageBit into every member it passes and marks addressed array elements; with
    // recordConstants the member the path ends on records writtenValue. Answers the final type.
    const QsTType* markMemberUsage(const uint32_t* instruction, uint32_t baseIndex, uint32_t usageBit,
                                   bool recordConstants, uint32_t writtenValue);

    // The section a `Section` value operand names; null for registers, other values and null
    // sections.
    IrFunction* sectionAt(uint32_t operand) const;

    uint32_t kind;
    uint32_t index;
    IrList<IrGuard, 32> guards;
    // Scratch of the data-flow step: the registers this function or its sections read before
    // writing them, and those they write, each in ascending order. Kept as sorted lists rather
    // than one byte per register of the program, so a program with thousands of sections does
    // not pay sections times registers.
    std::vector<uint32_t> usedBeforeDefined;
    std::vector<uint32_t> defined;
    uint8_t reachable = 0;
    int32_t unrollCount = -1;
};

// One compiled function: its interface, interned values, registers and sections.
class IrProgram
{
public:
    static constexpr int32_t STATE_GENERATED = 0;
    static constexpr int32_t STATE_STRUCTURED = 1;
    static constexpr int32_t STATE_PREDICATED = 2;
    static constexpr int32_t STATE_OPTIMISED = 3;
    static constexpr int32_t STATE_FINALISED = 4;

    // Interns the int constant 0, which therefore has index 0. The compiler gives the canonical
    // scalar types of constants; null leaves constants untyped.
    IrProgram(QislCompiler* owner, const char* programName, const char* outputName = "");
    ~IrProgram();
    IrProgram(const IrProgram&) = delete;
    IrProgram& operator=(const IrProgram&) = delete;

    // Index of an equal value with the same type, appending when there is none.
    uint32_t internValue(const IrValue& value);
    // As internValue, with the canonical scalar type for Float, Int, Uint and Bool, none otherwise.
    uint32_t makeConstant(const IrValue& value);
    // Operand forms of the two.
    uint32_t valueOperand(const IrValue& value) { return irValueOperand(internValue(value)); }
    uint32_t constantOperand(const IrValue& value) { return irValueOperand(makeConstant(value)); }
    const IrValue& getValue(uint32_t operand) const { return values[irValueIndex(operand)]; }

    IrFunction* createFunction(uint32_t kind);
    // Removes it from the list (an absent function is ignored), lowers the index of every later
    // function and nextFunctionIndex by one, and deletes it.
    void removeFunction(IrFunction* function);

    // Records a parameter or the return value ("$rv", 0x4000) in the interface.
    void addParameter(const char* parameterName, const char* semantic, const QsTType* type, uint32_t qualifiers,
                      const QsTSymbol* symbol = nullptr);

    // A new register (or the given count of consecutive ones) with entry name and type.
    uint32_t allocRegister(const char* registerName, const QsTType* type);

    // Listing of every function, each headed by "SECTION%u:" with its index.
    std::string formatListing() const;

    // The compile pipeline. `optimize` advances the program one stage per state until it is
    // optimised: structuring (0 to 1), predication (1 to 2), the data-flow form with register
    // renumbering and the optimisation loop (2 to 3); a program in state 3 or 4 is left alone.
    // The final-program flag is set for entry programs and clear for functions that will be
    // inlined (it decides whether ISCONST of an unknown value folds to false).
    void optimize(bool finalProgram);
    // The optimisation loop until nothing changes, then the sweep of unreached sections and a
    // fresh register numbering. Answers whether the first round changed anything.
    bool optimizeUntilStable(bool finalProgram);
    // Leaves the data-flow form (state 3 to 4): coalescing, section binding and the final
    // compaction of the register numbers.
    void finalize();

    // After interface members were dropped: a STORE into a missing member goes, an INSERT into
    // one becomes a copy of its base. Answers whether anything changed.
    bool dropRemovedMemberStores();
    // A LOAD or EXTRACT of a member that only ever receives one constant becomes a MOV of that
    // constant, typed like the destination. Answers whether anything changed.
    bool foldConstantMemberLoads();

    // The single steps, for the driver above and for tests.
    void structureControlFlow();
    void predicateSections();
    void buildDataFlow();
    void renumberAllRegisters();
    void sweepUnreachedFunctions();
    // One register of the compiler's scalar bool type.
    uint32_t allocBoolRegister(const char* registerName);

    const char* name;
    const char* outputName;
    QislCompiler* compiler;
    IrList<IrInterfaceEntry, 32> interface;
    IrList<IrValue, 128> values;
    IrRegisterTable registers;
    IrList<IrFunction*, 32> functions;
    uint32_t nextFunctionIndex = 0;
    int32_t state = STATE_GENERATED;
    const char* externalName = "";
    uint8_t externalFlag = 0;
    // A generic instance's bound type, for external functions.
    const QsTType* externalBinding = nullptr;
    IrList<IrProgram*, 32> calledPrograms;
};
