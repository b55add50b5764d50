#pragma once
// One scope of QiSL symbols: a flat list in insertion order, searched by 32-bit name hashes before
// any text is compared. Scopes live in a compile's arena; their first 32 entries are inline and
// growth comes from the thread's current arena. Besides insertion and lookup, a scope resolves
// overloaded function calls.
#include <cstdint>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/misc/SmallVector.h"

struct SymbolEntry
{
    QsTSymbol* symbol;
    uint32_t nameHash;
    uint32_t uniqueNameHash;
};

// A function that survived overload resolution, with the concrete type its generic parameters
// bound (null when none did).
struct OverloadCandidate
{
    QsTFunction* function;
    const QsTType* binding;
};

// A symbol at a source line: variables and function declarations with 0, function definitions on
// a later line with 1.
struct SymbolPosition
{
    QsTSymbol* symbol;
    uint32_t isDefinition;
    int32_t line;
};

using OverloadCandidateList = SmallVector<OverloadCandidate, 16, SmallVectorArenaAllocator>;
using SymbolPositionList = SmallVector<SymbolPosition, 32, SmallVectorArenaAllocator>;

class SymbolLevel
{
public:
    // An empty scope in arena.
    static SymbolLevel* create(ArenaAllocator& arena);

    // Refused (false) when a symbol with the same unique name is in the scope.
    bool insert(QsTSymbol* symbol);
    QsTSymbol* findUnique(const char* uniqueName, uint32_t hash) const;
    QsTSymbol* findUnique(const char* uniqueName) const { return findUnique(uniqueName, hashSymbolName(uniqueName)); }
    // A variable by its name, a function by its mangled name, in this scope only.
    QsTSymbol* find(const char* name) const { return findUnique(name); }
    // The first function inserted under that plain name (of several overloads, the one declared
    // first); variables of the name are passed over.
    QsTFunction* findFunction(const char* plainName) const;
    // Removes the first symbol with that unique name, keeping the order of the rest; nothing
    // happens when there is none.
    void remove(const char* uniqueName);
    // Variables and functions by source line; a function defined on a later line than its
    // declaration appears twice. Equal lines keep scope order.
    void listByPosition(SymbolPositionList& out) const;
    // A new scope in arena holding a clone of every symbol, in order.
    SymbolLevel* cloneInto(ArenaAllocator& arena) const;
    // The functions of the call's name and argument count that convert the arguments best,
    // argument by argument, in scope order: one is a resolved call, several an ambiguous one,
    // none no match. The call gives one parameter per argument with the argument's type.
    void findOverloads(const QsTFunction& call, OverloadCandidateList& outCandidates) const;
    // Runs every symbol's destructor; the scope is empty afterwards.
    void destroySymbols();

    uint32_t size() const { return mEntries.size(); }
    const SymbolEntry& getEntry(uint32_t index) const { return mEntries[index]; }

private:
    SymbolLevel() = default;
    void removeAt(uint32_t index);

    SmallVector<SymbolEntry, 32, SmallVectorArenaAllocator> mEntries;
};
