#pragma once

// Head tracking over the head-mounted display manager, switched on only when the settings
// ask for it together with VR. Without a tracking display (always the case on this
// platform) it is not available and its translation and rotation stay zero.
class HeadTrackingDevice
{
public:
    HeadTrackingDevice(bool active, bool trackIr, bool tobiiEyeX, bool vr);
    virtual ~HeadTrackingDevice() = default;

    void update(float dtMs);
    void center();
    bool isAvailable() const;
    // "HMD" when available, else null.
    const char* getType() const { return isAvailable() ? "HMD" : nullptr; }
    void getTranslation(float& x, float& y, float& z) const;
    // Euler angles in radians.
    void getRotation(float& x, float& y, float& z) const;

    bool isEnabled() const { return m_enabled; }

private:
    bool m_enabled;
};
