// The coin store's and the achievements' per-call work. The store's "ppc.bin" of 1000
// products written by storePersistentData, against building the same 12-byte records with
// MD5Util and writing them with FileUtil::writeFileAtomically; the comparison of 500 local
// and 500 remote achievements by synchronize, against std::set_symmetric_difference of the
// same ids (the steady state, where both sides agree).

#include "bench/BenchCheck.h"
#include "base/io/FileManager.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/io/MD5Util.h"
#include "base/io/NativeFileLoader.h"
#include "platform/ios/IOSAchievements.h"
#include "platform/ios/IOSInAppPurchaseImpl.h"
#include "platform/linux/foundation/PlatformLog.h"
#include "platform/linux/gamekit/GameCenter.h"
#include "platform/linux/storekit/StoreKit.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Measures saving the pending product counts and comparing achievements, each against a baseline
// that does the bare work with library calls. The Store and Service fixtures write their input
// files into a temporary directory, create the object under test on them and wait for the shared
// StoreKit or GameCenter singleton to go idle before anything is timed. Both fixtures reset that
// singleton on entry and exit, so two of one kind must not be alive at once. baselineRecords
// supplies the store's input file, the expected bytes and the baseline's workload.
constexpr uint32_t Products = 1000;
constexpr uint32_t Achievements = 500;
// The store's 25-byte constant, as an outside reader of the file knows it.
constexpr char CheckConstant[] = "braxen-pending-coins-2020";

// Writes value in little-endian order whatever the host's byte order: 2100 (0x834) becomes 34 08
// 00 00.
void put(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The records the store writes for counts 1 + number % 5 of products 0, 7, 14, ...
std::vector<uint8_t> baselineRecords()
{
    std::vector<uint8_t> buffer(Products * 12);
    // The digest input is 33 bytes: the record's first 8 and then the 25 characters of the
    // constant. The - 1 leaves out the terminating zero that sizeof counts.
    uint8_t input[8 + sizeof(CheckConstant) - 1];
    std::memcpy(input + 8, CheckConstant, sizeof(CheckConstant) - 1);
    for (uint32_t i = 0; i < Products; ++i) {
        uint8_t* record = buffer.data() + i * 12;
        // Record 8, for example, starts at byte 96 and holds product 56 with count 1 + 8 % 5 = 4.
        put(record, i * 7);
        put(record + 4, 1 + i % 5);
        std::memcpy(input, record, 8);
        uint8_t digest[MD5Util::DigestSize];
        MD5Util::computeDigest(input, sizeof(input), digest);
        // Only the first 4 bytes of the digest are kept, which fills the record up to 12 bytes.
        std::memcpy(record + 8, digest, 4);
    }
    return buffer;
}

bool writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The callback must write to the temporary path it is handed and not to path; its result tells
    // the helper whether the write succeeded.
    return FileUtil::writeFileAtomically(path.c_str(), [&bytes](const char* temporaryPath) {
        return FileUtil::writeFile(temporaryPath, bytes.data(), static_cast<uint32_t>(bytes.size()));
    });
}

// A store that has loaded 1000 pending counts. The set-up order matters: the loader is registered
// and both files are written before create is given their paths.
struct Store
{
    Store()
    {
        // A static initialiser runs once per process, so the loader is registered a single time
        // however often the benchmark library re-enters the benchmark and builds a new fixture.
        static const bool loader = (FileManager::getInstance().addLoader(new NativeFileLoader("", "", 10)), true);
        (void)loader;
        StoreKit::getInstance().reset();
        test::writeFile(dir.file("products.xml"),
                        "<inAppPurchases><inAppPurchase productId=\"0\" iosProductId=\"coins.a\"/></inAppPurchases>");
        const std::vector<uint8_t> records = baselineRecords();
        test::writeFile(dir.file("ppc.bin"), std::string(records.begin(), records.end()));
        store = IOSInAppPurchaseImpl::create(dir.file("products.xml").c_str(), (dir.path() + "/").c_str(), true);
        StoreKit::getInstance().waitUntilIdle();
    }
    ~Store()
    {
        // The store is released before the singleton it works with is reset; the directory goes
        // last, because dir is declared first.
        store.reset();
        StoreKit::getInstance().reset();
    }
    test::TempDir dir;
    std::unique_ptr<IOSInAppPurchaseImpl> store;
};

void BM_StorePendingCounts1000(benchmark::State& state)
{
    Store fixture;
    const std::vector<uint8_t> expected = baselineRecords();
    fixture.store->storePersistentData();
    const std::string written = test::readFile(fixture.dir.file("ppc.bin"));
    // The byte comparison fixes the order of the records too, not just their contents.
    if (!benchCheck(state,
                    fixture.store->getPendingProductCounts().size() == Products &&
                        written == std::string(expected.begin(), expected.end()),
                    "ppc.bin differs from the baseline's records"))
        return;
    for (auto _ : state)
        fixture.store->storePersistentData();
}
BENCHMARK(BM_StorePendingCounts1000)->Unit(benchmark::kMicrosecond);

void BM_Md5RecordsWriteAtomically1000(benchmark::State& state)
{
    test::TempDir dir;
    const std::string path = dir.file("ppc.bin");
    for (auto _ : state) {
        // Rebuilt in every iteration, so that the 1000 digests are part of the measured time along
        // with the file write.
        const std::vector<uint8_t> records = baselineRecords();
        benchmark::DoNotOptimize(writeAtomically(path, records));
    }
}
BENCHMARK(BM_Md5RecordsWriteAtomically1000)->Unit(benchmark::kMicrosecond);

// The same string goes into the list's iosId and into the service's achievements, which ties a
// numeric id to its service entry.
std::string identifierOf(uint32_t id)
{
    return "com.braxen.farm.achievement." + std::to_string(id);
}

// 1000 listed achievements; the cache holds the ids in `local`, the service those in `remote`.
struct Service
{
    Service(const std::vector<uint32_t>& local, const std::vector<uint32_t>& remote)
    {
        GameCenter& center = GameCenter::getInstance();
        center.reset();
        std::string list = "<achievements>";
        // Lists ids 0 to 999, which covers the even ids everyOther(0) gives and the odd ones the
        // check puts in their place.
        for (uint32_t id = 0; id < 2 * Achievements; ++id)
            list += "<achievement id=\"" + std::to_string(id) + "\" iosId=\"" + identifierOf(id) + "\"/>";
        list += "</achievements>";
        std::string cache;
        // The cache is a bare run of 4-byte little-endian ids without a header: 500 ids make 2000
        // bytes, and id 258 is stored as 02 01 00 00.
        for (uint32_t id : local)
            for (int i = 0; i < 4; ++i)
                cache.push_back(static_cast<char>((id >> (8 * i)) & 0xFF));
        test::writeFile(dir.file("achievements.dat"), cache);
        std::vector<GameCenter::Achievement> held;
        for (uint32_t id : remote)
            held.push_back(GameCenter::Achievement{identifierOf(id), 100.0, false});
        achievements = IOSAchievements::create((dir.path() + "/").c_str());
        // The service's side is filled before signIn, so the data is there for whatever signing in
        // starts; update and waitUntilIdle then let that finish before the constructor returns.
        center.setServiceAchievements(held);
        achievements->init(list.c_str());
        center.signIn();
        achievements->update(16.0f);
        center.waitUntilIdle();
    }
    ~Service()
    {
        achievements.reset();
        GameCenter::getInstance().reset();
    }
    test::TempDir dir;
    std::unique_ptr<IOSAchievements> achievements;
};

// Returns 500 ascending ids, 0, 2, ..., 998 for first = 0. The ascending order is what
// std::set_symmetric_difference requires of its inputs.
std::vector<uint32_t> everyOther(uint32_t first)
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < Achievements; ++i)
        ids.push_back(first + 2 * i);
    return ids;
}

// The ids of the comparison's lines, in their order.
std::vector<uint32_t> comparedIds()
{
    std::vector<uint32_t> ids;
    for (const PlatformLog::Entry& entry : PlatformLog::getEntries()) {
        unsigned id = 0;
        // sscanf returns 1 once the number has been converted, so log lines with another beginning
        // are passed over.
        if (std::sscanf(entry.text.c_str(), "Achievement %u was unlocked", &id) == 1)
            ids.push_back(id);
    }
    return ids;
}

void BM_AchievementsSynchronize500(benchmark::State& state)
{
    // The check: where the sides differ, synchronize acts on exactly their symmetric difference.
    {
        const std::vector<uint32_t> local = everyOther(0);
        std::vector<uint32_t> remote = everyOther(0);
        // Every tenth id becomes odd: remote[1 * 10] goes from 20 to 21. Then 20 is held only
        // locally and 21 only remotely, so 50 changes give the 100 differing ids checked below.
        for (uint32_t i = 0; i < 50; ++i)
            remote[i * 10] += 1;
        std::sort(remote.begin(), remote.end());
        Service differing(local, remote);
        // Drops the lines logged during set-up, so that comparedIds sees just those of the
        // synchronize call.
        PlatformLog::clear();
        differing.achievements->synchronize();
        std::vector<uint32_t> expected;
        std::set_symmetric_difference(local.begin(), local.end(), remote.begin(), remote.end(),
                                      std::back_inserter(expected));
        GameCenter::getInstance().waitUntilIdle();
        if (!benchCheck(state, comparedIds() == expected && expected.size() == 100,
                        "synchronize acted on other ids than the symmetric difference"))
            return;
    }
    // The differing fixture has ended with its block by now. Had it lived on, its destructor would
    // have reset the GameCenter that this one uses.
    const std::vector<uint32_t> ids = everyOther(0);
    Service same(ids, ids);
    PlatformLog::clear();
    for (auto _ : state)
        same.achievements->synchronize();
    // The log has gathered the lines of all iterations, so one test after the loop covers every
    // call without adding to the timing.
    benchCheck(state, comparedIds().empty(), "synchronize found differences between equal sides");
}
BENCHMARK(BM_AchievementsSynchronize500);

void BM_SymmetricDifference500(benchmark::State& state)
{
    const std::vector<uint32_t> local = everyOther(0);
    const std::vector<uint32_t> remote = everyOther(0);
    std::vector<uint32_t> difference;
    // 1000 is the most two lists of 500 can differ by, and clear() keeps the capacity, so the loop
    // never allocates.
    difference.reserve(2 * Achievements);
    for (auto _ : state) {
        difference.clear();
        std::set_symmetric_difference(local.begin(), local.end(), remote.begin(), remote.end(),
                                      std::back_inserter(difference));
        benchmark::DoNotOptimize(difference.data());
    }
}
BENCHMARK(BM_SymmetricDifference500);
} // namespace
