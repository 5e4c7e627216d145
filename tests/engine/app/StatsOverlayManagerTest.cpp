#include "engine/app/StatsOverlayManager.h"

#include "engine/app/StatsOverlay.h"
#include "engine/render/RenderContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Writes its calls into a shared journal, deletion included.
class JournalPage : public StatsOverlay
{
public:
    JournalPage(std::string name, std::vector<std::string>& journal) : m_name(std::move(name)), m_journal(journal) {}
    ~JournalPage() override { m_journal.push_back(m_name + " deleted"); }
    void draw(RenderContext&, int32_t page) override
    {
        m_journal.push_back(m_name + " draw " + std::to_string(page) + (m_printRequested ? " print" : ""));
        m_printRequested = false;
    }
    void setActive(bool active) override { m_journal.push_back(m_name + (active ? " on" : " off")); }
    const char* getName() const override { return m_name.c_str(); }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};
} // namespace

TEST(StatsOverlayManagerTest, WithoutPagesNothingIsShownOrDrawn)
{
    StatsOverlayManager manager;
    RenderContext context;
    manager.showNextPage();
    manager.requestPrint();
    manager.draw(context);
    EXPECT_EQ(manager.getCurrent(), 0);
}

// The cycle runs none, entry 1, ..., entry n, none again.
TEST(StatsOverlayManagerTest, StepsWrapAroundToNoPage)
{
    struct Case
    {
        uint32_t pages;
        uint32_t steps;
        int32_t current;
    };
    const Case cases[] = {{0, 1, 0}, {0, 5, 0}, {1, 1, 1}, {1, 2, 0}, {3, 3, 3}, {3, 4, 0}, {3, 6, 2}};
    for (const Case& c : cases) {
        std::vector<std::string> journal;
        StatsOverlayManager manager;
        for (uint32_t i = 0; i < c.pages; ++i)
            manager.addPage(new JournalPage("page" + std::to_string(i), journal), 0);
        for (uint32_t i = 0; i < c.steps; ++i)
            manager.showNextPage();
        EXPECT_EQ(manager.getCurrent(), c.current) << c.pages << " pages, " << c.steps << " steps";
    }
}

TEST(StatsOverlayManagerTest, PagesCycleThroughNoneAndPagesOfOneOverlayStayActive)
{
    std::vector<std::string> journal;
    RenderContext context;
    {
        StatsOverlayManager manager;
        auto* physics = new JournalPage("physics", journal);
        auto* audio = new JournalPage("audio", journal);
        manager.addPage(physics, 0);
        manager.addPage(physics, 1);
        manager.addPage(audio, 0);
        EXPECT_EQ(journal, (std::vector<std::string>{"physics off", "physics off", "audio off"}));
        journal.clear();

        manager.requestPrint(); // nothing shown: no effect
        manager.showNextPage();
        manager.requestPrint();
        manager.draw(context);
        manager.draw(context);
        manager.showNextPage(); // the second page of the same overlay
        manager.draw(context);
        manager.showNextPage();
        manager.showNextPage();
        EXPECT_EQ(manager.getCurrent(), 0);
        manager.draw(context);
        EXPECT_EQ(journal, (std::vector<std::string>{"physics on", "physics draw 0 print", "physics draw 0",
                                                     "physics draw 1", "physics off", "audio on", "audio off"}));
        journal.clear();
    }
    // Each overlay goes once, with its page-0 entry.
    EXPECT_EQ(journal, (std::vector<std::string>{"physics deleted", "audio deleted"}));
}

TEST(StatsOverlayManagerTest, ClearKeepsOverlaysWithoutAPageZero)
{
    std::vector<std::string> journal;
    JournalPage borrowed("borrowed", journal);
    StatsOverlayManager manager;
    manager.addPage(&borrowed, 2);
    manager.showNextPage();
    manager.clear();
    EXPECT_EQ(manager.getCurrent(), 0);
    EXPECT_EQ(manager.getNumPages(), 0u);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "borrowed deleted"), 0);
}
