/*
 * Turns the texts of Bt2PhysicsStats into placed lines and draws them as two pages. The installed
 * hook creates one overlay and registers it under both page numbers. A draw asks layout for the
 * lines, renders them if there are some and a font is available, and then calls markDrawn in every
 * case. That last call closes the cycle with the physics side, which needs it before it updates
 * the texts again.
 */
#include "engine/app/PhysicsStatsOverlay.h"

#include "engine/app/StatsOverlayManager.h"
#include "engine/app/StatsPageText.h"
#include "engine/physics/Bt2PhysicsStats.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/render/TextureFont.h"

#include <iterator>

namespace
{
constexpr float Left = 0.03f;
constexpr float TitleY = 0.94f;
constexpr float CountsY = 0.9f;
constexpr float ListY = 0.74f;
constexpr int32_t AlignLeft = 0;
constexpr int32_t AlignRight = 2;

void registerPages(Bt2PhysicsStats& stats)
{
    // One object for both pages, so they share the print request and the active state. It must not
    // be deleted once per entry.
    auto* overlay = new PhysicsStatsOverlay(stats);
    StatsOverlayManager& pages = StatsOverlayManager::getInstance();
    pages.addPage(overlay, 0);
    pages.addPage(overlay, 1);
}
} // namespace

PhysicsStatsOverlay::~PhysicsStatsOverlay()
{
    // Stats that are already off are left alone, so no second switch-off is sent.
    if (m_stats.isActive())
        m_stats.setActive(false);
}

void PhysicsStatsOverlay::setActive(bool active)
{
    m_stats.setActive(active);
}

void PhysicsStatsOverlay::installPageHook()
{
    PhysicsManager::getInstance().setStatsPageHook(&registerPages);
}

void PhysicsStatsOverlay::layout(int32_t page, std::vector<Line>& lines) const
{
    // Cleared before the readiness test, so a reused vector cannot keep old lines; an empty result
    // means there is nothing to draw yet.
    lines.clear();
    if (!m_stats.isDataReady())
        return;
    std::string title;
    // Pages count from 0 in the code and from 1 on screen: page 0 is titled "Page 1".
    StatsPageText::format(title, "Physics Stats Page %u\n", static_cast<uint32_t>(page + 1));
    lines.push_back({std::move(title), Left, TitleY, AlignLeft});
    lines.push_back({m_stats.getCounts(), Left, CountsY, AlignLeft});
    if (page == 0) {
        lines.push_back({m_stats.getProfileNames(), Left, ListY, AlignLeft});
        // Column i is drawn at columnX[i], so both arrays must keep the same length and order. The
        // texts are copied into the lines.
        const std::string* columns[] = {&m_stats.getProfileCounts(),      &m_stats.getProfileParentShares(),
                                        &m_stats.getProfileTotalShares(), &m_stats.getProfileSelfShares(),
                                        &m_stats.getProfileHierTimes(),   &m_stats.getProfileSelfTimes()};
        const float columnX[] = {0.54f, 0.6f, 0.66f, 0.72f, 0.78f, 0.84f};
        for (size_t i = 0; i < std::size(columns); ++i)
            lines.push_back({*columns[i], columnX[i], ListY, AlignRight});
    } else {
        lines.push_back({m_stats.getAwakeList(), Left, ListY, AlignLeft});
        // The times stand to the left of the names, at 0.3 against 0.35, though they are added
        // second.
        lines.push_back({m_stats.getPairNames(), 0.35f, CountsY, AlignLeft});
        lines.push_back({m_stats.getPairTimes(), 0.3f, CountsY, AlignLeft});
    }
}

void PhysicsStatsOverlay::markDrawn()
{
    if (m_printRequested) {
        m_printRequested = false;
        m_stats.requestPrint();
    }
    m_stats.setDrawn();
}

void PhysicsStatsOverlay::draw(RenderContext& context, int32_t page)
{
    std::vector<Line> lines;
    layout(page, lines);
    // An empty layout skips the font altogether.
    TextureFont* font = lines.empty() ? nullptr : StatsPageText::prepareFont(context);
    if (font != nullptr) {
        for (const Line& line : lines) {
            font->setTextAlignment(line.alignment);
            font->renderText(false, line.text.c_str(), line.x, line.y, StatsPageText::Size);
        }
        // The loop may end on a right-aligned column, so the font is set back to left for whoever
        // uses it next.
        font->setTextAlignment(AlignLeft);
    }
    // Also reached when nothing was drawn; an early return above would hold back the next update,
    // and the page could stay empty.
    markDrawn();
}
