/*
 * Passes suspend and resume events on to one registered listener and converts the main screen's
 * size from points to pixels. With no listener registered, events are dropped.
 */
#include "platform/ios/SysUtil.h"

#include "platform/linux/uikit/UIScreen.h"

namespace
{
SysUtilBase::IAppRunStateListener* g_runStateListener = nullptr;

uint32_t toPixels(float points, float scale)
{
    const float pixels = points * scale;
    // The range is tested first because converting a float outside it to uint32_t is undefined;
    // NaN fails the tests and gives 0 too. 100.3 points at scale 3 give 300.
    return pixels > 0.0f && pixels < 4294967296.0f ? static_cast<uint32_t>(pixels) : 0;
}
} // namespace

void SysUtil::setAppRunStateListener(IAppRunStateListener* listener)
{
    g_runStateListener = listener;
}

SysUtilBase::IAppRunStateListener* SysUtil::getAppRunStateListener()
{
    return g_runStateListener;
}

void SysUtil::notifyAppSuspended()
{
    if (g_runStateListener != nullptr)
        g_runStateListener->onAppSuspended();
}

void SysUtil::notifyAppResumed()
{
    if (g_runStateListener != nullptr)
        g_runStateListener->onAppResumed();
}

void SysUtil::getScreenSizeInPixels(uint32_t& width, uint32_t& height)
{
    const UIScreen& screen = UIScreen::mainScreen();
    width = toPixels(screen.getBoundsWidth(), screen.getNativeScale());
    height = toPixels(screen.getBoundsHeight(), screen.getNativeScale());
}
