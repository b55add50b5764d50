#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/ChunkedBuffer.h"
#include "base/3d/shader/CodeWriter.h"
#include "base/3d/shader/SmallBuffer.h"
#include "base/3d/shader/UniqueNameSet.h"
#include "base/misc/Thread.h"

namespace compiler_memory_test
{
bool isAligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}
}

TEST(ArenaAllocator, RequestOfBlockSizeGoesToLargeList)
{
    ArenaAllocator arena(8192);
    void* small = arena.allocate(100);
    void* exact = arena.allocate(8192);
    void* below = arena.allocate(8191);
    EXPECT_TRUE(compiler_memory_test::isAligned16(small));
    EXPECT_TRUE(compiler_memory_test::isAligned16(exact));
    EXPECT_TRUE(compiler_memory_test::isAligned16(below));
    EXPECT_EQ(arena.getNumLargeBlocks(), 1u);
    EXPECT_EQ(arena.getNumBlocks(), 2u);
    arena.freeAll();
    EXPECT_EQ(arena.getNumBlocks(), 0u);
    EXPECT_EQ(arena.getNumLargeBlocks(), 0u);
}

TEST(ArenaAllocator, UnalignedUseStillGivesAlignedPiecesInTheSameBlock)
{
    ArenaAllocator arena(1024);
    char* first = static_cast<char*>(arena.allocate(5));
    char* second = static_cast<char*>(arena.allocate(3));
    char* third = static_cast<char*>(arena.allocate(16));
    EXPECT_EQ(second, first + 16);
    EXPECT_EQ(third, first + 32);
    EXPECT_EQ(arena.getNumBlocks(), 1u);
    std::memset(first, 1, 5);
    std::memset(second, 2, 3);
    EXPECT_EQ(first[4], 1);
}

TEST(ArenaAllocator, SearchesOlderBlocksBeforeMakingANewOne)
{
    ArenaAllocator arena(256, 4);
    arena.allocate(16);  // block A: 240 bytes left
    arena.allocate(250); // block B, nearly full
    EXPECT_EQ(arena.getNumBlocks(), 2u);
    arena.allocate(200); // fits in A
    EXPECT_EQ(arena.getNumBlocks(), 2u);
    arena.allocate(200); // fits nowhere
    EXPECT_EQ(arena.getNumBlocks(), 3u);
}

TEST(ArenaAllocator, ScopesNestAndStrdupUsesTheTop)
{
    EXPECT_EQ(getCurrentArena(), nullptr);
    ArenaAllocator outer(4096);
    ArenaAllocator inner(4096);
    {
        ArenaScope outerScope(&outer);
        EXPECT_EQ(getCurrentArena(), &outer);
        {
            ArenaScope innerScope(&inner);
            EXPECT_EQ(getCurrentArena(), &inner);
            char* copy = arenaStrdup("hello");
            EXPECT_STREQ(copy, "hello");
            EXPECT_EQ(inner.getNumBlocks(), 1u);
            EXPECT_EQ(outer.getNumBlocks(), 0u);
        }
        EXPECT_EQ(getCurrentArena(), &outer);
    }
    EXPECT_EQ(getCurrentArena(), nullptr);
}

namespace compiler_memory_test
{
struct LeftPushed
{
    ArenaAllocator* arena;
    ArenaAllocator* seenOnThread = nullptr;
};

// Pushes and never pops: the thread's stack and its nodes are released at the thread's end (the
// leak checker of the sanitizer build sees it when they are not).
int pushAndLeave(void* userData, const std::atomic<bool>*)
{
    LeftPushed& state = *static_cast<LeftPushed*>(userData);
    ArenaStack::getInstance().push(state.arena);
    ArenaStack::getInstance().push(state.arena);
    arenaStrdup("still owned by the arena");
    state.seenOnThread = getCurrentArena();
    return 0;
}
}

TEST(ArenaAllocator, ThreadExitFreesStackNodesButNotTheArena)
{
    {
        ArenaAllocator arena(4096);
        compiler_memory_test::LeftPushed state{&arena};
        Thread thread;
        ASSERT_EQ(thread.start(compiler_memory_test::pushAndLeave, &state, Thread::NO_AFFINITY, "Vantor Arena Test",
                               2, 0),
                  1u);
        thread.join();
        EXPECT_EQ(state.seenOnThread, &arena);
        EXPECT_EQ(arena.getNumBlocks(), 1u);
    }
    {
        // A thread not started through Thread has no deleter list and is served all the same.
        ArenaAllocator arena(4096);
        compiler_memory_test::LeftPushed state{&arena};
        std::thread worker(compiler_memory_test::pushAndLeave, &state, nullptr);
        worker.join();
        EXPECT_EQ(state.seenOnThread, &arena);
        EXPECT_EQ(arena.getNumBlocks(), 1u);
    }
    EXPECT_EQ(getCurrentArena(), nullptr);
}

TEST(SmallBuffer, EmptyStringAndAppend)
{
    ArenaAllocator arena(4096);
    ArenaScope scope(&arena);
    SmallBuffer empty;
    EXPECT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], '\0');
    SmallBuffer two = SmallBuffer::append(empty, "ab");
    EXPECT_EQ(two.size(), 3u);
    EXPECT_STREQ(two.c_str(), "ab");
    EXPECT_EQ(two[2], '\0');

    SmallBuffer left("left-");
    SmallBuffer right("right");
    EXPECT_STREQ(SmallBuffer::append(left, right).c_str(), "left-right");
    EXPECT_STREQ(SmallBuffer::append("pre-", right).c_str(), "pre-right");
    std::string longText(100, 'x');
    SmallBuffer grown = SmallBuffer::append(left, longText.c_str());
    EXPECT_EQ(grown.length(), 105u);
    EXPECT_FALSE(grown.isInline());
    EXPECT_GE(arena.getNumBlocks(), 1u);
}

TEST(SmallBuffer, MoveTakesLongStorageAndCopiesShortText)
{
    ArenaAllocator arena(4096);
    ArenaScope scope(&arena);
    std::string text33(32, 'a'); // 33 bytes with the terminator
    SmallBuffer longSource(text33.c_str());
    const char* storage = longSource.data();
    SmallBuffer longTarget(std::move(longSource));
    EXPECT_EQ(longTarget.data(), storage);
    EXPECT_STREQ(longTarget.c_str(), text33.c_str());
    EXPECT_EQ(longSource.size(), 0u);
    EXPECT_TRUE(longSource.isInline());

    std::string text32(31, 'b'); // exactly 32 bytes
    SmallBuffer shortSource(text32.c_str());
    SmallBuffer shortTarget;
    shortTarget = std::move(shortSource);
    EXPECT_STREQ(shortTarget.c_str(), text32.c_str());
    EXPECT_TRUE(shortTarget.isInline());
    EXPECT_STREQ(shortSource.c_str(), text32.c_str());
}

TEST(SmallBuffer, InsertAndHeapPolicy)
{
    HeapSmallBuffer buffer("ad");
    buffer.insert(1, "bc", 2);
    EXPECT_STREQ(buffer.c_str(), "abcd");
    std::string big(300, 'z');
    buffer.insert(0, big.data(), uint32_t(big.size()));
    EXPECT_EQ(buffer.length(), 304u);
    EXPECT_EQ(std::string(buffer.c_str()).substr(300), "abcd");
    HeapSmallBuffer copy(buffer);
    EXPECT_STREQ(copy.c_str(), buffer.c_str());
    buffer.free();
    EXPECT_TRUE(buffer.isInline());
}

TEST(ChunkedBuffer, FillsFirstChunkThenOneChunkForTheRest)
{
    ChunkedBuffer buffer;
    std::string out = "old";
    buffer.moveToString(out);
    EXPECT_EQ(out, "");

    std::string data(70000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    buffer.append(data.data(), uint32_t(data.size()));
    const ChunkedBuffer::Chunk* first = buffer.getFirstChunk();
    EXPECT_EQ(first->used, 1024u);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->used, 68976u);
    EXPECT_EQ(first->next->capacity, 68976u);
    EXPECT_EQ(first->next->next, nullptr);
    buffer.moveToString(out);
    EXPECT_EQ(out, data);

    // Reused after the move, starting again in the first chunk.
    buffer.append("xy", 2);
    buffer.append("", 0);
    EXPECT_EQ(buffer.getFirstChunk()->used, 2u);
    EXPECT_EQ(buffer.getFirstChunk()->next, nullptr);
    buffer.moveToString(out);
    EXPECT_EQ(out, "xy");
}

TEST(ChunkedBuffer, ManySmallAppendsKeepOrder)
{
    ChunkedBuffer buffer;
    std::string expected;
    for (int i = 0; i < 20000; ++i)
    {
        std::string piece = std::to_string(i) + ",";
        buffer.append(piece);
        expected += piece;
    }
    std::string out = "prefix:";
    buffer.moveAppendToString(out);
    EXPECT_EQ(out, "prefix:" + expected);
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(CodeWriter, IndentsEveryPrintAndFormatsLongLines)
{
    CodeWriter writer;
    writer.indent(-4);
    EXPECT_EQ(writer.getIndentation(), 0);
    writer.print("a %d\n", 1);
    writer.indent(4);
    std::string longName(300, 'n');
    writer.print("%s;\n", longName.c_str());
    writer.indent(-1);
    writer.print("b\n");
    std::string out;
    writer.getBuffer().moveToString(out);
    EXPECT_EQ(out, "a 1\n    " + longName + ";\n   b\n");
}

TEST(UniqueNameSet, CountsRepeatedNamesAndDropsDigitSuffixes)
{
    ArenaAllocator arena(4096);
    ArenaScope scope(&arena);
    UniqueNameSet names;
    const char* wanted[] = {"x", "x", "x", "x_1", "tmp", "tmp7", "tmp_7", "uv2", "7", "a_b", "a_b"};
    const char* expected[] = {"x", "x_1", "x_2", "x_3", "tmp", "tmp_1", "tmp_2", "uv", "tmp_3", "a_b", "a_b_1"};
    for (size_t i = 0; i < sizeof(wanted) / sizeof(wanted[0]); ++i)
        EXPECT_STREQ(names.makeUnique(wanted[i]).c_str(), expected[i]) << wanted[i];

    // Past the 32 inline entries.
    for (int i = 0; i < 40; ++i)
        names.makeUnique(("name" + std::string(1, char('a' + i % 26)) + std::string(1, char('a' + i / 26))).c_str());
    EXPECT_STREQ(names.makeUnique("nameaa").c_str(), "nameaa_1");
}
