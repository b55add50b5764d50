#pragma once
// The stamp Texmonger leaves in the header of every target it writes, and its reader. A DDS target
// carries the marker word, stamp flags and the content hash in the header's reserved words; a QS2D
// target (the engine's version-8 container) carries the extra-info flag with the hash in the
// header's 16 extra-info bytes, which the engine only passes through.
#include <cstdint>

// Reserved word 0 of a DDS header written by this tool.
constexpr uint32_t DDS_STAMP_MARKER = 0x288AE8D9;
// Stamp flags in reserved word 2 of a DDS header.
constexpr uint32_t DDS_STAMP_SMALL_UNCOMPRESSED = 2;
constexpr uint32_t DDS_STAMP_BC7_ALPHA = 4;
constexpr uint32_t DDS_STAMP_HAS_HASH = 8;
constexpr uint32_t DDS_STAMP_IGNORE_SKIP_MIPMAP = 16;

// True when the file could be opened and holds a valid header of the kind (target type id 1 DDS,
// anything else QS2D); hasHash then tells whether the tool's stamp with a content hash is present,
// and hash receives it. A missing file gives false without a message; a damaged one is reported.
// The file is the one a write to the path lands on: its name is matched in its own letter case.
bool readTargetStamp(const char* path, int32_t targetTypeId, bool& hasHash, uint8_t hash[16]);
