#include "base/3d/shader/SymbolTable.h"

SymbolTable::SymbolTable(ArenaAllocator& arena) : mInstanceLevel(SymbolLevel::create(arena))
{
}

void SymbolTable::clear()
{
    if (mLevels.empty())
        return;
    while (mLevels.size() > 1)
        popLevel();
    SymbolLevel* bottom = mLevels[0];
    mLevels.freeStorage();
    mLevels.setSize(0);
    mLevels.pushBack(bottom);
}

void SymbolTable::pushLevel(ArenaAllocator& arena)
{
    mLevels.pushBack(SymbolLevel::create(arena));
}

void SymbolTable::popLevel()
{
    if (mLevels.empty())
        return;
    SymbolLevel* top = mLevels[mLevels.size() - 1];
    top->destroySymbols();
    top->~SymbolLevel();
    mLevels.setSize(mLevels.size() - 1);
}

void SymbolTable::push(SymbolLevel* level)
{
    mLevels.pushBack(level);
}
