#include "base/3d/shader/SymbolLevel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/ConversionCost.h"

namespace symbol_level_detail
{
// Costs never come near this; it only starts the search for the lowest.
constexpr int32_t NO_COST_YET = 64;

bool sameText(const char* a, const char* b)
{
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

int32_t declarationLine(const QsTSymbol* symbol)
{
    if (symbol->isFunction())
        return static_cast<const QsTFunction*>(symbol)->declarationLocation.line;
    return static_cast<const QsTVariable*>(symbol)->type.location.line;
}
}

SymbolLevel* SymbolLevel::create(ArenaAllocator& arena)
{
    return new (arena.allocate(sizeof(SymbolLevel))) SymbolLevel();
}

bool SymbolLevel::insert(QsTSymbol* symbol)
{
    const char* uniqueName = symbol->getUniqueName();
    uint32_t uniqueHash = hashSymbolName(uniqueName);
    if (findUnique(uniqueName, uniqueHash) != nullptr)
        return false;
    mEntries.pushBack({symbol, hashSymbolName(symbol->name), uniqueHash});
    return true;
}

QsTSymbol* SymbolLevel::findUnique(const char* uniqueName, uint32_t hash) const
{
    for (const SymbolEntry& entry : mEntries)
    {
        if (entry.uniqueNameHash == hash && symbol_level_detail::sameText(entry.symbol->getUniqueName(), uniqueName))
            return entry.symbol;
    }
    return nullptr;
}

QsTFunction* SymbolLevel::findFunction(const char* plainName) const
{
    uint32_t hash = hashSymbolName(plainName);
    for (const SymbolEntry& entry : mEntries)
    {
        if (entry.nameHash == hash && entry.symbol->isFunction() &&
            symbol_level_detail::sameText(entry.symbol->name, plainName))
            return static_cast<QsTFunction*>(entry.symbol);
    }
    return nullptr;
}

void SymbolLevel::removeAt(uint32_t index)
{
    uint32_t count = mEntries.size();
    for (uint32_t i = index; i + 1 < count; ++i)
        mEntries[i] = mEntries[i + 1];
    mEntries.setSize(count - 1);
}

void SymbolLevel::remove(const char* uniqueName)
{
    uint32_t hash = hashSymbolName(uniqueName);
    for (uint32_t i = 0; i < mEntries.size(); ++i)
    {
        const SymbolEntry& entry = mEntries[i];
        if (entry.uniqueNameHash == hash && symbol_level_detail::sameText(entry.symbol->getUniqueName(), uniqueName))
        {
            removeAt(i);
            return;
        }
    }
}

void SymbolLevel::listByPosition(SymbolPositionList& out) const
{
    out.clear();
    for (const SymbolEntry& entry : mEntries)
    {
        QsTSymbol* symbol = entry.symbol;
        if (!symbol->isFunction() && !symbol->isVariable())
            continue;
        int32_t line = symbol_level_detail::declarationLine(symbol);
        out.pushBack({symbol, 0, line});
        if (symbol->isFunction())
        {
            int32_t definitionLine = static_cast<QsTFunction*>(symbol)->definitionLocation.line;
            if (definitionLine != line)
                out.pushBack({symbol, 1, definitionLine});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const SymbolPosition& a, const SymbolPosition& b) { return a.line < b.line; });
}

SymbolLevel* SymbolLevel::cloneInto(ArenaAllocator& arena) const
{
    // The clone's growth storage belongs in the same arena as its symbols.
    ArenaScope scope(&arena);
    SymbolLevel* level = create(arena);
    level->mEntries.reserve(mEntries.size());
    for (const SymbolEntry& entry : mEntries)
        level->insert(entry.symbol->clone(arena));
    return level;
}

void SymbolLevel::findOverloads(const QsTFunction& call, OverloadCandidateList& outCandidates) const
{
    using namespace symbol_level_detail;
    outCandidates.clear();
    uint32_t argumentCount = call.getParameterCount();
    uint32_t callHash = hashSymbolName(call.name);
    for (const SymbolEntry& entry : mEntries)
    {
        if (entry.nameHash != callHash || !entry.symbol->isFunction() || !sameText(entry.symbol->name, call.name))
            continue;
        QsTFunction* function = static_cast<QsTFunction*>(entry.symbol);
        if (function->getParameterCount() == argumentCount)
            outCandidates.pushBack({function, nullptr});
    }
    if (outCandidates.empty())
        return;

    // Arguments that are not numbers first (in order), then numbers by falling component count:
    // the arguments that tell overloads apart best decide first.
    SmallVector<uint32_t, 16, SmallVectorArenaAllocator> order;
    for (uint32_t i = 0; i < argumentCount; ++i)
        order.pushBack(i);
    auto sortKey = [&call](uint32_t index) -> int64_t {
        const QsTType* type = call.getParameter(index).type.type;
        if (type == nullptr || !type->isConcreteNumeric())
            return INT64_MIN;
        return -int64_t(QsTType::getComponentCount(type));
    };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return sortKey(a) < sortKey(b); });

    SmallVector<int32_t, 16, SmallVectorArenaAllocator> costs;
    for (uint32_t argument : order)
    {
        const FullType& argumentType = call.getParameter(argument).type;
        bool permitNarrowing = (argumentType.qualifiers & QUALIFIER_LITERAL) != 0;
        costs.clear();
        int32_t lowest = NO_COST_YET;
        uint32_t kept = 0;
        for (uint32_t c = 0; c < outCandidates.size(); ++c)
        {
            OverloadCandidate candidate = outCandidates[c];
            const QsTType* parameter = candidate.function->getParameter(argument).type.type;
            int32_t cost = conversionCost(parameter, argumentType.type, permitNarrowing, candidate.binding);
            if (cost < 0)
                continue;
            lowest = std::min(lowest, cost);
            outCandidates[kept++] = candidate;
            costs.pushBack(cost);
        }
        outCandidates.setSize(kept);
        if (kept == 0)
            return;
        kept = 0;
        for (uint32_t c = 0; c < outCandidates.size(); ++c)
        {
            if (costs[c] == lowest)
                outCandidates[kept++] = outCandidates[c];
        }
        outCandidates.setSize(kept);
        if (kept == 0)
            return;
    }
}

void SymbolLevel::destroySymbols()
{
    for (SymbolEntry& entry : mEntries)
        entry.symbol->~QsTSymbol();
    mEntries.clear();
}
