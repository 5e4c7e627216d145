#pragma once

class IRenderDevice;

// The head-mounted displays. None is attached on this platform: no device is selected and
// every frame renders to the main display.
class HeadMountedDisplayManager
{
public:
    static HeadMountedDisplayManager& getInstance();

    void selectActiveDevice() { m_selected = true; }
    void update() {}
    // The display a frame renders to: null, the main display.
    void* getDisplay(IRenderDevice*) const { return nullptr; }
    void shutdown() { m_selected = false; }

    bool hasSelected() const { return m_selected; }

private:
    HeadMountedDisplayManager() = default;

    bool m_selected = false;
};
