#pragma once
// The two network-stream methods whose adapters the multiplayer bindings share: both work on the
// streams alone and need no connection. Argument 0 of the invocation is the first argument after
// the stream id.
class NetworkStream;
struct MethodInvocation;

// Arguments: source stream id (Int), bit count (Int, taken unsigned: a negative count copies every
// unread bit), fromReceivedPacket (Bool: the source's read stream, else its write stream). Copies
// the smaller of the count and the unread bits from the source's read offset, which advances, to
// the end of this stream's write stream, in order. An id that names no stream is reported and
// nothing is written.
void Stream_streamWriteStream(NetworkStream* stream, MethodInvocation* pArgs);
// Argument: width (Int). Reads a sign bit and width - 1 bits of magnitude (width limited to 2..32);
// result: the magnitude, negated when the sign bit is set. No result when no bit is left, nor when
// the magnitude is short (the sign bit then stays consumed).
void Stream_streamReadIntN(NetworkStream* stream, MethodInvocation* pArgs);
