#pragma once

#include <cstdint>

// Told by a render window about focus changes.
class IRenderWindowEventListener
{
public:
    static constexpr int32_t FocusLost = 1;
    static constexpr int32_t FocusGained = 2;

    virtual ~IRenderWindowEventListener() = default;

    virtual void onFocusChanged(int32_t state) = 0;
    // No window sends this one yet.
    virtual void onRenderWindowChanged() = 0;
    virtual void onRenderWindowClose() = 0;
};
