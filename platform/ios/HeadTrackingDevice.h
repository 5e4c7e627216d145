#pragma once

// Head tracking. No head-mounted display tracks here, so it is never available and its
// translation and rotation stay zero; the settings flags are kept.
class HeadTrackingDevice
{
public:
    HeadTrackingDevice(bool active, bool trackIr, bool tobiiEyeX, bool vr)
        : m_active(active), m_trackIr(trackIr), m_tobiiEyeX(tobiiEyeX), m_vr(vr)
    {
    }

    void update(float) {}
    void center() {}
    bool isAvailable() const { return false; }
    // "HMD" when available, else null.
    const char* getType() const { return nullptr; }
    void getTranslation(float& x, float& y, float& z) const { x = y = z = 0.0f; }
    void getRotation(float& x, float& y, float& z) const { x = y = z = 0.0f; }

    bool isActive() const { return m_active; }
    bool isTrackIr() const { return m_trackIr; }
    bool isTobiiEyeX() const { return m_tobiiEyeX; }
    bool isVr() const { return m_vr; }

private:
    bool m_active;
    bool m_trackIr;
    bool m_tobiiEyeX;
    bool m_vr;
};
