#include "base/3d/shader/QsTSymbol.h"

#include <cstring>

#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/AST_Node.h"

namespace qst_symbol_detail
{
// The type with its texts copied into arena, so the copy outlives the arena of the original.
FullType copyFullType(const FullType& type, ArenaAllocator& arena)
{
    FullType copy = type;
    copy.semantic = arenaCopyText(arena, type.semantic);
    copy.mangledName = arenaCopyText(arena, type.mangledName);
    return copy;
}

void appendTypeText(SmallBuffer& sink, const FullType& type)
{
    SmallBuffer qualifiers = qualifierText(type.qualifiers, false);
    sink.appendText(qualifiers.c_str(), qualifiers.length());
    SmallBuffer typeName = QsTType::getName(type.type);
    sink.appendText(typeName.c_str(), typeName.length());
}
}

uint32_t hashSymbolName(const char* name)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
    uint32_t h = bytes[0];
    if (h == 0)
        return 0;
    for (const unsigned char* p = bytes + 1;; ++p)
    {
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        h ^= *p;
        if (*p == 0)
            break;
    }
    return h;
}

const char* arenaCopyText(ArenaAllocator& arena, const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(arena.allocate(length));
    std::memcpy(copy, text, length);
    return copy;
}

QsTSymbol::QsTSymbol(const char* symbolName, ArenaAllocator& arena)
    : name(arenaCopyText(arena, symbolName != nullptr ? symbolName : ""))
{
}

QsTSymbol::QsTSymbol(const QsTSymbol& source, ArenaAllocator& arena)
    : name(arenaCopyText(arena, source.name))
    , id(source.id)
{
}

QsTVariable::QsTVariable(const char* variableName, const FullType& variableType, ArenaAllocator& arena,
                         uint16_t variableFlags)
    : QsTSymbol(variableName, arena)
    , type(variableType)
    , flags(variableFlags)
{
}

void QsTVariable::dump(SmallBuffer& sink) const
{
    sink.appendText(name);
    sink.appendText(": ");
    qst_symbol_detail::appendTypeText(sink, type);
    if (constantBufferName != nullptr && constantBufferName[0] != '\0')
    {
        sink.appendText(" : ");
        sink.appendText(constantBufferName);
    }
    sink.appendText("\n");
}

QsTSymbol* QsTVariable::clone(ArenaAllocator& arena) const
{
    QsTVariable* copy =
        newInArena<QsTVariable>(arena, name, qst_symbol_detail::copyFullType(type, arena), arena, flags);
    copy->id = id;
    return copy;
}

QsTFunction::QsTFunction(const char* functionName, const FullType& returnSpec, int32_t intrinsicCode,
                         ArenaAllocator& arena)
    : QsTSymbol(functionName, arena)
    , returnType(returnSpec)
    , intrinsic(intrinsicCode)
    , mArena(&arena)
{
    size_t length = std::strlen(name);
    char* unique = static_cast<char*>(arena.allocate(length + 2));
    std::memcpy(unique, name, length);
    unique[length] = '_';
    unique[length + 1] = '\0';
    uniqueName = unique;
}

QsTFunction::QsTFunction(const QsTFunction& source, ArenaAllocator& arena)
    : QsTSymbol(source, arena)
    , returnType(qst_symbol_detail::copyFullType(source.returnType, arena))
    , uniqueName(arenaCopyText(arena, source.uniqueName))
    , intrinsic(source.intrinsic)
    , body(source.body != nullptr ? source.body->clone(arena) : nullptr)
    , redefinable(source.redefinable)
    , instantiationType(source.instantiationType)
    , mArena(&arena)
{
    if (source.mParameterCount == 0)
        return;
    mParameters = static_cast<QsTParameter*>(arena.allocate(sizeof(QsTParameter) * source.mParameterCount));
    for (uint32_t i = 0; i < source.mParameterCount; ++i)
    {
        const QsTParameter& parameter = source.mParameters[i];
        QsTParameter* copy = new (&mParameters[i]) QsTParameter();
        copy->name = arenaCopyText(arena, parameter.name);
        copy->semantic = arenaCopyText(arena, parameter.semantic);
        copy->type = qst_symbol_detail::copyFullType(parameter.type, arena);
    }
    mParameterCount = source.mParameterCount;
    mParameterCapacity = source.mParameterCount;
}

void QsTFunction::appendParameter(const QsTParameter& parameter)
{
    if (mParameterCount == mParameterCapacity)
    {
        uint32_t capacity = mParameterCapacity < 4 ? 4 : mParameterCapacity * 2;
        QsTParameter* grown = static_cast<QsTParameter*>(mArena->allocate(sizeof(QsTParameter) * capacity));
        for (uint32_t i = 0; i < mParameterCount; ++i)
            new (&grown[i]) QsTParameter(mParameters[i]);
        mParameters = grown;
        mParameterCapacity = capacity;
    }
    new (&mParameters[mParameterCount++]) QsTParameter(parameter);

    SmallBuffer typeName = QsTType::getName(parameter.type.type);
    size_t oldLength = std::strlen(uniqueName);
    size_t length = oldLength + typeName.length() + 1;
    char* unique = static_cast<char*>(mArena->allocate(length + 1));
    std::memcpy(unique, uniqueName, oldLength);
    std::memcpy(unique + oldLength, typeName.c_str(), typeName.length());
    unique[length - 1] = '_';
    unique[length] = '\0';
    uniqueName = unique;
}

void QsTFunction::dump(SmallBuffer& sink) const
{
    sink.appendText(name);
    sink.appendText(": ");
    qst_symbol_detail::appendTypeText(sink, returnType);
    sink.appendText(" ");
    sink.appendText(uniqueName);
    sink.appendText("\n");
}

QsTSymbol* QsTFunction::clone(ArenaAllocator& arena) const
{
    return new (arena.allocate(sizeof(QsTFunction))) QsTFunction(*this, arena);
}

SmallBuffer QsTFunction::getSignatureText() const
{
    SmallBuffer text;
    qst_symbol_detail::appendTypeText(text, returnType);
    text.appendText(" ");
    text.appendText(name);
    text.appendText("(");
    for (uint32_t i = 0; i < mParameterCount; ++i)
    {
        if (i > 0)
            text.appendText(", ");
        qst_symbol_detail::appendTypeText(text, mParameters[i].type);
    }
    text.appendText(")");
    return text;
}
