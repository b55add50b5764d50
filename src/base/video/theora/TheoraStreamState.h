#pragma once
// The Theora part of one logical stream of an Ogg file that the video decoder plays: the stream's
// information and comments, the setup information that its header packets produce and, once the
// stream is chosen as the video stream, the decoder instance. The stream record owns all of it; the
// decoder's teardown releases it once per record before the record is deleted.
#include <theora/theoradec.h>

struct TheoraStreamState
{
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;

    // info set up as th_info_init does, comment zero, no setup and no decoder: the state of a
    // stream whose headers have not arrived yet.
    TheoraStreamState();
    TheoraStreamState(const TheoraStreamState&) = delete;
    TheoraStreamState& operator=(const TheoraStreamState&) = delete;

    // Frees what libtheora allocated for the stream: the setup information, the decoder and the
    // strings of the comment record (vendor and user comments, which the header packets fill);
    // info is cleared too. Pointers come back null, so a second release does nothing. A stream
    // whose headers never arrived is released without a call that frees anything.
    static void release(TheoraStreamState& state);
};
