#pragma once

// Stands in for the platform's main-screen record on Linux, which has no such screen: bounds
// in points and the native scale, as the device reports them. Starts as a landscape phone
// (844 x 390 points at scale 3) and can be set, for tests and for other machines. Main thread
// only, as on the platform.
// Distances from the screen's edges, in points, that system bars and rounded corners keep.
struct UIEdgeInsets
{
    float top = 0.0f;
    float left = 0.0f;
    float bottom = 0.0f;
    float right = 0.0f;
};

class UIScreen
{
public:
    static constexpr float DefaultBoundsWidth = 844.0f;
    static constexpr float DefaultBoundsHeight = 390.0f;
    static constexpr float DefaultNativeScale = 3.0f;

    static UIScreen& mainScreen();

    float getBoundsWidth() const { return m_boundsWidth; }
    float getBoundsHeight() const { return m_boundsHeight; }
    float getNativeScale() const { return m_nativeScale; }

    void setBounds(float width, float height);
    void setNativeScale(float scale) { m_nativeScale = scale; }
    // The safe-area insets windows on this screen report; none unless set.
    const UIEdgeInsets& getSafeAreaInsets() const { return m_safeAreaInsets; }
    void setSafeAreaInsets(const UIEdgeInsets& insets) { m_safeAreaInsets = insets; }
    // Back to the default phone.
    void reset();

private:
    UIScreen() = default;

    float m_boundsWidth = DefaultBoundsWidth;
    float m_boundsHeight = DefaultBoundsHeight;
    float m_nativeScale = DefaultNativeScale;
    UIEdgeInsets m_safeAreaInsets;
};
