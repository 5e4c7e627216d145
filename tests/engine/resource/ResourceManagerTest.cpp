/*
 * Checks how the resource manager caches, shares, streams and deletes resources, mostly through a
 * fixture whose loader makes fake resources. A test sets the loader's behaviour first, then
 * requests names, compares the returned pointers and counts, and releases what it took. The shared
 * counters of creations, loads and deletions show whether a request hit the cache or made
 * something new. Later tests add real density maps, several threads, reloading, and kept lookups
 * that must agree with plain requests. The number of keys and the strict order of the keys serve
 * as the check on the cache itself.
 */
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/StreamQueue.h"
#include "tests/base/thread/ThreadTestSupport.h"
#include "tests/engine/resource/ResourceTestSupport.h"
#include "tests/support/DensityMapFiles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using test::IntDesc;
using test::TestLoader;
using test::TestResource;

constexpr int32_t Type = ResourceTypeSampleChunk;

// Builds the expected log line with its closing newline, because the tests compare captured errors
// as whole strings.
std::string cantLoad(const std::string& name)
{
    return "Error: Can't load resource '" + name + "'.\n";
}

// A manager with one test loader of type 3; checks the key order after every test.
class ResourceManagerTest : public ::testing::Test
{
protected:
    // The raw pointer is taken before the move, since the manager owns the loader afterwards.
    // Tests use it to change the loader's rules while the manager keeps it. The local variable
    // hides the member, hence this->.
    ResourceManagerTest()
    {
        auto loader = std::make_unique<TestLoader>(Type, counters, behaviour);
        this->loader = loader.get();
        manager.addLoader(std::move(loader));
    }
    // Runs while the members still exist, so the order is also checked after the releases a test
    // makes at its end.
    void TearDown() override { EXPECT_TRUE(manager.isKeyOrderStrict()); }

    // Requests a resource of the fixture's type and checks the key order straight after the call,
    // so a break is reported with the name that caused it. A non-null result carries one
    // reference, which the test has to give back with releaseResource.
    Resource* load(const char* name, const ResourceDesc* desc = nullptr, bool create = true, bool report = true,
                   StreamQueue* queue = nullptr)
    {
        Resource* r = manager.loadResource(name, Type, desc, queue, create, report);
        EXPECT_TRUE(manager.isKeyOrderStrict()) << name;
        return r;
    }

    // The counters and the behaviour must be declared before the manager. Members die in reverse
    // order, and both the loader and the resources hold references to the counters, which a
    // resource still raises in its destructor.
    test::ResourceCounters counters;
    test::ResourceBehaviour behaviour;
    ResourceManager manager;
    TestLoader* loader = nullptr;
    test::LogCapture log;
};
} // namespace

TEST_F(ResourceManagerTest, RequestsOfOneNameShareOneResourceUnlessTheirDescriptorsDiffer)
{
    // Two descriptors count as the same when neither is less than the other, so one and alsoOne
    // are equal by value although they are separate objects.
    IntDesc one(1), alsoOne(1), two(2);
    // The last row asks for a.wav with a descriptor although it was cached without one. A key
    // without descriptor matches any descriptor of its name, so resource 0 comes back.
    const struct
    {
        const char* name;
        const ResourceDesc* desc;
        int resource; // index of the resource the request must give
    } requests[] = {
        {"a.wav", nullptr, 0}, {"a.wav", nullptr, 0}, {"b.wav", &one, 1},
        {"b.wav", &alsoOne, 1}, {"b.wav", &two, 2}, {"b.wav", nullptr, 1}, // no descriptor: any of the name
        {"a.wav", &two, 0},
    };
    std::vector<Resource*> made;
    std::vector<Resource*> taken;
    for (const auto& r : requests) {
        Resource* got = load(r.name, r.desc);
        ASSERT_NE(got, nullptr) << r.name;
        taken.push_back(got);
        // An index equal to the number of resources seen so far marks a first appearance. Request
        // three, for instance, expects index 1 while one resource is known, so it is appended and
        // then trivially equals itself. That the three are really distinct follows from the
        // creation count below.
        if (static_cast<int>(made.size()) == r.resource)
            made.push_back(got);
        EXPECT_EQ(got, made[static_cast<size_t>(r.resource)]) << r.name;
    }
    EXPECT_EQ(counters.created.load(), 3);
    // Requests one, two and seven gave a.wav, so it holds three references.
    EXPECT_EQ(made[0]->getRefCount(), 3);
    // Each request took its own reference, so the list holds repeated pointers on purpose, and a
    // resource goes only with its last entry.
    for (Resource* r : taken)
        manager.releaseResource(r);
    EXPECT_EQ(counters.destroyed.load(), 3);
    EXPECT_EQ(manager.getNumKeys(), 0u);
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(ResourceManagerTest, TheBasePathPrefixIsCutOff)
{
    test::ServedFolder folder;
    Resource* relative = load("sounds/engine.wav");
    Resource* full = load((folder.base() + "sounds/engine.wav").c_str());
    EXPECT_EQ(relative, full);
    EXPECT_EQ(relative->getName(), "sounds/engine.wav");
    // Only the exact prefix is cut: another case is another name.
    std::string upper = folder.base();
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    Resource* other = load((upper + "sounds/engine.wav").c_str());
    EXPECT_NE(other, relative);
    // A name given with its length takes the same road, and a name shorter than the prefix
    // keeps what it has.
    Resource* sized = manager.loadResource(folder.base() + "sounds/engine.wav", Type, nullptr, nullptr, true, true);
    EXPECT_EQ(sized, relative);
    // Drops the last character of the base path, which makes the name one shorter than the prefix.
    // A comparison over the full prefix length must not run past its end or cut anything.
    const std::string shortName = folder.base().substr(0, folder.base().size() - 1);
    Resource* shorter = manager.loadResource(shortName, Type, nullptr, nullptr, true, true);
    ASSERT_NE(shorter, nullptr);
    EXPECT_EQ(shorter->getName(), shortName);
    for (Resource* r : {relative, full, other, sized, shorter})
        manager.releaseResource(r);
    EXPECT_EQ(manager.getNumKeys(), 0u);
}

TEST_F(ResourceManagerTest, UnresolvableNamesAndMissingLoadersFailWithTheirMessages)
{
    loader->needsDot = true;
    // The error texts show the order of the steps. An unresolvable name fails before the create
    // flag matters, and the missing loader is reported even with report off, but only when the
    // resource was to be created.
    const struct
    {
        const char* name;
        int32_t type;
        bool create;
        bool report;
        const char* error; // expected error line, or null for none
    } cases[] = {
        {"nodot", Type, true, true, "Error: Can't load resource 'nodot'.\n"},
        {"nodot", Type, true, false, nullptr},
        {"nodot", Type, false, true, "Error: Can't load resource 'nodot'.\n"}, // resolution comes first
        {"fine.wav", Type, false, true, nullptr},                              // resolvable, not created: silent
        {"x.dds", ResourceTypeTexture, false, true, nullptr},                  // no loader, not created: silent
        {"x.dds", ResourceTypeTexture, true, false, "Error: No loader found to load resource 'x.dds'.\n"},
    };
    for (const auto& c : cases) {
        log.clear();
        // Calls the manager directly because the fixture's helper always passes its own type, and
        // two rows need a type without a loader.
        EXPECT_EQ(manager.loadResource(c.name, c.type, nullptr, nullptr, c.create, c.report), nullptr) << c.name;
        if (c.error == nullptr) {
            EXPECT_TRUE(log.errors.empty()) << c.name;
        } else {
            ASSERT_EQ(log.errors.size(), 1u) << c.name;
            EXPECT_EQ(log.errors[0], c.error);
        }
    }
    EXPECT_EQ(counters.created.load(), 0);
}

TEST_F(ResourceManagerTest, AFailedLoadIsDeletedAndReportedWhenAsked)
{
    // The rows stand for a failing load with and without a report, a stream step that fails, and
    // one that claims success without moving on. The last must end in a failure too, not in an
    // endless loop.
    const struct
    {
        bool loadSucceeds;
        bool failStream;
        bool stall;
        bool report;
    } cases[] = {
        {false, false, false, true}, {false, false, false, false}, {true, true, false, true}, {true, false, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The fields of the behaviour come in another order than those of the row: stall stands
        // before failStream. The loader refers to this object, so the new values hold for the
        // resource made next.
        behaviour = {c.loadSucceeds, 3, c.stall, c.failStream};
        log.clear();
        const std::string name = "f" + std::to_string(n++) + ".wav";
        EXPECT_EQ(load(name.c_str(), nullptr, true, c.report), nullptr);
        // Equal counts after each round mean the failed resource was already deleted inside the
        // request, so there is nothing for the caller to release.
        EXPECT_EQ(counters.created.load(), counters.destroyed.load());
        EXPECT_EQ(log.errors.size(), c.report ? 1u : 0u);
        if (c.report) {
            EXPECT_EQ(log.errors[0], cantLoad(name));
        }
    }
    EXPECT_EQ(manager.getNumKeys(), 0u);
    std::vector<Resource*> listed;
    manager.getResources(listed);
    EXPECT_TRUE(listed.empty());
}

TEST_F(ResourceManagerTest, ASynchronousRequestFinishesAStreamingResourceAndAStalledOneFails)
{
    StreamQueue queue;
    // Must be set before the request, because a resource copies the behaviour when it is
    // constructed. For the same reason the stall switched on further down does not touch the
    // resource made here.
    behaviour.stepsToFinish = 3;
    // Streamed: returned while still streaming, and registered with the queue.
    Resource* streamed = load("s.wav", nullptr, true, true, &queue);
    ASSERT_NE(streamed, nullptr);
    EXPECT_EQ(streamed->getStreamingState(), 0);
    EXPECT_TRUE(queue.contains(streamed));
    // Synchronous: finished on this thread.
    Resource* finished = load("s.wav");
    ASSERT_EQ(finished, streamed);
    EXPECT_EQ(finished->getStreamingState(), 3);
    // Three calls move the state 0, 1, 2, 3. The queued request made none of them, so all belong
    // to the synchronous one.
    EXPECT_EQ(static_cast<TestResource*>(finished)->streamCalls, 3);

    behaviour.stallAfterFirstStep = true;
    Resource* stalled = load("stall.wav", nullptr, true, true, &queue);
    ASSERT_NE(stalled, nullptr);
    // Puts the state at 1, from where this resource's stream step returns true and changes
    // nothing. The synchronous request below therefore meets a resource that makes no progress
    // from its first step.
    static_cast<TestResource*>(stalled)->startStreaming();
    log.clear();
    // Without the bound this request would call stream for ever.
    EXPECT_EQ(load("stall.wav", nullptr, true, false), nullptr);
    // The request passed report as false, yet one error is logged: a cached resource that stalls
    // is reported either way, unlike a new one whose load fails.
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], cantLoad("stall.wav"));
    EXPECT_EQ(stalled->getRefCount(), 1); // still cached, no reference added
    EXPECT_EQ(load("stall.wav"), nullptr);
    EXPECT_EQ(log.errors.size(), 2u);

    // streamed and finished are one resource with two references, so these three releases delete
    // two resources. They must come before the end of the test, since the queue is a local and
    // dies before the fixture's manager.
    manager.releaseResource(streamed);
    manager.releaseResource(finished);
    manager.releaseResource(stalled);
    EXPECT_EQ(counters.destroyed.load(), 2);
    EXPECT_EQ(queue.getNumEntries(), 0u);
}

TEST_F(ResourceManagerTest, TheLastReleaseDeletesAndANewRequestLoadsAgain)
{
    // Releasing null is allowed and does nothing, which lets callers release a failed request
    // without a check.
    manager.releaseResource(nullptr);
    Resource* first = load("r.wav");
    Resource* second = load("r.wav");
    manager.releaseResource(first);
    EXPECT_EQ(counters.destroyed.load(), 0);
    manager.releaseResource(second);
    EXPECT_EQ(counters.destroyed.load(), 1);
    EXPECT_EQ(manager.getNumKeys(), 0u);
    Resource* again = load("r.wav");
    EXPECT_EQ(counters.created.load(), 2);
    EXPECT_EQ(counters.loads.load(), 2);
    manager.releaseResource(again);
}

TEST_F(ResourceManagerTest, ManagedLoadsKeepTheCountAndLiveUntilTheManagerGoes)
{
    bool created = false;
    Resource* plain = load("m.wav");
    // A managed request for a resource already cached reports created as false and adds no
    // reference. Only the reference of the plain request is therefore released at the end.
    Resource* managed = manager.loadManagedResource("m.wav", Type, nullptr, true, created);
    EXPECT_EQ(managed, plain);
    EXPECT_FALSE(created);
    EXPECT_EQ(plain->getRefCount(), 1);

    // Declared outside the inner block so that it outlives the local manager, whose destruction
    // deletes the resource and raises the count read afterwards.
    test::ResourceCounters ownCounters;
    {
        ResourceManager local;
        local.addLoader(std::make_unique<TestLoader>(Type, ownCounters, behaviour));
        Resource* kept = local.loadManagedResource("main.lua", Type, nullptr, true, created);
        EXPECT_TRUE(created);
        // The single reference belongs to the manager and is not released here. A second managed
        // request leaves it at 1, and the resource goes when the manager does.
        EXPECT_EQ(kept->getRefCount(), 1);
        EXPECT_EQ(local.loadManagedResource("main.lua", Type, nullptr, true, created), kept);
        EXPECT_FALSE(created);
        EXPECT_EQ(kept->getRefCount(), 1);
    }
    EXPECT_EQ(ownCounters.destroyed.load(), 1);
    manager.releaseResource(plain);
}

TEST_F(ResourceManagerTest, ANamelessRegisteredResourceIsListedButNeverReturned)
{
    auto* made = new TestResource("code.wav", Type, nullptr, counters, behaviour);
    // A resource made in code starts without a reference from a request, so the test takes the one
    // that its releaseResource call gives back later.
    made->addReference();
    // With false as the last argument the resource enters the list but gets no key. A lookup of
    // its name finds nothing, and a creating request makes a second resource of the same name.
    manager.registerResource(made, nullptr, false);
    std::vector<Resource*> listed;
    manager.getResources(listed);
    EXPECT_EQ(listed, std::vector<Resource*>{made});
    EXPECT_EQ(load("code.wav", nullptr, false), nullptr);
    Resource* loaded = load("code.wav");
    EXPECT_NE(loaded, made);
    manager.releaseResource(loaded);
    manager.releaseResource(made);
    listed.clear();
    manager.getResources(listed);
    EXPECT_TRUE(listed.empty());
}

TEST_F(ResourceManagerTest, MappedNamesNeverPutADescriptorlessKeyBesideDescribedOnes)
{
    loader->aliasFrom = "alias.wav";
    loader->aliasTo = "real.wav";
    IntDesc b(2), c(3);
    // The real file, loaded without descriptor: its keys carry none.
    Resource* real = load("real.wav");
    // A resource made in code under the alias, with a descriptor.
    auto* coded = new TestResource("alias.wav", Type, nullptr, counters, behaviour);
    coded->addReference();
    // Here the last argument is true, so the resource is cached under the alias together with
    // descriptor c.
    manager.registerResource(coded, &c, true);
    // Another descriptor under the alias maps to the real file; its second key would carry
    // no descriptor beside (alias, c).
    Resource* viaAlias = load("alias.wav", &b);
    EXPECT_EQ(viaAlias, real);
    EXPECT_EQ(load("alias.wav", &c, false), coded);
    EXPECT_EQ(load("real.wav", &c, false), real);
    // real was handed out three times, and coded has its own reference plus one from the lookup,
    // hence three and two entries. The casts give the list a single element type.
    for (Resource* r : {real, viaAlias, static_cast<Resource*>(coded), real, static_cast<Resource*>(coded)})
        manager.releaseResource(r);
    EXPECT_EQ(manager.getNumKeys(), 0u);
}

TEST_F(ResourceManagerTest, ANewTextWithTheSameBytesIsNotAMapping)
{
    // The loader now returns a new array with the same characters. A comparison of pointers alone
    // would take that for a mapping and add a second key for the same name.
    loader->copyName = true;
    Resource* r = load("same.wav");
    EXPECT_EQ(manager.getNumKeys(), 1u);
    manager.releaseResource(r);
}

TEST_F(ResourceManagerTest, TheFirstLoaderOfATypeStays)
{
    test::ResourceCounters other;
    // The second loader has counters of its own, which shows who served the request. They stay at
    // 0, and neither this loader nor the null one adds an entry to the loader order.
    manager.addLoader(std::make_unique<TestLoader>(Type, other, behaviour));
    manager.addLoader(nullptr);
    Resource* r = load("first.wav");
    EXPECT_EQ(counters.created.load(), 1);
    EXPECT_EQ(other.created.load(), 0);
    EXPECT_EQ(manager.getLoaderOrder(), std::vector<int32_t>{Type});
    manager.releaseResource(r);
}

TEST(DensityMapResourceTest, AnImageNameWithOnlyTheBdmTwinIsCachedUnderBothNames)
{
    test::ServedFolder folder;
    // Only the .bdm file exists, so a request for fields.png has to resolve to it. For plain the
    // folder holds an unrelated extension, and plain.png must then resolve to itself.
    folder.write("fields.bdm", test::uniformBdm(32, 8, {}, 3));
    folder.write("plain.other", "other");
    ResourceManager manager;
    manager.addLoader(std::make_unique<GenericResourceDescLoader<DensityMap, DensityMapDesc>>(
        ResourceTypeDensityMap, &DensityMap::resolveFilename));
    DensityMapDesc desc;
    desc.numChannels = 8;
    desc.numCompressionRanges = 1;
    Resource* byImage = manager.loadResource("fields.png", ResourceTypeDensityMap, &desc, nullptr, true, true);
    ASSERT_NE(byImage, nullptr);
    // The resource keeps the name that was asked for, not the one it was resolved to.
    EXPECT_EQ(byImage->getName(), "fields.png");
    EXPECT_TRUE(byImage->isLoaded());
    EXPECT_EQ(static_cast<DensityMap*>(byImage)->getWidth(), 32u);
    EXPECT_EQ(manager.getNumKeys(), 2u);
    // Create is false, so this can only come from the cache. It proves that the second key carries
    // the resolved name, and it takes a reference of its own.
    Resource* byTwin = manager.loadResource("fields.bdm", ResourceTypeDensityMap, nullptr, nullptr, false, true);
    EXPECT_EQ(byTwin, byImage);
    EXPECT_TRUE(manager.isKeyOrderStrict());

    const struct
    {
        const char* name;
        const char* resolved;
    } names[] = {{"fields.png", "fields.bdm"}, {"x.BDM", "x.BDM"}, {"y.brle", "y.brle"},
                 {"plain.png", "plain.png"}, {"noext", "noext"}};
    for (const auto& n : names) {
        const char* resolved = DensityMap::resolveFilename(n.name);
        EXPECT_STREQ(resolved, n.resolved);
        // The resolver returns either the pointer it was given or a new array, so the pointers are
        // compared, not the texts. Deleting the given pointer would free a string literal.
        if (resolved != n.name)
            delete[] resolved;
    }
    manager.releaseResource(byImage);
    manager.releaseResource(byTwin);
}

TEST(ResourceManagerThreadTest, LookupsAndReleasesFromSeveralThreads)
{
    test::ResourceCounters counters;
    test::ResourceBehaviour behaviour;
    ResourceManager manager;
    manager.addLoader(std::make_unique<TestLoader>(Type, counters, behaviour));
    constexpr int Threads = 4, Rounds = 300;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < Rounds; ++i) {
                // The thread index shifts the names: in round 0 the four threads ask for shared0,
                // shared1, shared2 and shared0. Loads, cache hits and last releases of one name
                // can thus meet at any moment.
                const std::string name = "shared" + std::to_string((i + t) % 3) + ".wav";
                // Half the threads give the name with its length.
                Resource* r = t % 2 == 0 ? manager.loadResource(name.c_str(), Type, nullptr, nullptr, true, true)
                                         : manager.loadResource(name, Type, nullptr, nullptr, true, true);
                // The name is read while this thread still holds its reference. A null result is
                // counted before getName could be called on it.
                if (r == nullptr || r->getName() != name)
                    failures.fetch_add(1);
                manager.releaseResource(r);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // How many resources are made depends on timing, so only the balance is checked, after all
    // threads have been joined.
    EXPECT_EQ(counters.created.load(), counters.destroyed.load());
    EXPECT_EQ(manager.getNumKeys(), 0u);
}

TEST_F(ResourceManagerTest, ReloadGoesThroughTheCustomReloaderOrLoadsAgain)
{
    // Counts its calls in a variable of the test and returns true, so a reload that goes through
    // it can be told from one that loads again.
    class CountingReloader : public Resource::CustomResourceReloader
    {
    public:
        explicit CountingReloader(int& calls) : m_calls(calls) {}
        bool reload(Resource*) override { return ++m_calls > 0; }

    private:
        int& m_calls;
    };
    Resource* r = load("reload.wav");
    ASSERT_NE(r, nullptr);
    auto* resource = static_cast<TestResource*>(r);
    EXPECT_EQ(counters.loads.load(), 1);
    // Without a reloader: reset, unload, load and one stream step.
    EXPECT_TRUE(r->reload());
    EXPECT_EQ(counters.loads.load(), 2);
    EXPECT_EQ(resource->streamCalls, 2);
    EXPECT_EQ(r->getStreamingState(), 3);
    int calls = 0;
    r->setReloader(std::make_unique<CountingReloader>(calls));
    EXPECT_TRUE(r->reload());
    EXPECT_EQ(calls, 1);
    // Still 2: the custom reloader replaced the load and did not run beside it.
    EXPECT_EQ(counters.loads.load(), 2);
    r->setReloader(std::make_unique<Resource::EmptyResourceReloader>());
    EXPECT_TRUE(r->reload());
    // Null brings back the default road. The count goes from 2 to 3 through this reload alone, so
    // the empty reloader before it reported success without loading.
    r->setReloader(nullptr);
    EXPECT_TRUE(r->reload());
    EXPECT_EQ(counters.loads.load(), 3);
    manager.releaseResource(r);
}

TEST_F(ResourceManagerTest, ARequestWithoutDescriptorFindsTheKeyLeftWhenItsNeighbourGoes)
{
    // The first and the second of two described keys of one name leave first, in turn.
    for (const size_t leaving : {0u, 1u}) {
        IntDesc one(1), two(2);
        Resource* described[] = {load("c.wav", &one), load("c.wav", &two)};
        ASSERT_NE(described[0], nullptr);
        ASSERT_NE(described[0], described[1]);
        Resource* staying = described[1 - leaving];
        manager.releaseResource(described[leaving]);
        const int created = counters.created.load();
        Resource* found = load("c.wav", nullptr, false);
        EXPECT_EQ(found, staying) << leaving;
        EXPECT_EQ(counters.created.load(), created);
        // The lookup added a reference to the one that staying holds, so the same resource is
        // released twice before the cache is empty.
        manager.releaseResource(found);
        manager.releaseResource(staying);
        EXPECT_EQ(load("c.wav", nullptr, false), nullptr) << leaving;
        EXPECT_EQ(manager.getNumKeys(), 0u);
    }
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(ResourceManagerTest, ARepeatedNameIsFoundOnlyForItsTypeAndOnlyWhileCached)
{
    Resource* first = load("e.wav");
    Resource* second = load("e.wav");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    // With create off a type without a loader gives null silently. The next line does the same for
    // a name that is only the beginning of a cached one.
    EXPECT_EQ(manager.loadResource("e.wav", Type + 1, nullptr, nullptr, false, false), nullptr);
    EXPECT_EQ(load("e.wa", nullptr, false), nullptr);
    Resource* other = load("f.wav");
    EXPECT_NE(other, first);
    Resource* third = load("e.wav");
    EXPECT_EQ(third, first);
    EXPECT_EQ(first->getRefCount(), 3);
    for (Resource* r : {first, second, third, other})
        manager.releaseResource(r);
    EXPECT_EQ(counters.destroyed.load(), 2);
    // Gone from the cache: a lookup without creating finds nothing, a load makes it anew.
    EXPECT_EQ(load("e.wav", nullptr, false), nullptr);
    Resource* again = load("e.wav");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(counters.created.load(), 3);
    EXPECT_EQ(again->getRefCount(), 1);
    manager.releaseResource(again);
    EXPECT_TRUE(log.errors.empty());
}

// A kept lookup is a shortcut only: whatever happened since, it gives what a plain request
// of the name gives, and it takes the plain road whenever the cache or the base path changed.
TEST_F(ResourceManagerTest, AKeptLookupGivesWhatAPlainRequestGivesWhateverHappenedSince)
{
    ResourceManager::NameLookup lookup;
    // Captures the lookup by reference, so all calls share and update one object, also after the
    // test assigns a new one. Report is off here.
    const auto viaLookup = [&](const std::string& name, bool create = true, StreamQueue* queue = nullptr,
                               int32_t type = Type) {
        Resource* r = manager.loadResource(name, type, queue, create, false, lookup);
        EXPECT_TRUE(manager.isKeyOrderStrict()) << name;
        return r;
    };
    Resource* first = viaLookup("n.wav");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(viaLookup("n.wav"), first);
    EXPECT_EQ(load("n.wav"), first);
    EXPECT_EQ(first->getRefCount(), 3);
    EXPECT_EQ(counters.created.load(), 1);
    // Another type with the same lookup is another request.
    EXPECT_EQ(viaLookup("n.wav", false, nullptr, Type + 1), nullptr);
    // Other names coming and going change nothing for this one.
    Resource* other = load("o.wav");
    EXPECT_EQ(viaLookup("n.wav"), first);
    manager.releaseResource(other);
    EXPECT_EQ(viaLookup("n.wav"), first);
    // Three references from before plus two from the lookups around the release of o.wav. The
    // failed request for the other type added none.
    EXPECT_EQ(first->getRefCount(), 5);
    for (int i = 0; i < 5; ++i)
        manager.releaseResource(first);
    EXPECT_EQ(counters.destroyed.load(), 2);
    // Deleted: nothing is found without creating, and a load makes a new one even where the
    // allocator puts it at the old address.
    EXPECT_EQ(viaLookup("n.wav", false), nullptr);
    Resource* again = viaLookup("n.wav");
    ASSERT_NE(again, nullptr);
    // The three are n.wav, o.wav and the second n.wav. The count proves a new resource where a
    // comparison of addresses could not.
    EXPECT_EQ(counters.created.load(), 3);
    EXPECT_EQ(again->getRefCount(), 1);
    EXPECT_EQ(again->getName(), "n.wav");
    manager.releaseResource(again);

    // A streaming resource: with a queue it comes back still streaming, without one finished.
    // Another name, another lookup.
    lookup = ResourceManager::NameLookup();
    behaviour.stepsToFinish = 3;
    StreamQueue queue;
    Resource* streamed = viaLookup("s.wav", true, &queue);
    ASSERT_NE(streamed, nullptr);
    EXPECT_EQ(viaLookup("s.wav", true, &queue), streamed);
    EXPECT_EQ(streamed->getStreamingState(), 0);
    EXPECT_EQ(viaLookup("s.wav"), streamed);
    EXPECT_EQ(streamed->getStreamingState(), 3);
    // The second queued request left the state at 0, so the three steps all come from the request
    // without a queue.
    EXPECT_EQ(static_cast<TestResource*>(streamed)->streamCalls, 3);
    for (int i = 0; i < 3; ++i)
        manager.releaseResource(streamed);
    EXPECT_EQ(manager.getNumKeys(), 0u);
    EXPECT_TRUE(log.errors.empty());
}

// A kept lookup used while the cache's lock is held, by a loader of this thread or by
// another thread, gives the cached resource with one more reference as at any other time.
using ResourceManagerLockThreadTest = ResourceManagerTest;
TEST_F(ResourceManagerLockThreadTest, AKeptLookupWhileTheCacheIsHeldGivesTheCachedResource)
{
    ResourceManager::NameLookup lookup;
    Resource* kept = manager.loadResource("k.wav", Type, nullptr, true, false, lookup);
    ASSERT_NE(kept, nullptr);
    std::vector<Resource*> nested;
    // Set only after k.wav is cached: the hook runs in each creation, so a nested request that had
    // to create would call it again without end. The nested call also needs the manager's lock to
    // admit the thread that already holds it.
    loader->onCreate = [&] { nested.push_back(manager.loadResource("k.wav", Type, nullptr, true, false, lookup)); };
    Resource* outer = load("m.wav");
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0], kept);
    EXPECT_EQ(kept->getRefCount(), 2);

    // Another thread's lookup waits for the loader that holds the cache, then finds it too.
    Resource* fromThread = nullptr;
    std::atomic<pid_t> tid{0};
    std::thread other;
    // The hook starts the other thread while this one holds the lock, waits until its id is known,
    // and returns only once it is blocked. Otherwise the lookup might run after the lock is free
    // and test nothing.
    loader->onCreate = [&] {
        other = std::thread([&] {
            tid = gettid();
            fromThread = manager.loadResource("k.wav", Type, nullptr, true, false, lookup);
        });
        EXPECT_TRUE(test::waitFor([&] { return tid.load() != 0; }));
        EXPECT_TRUE(test::waitUntilBlocked(tid.load()));
    };
    Resource* third = load("t.wav");
    // Must come before the assertion, which would leave the function with a joinable thread and
    // end the program. It also makes fromThread readable here.
    other.join();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(fromThread, kept);
    EXPECT_EQ(kept->getRefCount(), 3);
    EXPECT_EQ(counters.created.load(), 3);
    // The hook refers to locals of this test, while the loader lives on in the fixture, so it is
    // cleared before they die.
    loader->onCreate = nullptr;
    for (Resource* r : {kept, kept, kept, outer, third})
        manager.releaseResource(r);
    EXPECT_EQ(manager.getNumKeys(), 0u);
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(ResourceManagerTest, AKeptLookupFollowsTheBasePathAndStaysWithItsManager)
{
    ResourceManager::NameLookup lookup;
    Resource* full = nullptr;
    std::string fullName;
    {
        // The base path holds only as long as this object lives, so the end of the block takes it
        // away while the cached resource and the lookup remain.
        test::ServedFolder folder;
        fullName = folder.base() + "sounds/e.wav";
        full = manager.loadResource(fullName, Type, nullptr, true, true, lookup);
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(full->getName(), "sounds/e.wav");
        EXPECT_EQ(manager.loadResource(fullName, Type, nullptr, true, true, lookup), full);
    }
    // The base path is gone: the full name is a name of its own now.
    Resource* uncut = manager.loadResource(fullName, Type, nullptr, true, true, lookup);
    ASSERT_NE(uncut, nullptr);
    EXPECT_NE(uncut, full);
    EXPECT_EQ(uncut->getName(), fullName);

    // Another manager never takes this manager's lookup for its own.
    test::ResourceCounters otherCounters;
    test::ResourceBehaviour otherBehaviour;
    ResourceManager other;
    other.addLoader(std::make_unique<TestLoader>(Type, otherCounters, otherBehaviour));
    // The lookup last served this very name and type in the first manager. With create off the
    // second manager must give null, as its own cache is empty.
    EXPECT_EQ(other.loadResource(fullName, Type, nullptr, false, false, lookup), nullptr);
    Resource* own = other.loadResource(fullName, Type, nullptr, true, true, lookup);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, uncut);
    EXPECT_EQ(otherCounters.created.load(), 1);
    // Each resource goes back to the manager that made it. full is listed twice below for the two
    // requests made inside the block.
    other.releaseResource(own);
    for (Resource* r : {full, full, uncut})
        manager.releaseResource(r);
    EXPECT_EQ(manager.getNumKeys(), 0u);
    EXPECT_TRUE(log.errors.empty());
}
