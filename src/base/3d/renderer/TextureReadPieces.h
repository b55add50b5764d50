#pragma once
// The file pieces of a range of mip levels of a texture file, and their coalescing into as few reads
// as possible: pieces that follow each other in the file, level after level, and are stored
// uncompressed are read in one go.
#include <cstdint>

#include "base/misc/SmallVector.h"

// One piece of one level in the file.
struct ReadPiece
{
    uint64_t fileOffset;
    // Offset in the destination buffer.
    uint64_t destOffset;
    uint32_t slice;
    uint32_t level;
    // Bytes in the file.
    uint32_t storedSize;
    // Bytes after decompression.
    uint32_t memorySize;
    // The producer's own value; not used here.
    uint32_t producerValue;
    uint32_t levelSize;
    // 0 when the piece is stored uncompressed.
    uint32_t compression;
};

struct MergedRead
{
    uint64_t fileOffset;
    uint64_t destOffset;
    uint32_t storedSize;
    uint32_t memorySize;
    uint32_t compression;
};

using ReadPieceList = SmallVector<ReadPiece, 16>;
using MergedReadList = SmallVector<MergedRead, 16>;

// Sorts the pieces by file offset and appends the reads to merged, by file offset. A piece joins the
// read before it when it starts where that read ends in the file, its level follows the previous
// piece's level and both are uncompressed.
void coalesceReadPieces(ReadPieceList& pieces, MergedReadList& merged);
