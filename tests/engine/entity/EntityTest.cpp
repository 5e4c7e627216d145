#include "engine/entity/Entity.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace
{
class TestEntity : public Entity
{
public:
    TestEntity(const char* name, bool registered, uint32_t classId = EntityClassId::Material) : Entity(name, registered)
    {
        addClassId(classId);
    }
};
} // namespace

// Ids count from the start of the process, so this runs in a fresh copy of the program.
TEST(EntityIdDeathTest, TheFirstTwoEntitiesOfAProcessGetOneAndTwo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestEntity first("first", false, EntityClassId::Node);
            TestEntity second("second", true, EntityClassId::Sample);
            std::exit(first.getId() == 1 && second.getId() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(EntityRegistry, LookupsFindRegisteredEntitiesOnly)
{
    EntityManager& registry = EntityManager::getInstance();
    EXPECT_EQ(registry.findEntity(0), nullptr);

    auto registered = std::make_unique<TestEntity>("registered", true);
    TestEntity unregistered("unregistered", false);
    const uint32_t id = registered->getId();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(registry.findEntity(id), registered.get());
    EXPECT_EQ(registry.findEntity(unregistered.getId()), nullptr);
    EXPECT_GT(unregistered.getId(), id);

    registered->setName("renamed");
    EXPECT_STREQ(registered->getName(), "renamed");
    EXPECT_EQ(registered->getId(), id);
    EXPECT_EQ(registry.findEntity(id), registered.get());

    registered.reset();
    EXPECT_EQ(registry.findEntity(id), nullptr);
}

TEST(EntityRegistry, AnIdTakenAlreadyKeepsItsFirstEntity)
{
    TestEntity first("first", true);
    TestEntity stranger("stranger", false);
    EntityManager::getInstance().addEntity(&first);
    EXPECT_EQ(EntityManager::getInstance().findEntity(first.getId()), &first);

    std::vector<Entity*> all;
    EntityManager::getInstance().collectEntities(all);
    EXPECT_EQ(std::count(all.begin(), all.end(), &first), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), &stranger), 0);
}

// Lookups a thread has made before are answered again only while nothing was added or
// removed since, on this thread or any other; ids sharing a remembered slot stay apart.
TEST(EntityRegistry, RepeatedLookupsFollowChangesFromAnyThread)
{
    EntityManager& registry = EntityManager::getInstance();
    std::vector<std::unique_ptr<TestEntity>> entities;
    for (int i = 0; i < 130; ++i)
        entities.push_back(std::make_unique<TestEntity>("many", true));
    const auto allFound = [&] {
        for (const auto& entity : entities)
            if (registry.findEntity(entity->getId()) != entity.get())
                return false;
        return true;
    };
    EXPECT_TRUE(allFound());
    EXPECT_TRUE(allFound());

    TestEntity* first = entities.front().get();
    const uint32_t id = first->getId();
    EXPECT_EQ(registry.findEntity(id), first);
    std::thread([&] { registry.removeEntity(first); }).join();
    EXPECT_EQ(registry.findEntity(id), nullptr);
    EXPECT_EQ(registry.findEntity(id), nullptr);
    std::thread([&] { registry.addEntity(first); }).join();
    EXPECT_EQ(registry.findEntity(id), first);
    registry.removeEntity(first);
    EXPECT_EQ(registry.findEntity(id), nullptr);
    registry.addEntity(first);
    EXPECT_EQ(registry.findEntity(id), first);
    EXPECT_TRUE(allFound());

    const uint32_t lastId = entities.back()->getId();
    entities.pop_back();
    EXPECT_EQ(registry.findEntity(lastId), nullptr);
    EXPECT_TRUE(allFound());
}

// Thousands of ids span many pages of the registry: entities are found in any page, a page
// whose entities have all gone can take its ids back, and the collected list is in id order.
TEST(EntityRegistry, EntitiesOverManyPagesAreFoundAndCollectedInIdOrder)
{
    EntityManager& registry = EntityManager::getInstance();
    std::vector<std::unique_ptr<TestEntity>> entities;
    for (int i = 0; i < 5000; ++i)
        entities.push_back(std::make_unique<TestEntity>("paged", (i % 7) != 3));
    // Every other one goes, and then a long run in the middle: whole pages empty out.
    std::vector<uint32_t> goneIds;
    for (size_t i = 0; i < entities.size(); ++i) {
        if (i % 2 == 0 || (i > 1000 && i < 4000)) {
            goneIds.push_back(entities[i]->getId());
            entities[i].reset();
        }
    }
    for (uint32_t id : goneIds)
        EXPECT_EQ(registry.findEntity(id), nullptr) << id;
    for (const auto& entity : entities) {
        if (entity) {
            EXPECT_EQ(registry.findEntity(entity->getId()), entity->isRegistered() ? entity.get() : nullptr);
        }
    }

    // An entity taken out of an emptied page comes back under its id.
    TestEntity* kept = nullptr;
    for (auto& entity : entities) {
        if (entity && entity->isRegistered())
            kept = entity.get();
    }
    ASSERT_NE(kept, nullptr);
    registry.removeEntity(kept);
    EXPECT_EQ(registry.findEntity(kept->getId()), nullptr);
    registry.addEntity(kept);
    EXPECT_EQ(registry.findEntity(kept->getId()), kept);

    std::vector<Entity*> all;
    registry.collectEntities(all);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const Entity* a, const Entity* b) { return a->getId() < b->getId(); }));
    size_t registered = 0;
    for (const auto& entity : entities) {
        if (!entity || !entity->isRegistered())
            continue;
        ++registered;
        EXPECT_EQ(std::count(all.begin(), all.end(), entity.get()), 1);
    }
    EXPECT_GE(all.size(), registered);
    // Ids far past every page so far are no entities, and looking them up adds no page.
    EXPECT_EQ(registry.findEntity(0x7fffff00u), nullptr);
}

// An entity alone in its page, made and dropped again and again (a temporary at the newest
// ids): the emptied page is taken again for the next page's ids, and then answers only for
// those. The entities sit at the same place in their pages, so a page still listed under its
// old ids would give the new entity for the old id.
TEST(EntityRegistry, AnEmptiedPageTakenForNewIdsAnswersOnlyForThem)
{
    EntityManager& registry = EntityManager::getInstance();
    constexpr uint32_t PageIds = 1024; // the registry's page
    // Ids taken without entities, until the next one starts a page of its own.
    const auto toPageStart = [&registry] {
        while (registry.createId() % PageIds != PageIds - 1) {
        }
    };
    std::vector<uint32_t> goneIds;
    for (int round = 0; round < 3; ++round) {
        toPageStart();
        TestEntity temporary("temporary", true);
        ASSERT_EQ(temporary.getId() % PageIds, 0u);
        EXPECT_EQ(registry.findEntity(temporary.getId()), &temporary);
        for (uint32_t id : goneIds)
            EXPECT_EQ(registry.findEntity(id), nullptr) << id;
        std::vector<Entity*> all;
        registry.collectEntities(all);
        EXPECT_EQ(std::count(all.begin(), all.end(), &temporary), 1);
        goneIds.push_back(temporary.getId());
    }
    for (uint32_t id : goneIds)
        EXPECT_EQ(registry.findEntity(id), nullptr) << id;
}

// Names up to the entity's own buffer and longer ones, renamed in both directions and to a
// tail of their own text.
TEST(EntityNames, ShortAndLongNamesAndRenamesToTheirOwnText)
{
    const std::string longName(100, 'x');
    const char* names[] = {"", "a", "fifteen chars..", "sixteen chars..!", "seventeen chars..", longName.c_str()};
    for (const char* first : names) {
        for (const char* second : names) {
            TestEntity entity(first, false);
            EXPECT_STREQ(entity.getName(), first);
            entity.setName(second);
            EXPECT_STREQ(entity.getName(), second);
            const std::string expected = std::string(second).substr(std::strlen(second) / 2);
            entity.setName(entity.getName() + std::strlen(second) / 2); // its own text
            EXPECT_EQ(entity.getName(), expected);
            entity.setName(entity.getName());
            EXPECT_EQ(entity.getName(), expected);
        }
    }
    TestEntity unnamed(nullptr, true);
    EXPECT_STREQ(unnamed.getName(), "");
    unnamed.setName(nullptr);
    EXPECT_STREQ(unnamed.getName(), "");
}

TEST(EntityClassNames, MasksAreNamedByTheirHighestBit)
{
    using namespace EntityClassId;
    const struct
    {
        EntityClassMask mask;
        const char* name;
    } cases[] = {
        {bit(2) | bit(3) | bit(4) | bit(5) | bit(11), "Shape"},
        {bit(1), "SharedNetworkAttributes"},
        {bit(0), "NetworkStream"},
        {bit(2) | bit(3) | bit(4) | bit(5), "Transform"},
        {bit(51), "FoliageBendingSystem"},
        {bit(19), "CharacterSet"},
        {bit(4), "RawTransform"},
        {bit(6), "LodTransform"},
        {0, nullptr},
        {bit(52), nullptr},
        {bit(3) | bit(63), nullptr},
        {~EntityClassMask(0), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        if (c.name == nullptr)
            EXPECT_EQ(getMaskName(c.mask), nullptr);
        else
            EXPECT_STREQ(getMaskName(c.mask), c.name);
    }
    EXPECT_EQ(getName(Count), nullptr);
    for (uint32_t id = 0; id < Count; ++id)
        EXPECT_NE(getName(id), nullptr) << id;
}

TEST(EntityRegistryThreads, CreationDestructionAndLookupsOnFourThreads)
{
    constexpr int Threads = 4;
    constexpr int Rounds = 2000;
    std::atomic<bool> failed{false};
    std::vector<std::vector<uint32_t>> ids(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([t, &ids, &failed] {
            EntityManager& registry = EntityManager::getInstance();
            std::vector<std::unique_ptr<TestEntity>> alive;
            for (int i = 0; i < Rounds; ++i) {
                alive.push_back(std::make_unique<TestEntity>("worker", (i & 3) != 0));
                TestEntity* entity = alive.back().get();
                ids[t].push_back(entity->getId());
                Entity* found = registry.findEntity(entity->getId());
                if (found != (entity->isRegistered() ? entity : nullptr))
                    failed = true;
                if (i % 3 == 0) {
                    const uint32_t id = alive.front()->getId();
                    alive.erase(alive.begin());
                    if (registry.findEntity(id) != nullptr)
                        failed = true;
                }
                if (i % 500 == 0) {
                    std::vector<Entity*> all;
                    registry.collectEntities(all);
                }
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    EXPECT_FALSE(failed);

    // Every id handed out is unique.
    std::vector<uint32_t> all;
    for (const auto& list : ids)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

// One thread looks the same entities up over and over while another keeps taking them out of
// the registry and putting them back: each answer is the entity or none, and once the writer
// is done every lookup sees the final state.
TEST(EntityRegistryThreads, RepeatedLookupsWhileAnotherThreadChangesTheRegistry)
{
    EntityManager& registry = EntityManager::getInstance();
    std::vector<std::unique_ptr<TestEntity>> entities;
    for (int i = 0; i < 8; ++i)
        entities.push_back(std::make_unique<TestEntity>("shared", true));
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::thread reader([&] {
        while (!done.load()) {
            for (const auto& entity : entities) {
                Entity* found = registry.findEntity(entity->getId());
                if (found != nullptr && found != entity.get())
                    failed = true;
            }
        }
        for (size_t i = 0; i < entities.size(); ++i)
            if (registry.findEntity(entities[i]->getId()) != (i % 2 == 0 ? entities[i].get() : nullptr))
                failed = true;
    });
    for (int round = 0; round < 2000; ++round)
        for (const auto& entity : entities) {
            registry.removeEntity(entity.get());
            registry.addEntity(entity.get());
        }
    for (size_t i = 1; i < entities.size(); i += 2)
        registry.removeEntity(entities[i].get());
    done = true;
    reader.join();
    EXPECT_FALSE(failed);
    for (size_t i = 1; i < entities.size(); i += 2)
        registry.addEntity(entities[i].get());
}
