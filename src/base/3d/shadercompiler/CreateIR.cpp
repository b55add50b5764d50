#include "base/3d/shadercompiler/CreateIR.h"

#include <cctype>
#include <functional>
#include <memory>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/misc/Log.h"

namespace
{
int32_t opNumber(AstOp op) { return static_cast<int32_t>(op); }

// The expression visits raise the depth while they run; back at statement level the value an
// expression statement left is dropped.
class DepthGuard
{
public:
    DepthGuard(int32_t& depth, std::vector<CreateIR::ExprValue>& stack) : mDepth(depth), mStack(stack) { ++mDepth; }
    ~DepthGuard()
    {
        if (--mDepth == 0)
            mStack.clear();
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int32_t& mDepth;
    std::vector<CreateIR::ExprValue>& mStack;
};

// Typed opcodes by column (1 ADD ... 18 CMPGE) and basic type (float, half, int, uint, int16_t,
// uint16_t, bool); 0 where the operation does not exist for the type.
uint32_t typedOpcodeTable(uint32_t column, uint32_t basicType)
{
    if (basicType < QsTType::BASE_FLOAT || basicType > QsTType::BASE_BOOL || column == 0 || column > 18)
        return 0;
    uint32_t t = basicType - QsTType::BASE_FLOAT; // 0 f, 1 h, 2 i, 3 u, 4 j, 5 v, 6 b
    static const uint32_t INT_ORDER[] = {0, 0, 0, 1, 2, 3}; // i u j v among the integer families
    if (column >= 13)
        return IR_CMPEQf + t * 6 + (column - 13);
    if (column == 6)
        return t == 6 ? 0 : IR_NEGf + t;
    if (column == 10)
        return t < 2 ? 0 : IR_NOTi + (t - 2);
    if (t == 6)
    {
        if (column == 7)
            return IR_ANDb;
        if (column == 8)
            return IR_ORb;
        if (column == 9)
            return IR_XORb;
        return 0;
    }
    if (t < 2)
        return column <= 5 ? IR_ADDf + t * 5 + (column - 1) : 0;
    uint32_t family = INT_ORDER[t];
    uint32_t within = column <= 5 ? column - 1 : (column <= 9 ? column - 2 : column - 3);
    return IR_ADDi + family * 10 + within;
}

// Conversion opcodes of the conversion operators 15 to 56, in operator order.
const uint32_t CONVERSIONS[42] = {
    IR_CVTI2B, IR_CVTU2B, IR_CVTJ2B, IR_CVTV2B, IR_CVTF2B, IR_CVTH2B, IR_CVTB2F, IR_CVTH2F, IR_CVTI2F,
    IR_CVTU2F, IR_CVTJ2F, IR_CVTV2F, IR_CVTB2H, IR_CVTF2H, IR_CVTI2H, IR_CVTU2H, IR_CVTJ2H, IR_CVTV2H,
    IR_CVTF2I, IR_CVTH2I, IR_CVTB2I, IR_CVTU2I, IR_CVTJ2I, IR_CVTV2I, IR_CVTF2U, IR_CVTH2U, IR_CVTB2U,
    IR_CVTI2U, IR_CVTJ2U, IR_CVTV2U, IR_CVTF2J, IR_CVTH2J, IR_CVTB2J, IR_CVTI2J, IR_CVTU2J, IR_CVTV2J,
    IR_CVTF2V, IR_CVTH2V, IR_CVTB2V, IR_CVTI2V, IR_CVTU2V, IR_CVTJ2V,
};

// The opcode of a built-in operator: its name in upper case, with two shortened spellings.
uint32_t intrinsicOpcode(AstOp op)
{
    const char* name = astOpName(op);
    if (name == nullptr)
        return IR_OPCODE_COUNT;
    if (std::strcmp(name, "setDepthGreaterEqualOutput") == 0)
        return IR_SETDEPTHGREATEREQOUTPUT;
    if (std::strcmp(name, "setDepthLessEqualOutput") == 0)
        return IR_SETDEPTHLESSEQOUTPUT;
    std::string upper;
    for (const char* p = name; *p != '\0'; ++p)
        upper += char(std::toupper(static_cast<unsigned char>(*p)));
    for (uint32_t opcode = 0; opcode < IR_OPCODE_COUNT; ++opcode)
        if (upper == irOpcodeName(opcode))
            return opcode;
    return IR_OPCODE_COUNT;
}

bool isStructPointer(const QsTType* type)
{
    return type != nullptr && type->kind == QsTType::KIND_POINTER && type->element != nullptr &&
           type->element->kind == QsTType::KIND_STRUCT;
}
} // namespace

CreateIR::CreateIR(QislCompiler& compiler, SymbolTable& table, ArenaAllocator& arena)
    : mCompiler(compiler), mTable(table), mArena(arena)
{
    useFilter = 1;
}

CreateIR::~CreateIR() = default;

void CreateIR::error(const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    Log::getInstance().printError("Code generation error: %s\n", message);
    mError = true;
}

const QsTType* CreateIR::valueType(const QsTType* type) const
{
    return type != nullptr && type->kind == QsTType::KIND_REFERENCE ? type->element : type;
}

uint32_t CreateIR::basicTypeOf(const QsTType* type) const
{
    type = valueType(type);
    return type != nullptr && type->isNumeric() ? type->base : 0;
}

uint32_t CreateIR::registerCount(const QsTType* type) const { return isStructPointer(type) ? 2 : 1; }

CreateIR::ExprValue CreateIR::allocRegisters(const QsTType* type, const char* name)
{
    ExprValue value;
    value.type = type;
    value.reg = mProgram->allocRegister(name != nullptr ? arenaStrdup(name) : "", type);
    if (registerCount(type) == 2)
        mProgram->allocRegister("", mCompiler.getScalarType(QsTType::BASE_UINT));
    return value;
}

void CreateIR::push(const ExprValue& value) { mStack.push_back(value); }

CreateIR::ExprValue CreateIR::pop()
{
    if (mStack.empty())
    {
        // A child that reported an error still pushes; this only guards against a node kind
        // that pushes nothing.
        ExprValue none;
        none.reg = mProgram->allocRegister("", mCompiler.getScalarType(QsTType::BASE_VOID));
        none.type = mCompiler.getScalarType(QsTType::BASE_VOID);
        return none;
    }
    ExprValue value = mStack.back();
    mStack.pop_back();
    return value;
}

void CreateIR::pushVoid(const QsTType* type)
{
    push(allocRegisters(type != nullptr ? type : mCompiler.getScalarType(QsTType::BASE_VOID), nullptr));
}

void CreateIR::emit(uint32_t opcode, const std::vector<uint32_t>& dests, const std::vector<uint32_t>& sources)
{
    mSection->emit(opcode, dests.data(), uint32_t(dests.size()), sources.data(), uint32_t(sources.size()));
}

void CreateIR::visitChild(AST_Node* node, bool lvalue)
{
    if (node == nullptr)
        return;
    bool saved = mLvalue;
    mLvalue = lvalue;
    node->traverse(*this);
    mLvalue = saved;
}

CreateIR::ExprValue CreateIR::resolveValue(const ExprValue& value, const QsTType* wantedType)
{
    if (value.type != nullptr && value.type->kind == QsTType::KIND_REFERENCE)
    {
        if (value.chainLength == 0 && wantedType != nullptr &&
            (wantedType->kind == QsTType::KIND_ARRAY || wantedType->kind == QsTType::KIND_REFERENCE ||
             wantedType->kind == QsTType::KIND_POINTER))
            return value;
        ExprValue dst = allocRegisters(wantedType, nullptr);
        std::vector<uint32_t> sources = {value.reg};
        sources.insert(sources.end(), value.chain, value.chain + value.chainLength);
        emit(IR_LOAD, {dst.reg}, sources);
        return dst;
    }
    if (value.chainLength > 0)
    {
        ExprValue dst = allocRegisters(wantedType, nullptr);
        emitExtract(dst, value);
        return dst;
    }
    return value;
}

void CreateIR::emitExtract(const ExprValue& dst, const ExprValue& source)
{
    const IrRegisterInfo* info = mProgram->registers.find(source.reg);
    bool scalar = info == nullptr || info->type == nullptr || info->type->kind == QsTType::KIND_SCALAR;
    if (scalar)
        emit(IR_MOV, {dst.reg}, {source.reg});
    else
    {
        std::vector<uint32_t> sources = {source.reg};
        sources.insert(sources.end(), source.chain, source.chain + source.chainLength);
        emit(IR_EXTRACT, {dst.reg}, sources);
    }
    if (info == nullptr || info->name == nullptr || info->name[0] == '\0')
        return;
    std::string name = info->name;
    for (uint32_t i = 0; !scalar && i < source.chainLength; ++i)
    {
        uint32_t entry = source.chain[i];
        name += "_";
        if (!irIsValue(entry))
        {
            const IrRegisterInfo* index = mProgram->registers.find(entry);
            name += index != nullptr && index->name[0] != '\0' ? index->name : "indexed";
            continue;
        }
        const IrValue& value = mProgram->getValue(entry);
        if (value.kind == IRV_NAME)
            name += value.payload.text;
        else if (value.kind == IRV_SWIZZLE)
        {
            for (uint32_t c = 0; c < 4 && value.payload.bytes[c] != 255; ++c)
            {
                uint8_t b = value.payload.bytes[c];
                if (b < 128)
                    name += "xyzw"[b & 3];
                else
                {
                    name += "_m";
                    name += char('0' + ((b >> 2) & 3));
                    name += char('0' + (b & 3));
                }
            }
        }
        else if (value.kind == IRV_INT || value.kind == IRV_UINT)
            name += std::to_string(value.payload.u);
        else
            name += "XYZZY";
    }
    IrRegisterInfo named = *mProgram->registers.find(dst.reg);
    named.name = arenaStrdup(name.c_str());
    mProgram->registers.setEntry(dst.reg, named);
}

void CreateIR::emitInsert(const ExprValue& target, const ExprValue& source)
{
    const IrRegisterInfo* info = mProgram->registers.find(target.reg);
    if (info != nullptr && info->type != nullptr && info->type->kind != QsTType::KIND_SCALAR)
    {
        std::vector<uint32_t> sources = {source.reg, target.reg};
        sources.insert(sources.end(), target.chain, target.chain + target.chainLength);
        emit(IR_INSERT, {target.reg}, sources);
    }
    else
        emit(IR_MOV, {target.reg}, {source.reg});
}

void CreateIR::emitMovRegisters(const ExprValue& target, const ExprValue& source)
{
    for (uint32_t i = 0; i < registerCount(target.type); ++i)
        emit(IR_MOV, {target.reg + i}, {source.reg + i});
}

void CreateIR::emitAssign(const ExprValue& target, const ExprValue& source, uint32_t opcode)
{
    std::vector<uint32_t> path(target.chain, target.chain + target.chainLength);
    if (target.type != nullptr && target.type->kind == QsTType::KIND_REFERENCE)
    {
        std::vector<uint32_t> store = {source.reg, target.reg};
        if (opcode == IR_MOV)
        {
            store.insert(store.end(), path.begin(), path.end());
            emit(IR_STORE, {}, store);
            return;
        }
        ExprValue tmp = allocRegisters(source.type, nullptr);
        std::vector<uint32_t> load = {target.reg};
        load.insert(load.end(), path.begin(), path.end());
        emit(IR_LOAD, {tmp.reg}, load);
        emit(opcode, {tmp.reg}, {tmp.reg, source.reg});
        store[0] = tmp.reg;
        store.insert(store.end(), path.begin(), path.end());
        emit(IR_STORE, {}, store);
        return;
    }
    if (target.chainLength > 0)
    {
        if (opcode == IR_MOV)
        {
            emitInsert(target, source);
            return;
        }
        ExprValue tmp = allocRegisters(source.type, nullptr);
        emitExtract(tmp, target);
        emit(opcode, {tmp.reg}, {tmp.reg, source.reg});
        emitInsert(target, tmp);
        return;
    }
    if (opcode == IR_MOV)
        emitMovRegisters(target, source);
    else
        emit(opcode, {target.reg}, {target.reg, source.reg});
}

void CreateIR::emitIncrement(const ExprValue& target, const ExprValue& result, bool isPostfix, uint32_t one,
                             uint32_t opcode)
{
    bool reference = target.type != nullptr && target.type->kind == QsTType::KIND_REFERENCE;
    if (reference || target.chainLength > 0)
    {
        if (reference)
        {
            std::vector<uint32_t> load = {target.reg};
            load.insert(load.end(), target.chain, target.chain + target.chainLength);
            emit(IR_LOAD, {result.reg}, load);
        }
        else
            emitExtract(result, target);
        ExprValue written = result;
        if (isPostfix)
        {
            written = allocRegisters(result.type, nullptr);
            emit(opcode, {written.reg}, {result.reg, one});
        }
        else
            emit(opcode, {result.reg}, {result.reg, one});
        if (reference)
        {
            std::vector<uint32_t> store = {written.reg, target.reg};
            store.insert(store.end(), target.chain, target.chain + target.chainLength);
            emit(IR_STORE, {}, store);
        }
        else
            emitInsert(target, written);
        return;
    }
    if (isPostfix)
    {
        emit(IR_MOV, {result.reg}, {target.reg});
        emit(opcode, {target.reg}, {target.reg, one});
    }
    else
    {
        emit(opcode, {target.reg}, {target.reg, one});
        emit(IR_MOV, {result.reg}, {target.reg});
    }
}

uint32_t CreateIR::constantOne(uint32_t basicType)
{
    switch (basicType)
    {
    case QsTType::BASE_FLOAT:
    case QsTType::BASE_HALF:
        return mProgram->constantOperand(IrValue::makeFloat(1.0f));
    case QsTType::BASE_UINT:
    case QsTType::BASE_UINT16:
        return mProgram->constantOperand(IrValue::makeUint(1));
    case QsTType::BASE_BOOL:
        return mProgram->constantOperand(IrValue::makeBool(true));
    default:
        return mProgram->constantOperand(IrValue::makeInt(1));
    }
}

uint32_t CreateIR::typedOpcode(uint32_t column, uint32_t basicType) { return typedOpcodeTable(column, basicType); }

void CreateIR::appendChain(ExprValue& value, const uint32_t* entries, uint32_t count, const QsTType* elementType)
{
    bool reference = value.type != nullptr && value.type->kind == QsTType::KIND_REFERENCE;
    if (value.chainLength + count > MAX_CHAIN)
        error("dereference chain is too deep - break into shorter segments");
    else
        for (uint32_t i = 0; i < count; ++i)
            value.chain[value.chainLength++] = entries[i];
    value.type = reference ? mCompiler.getReferenceType(elementType) : elementType;
}

const QsTType* CreateIR::elementTypeOf(const QsTType* type) const
{
    type = valueType(type);
    if (type == nullptr)
        return type;
    switch (type->kind)
    {
    case QsTType::KIND_VECTOR:
        return mCompiler.getScalarType(type->base);
    case QsTType::KIND_ARRAY:
        return type->element;
    case QsTType::KIND_MATRIX:
        return const_cast<QislCompiler&>(mCompiler).getVectorType(type->base, type->getColumns());
    default:
        return type;
    }
}

// ---- names and constants ---------------------------------------------------------------------

void CreateIR::visitDeclaration(const FullType& type, AST_SymbolNode* symbol, AST_TypedNode* initializer)
{
    QsTVariable* variable = newInArena<QsTVariable>(mArena, symbol->name, type, mArena);
    variable->id = mTable.getNextSymbolId();
    mTable.setNextSymbolId(variable->id + 1);
    mTable.insert(variable);
    ExprValue value = allocRegisters(type.type, symbol->name);
    variable->hasStorage = 1;
    mVariableValues[variable] = value;
    mSection->addVariable(symbol->name, type.type, value.reg);
    if (initializer != nullptr)
    {
        FullType resultType = type;
        visitBinary(AstOp::Assign, resultType, symbol, initializer);
        return;
    }
    for (uint32_t i = 0; i < registerCount(type.type); ++i)
        emit(IR_ZEROINIT, {value.reg + i}, {});
}

void CreateIR::visitSymbol(AST_SymbolNode* symbol)
{
    if (mDepth == 0)
        return;
    DepthGuard depth(mDepth, mStack);
    QsTSymbol* found = mTable.find(symbol->name);
    if (found == nullptr)
    {
        // A member of a constant buffer is used by its bare name: a reference to the buffer with
        // the member as the first step of its access chain.
        for (uint32_t i = 0; i < mCompiler.getStructCount(); ++i)
        {
            const QsTType* bufferType = mCompiler.getStructTypeAt(i);
            const QsTStruct* buffer = mCompiler.getStruct(bufferType);
            if (buffer == nullptr || buffer->isConstantBuffer == 0)
                continue;
            for (const QsTStructMember& member : buffer->members)
            {
                if (member.name == nullptr || std::strcmp(member.name, symbol->name) != 0)
                    continue;
                ExprValue value = allocRegisters(mCompiler.getReferenceType(bufferType), nullptr);
                emit(IR_GLOBALREF, {value.reg},
                     {mProgram->valueOperand(IrValue::makeName(arenaStrdup(buffer->name.data())))});
                uint32_t entry = mProgram->valueOperand(IrValue::makeName(arenaStrdup(member.name)));
                value.type = nullptr;
                appendChain(value, &entry, 1, member.type);
                value.type = mCompiler.getReferenceType(member.type);
                push(value);
                return;
            }
        }
        error("Variable '%s' not found", symbol->name);
        pushVoid(nullptr);
        return;
    }
    if (!found->isVariable())
    {
        error("Symbol '%s' is not a variable", symbol->name);
        pushVoid(nullptr);
        return;
    }
    QsTVariable* variable = static_cast<QsTVariable*>(found);
    auto bound = mVariableValues.find(variable);
    if (bound != mVariableValues.end())
    {
        push(bound->second);
        return;
    }
    const QsTType* type = variable->type.type;
    if (type != nullptr && type->kind == QsTType::KIND_POINTER)
    {
        ExprValue value = allocRegisters(type, nullptr);
        if (isStructPointer(type))
            emit(IR_MOV, {value.reg + 1}, {mProgram->constantOperand(IrValue::makeInt(0))});
        mVariableValues[variable] = value;
        push(value);
        return;
    }
    ExprValue value = allocRegisters(mCompiler.getReferenceType(type), nullptr);
    bool groupShared = (variable->type.qualifiers & QUALIFIER_GROUPSHARED) != 0;
    emit(groupShared ? IR_LDSREF : IR_GLOBALREF, {value.reg}, {mProgram->valueOperand(IrValue::makeSymbol(variable))});
    push(value);
}

void CreateIR::visitConstant(AstVector<ConstantValue>& values)
{
    if (mDepth == 0)
        return;
    DepthGuard depth(mDepth, mStack);
    ConstantValue first = values.size() > 0 ? values[0] : ConstantValue();
    IrValue constant;
    switch (first.basicType)
    {
    case QsTType::BASE_FLOAT:
    case QsTType::BASE_HALF:
        constant = IrValue::makeFloat(first.asFloat());
        break;
    case QsTType::BASE_INT:
    case QsTType::BASE_INT16:
        constant = IrValue::makeInt(first.asInt());
        break;
    case QsTType::BASE_UINT:
    case QsTType::BASE_UINT16:
        constant = IrValue::makeUint(first.asUint());
        break;
    default:
        constant = IrValue::makeBool(first.asBool());
        break;
    }
    ExprValue value = allocRegisters(mCompiler.getScalarType(first.basicType), nullptr);
    emit(IR_MOV, {value.reg}, {mProgram->constantOperand(constant)});
    push(value);
}

// ---- access chains ----------------------------------------------------------------------------

void CreateIR::visitSwizzle(AST_TypedNode* base, const int32_t* components, uint32_t count)
{
    DepthGuard depth(mDepth, mStack);
    visitChild(base, mLvalue);
    ExprValue value = pop();
    uint8_t bytes[4] = {255, 255, 255, 255};
    for (uint32_t i = 0; i < count && i < 4; ++i)
        bytes[i] = uint8_t(components[i]);
    uint32_t basic = basicTypeOf(value.type);
    const QsTType* resultType =
        count == 1 ? mCompiler.getScalarType(basic) : mCompiler.getVectorType(basic, count);
    uint32_t entry = mProgram->valueOperand(IrValue::makeSwizzle(bytes, count < 4 ? count : 4));
    appendChain(value, &entry, 1, resultType);
    push(value);
}

void CreateIR::visitMemberSelect(AST_TypedNode* base, int32_t fieldIndex)
{
    DepthGuard depth(mDepth, mStack);
    visitChild(base, mLvalue);
    ExprValue value = pop();
    const QsTType* structType = valueType(value.type);
    QsTStruct* definition = structType != nullptr && structType->kind == QsTType::KIND_STRUCT
                                ? mCompiler.getStruct(structType)
                                : nullptr;
    if (definition == nullptr || fieldIndex < 0 || uint32_t(fieldIndex) >= definition->getMemberCount())
    {
        push(value);
        return;
    }
    const QsTStructMember& member = definition->members[uint32_t(fieldIndex)];
    uint32_t entry = mProgram->valueOperand(IrValue::makeName(member.name));
    appendChain(value, &entry, 1, member.type);
    push(value);
}

void CreateIR::visitConstantIndex(AST_TypedNode* base, int32_t index)
{
    DepthGuard depth(mDepth, mStack);
    visitChild(base, mLvalue);
    ExprValue value = pop();
    uint32_t entry = mProgram->valueOperand(IrValue::makeUint(uint32_t(index)));
    appendChain(value, &entry, 1, elementTypeOf(value.type));
    push(value);
}

void CreateIR::visitIndex(AST_TypedNode* base, AST_TypedNode* index)
{
    DepthGuard depth(mDepth, mStack);
    visitChild(index, false);
    ExprValue indexValue = resolveValue(pop(), index->type.type);
    visitChild(base, mLvalue);
    ExprValue value = pop();
    appendChain(value, &indexValue.reg, 1, elementTypeOf(value.type));
    push(value);
}

// ---- operators --------------------------------------------------------------------------------

void CreateIR::visitBinary(AstOp op, const FullType& resultType, AST_TypedNode* left, AST_TypedNode* right)
{
    DepthGuard depth(mDepth, mStack);
    int32_t n = opNumber(op);
    if (n >= opNumber(AstOp::Assign) && n <= opNumber(AstOp::ShiftRightAssign))
    {
        bool inTargetPlace = mLvalue;
        visitChild(left, true);
        ExprValue target = pop();
        visitChild(right, false);
        ExprValue source = resolveValue(pop(), right->type.type);
        if (inTargetPlace)
        {
            error("assignment statement in lvalue place");
            push(source);
            return;
        }
        static const uint32_t COLUMNS[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12};
        uint32_t opcode = IR_MOV;
        if (op != AstOp::Assign)
        {
            opcode = typedOpcode(COLUMNS[n - opNumber(AstOp::Assign)], basicTypeOf(left->type.type));
            if (opcode == 0)
            {
                error("unsupported assignment operation for type");
                push(source);
                return;
            }
        }
        emitAssign(target, source, opcode);
        push(source);
        return;
    }
    if (op == AstOp::MatrixSwizzle)
    {
        visitChild(left, false);
        ExprValue value = pop();
        uint8_t bytes[4] = {255, 255, 255, 255};
        uint32_t count = 0;
        if (AST_ConstantNode* selectors = right != nullptr ? right->asConstant() : nullptr)
            for (uint32_t i = 0; i < selectors->values.size() && count < 4; ++i)
                bytes[count++] = uint8_t(selectors->values[i].asInt() + 128);
        uint32_t entry = mProgram->valueOperand(IrValue::makeSwizzle(bytes, count));
        appendChain(value, &entry, 1, resultType.type);
        push(value);
        return;
    }
    visitChild(left, false);
    ExprValue a = resolveValue(pop(), left->type.type);
    visitChild(right, false);
    ExprValue b = resolveValue(pop(), right->type.type);
    ExprValue result = allocRegisters(resultType.type, nullptr);
    uint32_t opcode = 0;
    switch (op)
    {
    case AstOp::Comma:
        opcode = IR_MOV;
        emit(IR_MOV, {result.reg}, {b.reg});
        push(result);
        return;
    case AstOp::LogicalAnd:
        opcode = IR_ANDb;
        break;
    case AstOp::LogicalOr:
        opcode = IR_ORb;
        break;
    case AstOp::LogicalXor:
        opcode = IR_XORb;
        break;
    default:
    {
        uint32_t column = 0;
        switch (op)
        {
        case AstOp::Add: column = 1; break;
        case AstOp::Subtract: column = 2; break;
        case AstOp::Multiply: column = 3; break;
        case AstOp::Divide: column = 4; break;
        case AstOp::Modulo: column = 5; break;
        case AstOp::ShiftRight: column = 12; break;
        case AstOp::ShiftLeft: column = 11; break;
        case AstOp::BitwiseAnd: column = 7; break;
        case AstOp::BitwiseOr: column = 8; break;
        case AstOp::BitwiseXor: column = 9; break;
        case AstOp::Equal:
        case AstOp::VectorEqual: column = 13; break;
        case AstOp::NotEqual:
        case AstOp::VectorNotEqual: column = 14; break;
        case AstOp::Less: column = 15; break;
        case AstOp::LessEqual: column = 16; break;
        case AstOp::Greater: column = 17; break;
        case AstOp::GreaterEqual: column = 18; break;
        default: break;
        }
        opcode = typedOpcode(column, basicTypeOf(left->type.type));
        break;
    }
    }
    if (opcode == 0)
        error("unsupported binary operation for type");
    else
        emit(opcode, {result.reg}, {a.reg, b.reg});
    push(result);
}

void CreateIR::visitUnary(AstOp op, const FullType& resultType, AST_TypedNode* operand)
{
    DepthGuard depth(mDepth, mStack);
    int32_t n = opNumber(op);
    if (op == AstOp::PreIncrement || op == AstOp::PreDecrement)
    {
        visitChild(operand, true);
        ExprValue target = pop();
        ExprValue result = allocRegisters(valueType(target.type), nullptr);
        uint32_t basic = basicTypeOf(target.type);
        uint32_t opcode = typedOpcode(op == AstOp::PreIncrement ? 1 : 2, basic);
        if (opcode == 0)
            error("unsupported prefix operation for type");
        else
            emitIncrement(target, result, false, constantOne(basic), opcode);
        push(result);
        return;
    }
    if (op == AstOp::Dereference)
    {
        visitChild(operand, mLvalue);
        ExprValue value = pop();
        const QsTType* pointer = valueType(value.type);
        const QsTType* pointed = pointer != nullptr && pointer->kind == QsTType::KIND_POINTER ? pointer->element : pointer;
        if (isStructPointer(pointer))
        {
            // The writers lay a structure reached through a pointer out as a buffer, and so every
            // structure inside it.
            if (QsTStruct* own = mCompiler.getOwnStruct(pointed))
                own->markDereferenced(mCompiler);
            QsTStruct* definition = mCompiler.getStruct(pointed);
            uint32_t entries[2] = {mProgram->valueOperand(IrValue::makeName(definition != nullptr ? arenaStrdup(definition->name.data()) : "")),
                                   value.reg + 1};
            value.type = nullptr;
            appendChain(value, entries, 2, pointed);
        }
        value.type = mCompiler.getReferenceType(pointed);
        push(value);
        return;
    }
    if (op == AstOp::AddressOf)
    {
        visitChild(operand, true);
        ExprValue value = pop();
        value.type = mCompiler.getPointerType(valueType(value.type));
        push(value);
        return;
    }
    visitChild(operand, false);
    ExprValue source = resolveValue(pop(), operand->type.type);
    ExprValue result = allocRegisters(resultType.type, nullptr);
    uint32_t basic = basicTypeOf(operand->type.type);
    uint32_t opcode = 0;
    if (op == AstOp::Negate)
        opcode = typedOpcode(6, basic);
    else if (op == AstOp::LogicalNot)
        opcode = IR_NOTb;
    else if (op == AstOp::BitwiseNot)
        opcode = typedOpcode(10, basic);
    else if (n >= 15 && n <= 56)
        opcode = CONVERSIONS[n - 15];
    if (opcode == 0)
        error("unsupported unary operation for type");
    else
        emit(opcode, {result.reg}, {source.reg});
    push(result);
}

void CreateIR::visitPostfix(AstOp op, AST_TypedNode* operand)
{
    DepthGuard depth(mDepth, mStack);
    visitChild(operand, true);
    ExprValue target = pop();
    ExprValue result = allocRegisters(valueType(target.type), nullptr);
    uint32_t basic = basicTypeOf(target.type);
    uint32_t opcode = typedOpcode(op == AstOp::PostIncrement ? 1 : 2, basic);
    if (opcode == 0)
        error("unsupported postfix operation for type");
    else
        emitIncrement(target, result, true, constantOne(basic), opcode);
    push(result);
}

void CreateIR::visitConditional(AST_TypedNode* condition, AST_Node* trueBranch, AST_Node* falseBranch)
{
    DepthGuard depth(mDepth, mStack);
    bool inTargetPlace = mLvalue;
    visitChild(condition, false);
    ExprValue c = resolveValue(pop(), condition->type.type);
    AST_TypedNode* a = trueBranch != nullptr ? trueBranch->asTyped() : nullptr;
    AST_TypedNode* b = falseBranch != nullptr ? falseBranch->asTyped() : nullptr;
    visitChild(trueBranch, false);
    ExprValue va = resolveValue(pop(), a != nullptr ? a->type.type : nullptr);
    visitChild(falseBranch, false);
    ExprValue vb = resolveValue(pop(), b != nullptr ? b->type.type : nullptr);
    ExprValue result = allocRegisters(a != nullptr ? a->type.type : nullptr, nullptr);
    if (inTargetPlace)
        error("?: used in lvalue position");
    else
        emit(IR_SELECT, {result.reg}, {c.reg, va.reg, vb.reg});
    push(result);
}

// ---- constructors, built-ins and calls --------------------------------------------------------

void CreateIR::visitConstruct(AstOp, AST_Node* argument)
{
    DepthGuard depth(mDepth, mStack);
    AST_TypedNode* typedArgument = argument != nullptr ? argument->asTyped() : nullptr;
    visitChild(argument, false);
    ExprValue source = resolveValue(pop(), typedArgument != nullptr ? typedArgument->type.type : nullptr);
    AST_TypedNode* node = currentNode != nullptr ? currentNode->asTyped() : nullptr;
    const QsTType* resultType = node != nullptr ? node->type.type : nullptr;
    ExprValue result = allocRegisters(resultType, nullptr);
    const QsTType* sourceType = valueType(source.type);
    bool scalarSource = sourceType != nullptr && sourceType->kind == QsTType::KIND_SCALAR;
    if (scalarSource)
        emit(resultType != nullptr && resultType->kind == QsTType::KIND_SCALAR ? IR_MOV : IR_BROADCAST, {result.reg},
             {source.reg});
    else
        emit(IR_RESTRICT, {result.reg}, {source.reg});
    push(result);
}

void CreateIR::visitAggregate(AstOp op, AstVector<AST_Node*>& children)
{
    DepthGuard depth(mDepth, mStack);
    int32_t n = opNumber(op);
    if (n >= opNumber(AstOp::ConstructInt) && n <= opNumber(AstOp::ConstructPointer))
    {
        AST_TypedNode* node = currentNode != nullptr ? currentNode->asTyped() : nullptr;
        const QsTType* resultType = node != nullptr ? node->type.type : nullptr;
        ExprValue result = allocRegisters(resultType, nullptr);
        if (op == AstOp::ConstructArray)
            emit(IR_BEGINARRAYCTOR, {}, {});
        bool splitMatrices = n >= opNumber(AstOp::ConstructFloat2x2) && n <= opNumber(AstOp::ConstructHalf4x4) &&
                             children.size() >= 2 && resultType != nullptr && children.size() < resultType->getRows();
        std::vector<uint32_t> operands;
        for (uint32_t i = 0; i < children.size(); ++i)
        {
            AST_TypedNode* argument = children[i] != nullptr ? children[i]->asTyped() : nullptr;
            visitChild(children[i], false);
            ExprValue value = resolveValue(pop(), argument != nullptr ? argument->type.type : nullptr);
            const QsTType* type = valueType(value.type);
            if (splitMatrices && type != nullptr && type->kind == QsTType::KIND_MATRIX)
            {
                for (uint32_t row = 0; row < type->getRows(); ++row)
                {
                    ExprValue rowValue = allocRegisters(mCompiler.getVectorType(type->base, type->getColumns()), nullptr);
                    emit(IR_EXTRACT, {rowValue.reg}, {value.reg, mProgram->valueOperand(IrValue::makeUint(row))});
                    operands.push_back(rowValue.reg);
                }
                continue;
            }
            for (uint32_t r = 0; r < registerCount(value.type); ++r)
                operands.push_back(value.reg + r);
        }
        if (op == AstOp::ConstructPointer)
        {
            if (operands.size() > 0)
                emit(IR_MOV, {result.reg}, {operands[0]});
            if (registerCount(resultType) == 2 && operands.size() > 1)
                emit(IR_CONSTRUCT, {result.reg + 1}, {operands[1]});
        }
        else
        {
            std::vector<uint32_t> dests;
            for (uint32_t r = 0; r < registerCount(resultType); ++r)
                dests.push_back(result.reg + r);
            emit(IR_CONSTRUCT, dests, operands);
            if (op == AstOp::ConstructArray)
                emit(IR_ENDARRAYCTOR, {}, {});
        }
        push(result);
        return;
    }
    // Built-in operators with an opcode of their own; their arguments are all read.
    uint32_t opcode = intrinsicOpcode(op);
    AST_TypedNode* node = currentNode != nullptr ? currentNode->asTyped() : nullptr;
    const QsTType* resultType = node != nullptr ? node->type.type : nullptr;
    std::vector<uint32_t> sources;
    for (uint32_t i = 0; i < children.size(); ++i)
    {
        AST_TypedNode* argument = children[i] != nullptr ? children[i]->asTyped() : nullptr;
        visitChild(children[i], false);
        ExprValue value = resolveValue(pop(), argument != nullptr ? argument->type.type : nullptr);
        for (uint32_t r = 0; r < registerCount(value.type); ++r)
            sources.push_back(value.reg + r);
    }
    std::vector<uint32_t> dests;
    ExprValue result;
    bool hasResult = resultType != nullptr && !(resultType->kind == QsTType::KIND_SCALAR && resultType->base == QsTType::BASE_VOID);
    if (hasResult)
    {
        result = allocRegisters(resultType, nullptr);
        for (uint32_t r = 0; r < registerCount(resultType); ++r)
            dests.push_back(result.reg + r);
    }
    // An operator without an opcode of its own (an array's length) calls the library function of
    // its name; the library implements it, so it is not queued for generation.
    QsTFunction* library = nullptr;
    if (opcode == IR_OPCODE_COUNT && astOpName(op) != nullptr && mTable.getLevelCount() > 0)
        library = mTable.getLevel(0)->findFunction(astOpName(op));
    if (library != nullptr)
    {
        sources.insert(sources.begin(), mProgram->valueOperand(IrValue::makeSymbol(library)));
        emit(IR_FNCALL, dests, sources);
    }
    else if (opcode == IR_OPCODE_COUNT)
        error("unsupported built-in operation '%s'", astOpName(op) != nullptr ? astOpName(op) : "?");
    else
        emit(opcode, dests, sources);
    if (hasResult)
        push(result);
}

void CreateIR::visitFunctionCall(const char*, const char* name, AstVector<AST_Node*>& children)
{
    DepthGuard depth(mDepth, mStack);
    QsTSymbol* found = name != nullptr ? mTable.find(name) : nullptr;
    if (found == nullptr && name != nullptr && mTable.getInstanceLevel() != nullptr)
        found = mTable.getInstanceLevel()->find(name);
    QsTFunction* callee = found != nullptr && found->isFunction() ? static_cast<QsTFunction*>(found) : nullptr;
    if (callee == nullptr)
    {
        error("Symbol '%s' is not a variable", name != nullptr ? name : "");
        pushVoid(nullptr);
        return;
    }
    if (callee->hasBody())
    {
        bool queued = false;
        for (QsTFunction* f : mQueue)
            queued = queued || f == callee;
        if (!queued)
            mQueue.push_back(callee);
        mCalls[mCurrentFunction].push_back(callee);
    }
    struct WriteBack
    {
        uint32_t reg;
        ExprValue target;
    };
    std::vector<uint32_t> dests;
    std::vector<uint32_t> sources = {mProgram->valueOperand(IrValue::makeSymbol(callee))};
    std::vector<WriteBack> writeBacks;
    const QsTType* returnType = callee->returnType.type;
    bool hasResult = returnType != nullptr && !(returnType->kind == QsTType::KIND_SCALAR && returnType->base == QsTType::BASE_VOID);
    ExprValue result;
    if (hasResult)
    {
        result = allocRegisters(returnType, nullptr);
        for (uint32_t r = 0; r < registerCount(returnType); ++r)
            dests.push_back(result.reg + r);
    }
    for (uint32_t i = 0; i < children.size(); ++i)
    {
        uint32_t direction = i < callee->getParameterCount()
                                 ? callee->getParameter(i).type.qualifiers & QUALIFIER_DIRECTION_MASK
                                 : QUALIFIER_DIRECTION_IN;
        if (direction == 0)
            direction = QUALIFIER_DIRECTION_IN;
        AST_TypedNode* argument = children[i] != nullptr ? children[i]->asTyped() : nullptr;
        const QsTType* argumentType = argument != nullptr ? argument->type.type : nullptr;
        visitChild(children[i], direction != QUALIFIER_DIRECTION_IN);
        ExprValue value = pop();
        if (direction == QUALIFIER_DIRECTION_OUT)
        {
            ExprValue fresh = allocRegisters(valueType(argumentType), nullptr);
            for (uint32_t r = 0; r < registerCount(fresh.type); ++r)
                dests.push_back(fresh.reg + r);
            writeBacks.push_back({fresh.reg, value});
            continue;
        }
        ExprValue resolved = resolveValue(value, valueType(argumentType));
        for (uint32_t r = 0; r < registerCount(resolved.type); ++r)
            sources.push_back(resolved.reg + r);
        if (direction == QUALIFIER_DIRECTION_INOUT)
        {
            for (uint32_t r = 0; r < registerCount(resolved.type); ++r)
                dests.push_back(resolved.reg + r);
            writeBacks.push_back({resolved.reg, value});
        }
    }
    emit(IR_FNCALL, dests, sources);
    for (const WriteBack& w : writeBacks)
    {
        ExprValue source;
        source.reg = w.reg;
        source.type = valueType(w.target.type);
        if (w.target.type != nullptr && w.target.type->kind == QsTType::KIND_REFERENCE)
        {
            std::vector<uint32_t> store = {w.reg, w.target.reg};
            store.insert(store.end(), w.target.chain, w.target.chain + w.target.chainLength);
            emit(IR_STORE, {}, store);
        }
        else if (w.target.chainLength > 0)
            emitInsert(w.target, source);
        else if (w.target.reg != w.reg)
            emitMovRegisters(w.target, source);
    }
    if (hasResult)
        push(result);
}

// ---- statements -------------------------------------------------------------------------------

void CreateIR::visitSequence(AstVector<AST_Node*>& children, bool isScope)
{
    if (mDepth != 0)
    {
        DepthGuard depth(mDepth, mStack);
        for (uint32_t i = 0; i < children.size(); ++i)
        {
            visitChild(children[i], false);
            if (i + 1 < children.size() && !mStack.empty())
                mStack.pop_back();
        }
        return;
    }
    bool allDeclarations = children.size() > 0;
    for (uint32_t i = 0; i < children.size(); ++i)
        allDeclarations = allDeclarations && children[i] != nullptr && children[i]->asDeclaration() != nullptr;
    bool scoped = isScope || !allDeclarations;
    if (scoped)
    {
        mTable.pushLevel(mArena);
        static_cast<IrFunction*>(mSection)->addScopeMarker(true);
    }
    for (uint32_t i = 0; i < children.size(); ++i)
    {
        // Each statement's code is preceded by where it stands in the source, for the listings
        // and the debug information of the written shader.
        if (children[i] != nullptr && children[i]->location.line > 0)
            mSection->addSourcePosition(children[i]->location.file, uint32_t(children[i]->location.line));
        visitChild(children[i], false);
    }
    if (scoped)
    {
        static_cast<IrFunction*>(mSection)->addScopeMarker(false);
        mTable.popLevel();
    }
}

void CreateIR::visitIfStatement(AST_TypedNode* condition, AST_Node* trueBranch, AST_Node* falseBranch)
{
    for (AST_Node* branch : {trueBranch, falseBranch})
        if (AST_AggregateNode* aggregate = branch != nullptr ? branch->asAggregate() : nullptr)
            if (aggregate->op == AstOp::Sequence)
                aggregate->op = AstOp::Scope;
    ExprValue c;
    {
        DepthGuard depth(mDepth, mStack);
        visitChild(condition, false);
        c = resolveValue(pop(), mCompiler.getScalarType(QsTType::BASE_BOOL));
    }
    IrCode* saved = mSection;
    IrFunction* sections[2] = {nullptr, nullptr};
    AST_Node* branches[2] = {trueBranch, falseBranch};
    for (uint32_t i = 0; i < 2; ++i)
    {
        if (branches[i] == nullptr)
            continue;
        sections[i] = mProgram->createFunction(IrFunction::KIND_BRANCH);
        mSection = sections[i];
        visitChild(branches[i], false);
        emit(IR_EXITCOND, {}, {});
        mSection = saved;
    }
    ExprValue condp = allocRegisters(valueType(c.type), "$condp");
    emit(IR_MOV, {condp.reg}, {c.reg});
    for (uint32_t i = 0; i < 2; ++i)
    {
        if (sections[i] == nullptr)
            continue;
        emit(IR_SCOND, {}, {mProgram->valueOperand(IrValue::makeSection(sections[i]))});
        sections[i]->guards.pushBack(IrGuard{condp.reg, uint8_t(i)});
    }
}

void CreateIR::visitLoop(AST_TypedNode* condition, AST_Node* increment, AST_Node* body, bool isDoWhile)
{
    IrFunction* bodySection = mProgram->createFunction(IrFunction::KIND_LOOP_BODY);
    IrFunction continueBlock(mProgram, IrFunction::KIND_MAIN, 0);
    IrCode* savedSection = mSection;
    IrCode* savedContinue = mContinueCode;
    uint32_t savedPredicate = mLoopPredicate;

    const QsTType* boolType = mCompiler.getScalarType(QsTType::BASE_BOOL);
    ExprValue loopp = allocRegisters(boolType, "$loopp");
    bodySection->guards.pushBack(IrGuard{loopp.reg, 0});
    mLoopPredicate = loopp.reg;
    mContinueCode = nullptr;
    uint32_t trueOperand = mProgram->constantOperand(IrValue::makeBool(true));

    auto visitCondition = [&]() -> uint32_t {
        DepthGuard depth(mDepth, mStack);
        visitChild(condition, false);
        return resolveValue(pop(), boolType).reg;
    };
    if (condition != nullptr && !isDoWhile)
        emit(IR_MOV, {loopp.reg}, {visitCondition()});
    else
        emit(IR_MOV, {loopp.reg}, {trueOperand});
    emit(IR_SLOOP, {}, {mProgram->valueOperand(IrValue::makeSection(bodySection))});

    mSection = &continueBlock;
    if (increment != nullptr)
        visitChild(increment, false);
    if (condition != nullptr)
    {
        uint32_t again = visitCondition();
        emit(IR_ANDb, {loopp.reg}, {loopp.reg, again});
    }
    emit(IR_SRELOOP, {}, {});

    mSection = bodySection;
    mContinueCode = &continueBlock;
    visitChild(body, false);
    bodySection->appendCode(continueBlock);

    mSection = savedSection;
    mContinueCode = savedContinue;
    mLoopPredicate = savedPredicate;
}

void CreateIR::visitForLoop(AST_TypedNode* condition, AST_Node* increment, AST_Node* body)
{
    visitLoop(condition, increment, body, false);
}

void CreateIR::visitWhileLoop(AST_TypedNode* condition, AST_Node* body) { visitLoop(condition, nullptr, body, false); }

void CreateIR::visitDoWhileLoop(AST_Node* body, AST_TypedNode* condition) { visitLoop(condition, nullptr, body, true); }

void CreateIR::visitBranch(AstOp op, AST_TypedNode* value)
{
    switch (op)
    {
    case AstOp::Return:
        if (value != nullptr)
        {
            DepthGuard depth(mDepth, mStack);
            visitChild(value, false);
            ExprValue v = resolveValue(pop(), mReturnType);
            for (uint32_t i = 0; i < registerCount(mReturnType); ++i)
                emit(IR_MOV, {mReturnValue.reg + i}, {v.reg + i});
        }
        static_cast<IrFunction*>(mSection)->appendCode(*mEpilogue);
        break;
    case AstOp::Break:
        if (mContinueCode == nullptr)
        {
            error("break statement in invalid place");
            break;
        }
        emit(IR_MOV, {mLoopPredicate}, {mProgram->constantOperand(IrValue::makeBool(false))});
        emit(IR_SRELOOP, {}, {});
        break;
    case AstOp::Continue:
        if (mContinueCode == nullptr)
        {
            error("continue statement in invalid place");
            break;
        }
        static_cast<IrFunction*>(mSection)->appendCode(*mContinueCode);
        break;
    case AstOp::Kill:
        // A discarded fragment must not be written: the call is kept for its effect, and the
        // writers print it as the target's discard statement.
        emit(IR_FNCALL_SFX, {}, {mProgram->valueOperand(IrValue::makeName("discard"))});
        break;
    default:
        break;
    }
}

// ---- functions --------------------------------------------------------------------------------

IrProgram* CreateIR::generateFunction(QsTFunction* function, bool nested)
{
    if (function == nullptr)
        return nullptr;
    if (IrProgram* cached = mCompiler.findNamedFunction<IrProgram>(function->uniqueName))
        return cached;
    AST_AggregateNode* definition = function->body != nullptr ? function->body->asAggregate() : nullptr;
    if (definition == nullptr)
        return nullptr;

    mTable.pushLevel(mArena);
    auto program = std::make_unique<IrProgram>(&mCompiler, function->name);
    mProgram = program.get();
    IrFunction prologue(mProgram, IrFunction::KIND_MAIN, 0);
    IrFunction epilogue(mProgram, IrFunction::KIND_MAIN, 0);
    prologue.addFunctionMarker(function->name, true);

    std::vector<uint32_t> inputs;
    std::vector<uint32_t> outputs;
    mReturnType = function->returnType.type;
    mReturnValue = ExprValue();
    if (mReturnType != nullptr && !(mReturnType->kind == QsTType::KIND_SCALAR && mReturnType->base == QsTType::BASE_VOID))
    {
        mReturnValue = allocRegisters(mReturnType, "$rv");
        for (uint32_t r = 0; r < registerCount(mReturnType); ++r)
            outputs.push_back(mReturnValue.reg + r);
        mProgram->addParameter("$rv", function->returnType.semantic, mReturnType, QUALIFIER_DIRECTION_OUT);
    }
    AST_AggregateNode* parameters = definition->children.size() > 0 && definition->children[0] != nullptr
                                        ? definition->children[0]->asAggregate()
                                        : nullptr;
    for (uint32_t i = 0; parameters != nullptr && i < parameters->children.size(); ++i)
    {
        AST_SymbolNode* symbol = parameters->children[i] != nullptr ? parameters->children[i]->asSymbol() : nullptr;
        if (symbol == nullptr)
            continue;
        QsTVariable* variable = newInArena<QsTVariable>(mArena, symbol->name, symbol->type, mArena);
        variable->id = mTable.getNextSymbolId();
        mTable.setNextSymbolId(variable->id + 1);
        ExprValue value = allocRegisters(symbol->type.type, symbol->name);
        variable->hasStorage = 1;
        mVariableValues[variable] = value;
        mTable.insert(variable);
        uint32_t direction = symbol->type.qualifiers & QUALIFIER_DIRECTION_MASK;
        for (uint32_t r = 0; r < registerCount(symbol->type.type); ++r)
        {
            if (direction != QUALIFIER_DIRECTION_OUT)
                inputs.push_back(value.reg + r);
            if (direction != QUALIFIER_DIRECTION_IN)
                outputs.push_back(value.reg + r);
        }
        mProgram->addParameter(symbol->name, symbol->semantic, symbol->type.type, symbol->type.qualifiers, variable);
        prologue.addVariable(symbol->name, symbol->type.type, value.reg);
    }

    // A body written as an assembly string: the target function named by the text between the
    // doubled quotes implements it.
    if (definition->children.size() == 2 && definition->children[1] != nullptr &&
        definition->children[1]->asSymbol() != nullptr)
    {
        AST_SymbolNode* text = definition->children[1]->asSymbol();
        size_t length = std::strlen(text->name);
        std::string inner = length >= 4 ? std::string(text->name + 2, length - 4) : std::string();
        mProgram->externalName = arenaStrdup(inner.c_str());
        // Calls print the same name (see irNativeFunctionName).
        mProgram->outputName = arenaStrdup(irNativeFunctionName(function->getUniqueName()).c_str());
        mProgram->externalFlag = text->id != 0 ? 1 : 0;
        mProgram->externalBinding = function->instantiationType;
        mTable.popLevel();
        IrProgram* stored = mCompiler.addNamedFunction<IrProgram>(function->uniqueName, program.release());
        mProgram = nullptr;
        return stored;
    }

    IrFunction* main = mProgram->createFunction(IrFunction::KIND_MAIN);
    mSection = main;
    mEpilogue = &epilogue;
    mContinueCode = nullptr;
    mLvalue = false;
    mStack.clear();
    mDepth = 0;
    mError = false;
    mCurrentFunction = function;
    prologue.emit(IR_INPUT, inputs.data(), uint32_t(inputs.size()), nullptr, 0);
    epilogue.emit(IR_RETURN, nullptr, 0, outputs.data(), uint32_t(outputs.size()));

    if (definition->children.size() == 2 && definition->children[1] != nullptr)
        visitChild(definition->children[1], false);

    main->addFunctionMarker(function->name, false);
    main->appendCode(epilogue);
    main->prependCode(prologue);
    mSection = nullptr;
    mEpilogue = nullptr;
    mTable.popLevel();
    if (mError)
    {
        mProgram = nullptr;
        return nullptr;
    }

    // Code after a return, a break or a section's end never runs.
    for (IrFunction* f : mProgram->functions)
        for (uint32_t i = 0; i < f->instructions.size(); ++i)
        {
            uint32_t opcode = f->instructions[i][0];
            if (opcode == IR_RETURN || opcode == IR_RELOOP || opcode == IR_SRELOOP || opcode == IR_EXITCOND)
            {
                f->instructions.setSize(i + 1);
                break;
            }
        }
    IrProgram* stored = mCompiler.addNamedFunction<IrProgram>(function->uniqueName, program.release());
    mProgram = nullptr;
    if (nested)
        return stored;

    // A callee without a program would leave the entry's calls unresolvable: its failure fails
    // the entry too.
    bool calleeFailed = false;
    for (size_t next = 0; next < mQueue.size(); ++next)
        calleeFailed = generateFunction(mQueue[next], true) == nullptr || calleeFailed;
    mQueue.clear();
    if (!checkRecursion(function) || calleeFailed)
        return nullptr;
    return stored;
}

bool CreateIR::checkRecursion(const QsTFunction* entry)
{
    // Depth-first over the call edges; a function met again while it is still on the path calls
    // itself. The inliner would unfold such a call without end.
    std::set<const QsTFunction*> done;
    std::vector<const QsTFunction*> path;
    std::function<bool(const QsTFunction*)> visit = [&](const QsTFunction* f) -> bool {
        for (const QsTFunction* onPath : path)
            if (onPath == f)
            {
                error("recursive call of function '%s'", f->name);
                return false;
            }
        if (done.count(f) != 0)
            return true;
        path.push_back(f);
        auto calls = mCalls.find(f);
        if (calls != mCalls.end())
            for (const QsTFunction* callee : calls->second)
                if (!visit(callee))
                    return false;
        path.pop_back();
        done.insert(f);
        return true;
    };
    return visit(entry);
}
