#include "base/3d/foliage/BuddyAllocator.h"

#include <algorithm>

#include "base/misc/Log.h"

BuddyAllocator::BuddyAllocator(uint32_t maxBlock, uint32_t totalSize)
{
    const uint32_t topUnits = 1u << (LEVEL_COUNT - 1);
    // A unit of 0 would make every block empty and every offset 0; a unit above the largest whose
    // top still fits 32 bits would wrap the top size to 0.
    const uint64_t unit = maxBlock == 0 ? 1u : (uint64_t(maxBlock) + topUnits - 1) / topUnits;
    mUnit = uint32_t(std::min<uint64_t>(unit, 0xFFFFFFFFu / topUnits));
    mTopSize = mUnit * topUnits;
    for (uint32_t level = 0; level < LEVEL_COUNT; ++level)
    {
        Node& head = mFreeLists[level];
        head.level = uint8_t(level);
        head.state = STATE_LIST_HEAD;
        head.first = &head;
        head.second = &head;
    }
    const uint64_t topCount = (uint64_t(totalSize) + mTopSize - 1) / mTopSize;
    mTops.reserve(topCount);
    for (uint64_t i = 0; i < topCount; ++i)
    {
        Node* top = new Node();
        top->offset = uint32_t(i * mTopSize);
        top->level = uint8_t(LEVEL_COUNT - 1);
        mTops.push_back(top);
        insertFree(top);
    }
}

BuddyAllocator::~BuddyAllocator()
{
    for (Node* top : mTops)
    {
        deleteHalves(top);
        delete top;
    }
}

void BuddyAllocator::deleteHalves(Node* node)
{
    if (node->state != STATE_SPLIT)
        return;
    deleteHalves(node->first);
    deleteHalves(node->second);
    delete node->first;
    delete node->second;
    node->first = nullptr;
    node->second = nullptr;
}

void BuddyAllocator::insertFree(Node* node)
{
    node->state = STATE_FREE;
    Node* head = &mFreeLists[node->level];
    Node* after = head;
    while (after->second != head && after->second->offset < node->offset)
        after = after->second;
    node->first = after;
    node->second = after->second;
    after->second->first = node;
    after->second = node;
}

void BuddyAllocator::unlink(Node* node)
{
    node->first->second = node->second;
    node->second->first = node->first;
    node->first = nullptr;
    node->second = nullptr;
}

BuddyAllocator::Node* BuddyAllocator::allocate(uint32_t level)
{
    if (level >= LEVEL_COUNT)
        return nullptr;
    Node* head = &mFreeLists[level];
    if (head->first != head)
    {
        Node* node = head->first; // the list is sorted: its last member has the highest offset
        unlink(node);
        node->state = STATE_ALLOCATED;
        return node;
    }
    Node* parent = allocate(level + 1);
    if (parent == nullptr)
        return nullptr;
    const uint32_t halfSize = mUnit << level;
    Node* lower = new Node();
    lower->offset = parent->offset;
    lower->level = uint8_t(level);
    Node* upper = new Node();
    upper->offset = parent->offset + halfSize;
    upper->level = uint8_t(level);
    upper->state = STATE_ALLOCATED;
    parent->state = STATE_SPLIT;
    parent->first = lower;
    parent->second = upper;
    insertFree(lower);
    return upper;
}

bool BuddyAllocator::release(uint32_t offset)
{
    const uint32_t topIndex = offset / mTopSize;
    Node* path[LEVEL_COUNT] = {};
    uint32_t depth = 0;
    Node* node = topIndex < mTops.size() ? mTops[topIndex] : nullptr;
    while (node != nullptr && node->state == STATE_SPLIT)
    {
        path[depth++] = node;
        const uint32_t halfSize = mUnit << (node->level - 1);
        node = offset - node->offset >= halfSize ? node->second : node->first;
    }
    if (node == nullptr || node->state != STATE_ALLOCATED || node->offset != offset)
    {
        // A second release or a stray offset would otherwise hand one range out twice.
        Log::getInstance().printError("Error: BuddyAllocator: no allocated block at offset %u\n", offset);
        return false;
    }
    while (depth > 0)
    {
        Node* parent = path[depth - 1];
        Node* buddy = parent->first == node ? parent->second : parent->first;
        if (buddy->state != STATE_FREE)
            break;
        unlink(buddy);
        delete parent->first;
        delete parent->second;
        parent->first = nullptr;
        parent->second = nullptr;
        node = parent;
        --depth;
    }
    insertFree(node);
    return true;
}

uint32_t BuddyAllocator::getLevelForCount(uint32_t count) const
{
    const uint32_t units = count == 0 ? 1u : uint32_t((uint64_t(count) + mUnit - 1) / mUnit);
    uint32_t level = 0;
    while ((1ull << level) < units)
        ++level;
    return level;
}

std::vector<uint32_t> BuddyAllocator::getFreeOffsets(uint32_t level) const
{
    std::vector<uint32_t> offsets;
    if (level >= LEVEL_COUNT)
        return offsets;
    const Node* head = &mFreeLists[level];
    for (const Node* node = head->second; node != head; node = node->second)
        offsets.push_back(node->offset);
    return offsets;
}
