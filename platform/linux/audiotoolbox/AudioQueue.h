#pragma once

// Stand-in for the platform's AudioToolbox output queue: buffers enqueued by the caller are
// played in order by the queue's own thread, each for its duration on the monotonic clock,
// and handed back through the output callback on that thread. Below the base library.

#include <cstdint>

using OSStatus = int32_t;
using UInt32 = uint32_t;
using Float64 = double;
using Boolean = uint8_t;
using AudioFormatID = uint32_t;
using AudioFormatFlags = uint32_t;

constexpr OSStatus noErr = 0;
constexpr OSStatus kAudioQueueErr_InvalidBuffer = -66687;
constexpr OSStatus kAudioQueueErr_InvalidQueueType = -66682;
constexpr OSStatus kAudioQueueErr_CannotStart = -66681;
constexpr OSStatus kAudioQueueErr_InvalidParameter = -66684;
constexpr OSStatus kAudioFormatUnsupportedDataFormatError = 0x666d743f; // 'fmt?'

constexpr AudioFormatID kAudioFormatLinearPCM = 0x6c70636d; // 'lpcm'
constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1u << 3;

struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};

struct AudioQueueBuffer {
    const UInt32 mAudioDataBytesCapacity;
    void* const mAudioData;
    UInt32 mAudioDataByteSize;
    void* mUserData;
};

struct OpaqueAudioQueue;
using AudioQueueRef = OpaqueAudioQueue*;
using AudioQueueBufferRef = AudioQueueBuffer*;
using AudioQueueOutputCallback = void (*)(void* userData, AudioQueueRef queue, AudioQueueBufferRef buffer);
using CFRunLoopRef = void*;
using CFStringRef = const char*;

// Only signed 16-bit packed interleaved linear PCM, one frame a packet, is accepted. With no
// run loop the callbacks come on the queue's own thread.
OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* format, AudioQueueOutputCallback callback,
                             void* userData, CFRunLoopRef callbackRunLoop, CFStringRef callbackRunLoopMode,
                             UInt32 flags, AudioQueueRef* outQueue);
OSStatus AudioQueueAllocateBuffer(AudioQueueRef queue, UInt32 bufferByteSize, AudioQueueBufferRef* outBuffer);
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer, UInt32 numPacketDescs,
                                 const void* packetDescs);
OSStatus AudioQueueStart(AudioQueueRef queue, const void* startTime);
OSStatus AudioQueuePause(AudioQueueRef queue);
OSStatus AudioQueueStop(AudioQueueRef queue, Boolean immediate);
// Frees the queue and every buffer allocated for it.
OSStatus AudioQueueDispose(AudioQueueRef queue, Boolean immediate);
