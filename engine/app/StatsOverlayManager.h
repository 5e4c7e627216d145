#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class StatsOverlay;
struct RenderContext;

// The process-wide registry of stats pages, shown one at a time: none, then each entry in
// registration order, then none again. An overlay may stand in several entries (several
// pages of its own); the entry with page number 0 owns it. Main thread only.
class StatsOverlayManager
{
public:
    static StatsOverlayManager& getInstance();

    // Tests make their own.
    StatsOverlayManager() = default;
    ~StatsOverlayManager();
    StatsOverlayManager(const StatsOverlayManager&) = delete;
    StatsOverlayManager& operator=(const StatsOverlayManager&) = delete;

    void addPage(StatsOverlay* overlay, int32_t page);
    void showNextPage();
    void requestPrint();
    void draw(RenderContext& context);
    // Deletes the overlays of the page-0 entries and forgets every entry.
    void clear();

    // 0 for none, k for entry k - 1.
    int32_t getCurrent() const { return m_current; }
    uint32_t getNumPages() const { return static_cast<uint32_t>(m_entries.size()); }

private:
    StatsOverlay* overlayAt(int32_t current) const;

    std::vector<std::pair<StatsOverlay*, int32_t>> m_entries;
    int32_t m_current = 0;
};
