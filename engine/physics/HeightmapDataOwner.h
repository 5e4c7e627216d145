#pragma once

// Keeps using a terrain's sample array after the terrain has let go of it: the terrain body
// of the physics layer builds its heightfield over the samples in place. When the terrain
// drops its samples (a new height map, or its destruction) it calls releaseData instead of
// freeing them; the owner then holds the array and frees it with delete[].
class HeightmapDataOwner
{
public:
    virtual ~HeightmapDataOwner() = default;
    virtual void releaseData() = 0;
};
