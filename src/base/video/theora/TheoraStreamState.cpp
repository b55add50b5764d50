#include "base/video/theora/TheoraStreamState.h"

#include <cstring>

TheoraStreamState::TheoraStreamState()
{
    th_info_init(&info);
    std::memset(&comment, 0, sizeof(comment));
}

void TheoraStreamState::release(TheoraStreamState& state)
{
    if (state.setup != nullptr)
        th_setup_free(state.setup);
    state.setup = nullptr;
    if (state.decoder != nullptr)
        th_decode_free(state.decoder);
    state.decoder = nullptr;
    // th_decode_headerin allocates the vendor string and the user comments; without these two
    // calls every played video would leak them.
    th_comment_clear(&state.comment);
    th_info_clear(&state.info);
}
