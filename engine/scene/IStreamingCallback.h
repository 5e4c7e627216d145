#pragma once

class TransformGroup;

// The requester of a streamed scene load, told on the main thread.
class IStreamingCallback
{
public:
    virtual ~IStreamingCallback() = default;
    // root is null when the load failed or was cancelled; otherwise the callback owns it.
    virtual void onStreamingFinished(TransformGroup* root) = 0;
};
