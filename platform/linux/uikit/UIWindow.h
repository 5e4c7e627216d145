#pragma once

#include "platform/linux/uikit/UIScreen.h"

// Stands in for the platform's window record: its frame in points, the root view controller
// it shows (not owned), whether it is the key window and visible, and the safe-area insets
// of the main screen it lies on. Main thread only.
class UIWindow
{
public:
    UIWindow(float x, float y, float width, float height) : m_x(x), m_y(y), m_width(width), m_height(height) {}

    float getX() const { return m_x; }
    float getY() const { return m_y; }
    float getWidth() const { return m_width; }
    float getHeight() const { return m_height; }
    void setRootViewController(void* controller) { m_rootViewController = controller; }
    void* getRootViewController() const { return m_rootViewController; }
    void makeKeyAndVisible()
    {
        m_key = true;
        m_visible = true;
    }
    bool isKeyWindow() const { return m_key; }
    bool isVisible() const { return m_visible; }
    const UIEdgeInsets& getSafeAreaInsets() const { return UIScreen::mainScreen().getSafeAreaInsets(); }

private:
    float m_x;
    float m_y;
    float m_width;
    float m_height;
    void* m_rootViewController = nullptr;
    bool m_key = false;
    bool m_visible = false;
};
