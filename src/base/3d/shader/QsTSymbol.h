#pragma once
// Symbols of the QiSL front end: every declared variable and function. Symbols and their texts
// live in a compile's arena and are never freed one by one; a scope (`SymbolLevel`) holds them.
// `clone` copies a symbol into another arena, which is how the standard library's declarations
// outlive the parse that made them.
#include <cstdint>
#include <new>
#include <utility>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/FullType.h"
#include "base/3d/shader/SmallBuffer.h"

class AST_Node;

// The name hash of the symbol tables: the first byte, then per further byte, the terminating zero
// included, h ^= h << 13; h ^= h >> 17; h ^= h << 5; h ^= byte. The empty name hashes to 0.
uint32_t hashSymbolName(const char* name);

// A copy of text in arena; null stays null.
const char* arenaCopyText(ArenaAllocator& arena, const char* text);

// Constructs a T in arena. Arena objects are never deleted; their destructor may be run in place.
template <typename T, typename... Args>
T* newInArena(ArenaAllocator& arena, Args&&... args)
{
    return new (arena.allocate(sizeof(T))) T(std::forward<Args>(args)...);
}

class QsTSymbol
{
public:
    virtual ~QsTSymbol() = default;
    // The text under which the symbol is unique in a scope: a variable's name, a function's
    // unique name (its name and parameter types).
    virtual const char* getUniqueName() const { return name; }
    virtual bool isFunction() const { return false; }
    virtual bool isVariable() const { return false; }
    // Appends a one-line description.
    virtual void dump(SmallBuffer& sink) const = 0;
    virtual QsTSymbol* clone(ArenaAllocator& arena) const = 0;

    const char* name = "";
    // Variables: the constant buffer named after ":" in the declaration, or null.
    const char* constantBufferName = nullptr;
    // Unique within one symbol table; given when the parser inserts the symbol.
    uint32_t id = 0;

protected:
    QsTSymbol(const char* symbolName, ArenaAllocator& arena);
    // Name copied into arena, id copied.
    QsTSymbol(const QsTSymbol& source, ArenaAllocator& arena);
    QsTSymbol(const QsTSymbol&) = delete;
    QsTSymbol& operator=(const QsTSymbol&) = delete;
};

class QsTVariable : public QsTSymbol
{
public:
    // The id stays 0 until the symbol table inserts the variable.
    QsTVariable(const char* variableName, const FullType& variableType, ArenaAllocator& arena,
                uint16_t variableFlags = 0);

    bool isVariable() const override { return true; }
    // "name: qualifiers type" and " : buffer" when a constant buffer is named.
    void dump(SmallBuffer& sink) const override;
    // Name, id, flags and type (its texts copied); no constant-buffer name, constant value or storage.
    QsTSymbol* clone(ArenaAllocator& arena) const override;

    // Variables with the "const" qualifier: their constant value, or null.
    const AST_Node* constantValue = nullptr;
    FullType type;
    // Given by whoever declares the variable; the front end starts them at 0.
    uint16_t flags = 0;
    // Set by the code generator once it gave the variable storage.
    uint8_t hasStorage = 0;
};

struct QsTParameter
{
    const char* name = nullptr;     // arena text or null
    const char* semantic = nullptr; // arena text or null
    FullType type;
};

class QsTFunction : public QsTSymbol
{
public:
    // No parameters yet; the unique name starts as name + "_". Parameters and the unique name grow
    // in arena.
    QsTFunction(const char* functionName, const FullType& returnSpec, int32_t intrinsicCode, ArenaAllocator& arena);

    // Appends the parameter and its type's QiSL name and "_" to the unique name, so overloads that
    // differ in parameter types differ in their unique names.
    void appendParameter(const QsTParameter& parameter);
    uint32_t getParameterCount() const { return mParameterCount; }
    const QsTParameter& getParameter(uint32_t index) const { return mParameters[index]; }
    QsTParameter& getParameter(uint32_t index) { return mParameters[index]; }

    const char* getUniqueName() const override { return uniqueName; }
    bool isFunction() const override { return true; }
    // "name: qualifiers returnType uniqueName".
    void dump(SmallBuffer& sink) const override;
    // Everything but the positions and the second parser flag; the body is cloned too.
    QsTSymbol* clone(ArenaAllocator& arena) const override;
    // "qualifiers returnType name(qualifiers type, ...)" for candidate and call lines of messages.
    SmallBuffer getSignatureText() const;

    // Its qualifier bits are the function's qualifiers.
    FullType returnType;
    const char* uniqueName = "";
    // The built-in operation the function stands for; 0 for an ordinary function.
    int32_t intrinsic = 0;
    // Null for a prototype.
    AST_Node* body = nullptr;
    SourceLocation declarationLocation;
    SourceLocation definitionLocation;
    // Kept for the parser: a prototype written with the redefine keyword; a second flag, 1 at first.
    uint8_t redefinable = 0;
    uint8_t parserFlag = 1;
    // Instances of generic functions: the concrete type they were made for.
    const QsTType* instantiationType = nullptr;

private:
    QsTFunction(const QsTFunction& source, ArenaAllocator& arena);

    ArenaAllocator* mArena;
    QsTParameter* mParameters = nullptr;
    uint32_t mParameterCount = 0;
    uint32_t mParameterCapacity = 0;
};
