#pragma once

#include "base/render/IRenderWindowEventListener.h"
#include "base/render/NullRenderDevice.h"
#include "base/render/NullRenderWindow.h"

#include <cstdint>
#include <string>
#include <vector>

// A null device that reports the device name and desktop mode a test gives it.
class NamedRenderDevice : public NullRenderDevice
{
public:
    explicit NamedRenderDevice(const char* name, uint32_t desktopWidth = 0, uint32_t desktopHeight = 0)
        : m_name(name != nullptr ? name : ""), m_hasName(name != nullptr), m_desktopWidth(desktopWidth),
          m_desktopHeight(desktopHeight)
    {
    }

    const char* getDeviceName() const override { return m_hasName ? m_name.c_str() : nullptr; }
    void getDesktopMode(uint32_t& width, uint32_t& height) const override
    {
        width = m_desktopWidth;
        height = m_desktopHeight;
    }

private:
    std::string m_name;
    bool m_hasName;
    uint32_t m_desktopWidth;
    uint32_t m_desktopHeight;
};

// A null window of a given size, full screen or not, that keeps its listeners.
class ListenedRenderWindow : public NullRenderWindow
{
public:
    ListenedRenderWindow(uint32_t width, uint32_t height, bool fullscreen = false)
        : NullRenderWindow(width, height), m_fullscreen(fullscreen)
    {
    }

    bool isFullscreen() const override { return m_fullscreen; }
    void addEventListener(IRenderWindowEventListener* listener) override { listeners.push_back(listener); }
    void close()
    {
        for (IRenderWindowEventListener* listener : listeners)
            listener->onRenderWindowClose();
    }

    std::vector<IRenderWindowEventListener*> listeners;

private:
    bool m_fullscreen;
};
