#include "base/3d/shadercompiler/IrProgram.h"

#include <cstdio>
#include <cstring>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/IrInterpreter.h"

namespace
{
struct OpcodeInfo
{
    const char* name;
    const char* signature;
};

const OpcodeInfo OPCODES[IR_OPCODE_COUNT] = {
    {"NOP", "*:*"},
    {"HARD_NOP", "*:*"},
    {"DEBUGSHADERCOMPILER", ":*"},
    {"COND", "*:RC,B,B,*"},
    {"SCOND", ":B"},
    {"LOOP", "*:RC,B,*"},
    {"SLOOP", ":B"},
    {"RETURN", ":*"},
    {"RETURNPUSH", ":"},
    {"RETURNPOP", ":"},
    {"RELOOP", ":RC,*"},
    {"SRELOOP", ":"},
    {"BREAK", ":"},
    {"CONTINUE", ":"},
    {"CONTINUEPUSH", ":"},
    {"CONTINUEPOP", ":"},
    {"EXITCOND", ":*"},
    {"GLOBALREF", "R:N"},
    {"SPLITGLOBALREF", "R,*:N"},
    {"LDSREF", "R:N"},
    {"LOAD", "R:R,*"},
    {"STORE", ":RC,R,*"},
    {"EXTRACT", "R:RC,*"},
    {"INSERT", "R:RC,RC,*"},
    {"RESTRICT", "R:RC"},
    {"CONSTRUCT", "R:RC,*"},
    {"BROADCAST", "R:RC"},
    {"ZEROINIT", "R:"},
    {"FNCALL", "*:N,*"},
    {"FNCALL_SFX", "*:N,*"},
    {"BEGINARRAYCTOR", ":"},
    {"ENDARRAYCTOR", ":"},
    {"SETCOLOROUTPUT", ":RC,RC"},
    {"SETCOLOROUTPUTF32", ":RC,RC"},
    {"SETCOLOROUTPUTS16", ":RC,RC"},
    {"SETCOLOROUTPUTS32", ":RC,RC"},
    {"SETCOLOROUTPUTU16", ":RC,RC"},
    {"SETCOLOROUTPUTU32", ":RC,RC"},
    {"SETDEPTHOUTPUT", ":RC"},
    {"SETDEPTHGREATEREQOUTPUT", ":RC"},
    {"SETDEPTHLESSEQOUTPUT", ":RC"},
    {"SETSAMPLEMASKOUTPUT", ":RC"},
    {"INPUT", "*:"},
    {"MOV", "R:RC"},
    {"NEGf", "R:RC"},
    {"NEGh", "R:RC"},
    {"NEGi", "R:RC"},
    {"NEGu", "R:RC"},
    {"NEGj", "R:RC"},
    {"NEGv", "R:RC"},
    {"NOTi", "R:RC"},
    {"NOTu", "R:RC"},
    {"NOTj", "R:RC"},
    {"NOTv", "R:RC"},
    {"NOTb", "R:RC"},
    {"CVTF2H", "R:RC"},
    {"CVTF2I", "R:RC"},
    {"CVTF2U", "R:RC"},
    {"CVTF2J", "R:RC"},
    {"CVTF2V", "R:RC"},
    {"CVTF2B", "R:RC"},
    {"CVTH2F", "R:RC"},
    {"CVTH2I", "R:RC"},
    {"CVTH2U", "R:RC"},
    {"CVTH2J", "R:RC"},
    {"CVTH2V", "R:RC"},
    {"CVTH2B", "R:RC"},
    {"CVTI2F", "R:RC"},
    {"CVTI2H", "R:RC"},
    {"CVTI2U", "R:RC"},
    {"CVTI2J", "R:RC"},
    {"CVTI2V", "R:RC"},
    {"CVTI2B", "R:RC"},
    {"CVTU2F", "R:RC"},
    {"CVTU2H", "R:RC"},
    {"CVTU2I", "R:RC"},
    {"CVTU2J", "R:RC"},
    {"CVTU2V", "R:RC"},
    {"CVTU2B", "R:RC"},
    {"CVTJ2F", "R:RC"},
    {"CVTJ2H", "R:RC"},
    {"CVTJ2I", "R:RC"},
    {"CVTJ2U", "R:RC"},
    {"CVTJ2V", "R:RC"},
    {"CVTJ2B", "R:RC"},
    {"CVTV2F", "R:RC"},
    {"CVTV2H", "R:RC"},
    {"CVTV2I", "R:RC"},
    {"CVTV2U", "R:RC"},
    {"CVTV2J", "R:RC"},
    {"CVTV2B", "R:RC"},
    {"CVTB2F", "R:RC"},
    {"CVTB2H", "R:RC"},
    {"CVTB2I", "R:RC"},
    {"CVTB2U", "R:RC"},
    {"CVTB2J", "R:RC"},
    {"CVTB2V", "R:RC"},
    {"SATURATE", "R:RC"},
    {"FLOOR", "R:RC"},
    {"CEIL", "R:RC"},
    {"ROUND", "R:RC"},
    {"RADIANS", "R:RC"},
    {"DEGREES", "R:RC"},
    {"SIN", "R:RC"},
    {"COS", "R:RC"},
    {"TAN", "R:RC"},
    {"ASIN", "R:RC"},
    {"ACOS", "R:RC"},
    {"ATAN", "R:RC"},
    {"EXP", "R:RC"},
    {"LOG", "R:RC"},
    {"EXP2", "R:RC"},
    {"LOG2", "R:RC"},
    {"LOG10", "R:RC"},
    {"SQRT", "R:RC"},
    {"RSQRT", "R:RC"},
    {"ABS", "R:RC"},
    {"SIGN", "R:RC"},
    {"FRAC", "R:RC"},
    {"TRUNC", "R:RC"},
    {"INTBITSTOFLOAT", "R:RC"},
    {"UINTBITSTOFLOAT", "R:RC"},
    {"FLOATBITSTOINT", "R:RC"},
    {"FLOATBITSTOUINT", "R:RC"},
    {"FINDLSB", "R:RC"},
    {"FINDMSB", "R:RC"},
    {"BITCOUNT", "R:RC"},
    {"ISCONST", "R:RC"},
    {"ADDf", "R:RC,RC"},
    {"SUBf", "R:RC,RC"},
    {"MULf", "R:RC,RC"},
    {"DIVf", "R:RC,RC"},
    {"MODf", "R:RC,RC"},
    {"ADDh", "R:RC,RC"},
    {"SUBh", "R:RC,RC"},
    {"MULh", "R:RC,RC"},
    {"DIVh", "R:RC,RC"},
    {"MODh", "R:RC,RC"},
    {"ADDi", "R:RC,RC"},
    {"SUBi", "R:RC,RC"},
    {"MULi", "R:RC,RC"},
    {"DIVi", "R:RC,RC"},
    {"MODi", "R:RC,RC"},
    {"ANDi", "R:RC,RC"},
    {"ORi", "R:RC,RC"},
    {"XORi", "R:RC,RC"},
    {"SHLi", "R:RC,RC"},
    {"SHRi", "R:RC,RC"},
    {"ADDu", "R:RC,RC"},
    {"SUBu", "R:RC,RC"},
    {"MULu", "R:RC,RC"},
    {"DIVu", "R:RC,RC"},
    {"MODu", "R:RC,RC"},
    {"ANDu", "R:RC,RC"},
    {"ORu", "R:RC,RC"},
    {"XORu", "R:RC,RC"},
    {"SHLu", "R:RC,RC"},
    {"SHRu", "R:RC,RC"},
    {"ADDj", "R:RC,RC"},
    {"SUBj", "R:RC,RC"},
    {"MULj", "R:RC,RC"},
    {"DIVj", "R:RC,RC"},
    {"MODj", "R:RC,RC"},
    {"ANDj", "R:RC,RC"},
    {"ORj", "R:RC,RC"},
    {"XORj", "R:RC,RC"},
    {"SHLj", "R:RC,RC"},
    {"SHRj", "R:RC,RC"},
    {"ADDv", "R:RC,RC"},
    {"SUBv", "R:RC,RC"},
    {"MULv", "R:RC,RC"},
    {"DIVv", "R:RC,RC"},
    {"MODv", "R:RC,RC"},
    {"ANDv", "R:RC,RC"},
    {"ORv", "R:RC,RC"},
    {"XORv", "R:RC,RC"},
    {"SHLv", "R:RC,RC"},
    {"SHRv", "R:RC,RC"},
    {"ANDb", "R:RC,RC"},
    {"ORb", "R:RC,RC"},
    {"XORb", "R:RC,RC"},
    {"CMPEQf", "R:RC,RC"},
    {"CMPNEf", "R:RC,RC"},
    {"CMPLTf", "R:RC,RC"},
    {"CMPLEf", "R:RC,RC"},
    {"CMPGTf", "R:RC,RC"},
    {"CMPGEf", "R:RC,RC"},
    {"CMPEQh", "R:RC,RC"},
    {"CMPNEh", "R:RC,RC"},
    {"CMPLTh", "R:RC,RC"},
    {"CMPLEh", "R:RC,RC"},
    {"CMPGTh", "R:RC,RC"},
    {"CMPGEh", "R:RC,RC"},
    {"CMPEQi", "R:RC,RC"},
    {"CMPNEi", "R:RC,RC"},
    {"CMPLTi", "R:RC,RC"},
    {"CMPLEi", "R:RC,RC"},
    {"CMPGTi", "R:RC,RC"},
    {"CMPGEi", "R:RC,RC"},
    {"CMPEQu", "R:RC,RC"},
    {"CMPNEu", "R:RC,RC"},
    {"CMPLTu", "R:RC,RC"},
    {"CMPLEu", "R:RC,RC"},
    {"CMPGTu", "R:RC,RC"},
    {"CMPGEu", "R:RC,RC"},
    {"CMPEQj", "R:RC,RC"},
    {"CMPNEj", "R:RC,RC"},
    {"CMPLTj", "R:RC,RC"},
    {"CMPLEj", "R:RC,RC"},
    {"CMPGTj", "R:RC,RC"},
    {"CMPGEj", "R:RC,RC"},
    {"CMPEQv", "R:RC,RC"},
    {"CMPNEv", "R:RC,RC"},
    {"CMPLTv", "R:RC,RC"},
    {"CMPLEv", "R:RC,RC"},
    {"CMPGTv", "R:RC,RC"},
    {"CMPGEv", "R:RC,RC"},
    {"CMPEQb", "R:RC,RC"},
    {"CMPNEb", "R:RC,RC"},
    {"CMPLTb", "R:RC,RC"},
    {"CMPLEb", "R:RC,RC"},
    {"CMPGTb", "R:RC,RC"},
    {"CMPGEb", "R:RC,RC"},
    {"ATAN2", "R:RC,RC"},
    {"POW", "R:RC,RC"},
    {"FMOD", "R:RC,RC"},
    {"MIN", "R:RC,RC"},
    {"MAX", "R:RC,RC"},
    {"SELECT", "R:RC,RC,RC"},
    {"CLAMP", "R:RC,RC,RC"},
};

uint32_t* arenaWords(uint32_t count)
{
    return static_cast<uint32_t*>(SmallVectorArenaAllocator::allocate(size_t(count) * sizeof(uint32_t)));
}

// One letter group against one operand: R a register, C a constant, N a symbol or name, B a
// section; None, Slot and Uninit values pass every letter.
bool operandMatches(const IrProgram& program, char letter, uint32_t operand)
{
    if (!irIsValue(operand))
        return letter == 'R';
    uint32_t kind = program.getValue(operand).kind;
    if (kind == IRV_NONE || kind == IRV_SLOT || kind == IRV_UNINIT)
        return true;
    switch (letter)
    {
    case 'C':
        return irIsConstantKind(kind);
    case 'N':
        return kind == IRV_SYMBOL || kind == IRV_NAME;
    case 'B':
        return kind == IRV_SECTION;
    default:
        return false;
    }
}

bool matchOperands(const IrProgram& program, const char* pattern, const uint32_t* operands, uint32_t count)
{
    if (*pattern == '\0' || *pattern == ':')
        return count == 0;
    const char* p = pattern;
    for (;;)
    {
        if (*p == '\0' || *p == ':')
            return count == 0;
        if (*p == '*')
            return true;
        if (count == 0)
            return false;
        bool matched = false;
        for (; *p != '\0' && *p != ',' && *p != ':'; ++p)
        {
            if (*p == '*')
                return true;
            if (!matched && operandMatches(program, *p, *operands))
                matched = true;
        }
        if (!matched)
            return false;
        if (*p == ',')
            ++p;
        ++operands;
        --count;
    }
}

void appendTypeName(std::string& out, const QsTType* type)
{
    if (type == nullptr)
    {
        out += "<NULL TYPE>";
        return;
    }
    SmallBuffer name = QsTType::getTargetName(type, DIALECT_HLSL, false);
    out += name.data();
}
} // namespace

std::string irNativeFunctionName(const char* uniqueName)
{
    std::string name = uniqueName != nullptr ? uniqueName : "";
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            c = '_';
    return name;
}

const char* irOpcodeName(uint32_t opcode)
{
    return opcode < IR_OPCODE_COUNT ? OPCODES[opcode].name : nullptr;
}

const char* irOpcodeSignature(uint32_t opcode)
{
    return opcode < IR_OPCODE_COUNT ? OPCODES[opcode].signature : nullptr;
}

// ---- values -----------------------------------------------------------------------------------

IrValue IrValue::makeFloat(float v)
{
    IrValue r;
    r.kind = IRV_FLOAT;
    r.payload.f = v;
    return r;
}

IrValue IrValue::makeInt(int32_t v)
{
    IrValue r;
    r.kind = IRV_INT;
    r.payload.i = v;
    return r;
}

IrValue IrValue::makeUint(uint32_t v)
{
    IrValue r;
    r.kind = IRV_UINT;
    r.payload.u = v;
    return r;
}

IrValue IrValue::makeBool(bool v)
{
    IrValue r;
    r.kind = IRV_BOOL;
    r.payload.b = v ? 1 : 0;
    return r;
}

IrValue IrValue::makeSymbol(const QsTSymbol* symbol)
{
    IrValue r;
    r.kind = IRV_SYMBOL;
    r.payload.symbol = symbol;
    return r;
}

IrValue IrValue::makeSection(IrFunction* section)
{
    IrValue r;
    r.kind = IRV_SECTION;
    r.payload.section = section;
    return r;
}

IrValue IrValue::makeName(const char* text)
{
    IrValue r;
    r.kind = IRV_NAME;
    r.payload.text = text;
    return r;
}

IrValue IrValue::makeSwizzle(const uint8_t* components, uint32_t count)
{
    IrValue r;
    r.kind = IRV_SWIZZLE;
    for (uint32_t i = 0; i < 4; ++i)
        r.payload.bytes[i] = i < count ? components[i] : 255;
    return r;
}

IrValue IrValue::makeSlot(uint8_t slotClass, uint16_t index)
{
    IrValue r;
    r.kind = IRV_SLOT;
    r.payload.slot.slotClass = slotClass;
    r.payload.slot.index = index;
    return r;
}

IrValue IrValue::makeUninit()
{
    IrValue r;
    r.kind = IRV_UNINIT;
    return r;
}

bool irValuesEqual(const IrValue& a, const IrValue& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind)
    {
    case IRV_NONE:
    case IRV_UNINIT:
        return true;
    case IRV_FLOAT:
    case IRV_INT:
    case IRV_UINT:
    case IRV_SWIZZLE:
        return a.payload.u == b.payload.u;
    case IRV_BOOL:
        return a.payload.b == b.payload.b;
    case IRV_SYMBOL:
        return a.payload.symbol == b.payload.symbol;
    case IRV_SECTION:
        return a.payload.section == b.payload.section;
    case IRV_NAME:
        if (a.payload.text == nullptr || b.payload.text == nullptr)
            return a.payload.text == b.payload.text;
        return std::strcmp(a.payload.text, b.payload.text) == 0;
    case IRV_SLOT:
        return a.payload.slot.slotClass == b.payload.slot.slotClass && a.payload.slot.index == b.payload.slot.index;
    default:
        return false;
    }
}

// ---- registers --------------------------------------------------------------------------------

const IrRegisterInfo* IrRegisterTable::find(uint32_t reg) const
{
    if (reg >= entries.size() || entries[reg].present == 0)
        return nullptr;
    return &entries[reg];
}

void IrRegisterTable::setEntry(uint32_t reg, const IrRegisterInfo& info)
{
    if (reg >= entries.size())
    {
        // Registers are made one at a time: doubling keeps a table of many thousands from being
        // copied (into fresh arena storage) every few hundred registers.
        if (reg >= entries.capacity())
            entries.reserve(reg + 1 > 2 * entries.capacity() ? reg + 1 : 2 * entries.capacity());
        entries.resize(reg + 1);
    }
    entries[reg] = info;
}

void IrRegisterTable::mergeEntries(uint32_t a, uint32_t b)
{
    const IrRegisterInfo* infoA = find(a);
    const IrRegisterInfo* infoB = find(b);
    if ((infoA == nullptr) == (infoB == nullptr))
        return;
    if (infoA != nullptr)
        setEntry(b, *infoA);
    else
        setEntry(a, *infoB);
}

// ---- code blocks ------------------------------------------------------------------------------

uint32_t* IrCode::insertInstruction(const uint32_t* words, uint32_t wordCount, int32_t position)
{
    uint32_t* stored = arenaWords(wordCount);
    std::memcpy(stored, words, size_t(wordCount) * sizeof(uint32_t));
    uint32_t count = instructions.size();
    if (position < 0 || uint32_t(position) >= count)
    {
        instructions.pushBack(stored);
        return stored;
    }
    instructions.pushBack(nullptr);
    for (uint32_t i = count; i > uint32_t(position); --i)
        instructions[i] = instructions[i - 1];
    instructions[uint32_t(position)] = stored;
    for (IrAnnotation& annotation : annotations)
        if (annotation.position >= uint32_t(position))
            ++annotation.position;
    return stored;
}

uint32_t* IrCode::emit(uint32_t opcode, const uint32_t* dests, uint32_t destCount, const uint32_t* sources,
                       uint32_t sourceCount)
{
    pendingWords.clear();
    pendingWords.pushBack(opcode);
    pendingWords.pushBack((destCount << 16) | sourceCount);
    for (uint32_t i = 0; i < destCount; ++i)
        pendingWords.pushBack(dests[i]);
    for (uint32_t i = 0; i < sourceCount; ++i)
        pendingWords.pushBack(sources[i]);
    return insertInstruction(pendingWords.data(), pendingWords.size());
}

uint32_t* IrCode::emit(uint32_t opcode, std::initializer_list<uint32_t> dests,
                       std::initializer_list<uint32_t> sources)
{
    return emit(opcode, dests.begin(), uint32_t(dests.size()), sources.begin(), uint32_t(sources.size()));
}

void IrCode::replaceInstruction(uint32_t position, const uint32_t* instruction)
{
    instructions[position] = cloneInstruction(instruction);
}

uint32_t* IrCode::cloneInstruction(const uint32_t* instruction)
{
    uint32_t count = irWordCount(instruction);
    uint32_t* copy = arenaWords(count);
    std::memcpy(copy, instruction, size_t(count) * sizeof(uint32_t));
    return copy;
}

void IrCode::insertAnnotation(uint32_t index, const IrAnnotation& annotation)
{
    uint32_t count = annotations.size();
    annotations.pushBack(annotation);
    for (uint32_t i = count; i > index; --i)
        annotations[i] = annotations[i - 1];
    annotations[index] = annotation;
}

void IrCode::addSourcePosition(const char* fileText, uint32_t line)
{
    uint32_t position = instructions.size();
    for (uint32_t i = annotations.size(); i-- > 0;)
    {
        IrAnnotation& last = annotations[i];
        if (last.kind != IRA_SOURCE_POSITION)
            continue;
        if (last.text == fileText && last.payload.raw == line)
            return;
        if (last.position == position)
        {
            last.text = fileText;
            last.payload.raw = line;
            return;
        }
        break;
    }
    IrAnnotation annotation;
    annotation.position = position;
    annotation.kind = IRA_SOURCE_POSITION;
    annotation.text = fileText;
    annotation.payload.raw = line;
    annotations.pushBack(annotation);
}

void IrCode::addFunctionMarker(const char* name, bool isBegin)
{
    IrAnnotation annotation;
    annotation.position = instructions.size();
    annotation.kind = IRA_FUNCTION_MARKER;
    annotation.text = name;
    annotation.payload.b = isBegin ? 1 : 0;
    annotations.pushBack(annotation);
}

void IrCode::addVariable(const char* name, const QsTType* type, uint32_t reg)
{
    IrAnnotation annotation;
    annotation.position = instructions.size();
    annotation.kind = IRA_VARIABLE;
    annotation.text = name;
    annotation.payload.raw = reinterpret_cast<uintptr_t>(type);
    uint32_t* registers = arenaWords(1);
    registers[0] = reg;
    annotation.registers = registers;
    annotation.registerCount = 1;
    annotations.pushBack(annotation);
}

// ---- functions --------------------------------------------------------------------------------

void IrFunction::appendCode(const IrCode& code)
{
    uint32_t base = instructions.size();
    for (const IrAnnotation& annotation : code.annotations)
    {
        IrAnnotation copy = annotation;
        copy.position += base;
        annotations.pushBack(copy);
    }
    for (const uint32_t* instruction : code.instructions)
        instructions.pushBack(cloneInstruction(instruction));
}

void IrFunction::prependCode(const IrCode& code)
{
    uint32_t added = code.instructions.size();
    uint32_t oldCount = instructions.size();
    instructions.resize(oldCount + added);
    for (uint32_t i = oldCount; i-- > 0;)
        instructions[i + added] = instructions[i];
    for (uint32_t i = 0; i < added; ++i)
        instructions[i] = cloneInstruction(code.instructions[i]);
    for (IrAnnotation& annotation : annotations)
        annotation.position += added;
    for (uint32_t i = 0; i < code.annotations.size(); ++i)
        insertAnnotation(i, code.annotations[i]);
}

void IrFunction::addScopeMarker(bool isBegin)
{
    IrAnnotation annotation;
    annotation.position = instructions.size();
    annotation.kind = IRA_SCOPE_MARKER;
    annotation.payload.b = isBegin ? 1 : 0;
    annotations.pushBack(annotation);
}

bool IrFunction::checkOperands(const uint32_t* instruction) const
{
    const char* signature = irOpcodeSignature(instruction[0]);
    if (signature == nullptr)
        return false;
    uint32_t destCount = irDestCount(instruction);
    uint32_t sourceCount = irSourceCount(instruction);
    if (*signature == '\0')
        return destCount == 0 && sourceCount == 0;
    if (!matchOperands(*program, signature, irDests(instruction), destCount))
        return false;
    const char* sourcePattern = std::strchr(signature, ':');
    sourcePattern = sourcePattern != nullptr ? sourcePattern + 1 : "";
    return matchOperands(*program, sourcePattern, irSources(instruction), sourceCount);
}

void IrFunction::formatOperand(std::string& out, uint32_t operand) const
{
    if (irIsValue(operand))
    {
        uint32_t index = irValueIndex(operand);
        if (index >= program->values.size())
        {
            out += "?";
            return;
        }
        const IrValue& value = program->values[index];
        formatValueForListing(value, out);
        if (value.type != nullptr && (value.type->kind != QsTType::KIND_SCALAR || value.kind == IRV_UNINIT))
        {
            out += "(";
            appendTypeName(out, value.type);
            out += ")";
        }
        return;
    }
    const IrRegisterInfo* info = program->registers.find(operand);
    char buffer[24];
    std::snprintf(buffer, sizeof(buffer), "R%u", operand);
    out += buffer;
    if (info != nullptr && info->name != nullptr && info->name[0] != '\0')
    {
        out += "{";
        appendTypeName(out, info->type);
        out += " ";
        out += info->name;
        out += "}";
        return;
    }
    out += "(";
    appendTypeName(out, info != nullptr ? info->type : nullptr);
    out += ")";
}

void IrFunction::formatInstruction(const uint32_t* instruction, std::string& out) const
{
    uint32_t opcode = instruction[0];
    size_t start = out.size();
    if (const char* name = irOpcodeName(opcode))
        out += name;
    else
    {
        char buffer[16];
        std::snprintf(buffer, sizeof(buffer), "?%8.8X?", opcode);
        out += buffer;
    }
    if (out.size() - start < 12)
        out.append(12 - (out.size() - start), ' ');
    uint32_t destCount = irDestCount(instruction);
    uint32_t sourceCount = irSourceCount(instruction);
    const uint32_t* dests = irDests(instruction);
    if (destCount == 1)
        formatOperand(out, dests[0]);
    else
    {
        out += "(";
        for (uint32_t i = 0; i < destCount; ++i)
        {
            if (i > 0)
                out += ",";
            formatOperand(out, dests[i]);
        }
        out += ")";
    }
    const uint32_t* sources = irSources(instruction);
    for (uint32_t i = 0; i < sourceCount; ++i)
    {
        out += ",";
        // The condition, the sections, the carried values and the further inputs stand apart.
        bool gap = false;
        if (opcode == IR_COND)
            gap = i == 0 || i == 3 || i == 3 + destCount;
        else if (opcode == IR_LOOP)
            gap = i == 0 || i == 2 || i == 2 + destCount;
        if (gap)
            out += " ";
        formatOperand(out, sources[i]);
    }
}

std::string IrFunction::formatListing() const
{
    std::string out;
    for (const uint32_t* instruction : instructions)
    {
        formatInstruction(instruction, out);
        out += "\n";
    }
    return out;
}

void IrFunction::replaceRegister(uint32_t oldRegister, uint32_t replacement)
{
    if (!irIsValue(replacement) && program->registers.find(replacement) == nullptr)
        if (const IrRegisterInfo* old = program->registers.find(oldRegister))
        {
            IrRegisterInfo copy = *old;
            program->registers.setEntry(replacement, copy);
        }
    uint32_t noneOperand = 0;
    bool haveNone = false;
    for (uint32_t* instruction : instructions)
    {
        uint32_t destCount = irDestCount(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        uint32_t* words = instruction + 2;
        for (uint32_t i = 0; i < destCount; ++i)
            if (words[i] == oldRegister)
            {
                if (!haveNone)
                {
                    noneOperand = program->valueOperand(IrValue());
                    haveNone = true;
                }
                words[i] = noneOperand;
            }
        for (uint32_t i = destCount; i < destCount + sourceCount; ++i)
            if (words[i] == oldRegister)
                words[i] = replacement;
    }
}

namespace
{
IrFunction* sectionOf(const IrProgram& program, uint32_t operand)
{
    if (!irIsValue(operand))
        return nullptr;
    const IrValue& value = program.getValue(operand);
    return value.kind == IRV_SECTION ? value.payload.section : nullptr;
}
} // namespace

void IrFunction::markReachable()
{
    reachable = 1;
    for (const uint32_t* instruction : instructions)
    {
        const uint32_t* sources = irSources(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        uint32_t sectionCount = instruction[0] == IR_COND ? 2 : (instruction[0] == IR_LOOP ? 1 : 0);
        for (uint32_t i = 0; i < sectionCount && 1 + i < sourceCount; ++i)
            if (IrFunction* section = sectionOf(*program, sources[1 + i]))
                section->markReachable();
    }
}

bool IrFunction::hasSideEffects() const
{
    for (const uint32_t* instruction : instructions)
    {
        uint32_t opcode = instruction[0];
        if (opcode == IR_STORE || opcode == IR_FNCALL_SFX || opcode == IR_BEGINARRAYCTOR ||
            opcode == IR_ENDARRAYCTOR || (opcode >= IR_SETCOLOROUTPUT && opcode <= IR_SETSAMPLEMASKOUTPUT))
            return true;
        uint32_t sectionCount = opcode == IR_COND ? 2 : (opcode == IR_LOOP ? 1 : 0);
        const uint32_t* sources = irSources(instruction);
        for (uint32_t i = 0; i < sectionCount && 1 + i < irSourceCount(instruction); ++i)
            if (IrFunction* section = sectionOf(*program, sources[1 + i]))
                if (section->hasSideEffects())
                    return true;
    }
    return false;
}

// ---- programs ---------------------------------------------------------------------------------

IrProgram::IrProgram(QislCompiler* owner, const char* programName, const char* output)
    : name(programName != nullptr ? programName : ""), outputName(output != nullptr ? output : ""), compiler(owner)
{
    makeConstant(IrValue::makeInt(0));
}

IrProgram::~IrProgram()
{
    for (IrFunction* function : functions)
        delete function;
}

uint32_t IrProgram::internValue(const IrValue& value)
{
    for (uint32_t i = 0; i < values.size(); ++i)
        if (values[i].type == value.type && irValuesEqual(values[i], value))
            return i;
    values.pushBack(value);
    return values.size() - 1;
}

uint32_t IrProgram::makeConstant(const IrValue& value)
{
    IrValue typed = value;
    typed.type = nullptr;
    if (compiler != nullptr &&
        (value.kind == IRV_FLOAT || value.kind == IRV_INT || value.kind == IRV_UINT || value.kind == IRV_BOOL))
        typed.type = compiler->getScalarType(value.kind);
    return internValue(typed);
}

IrFunction* IrProgram::createFunction(uint32_t kind)
{
    IrFunction* function = new IrFunction(this, kind, nextFunctionIndex++);
    functions.pushBack(function);
    return function;
}

void IrProgram::removeFunction(IrFunction* function)
{
    uint32_t count = functions.size();
    uint32_t at = 0;
    while (at < count && functions[at] != function)
        ++at;
    if (at == count)
        return;
    for (uint32_t i = at + 1; i < count; ++i)
    {
        --functions[i]->index;
        functions[i - 1] = functions[i];
    }
    functions.setSize(count - 1);
    delete function;
    --nextFunctionIndex;
}

void IrProgram::addParameter(const char* parameterName, const char* semantic, const QsTType* type,
                             uint32_t qualifiers, const QsTSymbol* symbol)
{
    IrInterfaceEntry entry;
    entry.name = parameterName;
    entry.semantic = semantic;
    entry.symbol = symbol;
    entry.type = type;
    entry.qualifiers = qualifiers;
    interface.pushBack(entry);
}

uint32_t IrProgram::allocRegister(const char* registerName, const QsTType* type)
{
    uint32_t reg = registers.nextRegister++;
    IrRegisterInfo info;
    info.present = 1;
    info.name = registerName != nullptr ? registerName : "";
    info.type = type;
    registers.setEntry(reg, info);
    return reg;
}

std::string IrProgram::formatListing() const
{
    std::string out;
    for (const IrFunction* function : functions)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "SECTION%u:\n", function->index);
        out += buffer;
        out += function->formatListing();
    }
    return out;
}
