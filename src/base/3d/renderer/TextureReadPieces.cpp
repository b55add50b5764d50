#include "base/3d/renderer/TextureReadPieces.h"

#include <algorithm>

void coalesceReadPieces(ReadPieceList& pieces, MergedReadList& merged)
{
    if (pieces.empty())
        return;
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const ReadPiece& a, const ReadPiece& b) { return a.fileOffset < b.fileOffset; });
    const uint32_t firstNew = merged.size();
    const ReadPiece& first = pieces[0];
    MergedRead current{first.fileOffset, first.destOffset, first.storedSize, first.memorySize, first.compression};
    for (uint32_t i = 1; i < pieces.size(); ++i)
    {
        const ReadPiece& piece = pieces[i];
        const ReadPiece& previous = pieces[i - 1];
        // A compressed read is decompressed as a whole, so nothing joins it, not even an uncompressed
        // piece that follows it in the file.
        if (piece.fileOffset == current.fileOffset + current.storedSize && piece.level == previous.level + 1 &&
            piece.compression == 0 && current.compression == 0)
        {
            current.storedSize += piece.storedSize;
            current.memorySize += piece.memorySize;
            continue;
        }
        merged.pushBack(current);
        current = MergedRead{piece.fileOffset, piece.destOffset, piece.storedSize, piece.memorySize, piece.compression};
    }
    merged.pushBack(current);
    std::stable_sort(merged.begin() + firstNew, merged.end(),
                     [](const MergedRead& a, const MergedRead& b) { return a.fileOffset < b.fileOffset; });
}
