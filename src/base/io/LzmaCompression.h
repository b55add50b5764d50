#pragma once
// Raw LZMA (the classic single-stream form): 5 property bytes followed by the stream, without an
// end marker; the decoded size is kept by whoever stores the data.
#include <cstdint>

// Encodes at compression level 2 into *outBuffer (allocated with array new when null; its capacity
// must then be lzmaCompressBound(size)). True with *outSize = 5 + stream length; on failure a buffer
// allocated here is released and *outSize is 0.
bool compressLzma(const uint8_t* input, uint32_t size, uint8_t** outBuffer, uint32_t* outSize);

// compressLzma into a new buffer, kept only when it is smaller than the input; otherwise the
// buffer is released and the outputs are null and 0.
bool compressLzmaIfSmaller(const uint8_t* input, uint32_t size, uint8_t** outBuffer, uint32_t* outSize);

// The buffer size compressLzma works in: 5 + size + size / 3 + 128.
uint64_t lzmaCompressBound(uint32_t size);

// Decodes data written by compressLzma into exactly outputSize bytes at output. True only when the
// properties are valid, the whole input is consumed and exactly outputSize bytes come out; never
// writes past output + outputSize nor reads past input + inputSize.
bool lzmaDecompress(const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t outputSize);
