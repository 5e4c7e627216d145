#pragma once

#include <cstdint>
#include <string>

class Texture;

// The two environment maps that reflections blend by a weight. A request with loadNow
// loads at once on the calling thread; any other is kept and loaded by update, which the
// renderer runs at the start of each frame, so the switch happens once the maps are there.
// A map already loaded under the requested name is reused; a weight of 0 needs only the
// first map and a weight of 1 only the second.
class EnvMapBlender
{
public:
    // Weights below this count as 0, above 1 - this as 1.
    static constexpr float WeightSnap = 0.001f;

    EnvMapBlender() = default;
    ~EnvMapBlender();
    EnvMapBlender(const EnvMapBlender&) = delete;
    EnvMapBlender& operator=(const EnvMapBlender&) = delete;

    // Null names count as empty: no map.
    void setEnvMap(const char* envMap0, const char* envMap1, bool loadNow, float blend);
    // Loads a pending request; true when one was applied.
    bool update();

    bool hasPendingRequest() const { return m_pending; }
    // The maps in use (null for none or a map that could not be loaded) and their weight.
    Texture* getEnvMap(uint32_t index) const { return index < 2 ? m_maps[index] : nullptr; }
    const std::string& getEnvMapName(uint32_t index) const { return m_names[index < 2 ? index : 0]; }
    float getBlend() const { return m_blend; }

    static float clampWeight(float blend);

private:
    void apply(const std::string& name0, const std::string& name1, float blend);
    void replace(uint32_t index, const std::string& name, bool needed);

    Texture* m_maps[2] = {nullptr, nullptr};
    std::string m_names[2];
    float m_blend = 0.0f;
    bool m_pending = false;
    std::string m_pendingNames[2];
    float m_pendingBlend = 0.0f;
};
