/*
 * Exercises the Linux CloudKit classes: archiving a record's system fields, asking for the account
 * status, and saving, querying and fetching records in a database kept as files. Operations are
 * added to the private database and run their blocks on a worker thread, so the helpers add an
 * operation, call waitForWorker() and then read what the blocks stored in local variables. The
 * account state, the faults and XDG_DATA_HOME belong to the whole process, which is why both
 * fixtures put them back in TearDown. Record change tags count up from "1", and many of the
 * expected results follow from that count.
 */
#include "platform/linux/cloudkit/CloudKit.h"
#include "platform/linux/foundation/NSNotificationCenter.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::vector<uint8_t> bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// With an empty tag the system fields are never set, so the archive holds the identity of a record
// that was never saved. The two dates are fixed, so archives that differ in length differ through
// the name or the tag.
std::vector<uint8_t> fieldsOf(const std::string& name, const std::string& tag)
{
    CKRecord record("file", name);
    if (!tag.empty())
        record.setSystemFields(tag, 1600000000123, 1700000000456);
    return record.encodeSystemFields();
}

struct CloudKitStandInTest : testing::Test
{
    void TearDown() override
    {
        // The wait comes before the resets, so a request still queued is answered under the state
        // its test had set.
        CloudKitTest::waitForWorker();
        CloudKitTest::setAccountError(false);
        CloudKitTest::setAccountStatus(CKAccountStatusAvailable);
    }
};
} // namespace

TEST_F(CloudKitStandInTest, SystemFieldsRoundTripWithoutTheFields)
{
    CKRecord record("file", "file_3");
    record.setString("view", "savegames");
    record.setAsset("content", CKAsset{"file:///tmp/file_3_data"});
    EXPECT_FALSE(record.hasSystemFields());
    // The values test the width and sign of the stored dates: -5 must come back negative, and
    // 1700000000456 does not fit in 32 bits.
    record.setSystemFields("tag-7", -5, 1700000000456);
    const std::vector<uint8_t> archive = record.encodeSystemFields();
    std::unique_ptr<CKRecord> rebuilt = CKRecord::decodeSystemFields(archive.data(), archive.size());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->recordType(), "file");
    EXPECT_EQ(rebuilt->recordName(), "file_3");
    EXPECT_EQ(rebuilt->zoneName(), "_defaultZone");
    EXPECT_EQ(rebuilt->recordChangeTag(), "tag-7");
    EXPECT_EQ(rebuilt->creationDate(), -5);
    EXPECT_EQ(rebuilt->modificationDate(), 1700000000456);
    EXPECT_TRUE(rebuilt->hasSystemFields());
    // Both fields were set before encoding, so the null results show that the archive leaves them
    // out.
    EXPECT_EQ(rebuilt->stringForKey("view"), nullptr);
    EXPECT_EQ(rebuilt->assetForKey("content"), nullptr);
    // A record the server never saw keeps its identity alone.
    const std::vector<uint8_t> fresh = fieldsOf("file_1", "");
    rebuilt = CKRecord::decodeSystemFields(fresh.data(), fresh.size());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->recordName(), "file_1");
    EXPECT_FALSE(rebuilt->hasSystemFields());
}

TEST_F(CloudKitStandInTest, BytesThatAreNoArchiveRebuildNoRecord)
{
    const std::vector<uint8_t> good = fieldsOf("file_2", "t");
    // Each variant departs from a good archive in one respect. An empty record name can be
    // encoded, but decoding must refuse it.
    std::vector<uint8_t> badMagic = good, badVersion = good, longer = good, noName = fieldsOf("", "t");
    badMagic[0] = 'X';
    badVersion[4] = 2;
    longer.push_back(0);
    // The empty case may pass a null pointer with size 0. The last case is one byte short and
    // `longer` is one byte over, so the length must match exactly.
    const std::vector<std::vector<uint8_t>> cases = {
        {}, bytes("CKSF"), badMagic, badVersion, longer, noName,
        std::vector<uint8_t>(good.begin(), good.end() - 1),
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(CKRecord::decodeSystemFields(cases[i].data(), cases[i].size()), nullptr) << "case " << i;
    // The unchanged archive still decodes, so the refusals above come from the changes and not
    // from a decoder that refuses everything.
    EXPECT_NE(CKRecord::decodeSystemFields(good.data(), good.size()), nullptr);
}

TEST_F(CloudKitStandInTest, TheAccountStatusIsAnsweredOnTheWorkerAndAChangePostsTheIdentityNotice)
{
    CKContainer* container = CKContainer::defaultContainer();
    EXPECT_EQ(container, CKContainer::defaultContainer());
    EXPECT_NE(container->privateCloudDatabase(), nullptr);

    struct Answer
    {
        CKAccountStatus status;
        bool error;
        std::thread::id thread;
    };
    std::vector<Answer> answers;
    // Waiting inside the helper lets the test thread read `answers` without a lock: the handler
    // has finished pushing by the time ask() returns.
    const auto ask = [&] {
        container->accountStatusWithCompletionHandler([&answers](CKAccountStatus status, const NSError* error) {
            answers.push_back({status, error != nullptr, std::this_thread::get_id()});
        });
        CloudKitTest::waitForWorker();
    };
    int notices = 0;
    // Just the address of this variable matters: it is the key under which the observer is added
    // and later removed.
    int observer = 0;
    NSNotificationCenter::defaultCenter().addObserver(&observer, NSUbiquityIdentityDidChangeNotification, nullptr,
                                                      [&notices](const NSNotification&) { ++notices; });
    // The counter may already hold requests of earlier tests, so the check below compares with
    // this starting value instead of with 3.
    const uint32_t requests = CloudKitTest::getAccountStatusRequests();
    ask();
    // Setting the same status twice must post one notice, not two, since the second call changes
    // nothing. Turning the error on further down posts none either, which leaves the total at 1.
    CloudKitTest::setAccountStatus(CKAccountStatusNoAccount);
    CloudKitTest::setAccountStatus(CKAccountStatusNoAccount);
    ask();
    // The status set is still "no account", yet the answer must become "could not determine": the
    // error takes precedence over the stored status.
    CloudKitTest::setAccountError(true);
    ask();
    // The handler refers to a local counter, so it has to go before the test returns. TearDown
    // sets the status back to available, and that change would otherwise reach a dead variable.
    NSNotificationCenter::defaultCenter().removeObserver(&observer);

    EXPECT_EQ(CloudKitTest::getAccountStatusRequests(), requests + 3);
    EXPECT_EQ(notices, 1);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].status, CKAccountStatusAvailable);
    EXPECT_FALSE(answers[0].error);
    EXPECT_EQ(answers[1].status, CKAccountStatusNoAccount);
    EXPECT_EQ(answers[2].status, CKAccountStatusCouldNotDetermine);
    EXPECT_TRUE(answers[2].error);
    for (const Answer& answer : answers)
        EXPECT_NE(answer.thread, std::this_thread::get_id());
}

namespace
{
// A private database of the test's own.
struct CloudKitServerTest : testing::Test
{
    void SetUp() override
    {
        // The old value is copied into a string because the pointer from getenv may no longer be
        // valid after setenv.
        const char* xdg = std::getenv("XDG_DATA_HOME");
        if (xdg != nullptr)
            m_oldXdg = xdg;
        // Kept apart from the value so that TearDown can tell a variable that was unset from one
        // that was set to an empty string.
        m_hadXdg = xdg != nullptr;
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        CloudKitTest::resetFaults();
    }
    // Faults are cleared before the wait, and the environment is restored after it, so work still
    // queued does not see the user's own data folder. The temporary folder outlives this call, as
    // members are destroyed after TearDown.
    void TearDown() override
    {
        CloudKitTest::resetFaults();
        CloudKitTest::waitForWorker();
        if (m_hadXdg)
            setenv("XDG_DATA_HOME", m_oldXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // Saves the record and waits: the per-record error code (0 without one); out receives the
    // saved record, or the server's record of a conflict.
    int32_t save(const std::shared_ptr<CKRecord>& record, CKRecordSavePolicy policy,
                 std::shared_ptr<CKRecord>* serverRecord = nullptr)
    {
        auto operation = std::make_shared<CKModifyRecordsOperation>(std::vector{record}, std::vector<std::string>{});
        operation->setSavePolicy(policy);
        // Stays -1 if the block never runs, which keeps a lost completion apart from 0, a save
        // that succeeded.
        int32_t code = -1;
        // Capturing locals by reference works because save() does not return before the worker is
        // done with the operation.
        operation->setPerRecordCompletionBlock([&](const std::shared_ptr<CKRecord>& saved, const CKError* error) {
            code = error != nullptr ? error->code : 0;
            if (serverRecord != nullptr)
                *serverRecord = error != nullptr ? error->serverRecord : saved;
        });
        CKContainer::defaultContainer()->privateCloudDatabase()->addOperation(operation);
        CloudKitTest::waitForWorker();
        return code;
    }

    std::shared_ptr<CKRecord> newRecord(const std::string& name, const std::string& view, const std::string& content)
    {
        // The slash is replaced in the local file's name alone. For "bad/name" the source is
        // "bad_name.src" while the record keeps its slash, so the name reaches the save unchanged.
        std::string source = name + ".src";
        std::replace(source.begin(), source.end(), '/', '_');
        const std::string asset = dir.file(source);
        EXPECT_TRUE(test::writeFile(asset, content));
        auto record = std::make_shared<CKRecord>("file", name);
        record->setString("view", view);
        record->setString("metadata", "meta of " + name);
        record->setAsset("content", CKAsset{asset});
        return record;
    }

    std::vector<std::string> query(const NSPredicate& predicate, bool cancelAfterFirst = false)
    {
        auto operation = std::make_shared<CKQueryOperation>(CKQuery{"file", predicate});
        // Asking for "view" alone must leave the other fields unset, which the fetched block
        // checks on each record it gets.
        operation->setDesiredKeys({"view"});
        std::vector<std::string> names;
        bool failed = false;
        // The pointer does not own the operation; the local shared_ptr keeps it alive until the
        // wait below is over.
        CKQueryOperation* raw = operation.get();
        operation->setRecordFetchedBlock([&](const std::shared_ptr<CKRecord>& record) {
            EXPECT_EQ(record->assetForKey("content"), nullptr);
            EXPECT_EQ(record->stringForKey("metadata"), nullptr);
            names.push_back(record->recordName());
            if (cancelAfterFirst)
                raw->cancel();
        });
        operation->setQueryCompletionBlock([&](const void*, const CKError* error) { failed = error != nullptr; });
        CKContainer::defaultContainer()->privateCloudDatabase()->addOperation(operation);
        CloudKitTest::waitForWorker();
        // The marker goes in last, so a single comparison of the list covers the names, their
        // order and the outcome. A cancelled query counts as failed too.
        if (failed)
            names.push_back("<failed>");
        return names;
    }

    test::TempDir dir;
    bool m_hadXdg = false;
    std::string m_oldXdg;
};
} // namespace

TEST_F(CloudKitServerTest, SavesStampRisingChangeTagsAndKeepTheContentAsAFile)
{
    const std::shared_ptr<CKRecord> sent = newRecord("file_1", "savegames", "first content");
    std::shared_ptr<CKRecord> first, record;
    // The record has no change tag and the server holds none of that name, so the "unchanged"
    // policy lets it be created. The result arrives in a separate record, and the one sent keeps
    // its empty tag.
    ASSERT_EQ(save(sent, CKRecordSaveIfServerRecordUnchanged, &first), 0);
    EXPECT_EQ(first->recordChangeTag(), "1");
    EXPECT_EQ(sent->recordChangeTag(), "");
    const NSDate firstModified = first->modificationDate();
    // Saving `first` with tag "1" moves the server to "2", but `first` itself still says "1". That
    // is what makes the next save of it a conflict.
    ASSERT_EQ(save(first, CKRecordSaveIfServerRecordUnchanged, &record), 0);
    EXPECT_EQ(record->recordChangeTag(), "2");
    // The first one's change tag is stale now.
    EXPECT_EQ(save(first, CKRecordSaveIfServerRecordUnchanged), CKErrorServerRecordChanged);
    // Strictly greater: two saves in quick succession must still get different modification dates.
    EXPECT_GT(record->modificationDate(), firstModified);

    const std::shared_ptr<CKRecord> stored = CloudKitTest::getServerRecord("file_1");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->recordChangeTag(), "2");
    EXPECT_EQ(stored->creationDate(), record->creationDate());
    ASSERT_NE(stored->stringForKey("metadata"), nullptr);
    EXPECT_EQ(*stored->stringForKey("metadata"), "meta of file_1");
    ASSERT_NE(stored->assetForKey("content"), nullptr);
    EXPECT_EQ(test::readFile(stored->assetForKey("content")->fileURL), "first content");
    EXPECT_EQ(test::readFile(CloudKitTest::getDatabaseFolder() + "file_1.asset"), "first content");
    // The refused save is listed as well, so three policies are expected although two saves went
    // through.
    EXPECT_EQ(CloudKitTest::getSavePolicies(),
              std::vector<CKRecordSavePolicy>(3, CKRecordSaveIfServerRecordUnchanged));
}

TEST_F(CloudKitServerTest, TheSavePoliciesAndTheFaults)
{
    CloudKitTest::putServerRecord("file_1", "savegames", "other device", "theirs");
    std::shared_ptr<CKRecord> stale = newRecord("file_1", "savegames", "mine");

    // A record the server holds but this save has not seen: changed, with the server's record.
    std::shared_ptr<CKRecord> serverRecord;
    EXPECT_EQ(save(stale, CKRecordSaveIfServerRecordUnchanged, &serverRecord), CKErrorServerRecordChanged);
    ASSERT_NE(serverRecord, nullptr);
    EXPECT_EQ(serverRecord->recordChangeTag(), "1");
    EXPECT_EQ(*serverRecord->stringForKey("metadata"), "other device");
    // Saved on the server's change tag, it goes through; overwriting ignores the tag.
    serverRecord->setString("metadata", "mine");
    // The content is replaced along with the metadata, so the record saved next has the server's
    // change tag but local data.
    serverRecord->setAsset("content", *stale->assetForKey("content"));
    EXPECT_EQ(save(serverRecord, CKRecordSaveIfServerRecordUnchanged), 0);
    EXPECT_EQ(save(newRecord("file_1", "savegames", "forced"), CKRecordSaveAllKeys), 0);
    // The tag was "1" when the record was put there, "2" after the merged save and "3" after the
    // forced one. The refused save used up no number.
    EXPECT_EQ(CloudKitTest::getServerRecord("file_1")->recordChangeTag(), "3");

    // A record with system fields whose server copy went: unknown item.
    CloudKitTest::loseServerRecord("file_1");
    // The record still has its change tag, so a missing server copy is an error here, whereas a
    // record without system fields would simply be created.
    EXPECT_EQ(save(serverRecord, CKRecordSaveIfServerRecordUnchanged), CKErrorUnknownItem);

    const struct
    {
        const char* name;
        void (*set)(bool);
        int32_t code;
    } faults[] = {
        {"quota", CloudKitTest::setQuotaExceeded, CKErrorQuotaExceeded},
        {"network", CloudKitTest::setNetworkFailure, CKErrorNetworkFailure},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        fault.set(true);
        // A new name and the policy that ignores tags rule out a conflict, so the code can be put
        // down to the fault.
        EXPECT_EQ(save(newRecord("file_2", "savegames", "x"), CKRecordSaveAllKeys), fault.code);
        EXPECT_EQ(CloudKitTest::getServerRecord("file_2"), nullptr);
        // Switched off within the loop, so the next case meets its own fault alone and the save
        // after the loop meets none.
        fault.set(false);
    }
    EXPECT_EQ(save(newRecord("bad/name", "savegames", "x"), CKRecordSaveAllKeys), CKErrorUnknownItem);
}

TEST_F(CloudKitServerTest, QueriesByViewWithTheDesiredKeysAndCancellation)
{
    CloudKitTest::putServerRecord("a", "savegames", "m", "1");
    CloudKitTest::putServerRecord("b", "other", "m", "2");
    CloudKitTest::putServerRecord("c", "savegames", "m", "3");
    // A file that is no record file is passed over.
    ASSERT_TRUE(test::writeFile(CloudKitTest::getDatabaseFolder() + "d.record", "CKSR junk"));

    EXPECT_EQ(query(NSPredicate::predicateWithFormat("TRUEPREDICATE")), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(query(NSPredicate::predicateWithFormat("view == %@", "savegames")), (std::vector<std::string>{"a", "c"}));
    // An empty list without the marker means that a query matching nothing still succeeds.
    EXPECT_EQ(query(NSPredicate::predicateWithFormat("view == %@", "none")), std::vector<std::string>{});
    // Cancelling from within the first record's block must keep "b" and "c" from being delivered
    // and end the query with an error.
    EXPECT_EQ(query(NSPredicate::predicateWithFormat("TRUEPREDICATE"), true), (std::vector<std::string>{"a", "<failed>"}));
    CloudKitTest::setNetworkFailure(true);
    EXPECT_EQ(query(NSPredicate::predicateWithFormat("TRUEPREDICATE")), std::vector<std::string>{"<failed>"});
}

TEST_F(CloudKitServerTest, FetchesWithOrWithoutContentAndTheTimeOut)
{
    CloudKitTest::putServerRecord("a", "savegames", "meta", "content bytes");
    struct Fetched
    {
        std::shared_ptr<CKRecord> record;
        std::vector<double> progress;
        int32_t code = -1;
    };
    const auto fetch = [](const std::string& name, bool content, double timeout) {
        auto operation = std::make_shared<CKFetchRecordsOperation>(std::vector{name});
        if (!content)
            operation->setDesiredKeys({"metadata", "view"});
        operation->configuration().timeoutIntervalForResource = timeout;
        // The blocks share ownership of the result, so it stays valid for as long as the operation
        // keeps them.
        auto fetched = std::make_shared<Fetched>();
        operation->setPerRecordProgressBlock([fetched](const std::string&, double p) { fetched->progress.push_back(p); });
        operation->setPerRecordCompletionBlock(
            [fetched](const std::shared_ptr<CKRecord>& record, const std::string&, const CKError* error) {
                // On an error the record stays null. The code is taken from the block for the
                // whole fetch, so the error of a single missing record must show up there as well.
                if (error == nullptr)
                    fetched->record = record;
            });
        operation->setFetchRecordsCompletionBlock([fetched](const CKError* error) { fetched->code = error != nullptr ? error->code : 0; });
        CKContainer::defaultContainer()->privateCloudDatabase()->addOperation(operation);
        CloudKitTest::waitForWorker();
        return fetched;
    };

    std::shared_ptr<Fetched> whole = fetch("a", true, 120);
    ASSERT_NE(whole->record, nullptr);
    EXPECT_EQ(whole->code, 0);
    EXPECT_EQ(whole->progress, (std::vector{0.5, 1.0}));
    ASSERT_NE(whole->record->assetForKey("content"), nullptr);
    EXPECT_EQ(test::readFile(whole->record->assetForKey("content")->fileURL), "content bytes");

    std::shared_ptr<Fetched> metadata = fetch("a", false, 120);
    ASSERT_NE(metadata->record, nullptr);
    EXPECT_EQ(metadata->record->assetForKey("content"), nullptr);
    EXPECT_EQ(*metadata->record->stringForKey("metadata"), "meta");
    EXPECT_EQ(metadata->record->recordChangeTag(), "1");

    EXPECT_EQ(fetch("missing", true, 120)->code, CKErrorUnknownItem);
    // The delay of 50 ms exceeds a timeout of 0.01 s, which is 10 ms, so the first fetch fails.
    // With 120 s the same delay does no harm.
    CloudKitTest::setDelayMs(50);
    EXPECT_EQ(fetch("a", true, 0.01)->code, CKErrorNetworkFailure);
    EXPECT_NE(fetch("a", true, 120)->record, nullptr);
}

TEST_F(CloudKitServerTest, HeldOperationsStartWhenReleased)
{
    CloudKitTest::holdOperations(true);
    auto operation = std::make_shared<CKQueryOperation>(CKQuery{"file", NSPredicate::predicateWithFormat("TRUEPREDICATE")});
    // The plain `thread` variable is written before this flag is set and read after the flag was
    // seen true, so the flag also orders the access to it.
    std::atomic<bool> done{false};
    std::thread::id thread;
    operation->setQueryCompletionBlock([&](const void*, const CKError*) {
        thread = std::this_thread::get_id();
        done = true;
    });
    CKContainer::defaultContainer()->privateCloudDatabase()->addOperation(operation);
    // The wait must return even though an operation is held. That makes the check below reliable:
    // the block has not run because of the hold, not because the worker was slow.
    CloudKitTest::waitForWorker();
    EXPECT_FALSE(done);
    CloudKitTest::holdOperations(false);
    CloudKitTest::waitForWorker();
    EXPECT_TRUE(done);
    EXPECT_NE(thread, std::this_thread::get_id());
    // Holding and releasing must not count the operation twice.
    EXPECT_EQ(CloudKitTest::getOperationCount(), 1u);
}
