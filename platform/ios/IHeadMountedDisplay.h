#pragma once

class IDisplay;
class IRenderDevice;

// One head-mounted display as the manager uses it. None exists on this platform; a port
// that has them registers them with the manager.
class IHeadMountedDisplay
{
public:
    virtual ~IHeadMountedDisplay() = default;
    virtual void update() = 0;
    // True when the display cannot be used.
    virtual bool hasError() const = 0;
    virtual const char* getName() const = 0;
    virtual IDisplay* getOutputDisplay(IRenderDevice* renderDevice) = 0;
    virtual void deactivate() = 0;
    virtual void recenter() = 0;
    // Head translation and rotation (Euler angles, radians); true while tracking is valid.
    virtual bool getPose(float translation[3], float rotation[3]) = 0;
};
