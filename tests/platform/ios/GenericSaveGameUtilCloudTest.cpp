#include "platform/ios/GenericSaveGameUtil.h"

#include "base/os/FileUtil.h"
#include "platform/ios/ICloudDevice.h"
#include "platform/ios/IosCloudDevice.h"
#include "platform/ios/NetworkReachability.h"
#include "platform/ios/SaveGameBundle.h"
#include "platform/linux/cloudkit/CloudKit.h"
#include "platform/linux/systemconfiguration/SCNetworkReachability.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Util = SaveGameUtilBase;
using Files = std::map<std::string, std::string>;

// Records what one operation reports. Its address travels as the callback's user data, so it has
// to stay alive until the answer has come. The code starts as ERROR_CANCELLED so that a callback
// that was not called cannot pass for ERROR_OK.
struct Completion
{
    int calls = 0;
    Util::ErrorCode code = Util::ERROR_CANCELLED;
    std::optional<std::string> text;

    // Static, so that it fits a plain function pointer; the object comes back through self.
    static void call(void* self, Util::ErrorCode code, const char* text)
    {
        auto* c = static_cast<Completion*>(self);
        ++c->calls;
        c->code = code;
        // Null and empty text stay distinct: a listing is expected to report no text at all, which
        // the tests check as an empty optional.
        c->text = text != nullptr ? std::optional<std::string>(text) : std::nullopt;
    }
};

// What the cloud error callback heard, in order.
std::vector<std::pair<Util::ErrorCode, std::string>>& cloudErrors()
{
    // Lives as long as the process, so entries survive from one test to the next unless they are
    // cleared before use.
    static std::vector<std::pair<Util::ErrorCode, std::string>> errors;
    return errors;
}

void onCloudError(Util::ErrorCode code, const char* text)
{
    // A std::string must not be built from a null pointer, so null gets a visible marker that a
    // comparison can show.
    cloudErrors().emplace_back(code, text != nullptr ? text : "<null>");
}

// Returns a new[] copy including the terminator. The fake hands these out through its
// out-parameters and does not free them, so ownership passes to the caller.
char* copyOf(const std::string& text)
{
    char* out = new char[text.size() + 1];
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// A cloud device that answers as the test says and remembers what it was asked.
struct FakeCloudDevice : ICloudDevice
{
    bool isAvailable() const override { return true; }
    void setAllowCellular(bool) override {}
    void update(float) override {}
    // As the device does: a name registered already is refused.
    CloudViewHandle* registerView(const char* name, ICloudCallbacks* registered) override
    {
        // A second registration without an unregister in between yields null. Calling init twice
        // therefore keeps cloud mode only if the utility gives up its first view beforehand.
        if (isRegistered)
            return nullptr;
        isRegistered = true;
        viewName = name;
        // Kept so that a test can play the device and deliver answers at the moment it chooses.
        callbacks = registered;
        // The address of a member serves as a unique non-null handle; the fake does not look
        // behind it.
        return reinterpret_cast<CloudViewHandle*>(&handleStorage);
    }
    void unregisterView(CloudViewHandle*) override
    {
        ++unregistered;
        isRegistered = false;
    }
    int32_t getFileUploadState(CloudViewHandle*, const char*) override { return uploadState; }
    void requestFileList(CloudViewHandle*, CloudRequest** outRequest, void* userData) override
    {
        *outRequest = reinterpret_cast<CloudRequest*>(&requestStorage);
        // Nothing is answered here. The user data is stored because the test has to pass it back
        // with onListUpdated for the utility to match the answer to its request.
        listUserData = userData;
    }
    void readFile(CloudViewHandle*, const char* name, CloudRequest** outRequest, void* userData) override
    {
        readName = name;
        *outRequest = reinterpret_cast<CloudRequest*>(&requestStorage);
        readUserData = userData;
    }
    int32_t writeFile(CloudViewHandle*, const char* name, const uint8_t* data, uint32_t size,
                      const char* metadata) override
    {
        // Recorded whatever writeResult says, so a refused write also counts in writes. Null data
        // is stored as an empty string, which is how a delete shows up.
        writes.push_back({name, std::string(reinterpret_cast<const char*>(data), data != nullptr ? size : 0), metadata});
        return writeResult;
    }
    int32_t resolveKeepLocal(CloudViewHandle*, const char* name) override
    {
        calls.push_back(std::string("local ") + name);
        return keepLocalResult;
    }
    // The remote text is handed out on result 0; on failure the out pointer is set to null. Each
    // attempt is logged in calls, including a failing one.
    int32_t resolveKeepRemote(CloudViewHandle*, const char* name, char** outRemoteMetadata) override
    {
        calls.push_back(std::string("remote ") + name);
        *outRemoteMetadata = keepRemoteResult == 0 ? copyOf(remoteText) : nullptr;
        return keepRemoteResult;
    }
    // Unlike resolveKeepRemote, this fills both buffers even when the result is a failure, so a
    // caller has to go by the result and not by the pointers. The spare byte in the data buffer is
    // not counted in the size.
    int32_t readLocalFile(CloudViewHandle*, const char* name, char** outMetadata, uint8_t** outData,
                          uint32_t* outSize) override
    {
        calls.push_back(std::string("read local ") + name);
        *outMetadata = copyOf(localMetadata);
        *outData = new uint8_t[localData.size() + 1];
        std::memcpy(*outData, localData.data(), localData.size());
        *outSize = uint32_t(localData.size());
        return readLocalResult;
    }
    bool hasProgress() const override { return true; }
    float getRequestProgress(CloudRequest*) override { return 0.25f; }
    // Counts the request and fires no callback, so a cancelled read stays unanswered until the
    // test answers it.
    void cancelRequest(CloudRequest*) override { ++cancels; }

    struct Write
    {
        std::string name, data, metadata;
    };
    int handleStorage = 0;
    int requestStorage = 0;
    std::string viewName;
    // Borrowed from the utility and set by registerView; a test can fire answers through it only
    // after init.
    ICloudCallbacks* callbacks = nullptr;
    void* listUserData = nullptr;
    void* readUserData = nullptr;
    std::string readName;
    std::vector<Write> writes;
    // Log of the conflict calls in order, such as "read local file_2" followed by "remote file_2".
    // Writes are not in it; they go to the writes list.
    std::vector<std::string> calls;
    // Zero means success for the four results. They persist until changed, so a test with several
    // cases has to set them again for each one.
    int32_t writeResult = 0, keepLocalResult = 0, keepRemoteResult = 0, readLocalResult = 0, uploadState = 0;
    std::string remoteText = "remote text", localMetadata = "local text", localData = "local data";
    bool isRegistered = false;
    int unregistered = 0;
    int cancels = 0;
};

// A null remote means that there is no remote text, while an empty one stands for a file deleted
// on the server. The resolution table treats the two differently.
CloudFileInfo infoOf(const char* name, const char* metadata, const char* remote = nullptr, bool newer = false)
{
    CloudFileInfo info;
    info.name = name;
    info.metadata = metadata;
    info.remoteMetadata = remote;
    info.remoteNewer = newer;
    return info;
}

// The string is a plain byte container: it is built with an explicit size, so zero bytes inside
// the bundle do not cut it short.
std::string bundleOf(const std::string& folder)
{
    std::unique_ptr<uint8_t[]> bundle;
    uint32_t size = 0;
    EXPECT_TRUE(SaveGameBundle::pack(folder, bundle, size));
    return std::string(reinterpret_cast<char*>(bundle.get()), size);
}

// With the error code overload a missing folder gives an empty map instead of an exception. The
// map is sorted by name, so comparisons do not depend on directory order.
Files readFiles(const std::string& folder)
{
    Files files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        files[entry.path().filename().string()] = test::readFile(entry.path().string());
    return files;
}

// The slot entry as (metadata, remote or "<none>", conflict); "<no entry>" without one.
std::string entryOf(int32_t slot)
{
    // The third text is fetched because the call requires it, and is then ignored. Texts "mine"
    // and "theirs" without the flag give "mine|theirs|-", and a deleted slot gives "||-", which is
    // not the same as "<no entry>".
    std::string metadata, remote, third;
    bool conflict = false;
    if (!GenericSaveGameUtil::getInfoById(slot, metadata, remote, third, conflict))
        return "<no entry>";
    return metadata + "|" + remote + "|" + (conflict ? "conflict" : "-");
}

class SaveGameCloudFakeTest : public testing::Test
{
public:
    void SetUp() override
    {
        // Puts the utility's temporary folder inside this test's own directory, where temporary()
        // looks for it.
        FileUtil::setProfileDirectory(dir.path().c_str());
        auto owned = std::make_unique<FakeCloudDevice>();
        // The holder takes ownership on the next line, so this raw pointer is valid until the
        // holder is reset.
        device = owned.get();
        ICloudDevice::getInstanceHolder()->reset(owned.release());
        // Has to follow the installation of the device, because init registers the view with
        // whatever device the holder has at that moment.
        GenericSaveGameUtil::init("cloudTest");
        cloudErrors().clear();
    }
    void TearDown() override
    {
        // Comes before the holder is reset so that the view is unregistered on a device that still
        // exists.
        GenericSaveGameUtil::shutdown();
        ICloudDevice::getInstanceHolder()->reset();
        FileUtil::setProfileDirectory(nullptr);
    }

    // Lists these files with the device result.
    Completion list(const std::vector<CloudFileInfo>& files, int32_t result = 0)
    {
        // The answer is fired before the return, so c is complete when it is copied out and the
        // utility has no further use for its address.
        Completion c;
        GenericSaveGameUtil::updateList(&Completion::call, &c);
        device->callbacks->onListUpdated(files, result, device->listUserData);
        return c;
    }
    // A read of the slot answered with the result, the info and the bytes.
    Completion read(int32_t slot, int32_t result, const CloudFileInfo& info, const std::string& data)
    {
        // Start and answer happen in one call. The info and the bytes are lent to the callback for
        // its duration, so the utility has to unpack or copy them before it returns.
        Completion c;
        GenericSaveGameUtil::readSavegameStart(slot, &Completion::call, &c);
        device->callbacks->onRequestFinished(&info, reinterpret_cast<const uint8_t*>(data.data()),
                                             uint32_t(data.size()), result, device->readUserData);
        return c;
    }
    std::string temporary() const { return dir.file("tempsavegame"); }

    test::TempDir dir;
    FakeCloudDevice* device = nullptr;
};
} // namespace

// Follows the view handle through repeated init, a change of device and the loss of the device.
// The handle belongs to the device that issued it and must not reach another one.
TEST_F(SaveGameCloudFakeTest, TheViewIsRegisteredOnceAndLeftAtShutdown)
{
    EXPECT_TRUE(GenericSaveGameUtil::isCloudMode());
    EXPECT_EQ(device->viewName, "savegames");
    GenericSaveGameUtil::init("cloudTest");
    // The second init gave the first view back before asking again; otherwise the fake would have
    // refused and cloud mode would be off.
    EXPECT_EQ(device->unregistered, 1);
    EXPECT_TRUE(GenericSaveGameUtil::isCloudMode());
    GenericSaveGameUtil::shutdown();
    EXPECT_EQ(device->unregistered, 2);
    // A new device is asked for the view afresh; the old one's handle is not handed to it.
    GenericSaveGameUtil::init("cloudTest");
    auto fresh = std::make_unique<FakeCloudDevice>();
    FakeCloudDevice* second = fresh.get();
    ICloudDevice::getInstanceHolder()->reset(fresh.release());
    // The first fake was destroyed by the reset above, so the fixture's pointer has to move to the
    // new one.
    device = second;
    GenericSaveGameUtil::init("cloudTest");
    // The utility still held a handle from the first device when init ran. Zero shows that it was
    // dropped and not unregistered on the wrong device.
    EXPECT_EQ(second->unregistered, 0);
    EXPECT_TRUE(second->isRegistered);
    EXPECT_TRUE(GenericSaveGameUtil::isCloudMode());
    GenericSaveGameUtil::shutdown();
    EXPECT_EQ(second->unregistered, 1);
    // A device gone before the shutdown is not called.
    GenericSaveGameUtil::init("cloudTest");
    // From here the fixture's device pointer dangles, so nothing below may use it.
    ICloudDevice::getInstanceHolder()->reset();
    GenericSaveGameUtil::shutdown();
    EXPECT_FALSE(GenericSaveGameUtil::isCloudMode());
}

// The device's results of listings and reads, as the scripts get them.
TEST_F(SaveGameCloudFakeTest, DeviceResultsMapToErrorCodes)
{
    // Results 2 and 3 have codes of their own, while 1 and the unknown 9 both end as
    // ERROR_SCAN_FAILED.
    const std::pair<int32_t, Util::ErrorCode> listings[] = {
        {0, Util::ERROR_OK}, {1, Util::ERROR_SCAN_FAILED}, {2, Util::ERROR_CLOUD_CONFLICT},
        {3, Util::ERROR_QUOTA_EXCEEDED}, {9, Util::ERROR_SCAN_FAILED}};
    for (const auto& [result, code] : listings) {
        const Completion c = list({infoOf("file_1", "one")}, result);
        EXPECT_EQ(c.calls, 1) << result;
        EXPECT_EQ(c.code, code) << result;
        EXPECT_FALSE(c.text) << result;
        EXPECT_EQ(GenericSaveGameUtil::getState(), GenericSaveGameUtil::StateIdle);
        // Holds for the failing results as well: the files delivered along with an error still
        // fill the list.
        EXPECT_EQ(entryOf(1), "one||-");
    }

    // A successful read has to carry a real bundle, because the utility unpacks the bytes into its
    // temporary folder before it reports success.
    fs::create_directories(dir.file("save"));
    test::writeFile(dir.file("save/careerSavegame.xml"), "<career/>");
    const std::string bundle = bundleOf(dir.file("save"));
    struct Read
    {
        const char* what;
        int32_t result;
        std::string data;
        Util::ErrorCode code;
        int32_t state;
    };
    // Result 0 is not enough for success: bytes that do not unpack give ERROR_LOAD_FAILED. In the
    // last row the bundle is good but result 1 decides, so the read fails all the same.
    const Read reads[] = {
        {"done", 0, bundle, Util::ERROR_OK, GenericSaveGameUtil::StateReadReady},
        {"done with bytes that are no bundle", 0, "not a bundle", Util::ERROR_LOAD_FAILED, 0},
        {"conflict", 2, "", Util::ERROR_CLOUD_CONFLICT, 0},
        {"quota", 3, "", Util::ERROR_QUOTA_EXCEEDED, 0},
        {"failed", 1, bundle, Util::ERROR_LOAD_FAILED, 0},
    };
    for (const Read& r : reads) {
        const Completion c = read(5, r.result, infoOf("file_5", "five"), r.data);
        EXPECT_EQ(device->readName, "file_5");
        EXPECT_EQ(c.calls, 1) << r.what;
        EXPECT_EQ(c.code, r.code) << r.what;
        // The folder path is reported on failure too, unlike a listing, which reports no text.
        EXPECT_EQ(c.text, temporary()) << r.what;
        EXPECT_EQ(GenericSaveGameUtil::getState(), r.state) << r.what;
        if (r.code == Util::ERROR_OK) {
            EXPECT_EQ(readFiles(temporary()), (Files{{"careerSavegame.xml", "<career/>"}}));
            EXPECT_EQ(entryOf(5), "five||-");
            Completion finish;
            // Leaves the read-ready state and removes the temporary folder, so that the next row
            // can start its own read.
            GenericSaveGameUtil::readSavegameFinish(&Completion::call, &finish);
            EXPECT_EQ(finish.code, Util::ERROR_OK);
            EXPECT_FALSE(fs::exists(temporary()));
        }
    }
}

// Every row of the automatic resolution, seen through a read's conflict answer (which stores
// an entry even with an empty text).
TEST_F(SaveGameCloudFakeTest, TheResolutionTable)
{
    // In local and remote, null is a missing text and "" a deleted file. The entry has the form
    // that entryOf returns.
    struct Row
    {
        const char* what;
        const char* local;
        const char* remote;
        bool newer;
        int32_t resolveResult;
        const char* call; // the resolution asked of the device, or ""
        const char* entry;
    };
    // With local "" and remote "r" the device is asked to keep the remote file; on success the
    // entry becomes "r||-", on failure both texts stay as "|r|-". Two live texts are left for the
    // player, so no call is made. Where nothing was resolved and an entry exists, the conflict
    // flag equals newer: "l" and "r" give "l|r|-" or "l|r|conflict".
    const Row rows[] = {
        {"no remote text", "l", nullptr, true, 0, "", "l||conflict"},
        {"no remote text, not newer", "l", nullptr, false, 0, "", "l||-"},
        {"no texts at all", nullptr, nullptr, false, 0, "", "<no entry>"},
        {"deleted here, changed there", "", "r", false, 0, "remote file_5", "r||-"},
        {"deleted here, keep remote fails", "", "r", false, 1, "remote file_5", "|r|-"},
        {"no local text, newer there", nullptr, "r", true, 0, "remote file_5", "r||-"},
        {"deleted there, live here", "l", "", false, 0, "local file_5", "l||-"},
        {"deleted there, keep local fails", "l", "", false, 1, "local file_5", "l||-"},
        {"both live", "l", "r", false, 0, "", "l|r|-"},
        {"both live, newer there", "l", "r", true, 0, "", "l|r|conflict"},
        {"deleted there and newer", "l", "", true, 0, "remote file_5", "||-"},
        {"deleted there and newer, keep remote fails", "l", "", true, 1, "remote file_5", "l||conflict"},
    };
    for (const Row& row : rows) {
        // Starts each row with an empty list. Otherwise the entry of an earlier row would remain
        // and "no texts at all" could not show "<no entry>".
        GenericSaveGameUtil::init("cloudTest");
        device->calls.clear();
        device->keepLocalResult = row.resolveResult;
        device->keepRemoteResult = row.resolveResult;
        device->remoteText = row.remote != nullptr ? row.remote : "";
        const Completion c = read(5, 2, infoOf("file_5", row.local, row.remote, row.newer), "");
        // The read reports the conflict even in the rows where the table has already settled it;
        // the caller has to look at the entry to see the outcome.
        EXPECT_EQ(c.code, Util::ERROR_CLOUD_CONFLICT) << row.what;
        EXPECT_EQ(device->calls.empty() ? std::string() : device->calls.front(), row.call) << row.what;
        // The size is checked as well as the first call, so a second resolution after a failed one
        // would be noticed.
        EXPECT_EQ(device->calls.size(), std::strlen(row.call) != 0 ? 1u : 0u) << row.what;
        EXPECT_EQ(entryOf(5), row.entry) << row.what;
    }
}

// A listing keeps the named, numbered, non-empty entries; -1 is the count while it runs, and a
// refused listing still empties the list.
TEST_F(SaveGameCloudFakeTest, ListingsTakeNumberedSlots)
{
    Completion c;
    GenericSaveGameUtil::updateList(&Completion::call, &c);
    EXPECT_EQ(GenericSaveGameUtil::getNumOfSaveGames(), -1);
    EXPECT_EQ(c.calls, 0);
    // Nine files, of which three stay. The slot number is what follows the last underscore, so
    // "a_b_2" is slot 2, while "file_" and "file_x" have no number. Slots 3 and 4 drop out because
    // their metadata is empty or null.
    const std::vector<CloudFileInfo> files = {
        infoOf("file_7", "seven"), infoOf("file_12", "twelve"), infoOf(nullptr, "nameless"), infoOf("nounderscore", "x"),
        infoOf("file_", "no number"), infoOf("file_x", "letters"), infoOf("file_3", ""), infoOf("file_4", nullptr),
        infoOf("a_b_2", "two")};
    device->callbacks->onListUpdated(files, 0, device->listUserData);
    EXPECT_EQ(c.calls, 1);
    ASSERT_EQ(GenericSaveGameUtil::getNumOfSaveGames(), 3);
    EXPECT_EQ(entryOf(2) + " " + entryOf(7) + " " + entryOf(12), "two||- seven||- twelve||-");
    // An answer to nothing that is asked changes nothing.
    device->callbacks->onListUpdated({infoOf("file_9", "nine")}, 0, device->listUserData);
    EXPECT_EQ(entryOf(9), "<no entry>");

    // A listing while a read runs is refused, and the list is emptied all the same.
    Completion reading, refused;
    GenericSaveGameUtil::readSavegameStart(7, &Completion::call, &reading);
    EXPECT_EQ(GenericSaveGameUtil::getState(), GenericSaveGameUtil::StateReading);
    EXPECT_FLOAT_EQ(GenericSaveGameUtil::readSavegameGetProgress(), 0.25f);
    // Cancelling passes the wish to the device and does not end the operation, which is why the
    // listing below is still refused.
    GenericSaveGameUtil::readSavegameCancel();
    EXPECT_EQ(device->cancels, 1);
    GenericSaveGameUtil::updateList(&Completion::call, &refused);
    EXPECT_EQ(refused.code, Util::ERROR_OPERATION_IN_PROGRESS);
    EXPECT_EQ(GenericSaveGameUtil::getNumOfSaveGames(), 0);
    // Neither the cancel nor the refused listing completes the read; its callback waits for an
    // answer from the device.
    EXPECT_EQ(reading.calls, 0);
}

// A cloud write packs the temporary folder into the slot's file; the folder goes only once the
// device holds the savegame.
TEST_F(SaveGameCloudFakeTest, AFailedCloudWriteKeepsTheFolder)
{
    Completion start;
    // Start prepares an empty temporary folder and reports its path. The caller puts its files
    // there, and finish packs whatever it finds.
    GenericSaveGameUtil::writeSavegameStart(4, "", 0, &Completion::call, &start);
    ASSERT_EQ(start.code, Util::ERROR_OK);
    EXPECT_EQ(start.text, temporary());
    test::writeFile(temporary() + "/careerSavegame.xml", "<career money=\"5\"/>");
    device->writeResult = 1;
    Completion failed;
    GenericSaveGameUtil::writeSavegameFinish("meta 4", "", &Completion::call, &failed);
    EXPECT_EQ(failed.code, Util::ERROR_SAVE_FAILED);
    EXPECT_EQ(readFiles(temporary()), (Files{{"careerSavegame.xml", "<career money=\"5\"/>"}}));
    // The slot is entered in the list after the device has accepted the file, so a failed write
    // leaves no trace of it.
    EXPECT_EQ(entryOf(4), "<no entry>");

    // The next start clears it; a stored write removes it.
    Completion again, stored;
    GenericSaveGameUtil::writeSavegameStart(4, "", 0, &Completion::call, &again);
    EXPECT_TRUE(fs::is_empty(temporary()));
    test::writeFile(temporary() + "/careerSavegame.xml", "<career money=\"6\"/>");
    device->writeResult = 0;
    GenericSaveGameUtil::writeSavegameFinish("meta 4b", "", &Completion::call, &stored);
    EXPECT_EQ(stored.code, Util::ERROR_OK);
    EXPECT_FALSE(fs::exists(temporary()));
    // The refused write is recorded too, as index 0; the stored one is index 1.
    ASSERT_EQ(device->writes.size(), 2u);
    EXPECT_EQ(device->writes[1].name, "file_4");
    EXPECT_EQ(device->writes[1].metadata, "meta 4b");
    fs::create_directories(dir.file("check"));
    // The bundle is unpacked and its files compared, so the test does not depend on the byte
    // layout.
    ASSERT_TRUE(SaveGameBundle::unpack(dir.file("check").c_str(),
                                       reinterpret_cast<const uint8_t*>(device->writes[1].data.data()),
                                       uint32_t(device->writes[1].data.size())));
    EXPECT_EQ(readFiles(dir.file("check")), (Files{{"careerSavegame.xml", "<career money=\"6\"/>"}}));
    EXPECT_EQ(entryOf(4), "meta 4b||-");

    // A delete writes an empty file and leaves an empty entry.
    Completion removed;
    // The slot is not erased but written with no data and no metadata. Its entry remains as "||-",
    // which the resolution table reads as deleted here.
    GenericSaveGameUtil::deleteSavegame(4, &Completion::call, &removed);
    EXPECT_EQ(removed.code, Util::ERROR_OK);
    EXPECT_EQ(device->writes.back().data, "");
    EXPECT_EQ(device->writes.back().metadata, "");
    EXPECT_EQ(entryOf(4), "||-");
}

// Files of an earlier or failed read do not mix into the next one.
TEST_F(SaveGameCloudFakeTest, AReadStartsWithAnEmptyFolder)
{
    fs::create_directories(temporary());
    test::writeFile(temporary() + "/stale.xml", "from a failed read");
    fs::create_directories(dir.file("save"));
    test::writeFile(dir.file("save/careerSavegame.xml"), "fresh");
    const Completion c = read(2, 0, infoOf("file_2", "two"), bundleOf(dir.file("save")));
    EXPECT_EQ(c.code, Util::ERROR_OK);
    // Comparing the whole folder, not just the expected file, is what would reveal a leftover
    // stale.xml.
    EXPECT_EQ(readFiles(temporary()), (Files{{"careerSavegame.xml", "fresh"}}));
}

// Cloud errors wait for an idle moment; a conflict settled meanwhile is dropped.
TEST_F(SaveGameCloudFakeTest, CloudErrorsAreQueuedUntilIdle)
{
    GenericSaveGameUtil::setCloudErrorCallback(&onCloudError);
    const CloudFileInfo quota = infoOf("file_4", "four");
    const CloudFileInfo conflict = infoOf("file_6", "mine", "theirs", false);
    Completion start, finish;
    // An open write keeps the utility busy, so the errors that follow have to queue.
    GenericSaveGameUtil::writeSavegameStart(4, "", 0, &Completion::call, &start);
    device->callbacks->onFileStatusChanged(&quota, ICloudDevice::ResultQuotaExceeded);
    device->callbacks->onFileStatusChanged(&conflict, ICloudDevice::ResultConflict);
    // A result that is neither quota nor conflict is not reported: after the queue is read, one
    // error has been heard, the quota.
    device->callbacks->onFileStatusChanged(&quota, 1);
    GenericSaveGameUtil::update();
    EXPECT_TRUE(cloudErrors().empty());
    // The entry changes at once; what waits for the idle moment is the report to the callback.
    EXPECT_EQ(entryOf(6), "mine|theirs|-");
    GenericSaveGameUtil::writeSavegameFinish("four", "", &Completion::call, &finish);
    // Slot 6 is settled before the queue is read: only the quota is reported.
    Completion kept;
    // Has to come after the write is finished, since resolving is refused while an operation runs.
    // It clears the remote text of slot 6, and the queued conflict for that slot is then dropped.
    GenericSaveGameUtil::resolveConflict(6, KEEP_LOCAL, &Completion::call, &kept);
    EXPECT_EQ(kept.code, Util::ERROR_OK);
    EXPECT_EQ(kept.text, "6");
    EXPECT_EQ(entryOf(6), "mine||-");
    GenericSaveGameUtil::update();
    ASSERT_EQ(cloudErrors().size(), 1u);
    EXPECT_EQ(cloudErrors()[0], std::make_pair(Util::ERROR_QUOTA_EXCEEDED, std::string("4")));

    // While idle a conflict is reported at once; one settled by the table is not reported.
    cloudErrors().clear();
    // No update is called between here and the check, so the callback has to fire inside this
    // call. The conflict flag of the entry is off, yet two live texts are reported as a conflict.
    device->callbacks->onFileStatusChanged(&conflict, ICloudDevice::ResultConflict);
    const CloudFileInfo settled = infoOf("file_8", "", "theirs", false);
    device->callbacks->onFileStatusChanged(&settled, ICloudDevice::ResultConflict);
    // The fake answers keep-remote with its default "remote text", so "theirs" shows that the
    // automatic resolution takes the text from the file info and not from that answer.
    EXPECT_EQ(entryOf(8), "theirs||-");
    ASSERT_EQ(cloudErrors().size(), 1u);
    EXPECT_EQ(cloudErrors()[0], std::make_pair(Util::ERROR_CLOUD_CONFLICT, std::string("6")));

    // Without a callback the queue is emptied.
    cloudErrors().clear();
    GenericSaveGameUtil::writeSavegameStart(4, "", 0, &Completion::call, &start);
    device->callbacks->onFileStatusChanged(&quota, ICloudDevice::ResultQuotaExceeded);
    GenericSaveGameUtil::writeSavegameFinish("four", "", &Completion::call, &finish);
    GenericSaveGameUtil::setCloudErrorCallback(nullptr);
    // Consumes the queued quota error with nobody listening. The update after the callback is set
    // again proves that it was discarded and not held back.
    GenericSaveGameUtil::update();
    GenericSaveGameUtil::setCloudErrorCallback(&onCloudError);
    GenericSaveGameUtil::update();
    EXPECT_TRUE(cloudErrors().empty());
}

// Drives resolveConflict through each policy and each device failure on a list with slots 1, 2 and
// 4, where slot 2 is in conflict and slot 3 is the first free one.
TEST_F(SaveGameCloudFakeTest, ResolvingConflicts)
{
    list({infoOf("file_1", "one"), infoOf("file_2", "two", "server two", true), infoOf("file_4", "four")});
    // The four integers are the results that the fake returns. The text is the slot number the
    // completion reports, and calls lists what the device was asked, in order.
    struct Case
    {
        const char* what;
        int32_t policy;
        int32_t readLocal, write, keepLocal, keepRemote;
        Util::ErrorCode code;
        const char* text;
        std::vector<std::string> calls;
        const char* slot2;
        const char* slot3;
    };
    using V = std::vector<std::string>;
    // Keep both reads file_2, writes the copy to file_3 and then takes the remote file_2. The
    // order protects the local savegame: if the copy cannot be written, the remote is not fetched
    // and slot 2 stays as it was. The text is "3" once a free slot has been chosen and "2" when it
    // fails before that. An unknown policy reports success and changes nothing.
    const Case cases[] = {
        {"policy 7", 7, 0, 0, 0, 0, Util::ERROR_OK, "2", V{}, "two|server two|conflict", "<no entry>"},
        {"keep both", KEEP_BOTH, 0, 0, 0, 0, Util::ERROR_OK, "3", V{"read local file_2", "remote file_2"},
         "server two||-", "local text||-"},
        {"keep both, local copy in conflict", KEEP_BOTH, 2, 0, 0, 0, Util::ERROR_CLOUD_CONFLICT, "2",
         V{"read local file_2"}, "two|server two|conflict", "<no entry>"},
        {"keep both, quota", KEEP_BOTH, 3, 0, 0, 0, Util::ERROR_QUOTA_EXCEEDED, "2", V{"read local file_2"},
         "two|server two|conflict", "<no entry>"},
        {"keep both, no local copy", KEEP_BOTH, 1, 0, 0, 0, Util::ERROR_RESOLVE_FAILED, "2", V{"read local file_2"},
         "two|server two|conflict", "<no entry>"},
        {"keep both, the copy not written", KEEP_BOTH, 0, 1, 0, 0, Util::ERROR_RESOLVE_FAILED, "3",
         V{"read local file_2"}, "two|server two|conflict", "<no entry>"},
        {"keep remote", KEEP_REMOTE, 0, 0, 0, 0, Util::ERROR_OK, "2", V{"remote file_2"}, "server two||-",
         "<no entry>"},
        {"keep remote fails", KEEP_REMOTE, 0, 0, 0, 1, Util::ERROR_RESOLVE_FAILED, "2", V{"remote file_2"},
         "two|server two|conflict", "<no entry>"},
        {"keep local", KEEP_LOCAL, 0, 0, 0, 0, Util::ERROR_OK, "2", V{"local file_2"}, "two||-", "<no entry>"},
        {"keep local fails", KEEP_LOCAL, 0, 0, 1, 0, Util::ERROR_RESOLVE_FAILED, "2", V{"local file_2"},
         "two|server two|conflict", "<no entry>"},
    };
    for (const Case& c : cases) {
        // Rebuilds the list for each case, since a successful one changes slot 2 and may fill slot
        // 3.
        GenericSaveGameUtil::init("cloudTest");
        list({infoOf("file_1", "one"), infoOf("file_2", "two", "server two", true), infoOf("file_4", "four")});
        device->calls.clear();
        device->writes.clear();
        device->readLocalResult = c.readLocal;
        device->writeResult = c.write;
        device->keepLocalResult = c.keepLocal;
        device->keepRemoteResult = c.keepRemote;
        device->remoteText = "server two";
        Completion done;
        // The cast lets the value 7, which is no known policy, reach the utility.
        GenericSaveGameUtil::resolveConflict(2, SaveGameResolvePolicy(c.policy), &Completion::call, &done);
        EXPECT_EQ(done.calls, 1) << c.what;
        EXPECT_EQ(done.code, c.code) << c.what;
        EXPECT_EQ(done.text, c.text) << c.what;
        EXPECT_EQ(device->calls, c.calls) << c.what;
        EXPECT_EQ(entryOf(2), c.slot2) << c.what;
        EXPECT_EQ(entryOf(3), c.slot3) << c.what;
        if (std::string(c.what) == "keep both") {
            ASSERT_EQ(device->writes.size(), 1u);
            EXPECT_EQ(device->writes[0].name, "file_3");
            EXPECT_EQ(device->writes[0].data, "local data");
            EXPECT_EQ(device->writes[0].metadata, "local text");
        }
    }
    // Every slot taken: nowhere to keep both.
    for (int32_t slot = 1; slot <= 30; ++slot)
        GenericSaveGameUtil::setSlotInfo(slot, "taken", nullptr, false);
    // The device is set to succeed, so that the failure below comes from the lack of a free slot.
    device->readLocalResult = 0;
    device->writeResult = 0;
    Completion full;
    GenericSaveGameUtil::resolveConflict(2, KEEP_BOTH, &Completion::call, &full);
    EXPECT_EQ(full.code, Util::ERROR_RESOLVE_FAILED);
    // Refused while an operation runs.
    Completion start, busy;
    GenericSaveGameUtil::writeSavegameStart(9, "", 0, &Completion::call, &start);
    GenericSaveGameUtil::resolveConflict(2, KEEP_LOCAL, &Completion::call, &busy);
    EXPECT_EQ(busy.code, Util::ERROR_OPERATION_IN_PROGRESS);
    // A refusal carries no text, while the completed resolutions above name a slot.
    EXPECT_FALSE(busy.text);
}

// The device states 1 and 2 pass through unchanged; the other values tried here, 3 and -1, are
// reported as 0.
TEST_F(SaveGameCloudFakeTest, UploadStatesOfTheSlotFiles)
{
    const std::pair<int32_t, int32_t> states[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
    for (const auto& [device_state, script_state] : states) {
        device->uploadState = device_state;
        EXPECT_EQ(GenericSaveGameUtil::getUploadState(3), script_state) << device_state;
    }
    EXPECT_TRUE(GenericSaveGameUtil::readSavegameHasProgress());
}

namespace
{
// The slot utility over the real cloud device and the CloudKit stand-in, in a user data folder
// of the test's own; each "device" is an application name, so two of them have two user
// folders over the one server folder.
class SaveGameCloudKitTest : public testing::Test
{
public:
    void SetUp() override
    {
        // The environment belongs to the whole process, so the old value is saved for TearDown.
        // The optional tells a variable that was unset from one that was empty.
        const char* xdg = std::getenv("XDG_DATA_HOME");
        if (xdg != nullptr)
            oldXdg = xdg;
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        // No profile override here: the user folder has to follow from the data directory and the
        // application name, so that two names give two separate folders.
        FileUtil::setProfileDirectory(nullptr);
        SCNetworkReachabilityTest::setFlags(kSCNetworkReachabilityFlagsReachable);
        // Faults, account and network flags are shared with other tests, so they are brought to a
        // working state before a device starts and reads them.
        CloudKitTest::resetFaults();
        CloudKitTest::setAccountError(false);
        CloudKitTest::setAccountStatus(CKAccountStatusAvailable);
        // The device receives a raw pointer to this object, so it is created first and in TearDown
        // released after the device.
        network = std::make_unique<NetworkReachability>();
        useDevice("Braxen");
    }
    void TearDown() override
    {
        GenericSaveGameUtil::shutdown();
        ICloudDevice::getInstanceHolder()->reset();
        // Lets outstanding operations end before the faults are reset and the network object goes.
        CloudKitTest::waitForWorker();
        CloudKitTest::resetFaults();
        network.reset();
        SCNetworkReachabilityTest::clearFlags();
        if (oldXdg)
            setenv("XDG_DATA_HOME", oldXdg->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // The application of that name starts: its cloud device, then its slots.
    void useDevice(const std::string& name)
    {
        // The running application is taken down completely first, and the worker drained, so that
        // no late answer of the old device falls into the new one. Server records are not touched,
        // which is what lets two names share savegames.
        GenericSaveGameUtil::shutdown();
        ICloudDevice::getInstanceHolder()->reset();
        CloudKitTest::waitForWorker();
        IosCloudDevice::createInstance(false, name.c_str(), network.get());
        CloudKitTest::waitForWorker();
        GenericSaveGameUtil::init(name.c_str());
        // temporary() builds its path from this name, so it has to change together with the
        // device.
        app = name;
        settle();
    }
    // Frames until the device has nothing left in flight.
    void settle()
    {
        // One frame delivers results and starts new work, and waiting for the worker makes the
        // next results available to the frame after it. The count is fixed, so an operation that
        // needs more than four such steps would require a larger one.
        for (int i = 0; i < 4; ++i) {
            GenericSaveGameUtil::update();
            ICloudDevice::getInstanceHolder()->get()->update(16.0f);
            CloudKitTest::waitForWorker();
        }
    }
    std::string temporary() const { return dir.path() + "/" + app + "/tempsavegame"; }

    // Runs a whole write without pumping frames. ERROR_OK means that the device holds the savegame
    // locally; the upload needs a settle afterwards.
    Util::ErrorCode write(int32_t slot, const std::string& metadata, const Files& files)
    {
        Completion start, finish;
        GenericSaveGameUtil::writeSavegameStart(slot, "", 0, &Completion::call, &start);
        EXPECT_EQ(start.code, Util::ERROR_OK);
        EXPECT_EQ(start.text, temporary());
        for (const auto& [name, content] : files)
            test::writeFile(temporary() + "/" + name, content);
        GenericSaveGameUtil::writeSavegameFinish(metadata.c_str(), "", &Completion::call, &finish);
        EXPECT_EQ(finish.calls, 1);
        return finish.code;
    }
    Completion list()
    {
        Completion c;
        GenericSaveGameUtil::updateList(&Completion::call, &c);
        // A listing is asynchronous here, so its count is still -1 until the frames in settle
        // bring the answer.
        EXPECT_EQ(GenericSaveGameUtil::getNumOfSaveGames(), -1);
        settle();
        EXPECT_EQ(c.calls, 1);
        return c;
    }
    // The read's code, and the files it left to read (finished when it succeeded).
    std::pair<Util::ErrorCode, Files> read(int32_t slot)
    {
        Completion c;
        GenericSaveGameUtil::readSavegameStart(slot, &Completion::call, &c);
        settle();
        EXPECT_EQ(c.calls, 1);
        EXPECT_EQ(c.text, temporary());
        // Has to be read before readSavegameFinish, which removes the temporary folder.
        const Files files = readFiles(temporary());
        if (c.code == Util::ERROR_OK) {
            Completion finish;
            GenericSaveGameUtil::readSavegameFinish(&Completion::call, &finish);
            EXPECT_EQ(finish.code, Util::ERROR_OK);
        }
        return {c.code, files};
    }
    // The completion is expected inside the call, so no frames are pumped; any upload that results
    // still needs a settle.
    Completion resolve(int32_t slot, SaveGameResolvePolicy policy)
    {
        Completion c;
        GenericSaveGameUtil::resolveConflict(slot, policy, &Completion::call, &c);
        EXPECT_EQ(c.calls, 1);
        return c;
    }
    // What another device would have saved: its bundle of these files.
    std::string bundleOfFiles(const Files& files)
    {
        // Emptied on each call, so files of an earlier bundle do not slip into the next. It lies
        // beside the application folders, not in one of them.
        const std::string folder = dir.path() + "/elsewhere";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, content] : files)
            test::writeFile(folder + "/" + name, content);
        return bundleOf(folder);
    }

    test::TempDir dir;
    std::optional<std::string> oldXdg;
    std::unique_ptr<NetworkReachability> network;
    std::string app;
};
} // namespace

TEST_F(SaveGameCloudKitTest, ACloudWriteIsListedBeforeItsUpload)
{
    // Holds the upload back, so that the state between the local write and the server record can
    // be examined.
    CloudKitTest::holdOperations(true);
    const Files files = {{"careerSavegame.xml", "<career/>"}, {"vehicles.xml", "<vehicles/>"}};
    EXPECT_EQ(write(4, "slot four", files), Util::ERROR_OK);
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_EQ(entryOf(4), "slot four||-");
    EXPECT_EQ(test::readFile(dir.path() + "/Braxen/cloud/savegames/file_4_meta"), "slot four");
    EXPECT_EQ(CloudKitTest::getServerRecord("file_4"), nullptr);
    // The state is 1 while the upload is outstanding and returns to 0 once the server has the
    // record.
    EXPECT_EQ(GenericSaveGameUtil::getUploadState(4), 1);
    CloudKitTest::holdOperations(false);
    settle();
    const std::shared_ptr<CKRecord> stored = CloudKitTest::getServerRecord("file_4");
    // Fatal on purpose: the pointer is dereferenced on the next line.
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored->stringForKey("metadata"), "slot four");
    EXPECT_EQ(GenericSaveGameUtil::getUploadState(4), 0);
    EXPECT_EQ(read(4), std::make_pair(Util::ERROR_OK, files));
}

TEST_F(SaveGameCloudKitTest, AServerChangeOfACleanSlotIsAConflict)
{
    ASSERT_EQ(write(4, "mine", {{"careerSavegame.xml", "<mine/>"}}), Util::ERROR_OK);
    // Completes the upload, which makes the slot clean. The server record can then be replaced as
    // if by another device.
    settle();
    const Files theirs = {{"careerSavegame.xml", "<theirs/>"}};
    CloudKitTest::putServerRecord("file_4", "savegames", "theirs", bundleOfFiles(theirs));
    EXPECT_EQ(list().code, Util::ERROR_OK);
    // The local slot has nothing left to upload, yet the change is not taken over silently: both
    // texts are kept and the flag is set until the player decides.
    EXPECT_EQ(entryOf(4), "mine|theirs|conflict");
    EXPECT_EQ(read(4).first, Util::ERROR_CLOUD_CONFLICT);
    EXPECT_EQ(entryOf(4), "mine|theirs|conflict");
    const Completion kept = resolve(4, KEEP_REMOTE);
    EXPECT_EQ(kept.code, Util::ERROR_OK);
    EXPECT_EQ(kept.text, "4");
    EXPECT_EQ(entryOf(4), "theirs||-");
    EXPECT_EQ(read(4), std::make_pair(Util::ERROR_OK, theirs));
}

TEST_F(SaveGameCloudKitTest, KeepBothMovesTheLocalCopyToTheFirstFreeSlot)
{
    // Leaves slot 3 as a gap, so the first free slot differs from the one after the last.
    for (int32_t slot : {1, 2, 4})
        ASSERT_EQ(write(slot, "mine " + std::to_string(slot), {{"careerSavegame.xml", std::to_string(slot)}}),
                  Util::ERROR_OK);
    settle();
    // Replaces the record of slot 2 alone; the other two remain in step with the server.
    CloudKitTest::putServerRecord("file_2", "savegames", "theirs 2", bundleOfFiles({{"careerSavegame.xml", "their 2"}}));
    list();
    ASSERT_EQ(GenericSaveGameUtil::getNumOfSaveGames(), 3);
    const Completion both = resolve(2, KEEP_BOTH);
    EXPECT_EQ(both.code, Util::ERROR_OK);
    EXPECT_EQ(both.text, "3");
    EXPECT_EQ(entryOf(2), "theirs 2||-");
    EXPECT_EQ(entryOf(3), "mine 2||-");
    // Gives the copy in slot 3 time to upload, which the server record checked at the end depends
    // on.
    settle();
    EXPECT_EQ(read(2), std::make_pair(Util::ERROR_OK, Files{{"careerSavegame.xml", "their 2"}}));
    // The content "2" is what slot 2 held locally, so the copy carries the savegame as well as its
    // text.
    EXPECT_EQ(read(3), std::make_pair(Util::ERROR_OK, Files{{"careerSavegame.xml", "2"}}));
    EXPECT_EQ(*CloudKitTest::getServerRecord("file_3")->stringForKey("metadata"), "mine 2");
}

// Two devices on one server: the second sees the first one's slot; when both write it, the
// later one hears of the conflict and keeps both savegames.
TEST_F(SaveGameCloudKitTest, TwoDevicesShareASlot)
{
    const Files first = {{"careerSavegame.xml", "<first/>"}, {"items.xml", "items"}};
    ASSERT_EQ(write(1, "from A", first), Util::ERROR_OK);
    settle();

    // Same server, but an empty user folder: what appears in slot 1 must have come through the
    // listing.
    useDevice("BraxenTwo");
    EXPECT_EQ(list().code, Util::ERROR_OK);
    EXPECT_EQ(entryOf(1), "from A||-");
    EXPECT_EQ(read(1), std::make_pair(Util::ERROR_OK, first));
    const Files fromB = {{"careerSavegame.xml", "<b/>"}};
    ASSERT_EQ(write(1, "B again", fromB), Util::ERROR_OK);
    settle();

    useDevice("Braxen");
    GenericSaveGameUtil::setCloudErrorCallback(&onCloudError);
    cloudErrors().clear();
    const Files fromA = {{"careerSavegame.xml", "<a/>"}};
    // A writes without listing first, so it does not yet know of B's newer record; the upload is
    // what discovers it.
    ASSERT_EQ(write(1, "A again", fromA), Util::ERROR_OK);
    settle();
    // The upload met B's record.
    EXPECT_EQ(cloudErrors(), (std::vector<std::pair<Util::ErrorCode, std::string>>{{Util::ERROR_CLOUD_CONFLICT, "1"}}));
    EXPECT_EQ(list().code, Util::ERROR_OK);
    const auto [code, files] = read(1);
    EXPECT_EQ(code, Util::ERROR_CLOUD_CONFLICT);
    // The conflict flag is off, unlike for a server change to a clean slot: here A's own upload
    // was refused. Both texts being present is what marks the open conflict.
    EXPECT_EQ(entryOf(1), "A again|B again|-");
    // B's savegame takes slot 1, and A's moves to slot 2, the first free one.
    const Completion both = resolve(1, KEEP_BOTH);
    EXPECT_EQ(both.code, Util::ERROR_OK);
    EXPECT_EQ(both.text, "2");
    settle();
    EXPECT_EQ(read(1), std::make_pair(Util::ERROR_OK, fromB));
    EXPECT_EQ(read(2), std::make_pair(Util::ERROR_OK, fromA));

    // Both savegames are on the server: the second device finds them.
    useDevice("BraxenTwo");
    list();
    // B never wrote slot 2, so its presence shows that the copy made while resolving was uploaded
    // like an ordinary savegame.
    EXPECT_EQ(entryOf(1) + " " + entryOf(2), "B again||- A again||-");
    EXPECT_EQ(read(2), std::make_pair(Util::ERROR_OK, fromA));
}
