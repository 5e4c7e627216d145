#pragma once

#include <memory>
#include <vector>

class DisplayMonitor;
class IDisplay;
class IHeadMountedDisplay;
class IRenderDevice;

// The head-mounted displays. None is attached on this platform, so no device is selected,
// every frame renders to the mirror of the render window and the pose is never valid;
// displays that a port registers are polled and the first usable one becomes active.
class HeadMountedDisplayManager
{
public:
    static HeadMountedDisplayManager& getInstance();

    // The manager owns the display.
    void registerDisplay(std::unique_ptr<IHeadMountedDisplay> display);
    void selectActiveDevice();
    void update();
    // The display a frame renders to: the active display's output, else a mirror of the
    // device's render window (remade when the window's size changes; the aspect ratio is the
    // engine's, which this folder cannot ask for). Null without a device or window.
    IDisplay* getDisplay(IRenderDevice* renderDevice, float aspectRatio);
    void recenter();
    bool updatePose();
    bool isTracking() const { return m_trackingValid; }
    // With no active display the output stays as the caller set it and the result is false.
    bool getTranslation(float out[3]) const;
    bool getRotation(float out[3]) const;
    void shutdown();

    bool hasSelected() const { return m_selected; }
    IHeadMountedDisplay* getActiveDisplay() const { return m_active; }

private:
    HeadMountedDisplayManager();
    ~HeadMountedDisplayManager();
    void selectFirstUsable();

    std::vector<std::unique_ptr<IHeadMountedDisplay>> m_displays;
    IHeadMountedDisplay* m_active = nullptr;
    std::unique_ptr<DisplayMonitor> m_mirror;
    bool m_selected = false;
    bool m_trackingValid = false;
    float m_translation[3] = {};
    float m_rotation[3] = {};
};
