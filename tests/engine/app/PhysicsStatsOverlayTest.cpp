/*
 * Checks that the two physics statistics pages switch the statistics and the pair timing behind
 * them on and off, and that they draw the texts the statistics object builds. Showing a page
 * activates the overlay, which activates its Bt2PhysicsStats and with it pair timing in the shared
 * context manager; leaving the pages or clearing the registry undoes this. Texts need a draw
 * between two updates before they appear. The managers are singletons that outlive a test, so the
 * tests finish by switching off or unhooking what they used.
 */
#include "engine/app/PhysicsStatsOverlay.h"
#include "engine/app/StatsOverlayManager.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsStats.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/render/RenderContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Line = PhysicsStatsOverlay::Line;

// Opens an empty step and reads the flag between begin and end, so it reports what a real step
// would do at this moment. No pair is added, and nothing is published.
bool stepTimesPairs()
{
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    manager.beginStepTiming();
    const bool enabled = manager.isStepTimingEnabled();
    manager.endStepTiming();
    return enabled;
}

// One timed pair, published as after a fetched step.
void publishOnePair()
{
    // Only the two addresses matter, as the identities of the pair. They are static so that they
    // stay valid when the names are looked up after this function has returned.
    static const int objects[2] = {};
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    manager.beginStepTiming();
    manager.addPairTime(&objects[0], &objects[1], 1.0f);
    manager.endStepTiming();
    manager.publishTimings();
}

// The hook is a plain function without a context argument, so what it receives has to be recorded
// in a global.
std::vector<Bt2PhysicsStats*> g_hooked;

void recordHook(Bt2PhysicsStats& stats)
{
    g_hooked.push_back(&stats);
}
} // namespace

TEST(PhysicsStatsOverlayTest, BothPagesKeepPairTimingOnAndLeavingThemTurnsItOff)
{
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    Bt2PhysicsStats stats;
    StatsOverlayManager pages;
    // The registry takes over the pointer and destroys it in clear(). It is registered for two
    // pages but must be destroyed once. After clear() the pointer is dead, which is why the last
    // checks ask stats and not the overlay.
    auto* overlay = new PhysicsStatsOverlay(stats);
    EXPECT_STREQ(overlay->getName(), "physics");
    pages.addPage(overlay, 0);
    pages.addPage(overlay, 1);
    // Registering does not show anything; the current page is still 0, which means none.
    EXPECT_FALSE(stepTimesPairs());

    pages.showNextPage();
    EXPECT_TRUE(overlay->m_active);
    EXPECT_TRUE(stepTimesPairs());
    publishOnePair();
    // Page 1 to page 2: the same overlay, timing stays on and the list is kept.
    pages.showNextPage();
    EXPECT_EQ(pages.getCurrent(), 2);
    EXPECT_TRUE(overlay->m_active);
    EXPECT_TRUE(stats.isActive());
    EXPECT_TRUE(stepTimesPairs());
    // The pair published while page 1 was shown is still there, so moving between the two pages
    // did not switch timing off and on again.
    EXPECT_EQ(manager.getPairTimingCount(), 1u);
    // Leaving page 2 turns timing off and empties the list.
    pages.showNextPage();
    EXPECT_FALSE(overlay->m_active);
    EXPECT_FALSE(stats.isActive());
    EXPECT_FALSE(stepTimesPairs());
    EXPECT_EQ(manager.getPairTimingCount(), 0u);

    // Cleared while shown: the overlay goes once and takes the timing with it.
    pages.showNextPage();
    EXPECT_TRUE(stepTimesPairs());
    pages.clear();
    EXPECT_EQ(pages.getNumPages(), 0u);
    EXPECT_FALSE(stats.isActive());
    EXPECT_FALSE(stepTimesPairs());
}

TEST(PhysicsStatsOverlayTest, TheSecondShownFrameDrawsTheWholePage)
{
    Bt2PhysicsStats stats;
    PhysicsStatsOverlay overlay(stats);
    Bt2ScenegraphPhysicsContext context(&stats);
    RenderContext render;
    // No registry is involved in this test, so the statistics are activated by hand, as showing a
    // page would do.
    stats.setActive(true);
    std::vector<Line> lines;
    // The first frame: the update waits for a draw, the draw has no texts yet.
    context.update(16.67f);
    overlay.layout(0, lines);
    EXPECT_TRUE(lines.empty());
    // This draw is what the next update waits for; without it the second update would build no
    // texts. The results are fetched before the texts are read.
    overlay.draw(render, 0);
    context.update(16.67f);
    context.fetchResults();

    struct Expected
    {
        // Points at the statistics' own strings and at the two local titles, so the drawn lines
        // are compared with the very texts that the getters return.
        const std::string* text;
        float x;
        float y;
        int32_t alignment;
    };
    const std::string title1 = "Physics Stats Page 1\n";
    const std::string title2 = "Physics Stats Page 2\n";
    // The seven profile texts share the height 0.74. The names start at the left edge, and the six
    // number columns follow in steps of 0.06, from 0.54 to 0.84.
    const std::vector<Expected> profilePage = {
        {&title1, 0.03f, 0.94f, 0},
        {&stats.getCounts(), 0.03f, 0.9f, 0},
        {&stats.getProfileNames(), 0.03f, 0.74f, 0},
        {&stats.getProfileCounts(), 0.54f, 0.74f, 2},
        {&stats.getProfileParentShares(), 0.6f, 0.74f, 2},
        {&stats.getProfileTotalShares(), 0.66f, 0.74f, 2},
        {&stats.getProfileSelfShares(), 0.72f, 0.74f, 2},
        {&stats.getProfileHierTimes(), 0.78f, 0.74f, 2},
        {&stats.getProfileSelfTimes(), 0.84f, 0.74f, 2},
    };
    // The order counts as well: the pair names come before the pair times although the times stand
    // further left, at 0.3 against 0.35.
    const std::vector<Expected> bodyPage = {
        {&title2, 0.03f, 0.94f, 0},
        {&stats.getCounts(), 0.03f, 0.9f, 0},
        {&stats.getAwakeList(), 0.03f, 0.74f, 0},
        {&stats.getPairNames(), 0.35f, 0.9f, 0},
        {&stats.getPairTimes(), 0.3f, 0.9f, 0},
    };
    for (int32_t page : {0, 1}) {
        SCOPED_TRACE(page);
        // The same vector is used for both pages. Going from nine lines to five shows that
        // layout() replaces the old content instead of appending to it.
        overlay.layout(page, lines);
        const std::vector<Expected>& expected = page == 0 ? profilePage : bodyPage;
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, *expected[i].text) << i;
            EXPECT_FLOAT_EQ(lines[i].x, expected[i].x) << i;
            EXPECT_FLOAT_EQ(lines[i].y, expected[i].y) << i;
            EXPECT_EQ(lines[i].alignment, expected[i].alignment) << i;
        }
    }
    // The world is empty, so both counts are zero. 19 is the length of the first line including
    // its line break, so only that line is compared.
    EXPECT_EQ(stats.getCounts().substr(0, 19), "Dynamic 0 Active 0\n");
    EXPECT_EQ(stats.getProfileCounts().substr(0, 8), "count\n1\n");
    stats.setActive(false);
}

TEST(PhysicsStatsOverlayTest, APrintRequestReachesTheNextUpdate)
{
    Bt2PhysicsStats stats;
    PhysicsStatsOverlay overlay(stats);
    Bt2ScenegraphPhysicsContext context(&stats);
    publishOnePair();
    // Set directly, in place of a user's request. The draw hands it on to the statistics and
    // clears it, so one request leads to one print.
    overlay.m_printRequested = true;
    RenderContext render;
    overlay.draw(render, 1);
    EXPECT_FALSE(overlay.m_printRequested);
    // No setActive() call comes before this update; the texts below are built because of the print
    // request.
    stats.update(*context.getWorld());
    // The pair's objects are not in the world.
    EXPECT_EQ(stats.getPairNames(), "??? vs ???\n");
    EXPECT_EQ(stats.getPairTimes(), " 1.000000 us\n");
    // Pair timing belongs to the shared manager, and other tests expect to find it off.
    Bt2PhysicsContextManager::getInstance().setPairTimingEnabled(false);
}

TEST(PhysicsStatsOverlayTest, TheFirstContextAfterAHookRegistersTheOnePage)
{
    PhysicsManager& physics = PhysicsManager::getInstance();
    // Waits for a running simulation before its context is destroyed. Starting without a context
    // matters because the hook is called when one is created.
    physics.waitForSimulation();
    physics.destroyContext();
    g_hooked.clear();
    physics.setStatsPageHook(&recordHook);
    Bt2ScenegraphPhysicsContext* first = physics.getContext();
    // A repeated request returns the existing context and does not call the hook again.
    EXPECT_EQ(physics.getContext(), first);
    physics.destroyContext();
    Bt2ScenegraphPhysicsContext* second = physics.getContext();
    // Two contexts were made but the hook ran once: the statistics page belongs to the manager,
    // outlives a context and is handed to the next one.
    ASSERT_EQ(g_hooked.size(), 1u);
    EXPECT_EQ(second->getStatsPage(), g_hooked[0]);
    EXPECT_EQ(physics.getStatsPage(), g_hooked[0]);

    // The application's hook adds it twice to the registry, behind what is there.
    StatsOverlayManager& pages = StatsOverlayManager::getInstance();
    ASSERT_EQ(pages.getCurrent(), 0);
    const int32_t before = static_cast<int32_t>(pages.getNumPages());
    // Replaces recordHook, so g_hooked keeps its one entry and the same page now goes to the
    // registry.
    PhysicsStatsOverlay::installPageHook();
    physics.destroyContext();
    EXPECT_EQ(physics.getContext()->getStatsPage(), g_hooked[0]);
    EXPECT_EQ(pages.getNumPages(), static_cast<uint32_t>(before + 2));
    // Earlier engine starts in this process may have left pages of their own.
    for (int32_t current = 1; current <= before + 3; ++current) {
        // With before = 0, the first two steps show the physics pages and the third wraps round to
        // no page, where the statistics must be inactive. Pages that were there earlier are
        // stepped through without a check.
        pages.showNextPage();
        if (current > before) {
            EXPECT_EQ(g_hooked[0]->isActive(), current <= before + 2) << current;
        }
    }
    EXPECT_EQ(pages.getCurrent(), 0);
    // Unhooks first, so a context created by a later test does not register pages again.
    physics.setStatsPageHook(nullptr);
    physics.destroyContext();
}
