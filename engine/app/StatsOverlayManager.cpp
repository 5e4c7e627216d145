/*
 * Steps through registered pages with one cursor, m_current, where 0 shows nothing and k shows
 * entry k - 1. Printing and drawing go to the page under the cursor and do nothing at 0, while
 * moving the cursor switches the overlays' active flags.
 */
#include "engine/app/StatsOverlayManager.h"

#include "engine/app/StatsOverlay.h"

#include <cstddef>

StatsOverlayManager& StatsOverlayManager::getInstance()
{
    static StatsOverlayManager instance;
    return instance;
}

StatsOverlayManager::~StatsOverlayManager()
{
    clear();
}

void StatsOverlayManager::addPage(StatsOverlay* overlay, int32_t page)
{
    m_entries.emplace_back(overlay, page);
    // A new page starts hidden, and appending it leaves the cursor on the same entry.
    overlay->m_active = false;
    overlay->setActive(false);
}

StatsOverlay* StatsOverlayManager::overlayAt(int32_t current) const
{
    return current > 0 ? m_entries[static_cast<std::size_t>(current - 1)].first : nullptr;
}

void StatsOverlayManager::showNextPage()
{
    const int32_t count = static_cast<int32_t>(m_entries.size());
    // One extra position stands for "none": with two entries the cursor runs 0, 1, 2, then 3 % 3 =
    // 0.
    const int32_t next = (m_current + 1) % (count + 1);
    StatsOverlay* oldPage = overlayAt(m_current);
    StatsOverlay* newPage = overlayAt(next);
    m_current = next;
    // Two pages of one overlay in a row: it stays active.
    if (oldPage == newPage)
        return;
    if (oldPage != nullptr) {
        oldPage->m_active = false;
        oldPage->setActive(false);
    }
    if (newPage != nullptr) {
        newPage->m_active = true;
        newPage->setActive(true);
    }
}

void StatsOverlayManager::requestPrint()
{
    if (StatsOverlay* page = overlayAt(m_current))
        page->m_printRequested = true;
}

void StatsOverlayManager::draw(RenderContext& context)
{
    if (StatsOverlay* page = overlayAt(m_current))
        page->draw(context, m_entries[static_cast<std::size_t>(m_current - 1)].second);
}

void StatsOverlayManager::clear()
{
    // An overlay with several pages appears several times, so deleting it for page 0 alone avoids
    // a double delete.
    for (const auto& entry : m_entries)
        if (entry.second == 0)
            delete entry.first;
    m_entries.clear();
    m_current = 0;
}
