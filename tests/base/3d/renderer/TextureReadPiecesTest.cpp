#include <gtest/gtest.h>

#include "base/3d/renderer/TextureReadPieces.h"

namespace texture_read_pieces_test
{
ReadPiece piece(uint64_t fileOffset, uint64_t destOffset, uint32_t level, uint32_t size, uint32_t compression)
{
    return ReadPiece{fileOffset, destOffset, 0, level, size, size * 2, 0, size * 2, compression};
}

TEST(TextureReadPieces, AdjacentUncompressedLevelsBecomeOneRead)
{
    struct Case
    {
        const char* what;
        uint32_t compression;
        uint32_t reads;
    };
    const Case cases[] = {{"uncompressed", 0, 1}, {"compressed", 1, 2}};
    for (const Case& c : cases)
    {
        ReadPieceList pieces;
        // Given out of file order: sorting brings level 3 first.
        pieces.pushBack(piece(1000, 400, 4, 100, c.compression));
        pieces.pushBack(piece(600, 0, 3, 400, c.compression));
        MergedReadList merged;
        coalesceReadPieces(pieces, merged);
        ASSERT_EQ(merged.size(), c.reads) << c.what;
        EXPECT_EQ(merged[0].fileOffset, 600u) << c.what;
        EXPECT_EQ(merged[0].destOffset, 0u) << c.what;
        if (c.reads == 1)
        {
            EXPECT_EQ(merged[0].storedSize, 500u);
            EXPECT_EQ(merged[0].memorySize, 1000u);
            EXPECT_EQ(merged[0].compression, 0u);
        }
        else
        {
            EXPECT_EQ(merged[1].fileOffset, 1000u);
            EXPECT_EQ(merged[1].storedSize, 100u);
            EXPECT_EQ(merged[1].compression, 1u);
        }
    }
}

TEST(TextureReadPieces, GapsLevelJumpsAndCompressedReadsStayApart)
{
    ReadPieceList pieces;
    pieces.pushBack(piece(0, 0, 0, 100, 0));
    pieces.pushBack(piece(110, 100, 1, 50, 0));   // a gap in the file
    pieces.pushBack(piece(160, 150, 3, 20, 0));   // level 2 is missing
    pieces.pushBack(piece(180, 170, 4, 10, 1));   // compressed: starts its own read
    pieces.pushBack(piece(190, 180, 5, 5, 0));    // uncompressed after a compressed read
    MergedReadList merged;
    coalesceReadPieces(pieces, merged);
    ASSERT_EQ(merged.size(), 5u);
    for (uint32_t i = 0; i < merged.size(); ++i)
        EXPECT_EQ(merged[i].fileOffset, pieces[i].fileOffset);
}

TEST(TextureReadPieces, EmptyListGivesNoReads)
{
    ReadPieceList pieces;
    MergedReadList merged;
    coalesceReadPieces(pieces, merged);
    EXPECT_TRUE(merged.empty());
}
}
