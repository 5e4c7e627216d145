/*
 * Keeps one screen record for the process, built on first use, and can put all its values back to
 * the defaults.
 */
#include "platform/linux/uikit/UIScreen.h"

UIScreen& UIScreen::mainScreen()
{
    static UIScreen screen;
    return screen;
}

void UIScreen::setBounds(float width, float height)
{
    m_boundsWidth = width;
    m_boundsHeight = height;
}

void UIScreen::reset()
{
    setBounds(DefaultBoundsWidth, DefaultBoundsHeight);
    m_nativeScale = DefaultNativeScale;
    m_safeAreaInsets = UIEdgeInsets();
}
