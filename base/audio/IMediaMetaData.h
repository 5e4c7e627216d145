#pragma once

// Text tags of a piece of media; each is empty when the data carries none.
class IMediaMetaData
{
public:
    virtual ~IMediaMetaData() = default;

    virtual const char* getArtist() const = 0;
    virtual const char* getAlbum() const = 0;
    virtual const char* getTitle() const = 0;
};
