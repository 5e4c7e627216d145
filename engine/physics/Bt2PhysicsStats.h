#pragma once

#include "engine/physics/Bt2ProfileRecorder.h"

#include <cstdint>
#include <string>

class Bt2World;

// The texts of the two physics statistics pages, built from the world once per drawn frame
// while a page is shown: the counts block, the awake bodies, the narrow phase's time per pair
// of the last step and the step's profile tree. The application's page draws them and hands
// the shown state and print requests over. Main thread only.
class Bt2PhysicsStats
{
public:
    struct BodyCounts
    {
        uint32_t dynamic = 0;
        uint32_t awake = 0;
        uint32_t kinematic = 0;
        uint32_t statics = 0;
        uint32_t islands = 0;
        uint32_t awakeIslands = 0;
    };

    Bt2PhysicsStats();

    // While shown, each step times its pairs; hiding empties the published list.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void requestPrint() { m_printRequested = true; }
    // Rebuilds the texts, once after each drawn frame; the context calls it between steps.
    void update(Bt2World& world);
    // The page tells that it drew, so that the next update may run.
    void setDrawn() { m_drawn = true; }
    bool isDataReady() const { return m_dataReady; }

    static BodyCounts countBodies(const Bt2World& world);
    // The profile tree below the iterator's current node, children last first; times in ms.
    void appendProfileNode(Bt2ProfileRecorder::Iterator& iterator, uint32_t depth, double parentTime);

    const std::string& getCounts() const { return m_counts; }
    const std::string& getAwakeList() const { return m_awakeList; }
    const std::string& getPairNames() const { return m_pairNames; }
    const std::string& getPairTimes() const { return m_pairTimes; }
    const std::string& getProfileNames() const { return m_profileNames; }
    const std::string& getProfileCounts() const { return m_profileCounts; }
    const std::string& getProfileParentShares() const { return m_profileParentShares; }
    const std::string& getProfileTotalShares() const { return m_profileTotalShares; }
    const std::string& getProfileSelfShares() const { return m_profileSelfShares; }
    const std::string& getProfileHierTimes() const { return m_profileHierTimes; }
    const std::string& getProfileSelfTimes() const { return m_profileSelfTimes; }

private:
    bool m_active = false;
    bool m_printRequested = false;
    bool m_drawn = false;
    bool m_dataReady = false;
    std::string m_counts;
    std::string m_awakeList;
    std::string m_pairNames;
    std::string m_pairTimes;
    std::string m_profileNames;
    std::string m_profileCounts;
    std::string m_profileParentShares;
    std::string m_profileTotalShares;
    std::string m_profileSelfShares;
    std::string m_profileHierTimes;
    std::string m_profileSelfTimes;
    Bt2ProfileRecorder::Iterator m_profileIterator;
};
