#include "platform/linux/cloudkit/CloudKit.h"
#include "platform/linux/foundation/NSNotificationCenter.h"

#include <gtest/gtest.h>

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
    std::vector<uint8_t> badMagic = good, badVersion = good, longer = good, noName = fieldsOf("", "t");
    badMagic[0] = 'X';
    badVersion[4] = 2;
    longer.push_back(0);
    const std::vector<std::vector<uint8_t>> cases = {
        {}, bytes("CKSF"), badMagic, badVersion, longer, noName,
        std::vector<uint8_t>(good.begin(), good.end() - 1),
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(CKRecord::decodeSystemFields(cases[i].data(), cases[i].size()), nullptr) << "case " << i;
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
    const auto ask = [&] {
        container->accountStatusWithCompletionHandler([&answers](CKAccountStatus status, const NSError* error) {
            answers.push_back({status, error != nullptr, std::this_thread::get_id()});
        });
        CloudKitTest::waitForWorker();
    };
    int notices = 0;
    int observer = 0;
    NSNotificationCenter::defaultCenter().addObserver(&observer, NSUbiquityIdentityDidChangeNotification, nullptr,
                                                      [&notices](const NSNotification&) { ++notices; });
    const uint32_t requests = CloudKitTest::getAccountStatusRequests();
    ask();
    CloudKitTest::setAccountStatus(CKAccountStatusNoAccount);
    CloudKitTest::setAccountStatus(CKAccountStatusNoAccount);
    ask();
    CloudKitTest::setAccountError(true);
    ask();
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
