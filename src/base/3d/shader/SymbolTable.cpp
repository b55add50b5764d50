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

QsTSymbol* SymbolTable::find(const char* name, bool* inOutermost, bool* inInnermost) const
{
    uint32_t hash = hashSymbolName(name);
    uint32_t count = mLevels.size();
    for (uint32_t i = count; i-- > 0;)
    {
        if (QsTSymbol* symbol = mLevels[i]->findUnique(name, hash))
        {
            if (inOutermost != nullptr)
                *inOutermost = i == 0;
            if (inInnermost != nullptr)
                *inInnermost = i + 1 == count;
            return symbol;
        }
    }
    if (inOutermost != nullptr)
        *inOutermost = true;
    if (inInnermost != nullptr)
        *inInnermost = count == 1;
    return nullptr;
}

bool SymbolTable::insert(QsTSymbol* symbol)
{
    symbol->id = ++mNextSymbolId;
    SymbolLevel* top = getTopLevel();
    return top != nullptr && top->insert(symbol);
}
