#pragma once

class IAudioBuffer;

struct AudioSourceDesc
{
    IAudioBuffer* buffer = nullptr; // not owned
    // Positioned and attenuated by distance; otherwise constant volume without panning.
    bool is3D = false;
};
