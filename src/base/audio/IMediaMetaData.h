#pragma once
// The tags of a stream. Every text is zero-terminated, never null, and empty when the stream has no
// such tag.
class IMediaMetaData
{
public:
    virtual ~IMediaMetaData() = default;
    virtual const char* getArtist() = 0;
    virtual const char* getAlbum() = 0;
    virtual const char* getTitle() = 0;
};
