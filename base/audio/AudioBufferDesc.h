#pragma once

#include <cstdint>
#include <memory>
#include <string>

class IStreamedAudioData;

// What a loader or a streaming producer hands to IAudioDevice::createBuffer. The filler
// owns it; buffers copy or convert what they keep, so the data may go once the buffer
// exists.
struct AudioBufferDesc
{
    uint32_t format = 0; // AudioFormat
    uint32_t sampleRate = 0;
    uint32_t numChannels = 0;
    // Compressed data: the stream length the decoder reports; XMA2: the play length.
    uint32_t numFrames = 0;
    // XMA2 only: a copy of the whole format chunk.
    std::unique_ptr<uint8_t[]> extraData;
    uint32_t extraDataSize = 0;
    // The resolved path the data came from.
    std::string fileName;
    std::unique_ptr<uint8_t[]> data;
    uint32_t dataSize = 0;
    // Seconds of audio per producer buffer, an input of streamed loading.
    float bufferLength = 0.0f;
    // Not owned; set, it makes the buffer a streamed one fed by the producer.
    IStreamedAudioData* streamedData = nullptr;

    void clearData()
    {
        data.reset();
        dataSize = 0;
    }
};
