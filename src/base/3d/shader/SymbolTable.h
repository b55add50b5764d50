#pragma once
// The stack of scopes a QiSL parse works with, from the standard library's global scope at the
// bottom to the innermost block on top, plus one scope beside the stack for the instances of
// generic functions. In a compile, level 0 is the shared global scope of the standard library,
// which the compile reads but never pops or destroys.
#include <cstdint>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/misc/SmallVector.h"

class SymbolTable
{
public:
    // No levels, next id 0, and a new instance level in arena.
    explicit SymbolTable(ArenaAllocator& arena);
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    // Pops down to one level and returns the stack to its inline storage.
    void clear();
    // A new empty level in arena on top.
    void pushLevel(ArenaAllocator& arena);
    // Destroys every symbol of the top level and removes it.
    void popLevel();
    // Puts an existing level on top (growth from the thread's current arena).
    void push(SymbolLevel* level);

    // A name from the innermost level outwards (variables by name, functions by mangled name); the
    // innermost declaration wins. The flags tell whether the search stopped in the outermost and
    // in the innermost level; a name found nowhere counts as stopping in the outermost level.
    QsTSymbol* find(const char* name, bool* inOutermost = nullptr, bool* inInnermost = nullptr) const;
    // Gives the symbol the next id (also when the insertion is then refused) and inserts it into
    // the innermost level; false when that level refuses it or there is none.
    bool insert(QsTSymbol* symbol);

    uint32_t getLevelCount() const { return mLevels.size(); }
    SymbolLevel* getLevel(uint32_t index) const { return mLevels[index]; }
    SymbolLevel* getTopLevel() const { return mLevels.empty() ? nullptr : mLevels[mLevels.size() - 1]; }
    SymbolLevel* getInstanceLevel() const { return mInstanceLevel; }
    void setInstanceLevel(SymbolLevel* level) { mInstanceLevel = level; }
    uint32_t getNextSymbolId() const { return mNextSymbolId; }
    void setNextSymbolId(uint32_t id) { mNextSymbolId = id; }

private:
    SmallVector<SymbolLevel*, 32, SmallVectorArenaAllocator> mLevels;
    uint32_t mNextSymbolId = 0;
    SymbolLevel* mInstanceLevel;
};
