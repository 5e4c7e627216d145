/*
 * Tests IosCloudDevice against a CloudKit and a network monitor whose answers the test sets, with
 * its files in a temporary data folder. The first half covers the local side: paths, flag list,
 * the scan and legacy copy done at construction, and availability. The second half drives syncing
 * in frames: update starts operations, the CloudKit worker completes them, and a later update
 * hands the outcome to the view's callbacks. The service settings, XDG_DATA_HOME, the profile
 * directory and the instance holder belong to the whole process, so the fixtures set them before a
 * test and put them back afterwards. Mirror files and settings come before the device is made, as
 * construction already reads them.
 */
#include "platform/ios/IosCloudDevice.h"

#include "base/os/FileUtil.h"
#include "platform/ios/NetworkReachability.h"
#include "platform/linux/cloudkit/CloudKit.h"
#include "platform/linux/foundation/CFRunLoop.h"
#include "platform/linux/systemconfiguration/SCNetworkReachability.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// user() builds the expected paths from this name and makeDevice passes it to the device, so both
// have to use the same constant.
constexpr const char* AppName = "Braxen";
// Stands for a file that cannot be opened: a link to itself.
const std::string Unreadable = "<loop>";

using Files = std::map<std::string, std::string>;

// Names are appended to the folder as they stand, so the folder must end in a slash. A failed
// ASSERT_TRUE leaves just this function: the calling test is marked as failed but runs on.
void writeFiles(const std::string& folder, const Files& files)
{
    // Made outside the loop, so that an empty map still leaves an empty folder. The scan test
    // needs that for a view without files.
    fs::create_directories(folder);
    for (const auto& [name, content] : files) {
        // The link's target is its own bare name, resolved in the link's folder, so opening it
        // goes round in a circle and fails. Unlike a removed read permission, this also holds for
        // root.
        if (content == Unreadable)
            fs::create_symlink(name, folder + name);
        else
            ASSERT_TRUE(test::writeFile(folder + name, content)) << folder + name;
    }
}

// The reverse of writeFiles, so that a folder can be compared as one map. With the error_code
// overload a missing folder gives an empty map instead of an exception.
Files readFiles(const std::string& folder)
{
    Files files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // is_symlink looks at the entry itself and does not follow it, so a link to itself comes
        // back as the same marker that writeFiles took.
        files[name] = entry.is_symlink() ? Unreadable : test::readFile(entry.path().string());
    }
    return files;
}

// Built from the range and not from a C string, so zero bytes stay in.
std::string bytesOf(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Gives the bytes of a _record file. The dates are fixed, created 1 and modified 2, so a record
// given the same name, tag and dates encodes to the same bytes and files can be compared whole. An
// empty tag leaves the system fields unset.
std::string recordFile(const std::string& name, const std::string& tag)
{
    CKRecord record("file", name);
    if (!tag.empty())
        record.setSystemFields(tag, 1, 2);
    return bytesOf(record.encodeSystemFields());
}

// A user data folder of the test's own: the application's user folder and the legacy one
// are two folders of it.
struct CloudDeviceTest : testing::Test
{
    // The environment and the services are set before the monitor is made, so it starts on a
    // reachable network. A test that wants another start changes the flags and makes a new monitor
    // before it makes its device.
    void SetUp() override
    {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        // Unset and set to an empty text are different states, and TearDown has to restore the
        // right one. The value is copied as well, because the setenv in useDataFolder may
        // invalidate the pointer getenv returned.
        m_hadXdg = xdg != nullptr;
        if (m_hadXdg)
            m_oldXdg = xdg;
        useDataFolder(dir.path());
        // A profile directory would take the place of the folders under the data folder, and the
        // paths of user() and mirror() would no longer be the device's.
        FileUtil::setProfileDirectory(nullptr);
        SCNetworkReachabilityTest::setFlags(kSCNetworkReachabilityFlagsReachable);
        CloudKitTest::setAccountError(false);
        CloudKitTest::setAccountStatus(CKAccountStatusAvailable);
        network = std::make_unique<NetworkReachability>();
    }
    void TearDown() override
    {
        // The device listens to the monitor: it goes first, as in the application.
        ICloudDevice::getInstanceHolder()->reset();
        // Lets the worker finish what the test started, so that no completion of this test runs
        // into the settings of the next one.
        CloudKitTest::waitForWorker();
        network.reset();
        SCNetworkReachabilityTest::clearFlags();
        CloudKitTest::setAccountStatus(CKAccountStatusAvailable);
        FileUtil::setProfileDirectory(nullptr);
        // The variable outlives the fixture. Left as it is, it would point later tests of the same
        // process to a temporary folder that is gone.
        if (m_hadXdg)
            setenv("XDG_DATA_HOME", m_oldXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // Call it before making a device. The path helpers below build their results from m_data at
    // each call, so they follow a later change, as the path length test needs.
    void useDataFolder(const std::string& folder)
    {
        m_data = folder;
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    // Ends in a slash, like mirror() and legacy(), because tests append file names to it directly.
    std::string user() const { return m_data + "/" + AppName + "/"; }
    std::string mirror() const { return user() + "cloud/savegames/"; }
    std::string legacy() const { return m_data + "/Harvona2019/cloud/savegames/"; }
    std::string legacyFlagList() const { return m_data + "/Harvona2019/cloudps.bin"; }

    // The device gets the monitor as a plain pointer, so network must outlive it. A test that
    // replaces network does so while no device exists.
    std::unique_ptr<IosCloudDevice> makeDevice() { return std::make_unique<IosCloudDevice>(AppName, network.get()); }

    // xxd breaks its output into lines; tr removes the breaks so that a file of more than one line
    // compares as a single text. An empty file gives an empty text.
    static std::string hexOf(const std::string& path)
    {
        return test::runCommand("xxd -p '" + path + "' | tr -d '\\n'");
    }

    // The result of the load is ignored: a missing list leaves the map empty, just as an empty
    // list does. Tests that must tell the two apart look for the file itself.
    IosCloudDevice::FlagMap flagsOnDisk() const
    {
        IosCloudDevice::FlagMap flags;
        IosCloudDevice::loadFlagList((user() + "cloudps.bin").c_str(), flags);
        return flags;
    }

    test::TempDir dir;
    std::unique_ptr<NetworkReachability> network;

private:
    std::string m_data;
    std::string m_oldXdg;
    bool m_hadXdg = false;
};
} // namespace

// Making the device is enough to create the cloud folder. A mirror path joins view, name and
// suffix, so the record file of file_3 is cloud/savegames/file_3_record.
TEST_F(CloudDeviceTest, TheMirrorPathsAndTheFlagListBesideTheFolder)
{
    std::unique_ptr<IosCloudDevice> device = makeDevice();
    EXPECT_TRUE(fs::is_directory(user() + "cloud"));
    EXPECT_EQ(device->getCloudFolder(), user() + "cloud");
    EXPECT_EQ(device->getFlagListPath(), user() + "cloudps.bin");
    std::string path;
    for (const char* suffix : {"data", "meta", "record"}) {
        EXPECT_TRUE(device->getMirrorPath("savegames", "file_3", suffix, path));
        EXPECT_EQ(path, user() + "cloud/savegames/file_3_" + suffix);
    }
    // Without the closing slash that mirror() has; a caller must add its own before a file name.
    EXPECT_TRUE(device->getViewFolder("savegames", path));
    EXPECT_EQ(path, user() + "cloud/savegames");
    // Nothing changed, nothing written.
    EXPECT_FALSE(fs::exists(user() + "cloudps.bin"));
}

// Keys sort as text and not by slot number, so the key with file_10 comes before the one with
// file_2: 1 sorts before 2. The whole file is compared, which would also show bytes left over from
// a longer list written earlier.
TEST_F(CloudDeviceTest, TheFlagListIsWrittenInKeyOrderAndMatchesXxd)
{
    if (!test::haveTool("xxd"))
        GTEST_SKIP() << "xxd is missing";
    std::unique_ptr<IosCloudDevice> device = makeDevice();
    const std::string list = device->getFlagListPath();
    struct Step
    {
        const char* what;
        std::function<void()> change;
        std::string hex;
    };
    // The steps share one device and build on each other, so their order matters: the third
    // removes what the second set, the fourth turns the third's value round. The first removes a
    // flag that was not there, and still a list of no bytes has to exist afterwards.
    const Step steps[] = {
        {"an empty map", [&] { device->removeFlag("savegames", "file_9", "dirty"); }, ""},
        {"slot 2 and slot 10 dirty",
         [&] {
             device->setFlag("savegames", "file_2", "dirty", true);
             device->setFlag("savegames", "file_10", "dirty", true);
         },
         "7361766567616d65735f66696c655f31305f646972747900017361766567616d65735f66696c655f325f64697274790001"},
        {"both removed, slot 3 set false",
         [&] {
             device->removeFlag("savegames", "file_2", "dirty");
             device->removeFlag("savegames", "file_10", "dirty");
             device->setFlag("savegames", "file_3", "dirty", false);
         },
         "7361766567616d65735f66696c655f335f64697274790000"},
        {"slot 3 set true", [&] { device->setFlag("savegames", "file_3", "dirty", true); },
         "7361766567616d65735f66696c655f335f64697274790001"},
    };
    for (const Step& step : steps) {
        step.change();
        ASSERT_TRUE(fs::is_regular_file(list)) << step.what;
        EXPECT_EQ(hexOf(list), step.hex) << step.what;
        // A change must not leave its temporary file beside the list.
        EXPECT_FALSE(fs::exists(list + FileUtil::TemporarySuffix)) << step.what;
    }
    // The last argument is the answer for a missing key. file_2 was removed, so it gives false and
    // then true, whichever default is passed; file_3 is stored and gives true against the default
    // false.
    EXPECT_TRUE(device->getFlag("savegames", "file_3", "dirty", false));
    EXPECT_FALSE(device->getFlag("savegames", "file_2", "dirty", false));
    EXPECT_TRUE(device->getFlag("savegames", "file_2", "dirty", true));
    // The list is read back at the next start.
    device.reset();
    // The first device is destroyed before this one is made, so the flag can only come from the
    // file.
    device = makeDevice();
    EXPECT_TRUE(device->getFlag("savegames", "file_3", "dirty", false));
}

// Rests on how POSIX treats open files: when a new file takes over a name, a stream opened earlier
// keeps reading the old one. Were the list truncated and rewritten in place, the stream would show
// the new bytes or a part of them.
TEST_F(CloudDeviceTest, AFlagChangeReplacesTheListInsteadOfRewritingIt)
{
    std::unique_ptr<IosCloudDevice> device = makeDevice();
    device->setFlag("savegames", "file_1", "dirty", true);
    const std::string before = test::readFile(device->getFlagListPath());
    // A reader of the old list (or a crash in the middle of the write) still sees it whole.
    std::ifstream old(device->getFlagListPath(), std::ios::binary);
    device->setFlag("savegames", "file_2", "dirty", true);
    const std::string seen((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, before);
    EXPECT_EQ(flagsOnDisk(), (IosCloudDevice::FlagMap{{"savegames_file_1_dirty", true}, {"savegames_file_2_dirty", true}}));
}

// An entry is a key, a zero byte and one value byte, with no count or header around it. A
// successful load replaces what the map held, while a failed one leaves the map as it was, so a
// caller can keep its defaults when there is no list yet.
TEST_F(CloudDeviceTest, LoadingAFlagList)
{
    struct Case
    {
        std::string bytes;
        IosCloudDevice::FlagMap flags;
    };
    using namespace std::string_literals;
    // The s suffix keeps the zeros inside the literals; a plain literal would end at the first
    // one. In the second case b has its zero but no value byte, so a is kept and b dropped. A
    // value byte of 7 counts as true, and an empty key is a key like others.
    const Case cases[] = {
        {""s, {}},
        {"a\0\1b\0"s, {{"a", true}}},
        {"a\0\0"s, {{"a", false}}},
        {"a\0\7"s, {{"a", true}}},
        {"a\0\1a\0\0"s, {{"a", true}}}, // the first occurrence wins
        {"b\0\0a\0\1"s, {{"a", true}, {"b", false}}},
        {"a"s, {}},
        {"\0\1"s, {{"", true}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test::writeFile(dir.file("list"), c.bytes));
        // The stale entry shows that a load clears the map, even where the list is empty.
        IosCloudDevice::FlagMap flags{{"stale", true}};
        EXPECT_TRUE(IosCloudDevice::loadFlagList(dir.file("list").c_str(), flags));
        EXPECT_EQ(flags, c.flags) << testing::PrintToString(c.bytes);
    }
    IosCloudDevice::FlagMap kept{{"kept", true}};
    EXPECT_FALSE(IosCloudDevice::loadFlagList(dir.file("missing").c_str(), kept));
    EXPECT_EQ(kept, (IosCloudDevice::FlagMap{{"kept", true}}));
    EXPECT_EQ(bytesOf(IosCloudDevice::serializeFlagList({})), "");
}

TEST_F(CloudDeviceTest, MirrorFilesAreWrittenAndDeleted)
{
    std::unique_ptr<IosCloudDevice> device = makeDevice();
    const uint8_t data[] = {0, 1, 2, 255};
    EXPECT_TRUE(device->writeMirrorFiles("savegames", "file_1", data, sizeof(data), "<careerSavegame/>"));
    CKRecord record("file", "file_1");
    record.setSystemFields("tag", 1, 2);
    EXPECT_TRUE(device->writeRecordFile("savegames", "file_1", record));
    // The length is passed because the literal starts with a zero byte. The record file is
    // compared with a fresh encoding of the same name, tag and dates.
    EXPECT_EQ(readFiles(mirror()), (Files{{"file_1_data", std::string("\0\1\2\xff", 4)},
                                          {"file_1_meta", "<careerSavegame/>"},
                                          {"file_1_record", recordFile("file_1", "tag")}}));
    // The second call finds nothing left to delete and still succeeds: a missing file counts as
    // deleted.
    EXPECT_TRUE(device->deleteMirrorFiles("savegames", "file_1"));
    EXPECT_TRUE(device->deleteMirrorFiles("savegames", "file_1"));
    EXPECT_EQ(readFiles(mirror()), Files{});
    // No folder can be made where a file stands.
    ASSERT_TRUE(test::writeFile(user() + "cloud/blocked", "x"));
    EXPECT_FALSE(device->writeMirrorFiles("blocked", "file_1", data, sizeof(data), "m"));
}

// A path that does not fit is not cut to another file's name: the operation fails.
TEST_F(CloudDeviceTest, AMirrorPathPastTheLimitFailsInsteadOfNamingAnotherFile)
{
    // File systems commonly limit a single name to 255 bytes, so the length has to come from the
    // folders. Two of 200 characters use up much of the path and leave a file name short enough to
    // be created.
    const std::string deep = dir.path() + "/" + std::string(200, 'a') + "/" + std::string(200, 'b');
    ASSERT_TRUE(fs::create_directories(deep));
    useDataFolder(deep);
    std::unique_ptr<IosCloudDevice> device = makeDevice();
    // The 7 below is the length of _record, the longest suffix: folder, name and suffix then add
    // up to exactly MaxPathLength. One more letter and the record path is one too long, while the
    // paths ending in _data and _meta, two characters shorter, would still fit.
    const size_t folder = mirror().size();
    // The longest name whose record path just fits, and one character more.
    const std::string fitting = std::string(IosCloudDevice::MaxPathLength - folder - 7, 'f');
    const std::string tooLong = fitting + "g";
    std::string path;
    ASSERT_TRUE(device->getMirrorPath("savegames", fitting, "record", path));
    EXPECT_EQ(path.size(), IosCloudDevice::MaxPathLength);
    EXPECT_FALSE(device->getMirrorPath("savegames", tooLong, "record", path));

    const uint8_t data[] = {'d'};
    EXPECT_TRUE(device->writeMirrorFiles("savegames", fitting, data, 1, "m"));
    EXPECT_TRUE(device->writeRecordFile("savegames", fitting, CKRecord("file", fitting)));
    const Files written = readFiles(mirror());
    EXPECT_EQ(written.size(), 3u);
    // What the cut record path would have named.
    const std::string cut = tooLong + "_recor";
    // For the name one letter too long, a path cut at the limit loses its last d. A file of just
    // that name is put there, and must outlast the failed writes and the delete with its content
    // unchanged.
    ASSERT_TRUE(test::writeFile(mirror() + cut, "another file"));
    // Fails although the data and meta paths would fit on their own: a name is accepted only if
    // its record path fits too. Otherwise the mirror would hold a file whose record has no place.
    EXPECT_FALSE(device->writeMirrorFiles("savegames", tooLong, data, 1, "m"));
    EXPECT_FALSE(device->writeRecordFile("savegames", tooLong, CKRecord("file", tooLong)));
    EXPECT_FALSE(device->deleteMirrorFiles("savegames", tooLong));
    Files expected = written;
    expected[cut] = "another file";
    EXPECT_EQ(readFiles(mirror()), expected);

    // The scan takes the fitting file; a meta file whose record path would not fit is skipped.
    ASSERT_TRUE(test::writeFile(mirror() + tooLong + "_meta", "m"));
    // The scan belongs to construction, so a file put into the mirror by hand is noticed by a new
    // device only.
    device.reset();
    device = makeDevice();
    const CloudView* view = device->findView("savegames");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->localFiles.size(), 1u);
    EXPECT_EQ(view->localFiles.begin()->first, fitting);
}

// The meta file decides whether a file exists: data alone is not enough. The record file is
// optional, and without it the change tag is empty; but one that is there and does not decode
// drops the file, instead of passing it off as never saved.
TEST_F(CloudDeviceTest, TheScanMakesAFileOfEveryReadableMetaFile)
{
    struct Expected
    {
        std::string metadata;
        std::string changeTag;
    };
    struct Case
    {
        const char* what;
        Files files;
        std::map<std::string, Expected> found;
    };
    // In the third case the meta file has six bytes, M, a zero and tail, and the metadata is M. An
    // empty name, as in _meta, and a suffix that is only close, as in file_1_metadata, give no
    // file.
    const Case cases[] = {
        {"data without meta", {{"file_2_data", "D"}}, {}},
        {"meta without record", {{"file_2_meta", "M2"}}, {{"file_2", {"M2", ""}}}},
        {"meta up to its first zero", {{"file_2_meta", std::string("M\0tail", 6)}}, {{"file_2", {"M", ""}}}},
        {"meta with record", {{"file_2_meta", "M"}, {"file_2_record", recordFile("file_2", "t1")}}, {{"file_2", {"M", "t1"}}}},
        {"a record that does not decode", {{"file_2_meta", "M"}, {"file_2_record", "garbage"}}, {}},
        {"an unreadable meta file", {{"file_2_meta", Unreadable}}, {}},
        {"other suffixes and no name",
         {{"file_1_meta.tmp", "M"}, {"file_1_metadata", "M"}, {"_meta", "M"}, {"meta", "M"}},
         {}},
        {"three slots", {{"file_1_meta", "1"}, {"file_2_meta", "2"}, {"file_3_meta", "3"}, {"file_3_data", "x"}},
         {{"file_1", {"1", ""}}, {"file_2", {"2", ""}}, {"file_3", {"3", ""}}}},
    };
    for (const Case& c : cases) {
        // The device of the round before went at the end of its block, so the folder can be
        // emptied. writeFiles makes the savegames folder again in each round, which is why the
        // view exists even where no file is found.
        fs::remove_all(user() + "cloud");
        writeFiles(mirror(), c.files);
        std::unique_ptr<IosCloudDevice> device = makeDevice();
        const CloudView* view = device->findView("savegames");
        ASSERT_NE(view, nullptr) << c.what;
        EXPECT_EQ(view->name, "savegames");
        std::map<std::string, Expected> found;
        for (const auto& [name, state] : view->localFiles) {
            const CKRecord& record = *state->localRecord;
            EXPECT_EQ(record.recordName(), name) << c.what;
            EXPECT_EQ(record.recordType(), "file") << c.what;
            ASSERT_NE(record.stringForKey("view"), nullptr);
            EXPECT_EQ(*record.stringForKey("view"), "savegames") << c.what;
            ASSERT_NE(record.stringForKey("metadata"), nullptr);
            // The scan does not attach the content, even where a data file lies beside the meta
            // file, as for file_3 in the last case.
            EXPECT_EQ(record.assetForKey("content"), nullptr) << c.what;
            // These are the starting values of the retry logic: the first wait will be 60 seconds,
            // and a countdown of 0 lets an upload start at the first frame that is able to.
            EXPECT_EQ(state->retryDelay, 60.0f);
            EXPECT_EQ(state->countdown, 0.0f);
            EXPECT_EQ(state->inFlight, nullptr);
            EXPECT_FALSE(state->conflict);
            found[name] = {*record.stringForKey("metadata"), record.recordChangeTag()};
        }
        ASSERT_EQ(found.size(), c.found.size()) << c.what;
        for (const auto& [name, expected] : c.found) {
            ASSERT_EQ(found.count(name), 1u) << c.what << ": " << name;
            EXPECT_EQ(found[name].metadata, expected.metadata) << c.what;
            EXPECT_EQ(found[name].changeTag, expected.changeTag) << c.what;
        }
    }
}

// localFiles is keyed by the name inside the record and not by the file's name. file_a and file_b
// both carry a record named file_x, so there is room for one, and it must keep metadata and change
// tag of the same file: A with ta or B with tb.
TEST_F(CloudDeviceTest, TheScanTakesEveryViewFolderAndDropsTheLaterOfTwoFilesNamingOneRecord)
{
    writeFiles(mirror(), {{"file_a_meta", "A"}, {"file_a_record", recordFile("file_x", "ta")},
                          {"file_b_meta", "B"}, {"file_b_record", recordFile("file_x", "tb")}});
    writeFiles(user() + "cloud/other/", {{"file_1_meta", "O"}});
    writeFiles(user() + "cloud/empty/", {});
    // The order of a directory listing is up to the file system, so the expected winner cannot be
    // written down. The test lists the folder itself and expects the file that comes first.
    std::vector<DirectoryEntry> listing;
    FileUtil::listDirectory(mirror().c_str(), listing);
    std::string first;
    for (const DirectoryEntry& entry : listing)
        if (first.empty() && (entry.name == "file_a_meta" || entry.name == "file_b_meta"))
            first = entry.name == "file_a_meta" ? "A" : "B";

    std::unique_ptr<IosCloudDevice> device = makeDevice();
    const CloudView* view = device->findView("savegames");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->localFiles.size(), 1u);
    const CKRecord& record = *view->localFiles.at("file_x")->localRecord;
    EXPECT_EQ(*record.stringForKey("metadata"), first);
    EXPECT_EQ(record.recordChangeTag(), first == "A" ? "ta" : "tb");
    ASSERT_NE(device->findView("other"), nullptr);
    EXPECT_EQ(device->findView("other")->localFiles.count("file_1"), 1u);
    ASSERT_NE(device->findView("empty"), nullptr);
    EXPECT_TRUE(device->findView("empty")->localFiles.empty());
    EXPECT_EQ(device->findView("missing"), nullptr);
}

// A legacy slot goes to the slot of the same number if that is free, with its record and its flag.
// If it is taken, the copy goes to another free slot without its record, since the scan goes by
// the name in the record and that would still be the old slot's. Such a copy is marked dirty so
// that it gets uploaded. A file ending in _recovered in the legacy folder keeps the slot from
// being copied again.
TEST_F(CloudDeviceTest, TheLegacyMirrorIsCopiedOncePerSlot)
{
    // L2R would not decode as a record. That does not matter here, because the test compares files
    // and does not look at the scanned view.
    const Files legacy2 = {{"file_2_data", "L2D"}, {"file_2_meta", "L2M"}, {"file_2_record", "L2R"}};
    const Files taken = {{"file_1_data", "N1D"}, {"file_1_meta", "N1M"}, {"file_2_data", "N2D"},
                         {"file_2_meta", "N2M"}, {"file_3_data", "N3D"}, {"file_3_meta", "N3M"}};
    // Takes the first map by value, so the shared base maps stay as they are. An entry of more
    // replaces one of the same name.
    const auto with = [](Files files, const Files& more) {
        for (const auto& [name, content] : more)
            files[name] = content;
        return files;
    };
    const auto without = [](Files files, const std::vector<std::string>& names) {
        for (const std::string& name : names)
            files.erase(name);
        return files;
    };
    struct Case
    {
        const char* what;
        Files legacy;
        IosCloudDevice::FlagMap legacyFlags;
        Files before;
        Files after;
        IosCloudDevice::FlagMap flags;
        // The legacy slots that have a marker after the start, whether this start wrote it or it
        // was there before.
        std::set<uint32_t> markers;
        // legacy file, new file: byte-equal copies
        std::vector<std::pair<std::string, std::string>> copies;
    };
    // The first case also shows that a flag moves with its slot: file_1 is dirty in the legacy
    // list, but has no legacy files, so its flag stays behind. The last case needs both passes.
    // The first puts slot 2 into slot 2 and leaves slot 1, which is taken; the second finds 1 and
    // 2 filled and puts slot 1 into slot 3. A copy that fails leaves nothing of itself: where the
    // data is unreadable, the readable meta file is not kept either.
    const Case cases[] = {
        {"legacy slot 2 into an empty slot 2, with its record and its dirty value", legacy2,
         {{"savegames_file_2_dirty", false}, {"savegames_file_1_dirty", true}}, {}, legacy2,
         {{"savegames_file_2_dirty", false}}, {2},
         {{"file_2_data", "file_2_data"}, {"file_2_meta", "file_2_meta"}, {"file_2_record", "file_2_record"}}},
        {"a record already in the new slot stays", legacy2, {}, {{"file_2_record", "NEW"}},
         with(legacy2, {{"file_2_record", "NEW"}}), {}, {2}, {{"file_2_data", "file_2_data"}}},
        {"new slot 2 taken: to slot 1, without its record, dirty", legacy2, {{"savegames_file_2_dirty", false}},
         without(taken, {"file_1_data", "file_1_meta", "file_3_data", "file_3_meta"}),
         {{"file_1_data", "L2D"}, {"file_1_meta", "L2M"}, {"file_2_data", "N2D"}, {"file_2_meta", "N2M"}},
         {{"savegames_file_1_dirty", true}}, {2},
         {{"file_2_data", "file_1_data"}, {"file_2_meta", "file_1_meta"}}},
        {"all three new slots taken: nothing", legacy2, {}, taken, taken, {}, {}, {}},
        {"a marker: never again, even into an empty slot", with(legacy2, {{"file_2_recovered", "1"}}), {}, {}, {}, {},
         {2}, {}},
        {"legacy files of 0 bytes are an empty slot", {{"file_2_data", ""}, {"file_2_meta", ""}}, {}, {}, {}, {}, {}, {}},
        {"new files of 0 bytes are an empty slot", legacy2, {}, {{"file_2_data", ""}, {"file_2_meta", ""}}, legacy2,
         {}, {2}, {}},
        {"a new file that cannot be opened has content", legacy2, {}, {{"file_2_data", Unreadable}},
         {{"file_1_data", "L2D"}, {"file_1_meta", "L2M"}, {"file_2_data", Unreadable}},
         {{"savegames_file_1_dirty", true}}, {2}, {}},
        {"a legacy file that cannot be read: copy failed, no marker",
         {{"file_2_data", Unreadable}, {"file_2_meta", "L2M"}}, {}, {}, {}, {}, {}, {}},
        {"the second pass takes the slots the first filled into account",
         with(legacy2, {{"file_1_data", "L1D"}, {"file_1_meta", "L1M"}}), {}, {{"file_1_data", "N1D"}},
         {{"file_1_data", "N1D"}, {"file_2_data", "L2D"}, {"file_2_meta", "L2M"}, {"file_2_record", "L2R"},
          {"file_3_data", "L1D"}, {"file_3_meta", "L1M"}},
         {{"savegames_file_3_dirty", true}}, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir.path() + "/Harvona2019");
        fs::remove_all(user());
        writeFiles(legacy(), c.legacy);
        // Cases without legacy flags run without a legacy list at all, so the copy must also cope
        // with a missing one.
        if (!c.legacyFlags.empty()) {
            ASSERT_TRUE(test::writeFile(legacyFlagList(), bytesOf(IosCloudDevice::serializeFlagList(c.legacyFlags))));
        }
        writeFiles(mirror(), c.before);
        // The copy is part of construction, so a device destroyed at once has done the whole work.
        makeDevice().reset();

        EXPECT_EQ(readFiles(mirror()), c.after) << c.what;
        EXPECT_EQ(flagsOnDisk(), c.flags) << c.what;
        Files legacyAfter = c.legacy;
        for (const uint32_t slot : c.markers)
            legacyAfter["file_" + std::to_string(slot) + "_recovered"] = "1";
        // Nothing else of the legacy folder changes.
        EXPECT_EQ(readFiles(legacy()), legacyAfter) << c.what;
        if (!c.legacyFlags.empty()) {
            IosCloudDevice::FlagMap legacyFlags;
            EXPECT_TRUE(IosCloudDevice::loadFlagList(legacyFlagList().c_str(), legacyFlags));
            EXPECT_EQ(legacyFlags, c.legacyFlags) << c.what;
        }
        for (const auto& [from, to] : c.copies) {
            // Stays at -1 unless the command reports an exit status, so a cmp that did not run is
            // not taken for equal files. cmp gives 0 for equal content.
            int code = -1;
            test::runCommand("cmp -s '" + legacy() + from + "' '" + mirror() + to + "'", &code);
            EXPECT_EQ(code, 0) << c.what << ": cmp " << from << " " << to;
        }
    }
}

// With three slots taken there is no room, so no marker is written and the slot stays open for
// later. Once slot 3 is freed, the next start fills it from legacy slot 2, marks it dirty because
// the number changed, and writes the marker.
TEST_F(CloudDeviceTest, ALegacySlotWithoutRoomIsTriedAgainAtTheNextStart)
{
    writeFiles(legacy(), {{"file_2_data", "L2D"}, {"file_2_meta", "L2M"}});
    writeFiles(mirror(), {{"file_1_meta", "1"}, {"file_2_meta", "2"}, {"file_3_meta", "3"}});
    makeDevice().reset();
    EXPECT_FALSE(fs::exists(legacy() + "file_2_recovered"));
    fs::remove(mirror() + "file_3_meta");
    std::unique_ptr<IosCloudDevice> device = makeDevice();
    EXPECT_EQ(test::readFile(mirror() + "file_3_data"), "L2D");
    EXPECT_EQ(test::readFile(legacy() + "file_2_recovered"), "1");
    EXPECT_TRUE(device->getFlag("savegames", "file_3", "dirty", false));
    // The copy is scanned as a file of the mirror.
    ASSERT_NE(device->findView("savegames"), nullptr);
    EXPECT_EQ(device->findView("savegames")->localFiles.count("file_3"), 1u);
}

// One profile folder for every name makes the legacy mirror this one: a slot is never
// copied onto another slot of the same mirror.
TEST_F(CloudDeviceTest, AProfileFolderSharedByBothNamesCopiesNothing)
{
    // Legacy slot 1 and new slot 1 are the same files here. Treated as two mirrors, slot 1 would
    // look taken and slot 2 free, and a dirty copy would land there; the missing flag list shows
    // that this did not start.
    const std::string profile = dir.path() + "/profile/";
    FileUtil::setProfileDirectory(profile.c_str());
    writeFiles(profile + "cloud/savegames/", {{"file_1_data", "D"}, {"file_1_meta", "M"}});
    std::unique_ptr<IosCloudDevice> device = makeDevice();
    EXPECT_EQ(readFiles(profile + "cloud/savegames/"), (Files{{"file_1_data", "D"}, {"file_1_meta", "M"}}));
    EXPECT_FALSE(fs::exists(profile + "cloudps.bin"));
}

// With true as its first argument createInstance makes nothing and returns what the holder has:
// null at first, later the device. The missing cloud folder shows that no device was made in
// passing. The holder owns the device, and its reset destroys it.
TEST_F(CloudDeviceTest, TheHolderKeepsOneDevice)
{
    ICloudDevice::Holder* holder = ICloudDevice::getInstanceHolder();
    EXPECT_EQ(IosCloudDevice::createInstance(true, AppName, network.get()), nullptr);
    EXPECT_EQ(holder->get(), nullptr);
    EXPECT_FALSE(fs::exists(user() + "cloud"));
    ICloudDevice* device = IosCloudDevice::createInstance(false, AppName, network.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(holder->get(), device);
    EXPECT_EQ(IosCloudDevice::createInstance(false, AppName, network.get()), device);
    EXPECT_EQ(IosCloudDevice::createInstance(true, AppName, network.get()), device);
    EXPECT_TRUE(fs::is_directory(user() + "cloud"));
    holder->reset();
    EXPECT_EQ(holder->get(), nullptr);
}

TEST_F(CloudDeviceTest, AvailableWithAnAvailableAccountAndANetwork)
{
    struct Case
    {
        CKAccountStatus status;
        bool error;
        uint32_t flags;
        bool available;
    };
    // A cellular connection counts as available. Whether data may be transferred over it is a
    // separate question, which setAllowCellular decides. An account error counts against the
    // device even when the status says available.
    const Case cases[] = {
        {CKAccountStatusAvailable, false, kSCNetworkReachabilityFlagsReachable, true},
        {CKAccountStatusAvailable, false, 0, false},
        {CKAccountStatusAvailable, false, kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN, true},
        {CKAccountStatusNoAccount, false, kSCNetworkReachabilityFlagsReachable, false},
        {CKAccountStatusRestricted, false, kSCNetworkReachabilityFlagsReachable, false},
        {CKAccountStatusCouldNotDetermine, false, kSCNetworkReachabilityFlagsReachable, false},
        {CKAccountStatusAvailable, true, kSCNetworkReachabilityFlagsReachable, false},
    };
    // The device asks for the account status when it is made and gets the answer on the worker. So
    // the settings come before makeDevice and the wait before isAvailable.
    for (const Case& c : cases) {
        CloudKitTest::setAccountStatus(c.status);
        CloudKitTest::setAccountError(c.error);
        SCNetworkReachabilityTest::setFlags(c.flags);
        std::unique_ptr<IosCloudDevice> device = makeDevice();
        // Before the account answers, the device is not available.
        CloudKitTest::waitForWorker();
        EXPECT_EQ(device->isAvailable(), c.available) << c.status << " " << c.error << " " << c.flags;
    }
}

TEST_F(CloudDeviceTest, AvailabilityFollowsTheNetworkAndTheIdentityNotice)
{
    std::unique_ptr<IosCloudDevice> device = makeDevice();
    CloudKitTest::waitForWorker();
    EXPECT_TRUE(device->isAvailable());
    // The monitor hears of new flags through the main run loop. No application turns it here, so
    // the test runs one pass itself before it asks.
    SCNetworkReachabilityTest::setFlags(0);
    CFRunLoopGetMain()->runPass();
    EXPECT_FALSE(device->isAvailable());
    SCNetworkReachabilityTest::setFlags(kSCNetworkReachabilityFlagsReachable);
    CFRunLoopGetMain()->runPass();
    EXPECT_TRUE(device->isAvailable());

    // The notice asks for the account status again.
    uint32_t requests = CloudKitTest::getAccountStatusRequests();
    CloudKitTest::setAccountStatus(CKAccountStatusNoAccount);
    EXPECT_EQ(CloudKitTest::getAccountStatusRequests(), requests + 1);
    CloudKitTest::waitForWorker();
    EXPECT_FALSE(device->isAvailable());
    CloudKitTest::setAccountStatus(CKAccountStatusAvailable);
    CloudKitTest::waitForWorker();
    EXPECT_TRUE(device->isAvailable());

    // A destroyed device no longer observes the notice.
    device.reset();
    // Counted afresh, since the steps above made requests of their own. An observer left behind by
    // the destroyed device would raise the number by one.
    requests = CloudKitTest::getAccountStatusRequests();
    CloudKitTest::setAccountStatus(CKAccountStatusNoAccount);
    EXPECT_EQ(CloudKitTest::getAccountStatusRequests(), requests);
}

// The account handler runs on CloudKit's worker and the reachability listener wherever the
// service calls it, while the main thread asks isAvailable.
TEST_F(CloudDeviceTest, ThreadsAccountAndReachabilityWhileTheMainThreadAsks)
{
    std::unique_ptr<IosCloudDevice> device = makeDevice();
    // Calls the listener directly from another thread, with network as its context, and switches
    // between reachable and not. network must stay in place until the join.
    std::thread reachability([this] {
        for (int i = 0; i < 500; ++i)
            NetworkReachability::onReachabilityChanged(
                nullptr, (i & 1) != 0 ? uint32_t{kSCNetworkReachabilityFlagsReachable} : 0u, network.get());
    });
    // Depends on timing: anything from 0 to 4000, 200 rounds of 20 questions, is right. The loop
    // is there to make the accesses overlap, and adding up the answers keeps the calls in use.
    int answers = 0;
    for (int i = 0; i < 200; ++i) {
        CloudKitTest::setAccountStatus((i & 1) != 0 ? CKAccountStatusAvailable : CKAccountStatusNoAccount);
        for (int k = 0; k < 20; ++k)
            answers += device->isAvailable() ? 1 : 0;
    }
    // From here no other thread sends flags, so the two settings below decide the final state and
    // the last answer no longer depends on timing.
    reachability.join();
    CloudKitTest::waitForWorker();
    NetworkReachability::onReachabilityChanged(nullptr, kSCNetworkReachabilityFlagsReachable, network.get());
    CloudKitTest::setAccountStatus(CKAccountStatusAvailable);
    CloudKitTest::waitForWorker();
    EXPECT_TRUE(device->isAvailable());
    EXPECT_GE(answers, 0);
}

namespace
{
// What a view's callbacks heard, in order.
struct Recorder : ICloudDevice::ICloudCallbacks
{
    struct Status
    {
        std::string name;
        std::string metadata;
        std::string remoteMetadata;
        int32_t result;
        // Lets EXPECT_EQ compare whole vectors of entries, so a wrong order or one entry too many
        // fails as well.
        bool operator==(const Status&) const = default;
    };
    // Serves single reads and list entries alike. A list carries no content, so its entries have
    // an empty data text, while a read without content gives <null>.
    struct Read
    {
        std::string name;
        std::string metadata;
        std::string remoteMetadata;
        bool remoteNewer;
        std::string data;
        int32_t result;
        bool operator==(const Read&) const = default;
    };
    // Copies the text, so that a later comparison does not depend on how long the device keeps its
    // pointers. Null becomes a text of its own and so stays apart from an empty one.
    static std::string textOf(const char* text) { return text != nullptr ? text : "<null>"; }
    // listed holds the newest list only, while lists counts the calls. The one result of the call
    // is repeated in each entry.
    void onListUpdated(const std::vector<CloudFileInfo>& files, int32_t result, void*) override
    {
        ++lists;
        listed.clear();
        for (const CloudFileInfo& file : files)
            listed.push_back({textOf(file.name), textOf(file.metadata), textOf(file.remoteMetadata), file.remoteNewer,
                              "", result});
    }
    // info must point to something even for a failed read, but the texts in it may be null, as
    // when a read was asked for without a name.
    void onRequestFinished(const CloudFileInfo* info, const uint8_t* data, uint32_t size, int32_t result, void*) override
    {
        ++requests;
        reads.push_back({textOf(info->name), textOf(info->metadata), textOf(info->remoteMetadata), info->remoteNewer,
                         data != nullptr ? std::string(reinterpret_cast<const char*>(data), size) : "<null>", result});
    }
    std::vector<Read> reads;
    std::vector<Read> listed;
    void onFileStatusChanged(const CloudFileInfo* info, int32_t result) override
    {
        statuses.push_back({info->name != nullptr ? info->name : "<null>", info->metadata != nullptr ? info->metadata : "<null>",
                            info->remoteMetadata != nullptr ? info->remoteMetadata : "<null>", result});
    }
    std::vector<Status> statuses;
    int lists = 0;
    int requests = 0;
};

// A device over the stand-in's server, driven frame by frame.
struct CloudSyncTest : CloudDeviceTest
{
    void SetUp() override
    {
        CloudDeviceTest::SetUp();
        CloudKitTest::resetFaults();
    }
    // A failed ASSERT leaves a test halfway, with its fault still set. The faults are cleared
    // before the base fixture waits for the worker and takes the services down.
    void TearDown() override
    {
        CloudKitTest::resetFaults();
        CloudDeviceTest::TearDown();
    }

    // A file of the savegame view in the mirror before the device starts; tag names the
    // record file's change tag, none without one.
    void addMirrorFile(const std::string& name, const std::string& content, const std::string& meta,
                       const std::string& tag = {})
    {
        // The tag places the file relative to the server. Each save raises the server's tag by
        // one, starting at 1, so tag 1 is in step after one save and behind after two. Without a
        // record file the mirror knows no tag at all.
        writeFiles(mirror(), {{name + "_data", content}, {name + "_meta", meta}});
        if (!tag.empty())
            writeFiles(mirror(), {{name + "_record", recordFile(name, tag)}});
    }

    // Waits for the account's answer, so that the device can be available at its first frame. The
    // flags are set after the scan; setting them starts nothing yet, since uploads begin in
    // update.
    std::unique_ptr<IosCloudDevice> startDevice(const std::vector<std::string>& dirty)
    {
        std::unique_ptr<IosCloudDevice> device = makeDevice();
        CloudKitTest::waitForWorker();
        for (const std::string& name : dirty)
            device->setFlag("savegames", name, "dirty", true);
        return device;
    }

    // One frame of dtMs, then every completion it started.
    static void frame(IosCloudDevice& device, float dtMs = 1000.0f)
    {
        // The step is in milliseconds while the retry delays are in seconds, so the default frame
        // is one second. Completions change flags and file state on the worker, but callbacks are
        // called by the next update, which is why many tests run a second frame.
        device.update(dtMs);
        CloudKitTest::waitForWorker();
    }

    // For files known to exist: findView gives null for an unknown view, and at throws for an
    // unknown name.
    static CloudFileState& state(IosCloudDevice& device, const std::string& name)
    {
        return *device.findView("savegames")->localFiles.at(name);
    }

    // There is one policy for each save sent, including those that fail, so the size counts
    // attempts and not successes.
    static size_t saves() { return CloudKitTest::getSavePolicies().size(); }

    static std::string serverTag(const std::string& name)
    {
        const std::shared_ptr<CKRecord> record = CloudKitTest::getServerRecord(name);
        return record != nullptr ? record->recordChangeTag() : "<none>";
    }
};
} // namespace

TEST_F(CloudSyncTest, WithoutAccountAndNetworkTheFirstFrameQueriesNothingAndTheFirstAvailableFrameSyncs)
{
    CloudKitTest::setAccountStatus(CKAccountStatusNoAccount);
    SCNetworkReachabilityTest::setFlags(0);
    // Made anew so that the monitor starts without a network, where the one from SetUp started
    // with it. No device holds the old one yet.
    network = std::make_unique<NetworkReachability>();
    addMirrorFile("file_1", "slot one", "meta one");
    std::unique_ptr<IosCloudDevice> device = startDevice({"file_1"});
    frame(*device);
    frame(*device);
    // Neither the full query nor the upload may have started. The null pending below shows that
    // the dirty flag has not even become a job yet, so no retry delay has been used up.
    EXPECT_EQ(CloudKitTest::getOperationCount(), 0u);
    EXPECT_EQ(state(*device, "file_1").pending, nullptr);

    SCNetworkReachabilityTest::setFlags(kSCNetworkReachabilityFlagsReachable);
    CFRunLoopGetMain()->runPass();
    CloudKitTest::setAccountStatus(CKAccountStatusAvailable);
    CloudKitTest::waitForWorker();
    ASSERT_TRUE(device->isAvailable());
    // Held operations count as started but do not complete, which keeps inFlight visible for the
    // checks below.
    CloudKitTest::holdOperations(true);
    device->update(1000.0f);
    // The full query and the upload start in the same frame, the delay counted from 60 s.
    EXPECT_EQ(CloudKitTest::getOperationCount(), 2u);
    ASSERT_NE(state(*device, "file_1").inFlight, nullptr);
    // Starting a save puts the current delay into the countdown and doubles it for the next time:
    // 60 goes into the countdown and 120 becomes the delay. The success further down sets the
    // delay back to 60.
    EXPECT_EQ(state(*device, "file_1").countdown, 60.0f);
    EXPECT_EQ(state(*device, "file_1").retryDelay, 120.0f);
    CloudKitTest::holdOperations(false);
    CloudKitTest::waitForWorker();
    frame(*device);
    EXPECT_EQ(state(*device, "file_1").retryDelay, 60.0f);
    EXPECT_FALSE(device->getFlag("savegames", "file_1", "dirty", true));
    EXPECT_EQ(serverTag("file_1"), "1");
    EXPECT_EQ(state(*device, "file_1").localRecord->recordChangeTag(), "1");
    EXPECT_EQ(CloudKitTest::getSavePolicies(), std::vector{CKRecordSaveIfServerRecordUnchanged});
}

TEST_F(CloudSyncTest, AfterASyncTheServerFilesMatchTheMirrorAndTheChangeTagsRiseByOnePerSave)
{
    int found = -1;
    test::runCommand("command -v cmp && command -v xxd", &found);
    if (found != 0)
        GTEST_SKIP() << "cmp or xxd is missing";
    // Eleven bytes: 0, 1, the eight of the word with its two spaces, and 255. The length is passed
    // because the literal begins with a zero and would otherwise give an empty text.
    addMirrorFile("file_1", std::string("\x00\x01 binary \xff", 11), "meta one");
    addMirrorFile("file_2", "second", "meta two");
    std::unique_ptr<IosCloudDevice> device = startDevice({"file_1", "file_2"});
    frame(*device);
    frame(*device);
    for (const char* name : {"file_1", "file_2"}) {
        int status = -1;
        test::runCommand("cmp -s '" + CloudKitTest::getDatabaseFolder() + name + ".asset' '" + mirror() + name + "_data'",
                         &status);
        EXPECT_EQ(status, 0) << name;
        EXPECT_EQ(serverTag(name), "1");
    }
    // Each key, its 0 and the dirty byte 0.
    EXPECT_EQ(hexOf(user() + "cloudps.bin"), test::toHex("savegames_file_1_dirty") + "0000" +
                                                  test::toHex("savegames_file_2_dirty") + "0000");
    // The record file of the mirror names the saved change tag.
    EXPECT_EQ(CKRecord::decodeSystemFields(reinterpret_cast<const uint8_t*>(test::readFile(mirror() + "file_1_record").data()),
                                           test::readFile(mirror() + "file_1_record").size())
                  ->recordChangeTag(),
              "1");

    // Dirty again: the next save goes on the kept change tag.
    device->setFlag("savegames", "file_1", "dirty", true);
    frame(*device);
    frame(*device);
    // file_1 was saved twice and file_2 once. The three saves in all show that a clean file is not
    // sent along with a dirty one.
    EXPECT_EQ(serverTag("file_1"), "2");
    EXPECT_EQ(serverTag("file_2"), "1");
    EXPECT_EQ(saves(), 3u);
}

// The dirty flags of the list on disk are what the first frames upload; a flag set, cleared
// and set again uploads once more.
TEST_F(CloudSyncTest, TheDirtyFlagsOfTheListOnDiskUploadAtTheFirstFrame)
{
    // Three states of the flag: true in the list for file_1, false for file_2, and no entry for
    // file_3. Only the first may upload. startDevice gets no names, so the flags come from the
    // list alone.
    addMirrorFile("file_1", "one", "meta one");
    addMirrorFile("file_2", "two", "meta two");
    addMirrorFile("file_3", "three", "meta three");
    ASSERT_TRUE(test::writeFile(user() + "cloudps.bin",
                                bytesOf(IosCloudDevice::serializeFlagList(
                                    {{"savegames_file_1_dirty", true}, {"savegames_file_2_dirty", false}}))));
    std::unique_ptr<IosCloudDevice> device = startDevice({});
    frame(*device);
    frame(*device);
    EXPECT_EQ(serverTag("file_1"), "1");
    EXPECT_EQ(serverTag("file_2"), "<none>");
    EXPECT_EQ(serverTag("file_3"), "<none>");

    // Set and cleared with no frame in between, so the flag must not leave a job behind. The
    // second removal finds no entry and has to go through as well.
    device->setFlag("savegames", "file_3", "dirty", true);
    device->setFlag("savegames", "file_3", "dirty", false);
    device->removeFlag("savegames", "file_3", "dirty");
    device->removeFlag("savegames", "file_3", "dirty");
    frame(*device);
    EXPECT_EQ(serverTag("file_3"), "<none>");
    device->setFlag("savegames", "file_2", "dirty", true);
    frame(*device);
    frame(*device);
    EXPECT_EQ(serverTag("file_2"), "1");
    EXPECT_EQ(saves(), 2u);
}

TEST_F(CloudSyncTest, FailedSavesRetryWithAGrowingDelay)
{
    struct Case
    {
        const char* name;
        void (*fault)(bool);
        // Empty where the view hears nothing of the failure. Otherwise each failed attempt tells
        // it once, with result 3.
        std::vector<int32_t> events;
    };
    const Case cases[] = {
        {"quota", CloudKitTest::setQuotaExceeded, {3}},
        {"network", CloudKitTest::setNetworkFailure, {}},
        // Lost again after the second save as a new record: failed, not a loop.
        {"lost", CloudKitTest::setRecordsLost, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudKitTest::resetFaults();
        fs::remove_all(user());
        fs::remove_all(CloudKitTest::getDatabaseFolder());
        addMirrorFile("file_1", "content", "meta");
        std::unique_ptr<IosCloudDevice> device = startDevice({"file_1"});
        Recorder recorder;
        ASSERT_NE(device->registerView("savegames", &recorder), nullptr);
        c.fault(true);
        const bool lost = std::string(c.name) == "lost";
        // A save of a record the server lost is followed at once by one as a new record. With the
        // fault still on, that fails too, so one attempt makes two saves within a single frame.
        const size_t savesPerAttempt = lost ? 2 : 1;
        std::vector<int> attempts;
        // A frame is one second. The wait doubles after each failure, 60, 120, 240, 480, 960,
        // 1920, and the next would be 3840 but is held at 3600. Added up, the attempts fall at 0,
        // 60, 180, 420, 900, 1860, 3780, 7380 and 10980. The five seconds more bring the last
        // attempt into the loop and give its event a frame to be delivered.
        for (int second = 0; second < 60 + 120 + 240 + 480 + 960 + 1920 + 3600 + 3600 + 5; ++second) {
            const size_t before = saves();
            frame(*device);
            if (saves() != before) {
                EXPECT_EQ(saves() - before, savesPerAttempt);
                attempts.push_back(second);
            }
        }
        EXPECT_EQ(attempts, (std::vector<int>{0, 60, 180, 420, 900, 1860, 3780, 7380, 10980}));
        EXPECT_EQ(recorder.statuses.size(), c.events.empty() ? 0u : attempts.size());
        for (const Recorder::Status& status : recorder.statuses)
            EXPECT_EQ(status, (Recorder::Status{"file_1", "meta", "<null>", 3}));
        EXPECT_TRUE(device->getFlag("savegames", "file_1", "dirty", false));

        // A success resets the delay.
        c.fault(false);
        // The wait has reached its upper limit, so the next attempt is at most 3600 frames away.
        // The bound keeps the loop from running on forever if none comes.
        for (int second = 0; second < 3600 && device->getFlag("savegames", "file_1", "dirty", false); ++second)
            frame(*device);
        EXPECT_FALSE(device->getFlag("savegames", "file_1", "dirty", true));
        EXPECT_EQ(state(*device, "file_1").retryDelay, 60.0f);
        EXPECT_EQ(state(*device, "file_1").countdown, 0.0f);
        EXPECT_EQ(state(*device, "file_1").pending, nullptr);
        device.reset();
        ICloudDevice::getInstanceHolder()->reset();
    }
}

namespace
{
// Hears the results the saves hand to their completion.
struct SaveResultDevice : IosCloudDevice
{
    using IosCloudDevice::IosCloudDevice;
    // Has the shape of the device's own completions, so it can be passed to saveRecord in their
    // place. It notes just whether a record came along; the test looks at the results after
    // waiting for the worker.
    void recordResult(int32_t result, const std::shared_ptr<CKRecord>& record, CloudUploadContext*)
    {
        results.emplace_back(result, record != nullptr);
    }
    std::vector<std::pair<int32_t, bool>> results;
};
} // namespace

// A network or server error: the save's result is 1, nobody hears of it, and the countdown
// tries again after 60 s.
TEST_F(CloudSyncTest, ANetworkOrServerErrorFailsTheSaveQuietlyAndTheCountdownRetries)
{
    struct Case
    {
        const char* name;
        // Takes the fixture because one case needs the path of the mirror. The lambdas capture
        // nothing, which is what lets them convert to plain function pointers.
        void (*fault)(CloudSyncTest& test, bool on);
    };
    const Case cases[] = {
        {"network failure", [](CloudSyncTest&, bool on) { CloudKitTest::setNetworkFailure(on); }},
        // The server cannot store the record: its file's place is taken.
        {"server cannot store",
         [](CloudSyncTest&, bool on) {
             // A folder stands where the record file belongs, so the server cannot put a file
             // there. The folder inside it keeps it from being empty, so removing it takes
             // remove_all.
             const std::string place = CloudKitTest::getDatabaseFolder() + "file_1.record";
             if (on)
                 fs::create_directories(place + "/taken");
             else
                 fs::remove_all(place);
         }},
        // The content to send cannot be read.
        {"content unreadable",
         [](CloudSyncTest& test, bool on) {
             // The parameter has the same name as the namespace. Before a double colon C++ looks
             // up only namespaces and types, so test::writeFile still means the helper, while
             // test.mirror() means the fixture.
             if (on)
                 fs::remove(test.mirror() + "file_1_data");
             else
                 ASSERT_TRUE(test::writeFile(test.mirror() + "file_1_data", "content"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudKitTest::resetFaults();
        fs::remove_all(user());
        fs::remove_all(CloudKitTest::getDatabaseFolder());
        addMirrorFile("file_1", "content", "meta");
        // startDevice would make a plain IosCloudDevice, so its steps are repeated here for the
        // derived class.
        auto device = std::make_unique<SaveResultDevice>(AppName, network.get());
        CloudKitTest::waitForWorker();
        device->setFlag("savegames", "file_1", "dirty", true);
        Recorder recorder;
        ASSERT_NE(device->registerView("savegames", &recorder), nullptr);
        // Set after the device has scanned the mirror, so the file is known and dirty before its
        // content goes missing or the server fails.
        c.fault(*this, true);

        // The result itself, through a completion of the test's own.
        auto record = std::make_shared<CKRecord>("file", "file_1");
        record->setString("view", "savegames");
        record->setAsset("content", CKAsset{mirror() + "file_1_data"});
        // A pointer to a member of the derived class is cast to the base's type. That is valid
        // because the object really is a SaveResultDevice. This save bypasses the file's own job,
        // so it uses up none of its retry delay.
        device->saveRecord(record, static_cast<IosCloudDevice::SaveCompletion>(&SaveResultDevice::recordResult),
                           nullptr, false);
        CloudKitTest::waitForWorker();
        EXPECT_EQ(device->results, (std::vector<std::pair<int32_t, bool>>{{ICloudDevice::ResultFailed, false}}));

        // Through update: the job waits again, unheard of, and goes again after 60 s.
        std::vector<int> attempts;
        // Runs to 61 to show the second attempt at 60 and none right after it. After the first
        // frame the job must be back from inFlight to pending, with no event stored that a later
        // update could deliver.
        for (int second = 0; second <= 61; ++second) {
            const size_t before = saves();
            frame(*device);
            if (saves() != before)
                attempts.push_back(second);
            if (second == 0) {
                const CloudFileState& file = state(*device, "file_1");
                EXPECT_EQ(file.inFlight, nullptr);
                EXPECT_NE(file.pending, nullptr);
                EXPECT_TRUE(file.events.empty());
                EXPECT_FALSE(file.conflict);
            }
        }
        EXPECT_EQ(attempts, (std::vector<int>{0, 60}));
        EXPECT_TRUE(recorder.statuses.empty());
        EXPECT_TRUE(device->getFlag("savegames", "file_1", "dirty", false));
        EXPECT_EQ(serverTag("file_1"), "<none>");

        c.fault(*this, false);
        // The second failure doubled the wait to 120 seconds, so the third attempt comes well
        // within 200 frames.
        for (int second = 0; second < 200 && device->getFlag("savegames", "file_1", "dirty", false); ++second)
            frame(*device);
        EXPECT_FALSE(device->getFlag("savegames", "file_1", "dirty", true));
        EXPECT_EQ(serverTag("file_1"), "1");
        EXPECT_TRUE(recorder.statuses.empty());
        device.reset();
    }
}

TEST_F(CloudSyncTest, OnCellularWithoutPermissionNothingIsTransferred)
{
    SCNetworkReachabilityTest::setFlags(kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN);
    network = std::make_unique<NetworkReachability>();
    addMirrorFile("file_1", "content", "meta");
    std::unique_ptr<IosCloudDevice> device = startDevice({"file_1"});
    EXPECT_TRUE(device->isAvailable());
    // A hundred frames are longer than the first retry delay of 60 seconds, so a save that was
    // started and failed would have shown up as an operation, as would a retry.
    for (int i = 0; i < 100; ++i)
        frame(*device);
    EXPECT_EQ(CloudKitTest::getOperationCount(), 0u);
    EXPECT_TRUE(device->getFlag("savegames", "file_1", "dirty", false));

    // The save goes out in the very next frame, so the blocked frames did not count as failed
    // attempts and no wait is running. One frame is enough for the flag, because the completion
    // clears it.
    device->setAllowCellular(true);
    frame(*device);
    // The full query and the save.
    EXPECT_EQ(CloudKitTest::getOperationCount(), 2u);
    EXPECT_FALSE(device->getFlag("savegames", "file_1", "dirty", true));
}

TEST_F(CloudSyncTest, AConflictStopsTheUploadsAndWaitsForAClientOfTheView)
{
    // The server has a record of which the mirror knows no change tag. The save is sent on
    // condition that the server's record is unchanged, so it is refused and theirs stays.
    CloudKitTest::putServerRecord("file_1", "savegames", "their meta", "theirs");
    addMirrorFile("file_1", "mine", "my meta");
    std::unique_ptr<IosCloudDevice> device = startDevice({"file_1"});
    // Without the stop there would be retries at 60 and 180 seconds, and 200 frames cover both.
    for (int i = 0; i < 200; ++i)
        frame(*device);
    // One save only: the conflict stops the file's uploads.
    EXPECT_EQ(saves(), 1u);
    CloudFileState& file = state(*device, "file_1");
    EXPECT_TRUE(file.conflict);
    ASSERT_NE(file.serverRecord, nullptr);
    EXPECT_EQ(file.serverRecord->recordChangeTag(), "1");
    EXPECT_EQ(file.events.size(), 1u);

    Recorder recorder;
    ASSERT_NE(device->registerView("savegames", &recorder), nullptr);
    // A view takes one set of callbacks at a time, so a second registration gets null. Registering
    // does not deliver the stored event either: it comes with the next update, and just once.
    EXPECT_EQ(device->registerView("savegames", &recorder), nullptr);
    EXPECT_TRUE(recorder.statuses.empty());
    frame(*device);
    EXPECT_EQ(recorder.statuses, (std::vector<Recorder::Status>{{"file_1", "my meta", "their meta", 2}}));
    frame(*device);
    EXPECT_EQ(recorder.statuses.size(), 1u);
    EXPECT_TRUE(device->getFlag("savegames", "file_1", "dirty", false));
    EXPECT_EQ(test::readFile(CloudKitTest::getDatabaseFolder() + "file_1.asset"), "theirs");
}

TEST_F(CloudSyncTest, ARecordTheServerLostIsSavedAsANewRecordWithoutANotice)
{
    // Tag 7 claims a save the server knows nothing of. The first save, made on that tag, fails,
    // and the second creates the record anew, which is why the tag starts over at 1.
    addMirrorFile("file_1", "content", "meta", "7");
    std::unique_ptr<IosCloudDevice> device = startDevice({"file_1"});
    Recorder recorder;
    device->registerView("savegames", &recorder);
    frame(*device);
    frame(*device);
    EXPECT_EQ(saves(), 2u);
    EXPECT_TRUE(recorder.statuses.empty());
    EXPECT_EQ(serverTag("file_1"), "1");
    EXPECT_EQ(state(*device, "file_1").localRecord->recordChangeTag(), "1");
    EXPECT_FALSE(device->getFlag("savegames", "file_1", "dirty", true));
}

// Usually the later modification wins and a tie keeps the stored record: 11 beats 10, but 10 does
// not, and neither does 9 with a later creation. If the stored one was missing from a listing,
// creation decides instead: 6 beats 5 although its modification is older, and 5 against 5 keeps
// the stored one despite a modification of 20.
TEST_F(CloudSyncTest, TheRemoteInfoKeepsTheLaterOfTwoRecordsOfOneName)
{
    struct Case
    {
        bool notListed;
        NSDate storedCreated, storedModified, newCreated, newModified;
        const char* kept;
    };
    const Case cases[] = {
        {false, 1, 10, 1, 11, "new"},
        {false, 1, 10, 1, 10, "stored"},
        {false, 1, 10, 5, 9, "stored"},
        // A record that went missing from a listing is compared by its creation.
        {true, 5, 10, 6, 9, "new"},
        {true, 5, 10, 5, 20, "stored"},
    };
    std::unique_ptr<IosCloudDevice> device = startDevice({});
    // The mirror has no savegames folder here, so the scan made no view and the test has to create
    // it.
    CloudView& view = *device->getOrCreateView("savegames");
    for (const Case& c : cases) {
        view.remoteInfos.clear();
        CKRecord stored("file", "file_1"), fresh("file", "file_1");
        stored.setSystemFields("stored", c.storedCreated, c.storedModified);
        fresh.setSystemFields("new", c.newCreated, c.newModified);
        device->addRemoteInfo(view, stored);
        view.remoteInfos.at("file_1").notListed = c.notListed;
        device->addRemoteInfo(view, fresh);
        EXPECT_EQ(view.remoteInfos.at("file_1").changeTag, c.kept) << c.newCreated << " " << c.newModified;
    }
}

// One query serves all views: each record is sorted in by the view it names, and a view the device
// did not know yet, such as options, is created for it. Two saves of file_1 make its tag 2.
TEST_F(CloudSyncTest, TheFullQueryFillsTheRemoteInfosOfEveryView)
{
    CloudKitTest::putServerRecord("file_1", "savegames", "m", "a");
    CloudKitTest::putServerRecord("file_1", "savegames", "m", "b");
    CloudKitTest::putServerRecord("other_1", "options", "m", "c");
    std::unique_ptr<IosCloudDevice> device = startDevice({});
    frame(*device);
    ASSERT_NE(device->findView("options"), nullptr);
    EXPECT_EQ(device->findView("savegames")->remoteInfos.at("file_1").changeTag, "2");
    EXPECT_EQ(device->findView("options")->remoteInfos.at("other_1").changeTag, "1");
    // A full query only when the device becomes available again.
    const uint32_t operations = CloudKitTest::getOperationCount();
    frame(*device);
    EXPECT_EQ(CloudKitTest::getOperationCount(), operations);
}

TEST_F(CloudSyncTest, ReadingAFileFromTheMirrorOrTheServer)
{
    // The server's tag against the mirror's sets up the cases: clean and dirty are at 2 on the
    // server and 1 in the mirror, same is at 1 on both, local is unknown to the server and
    // only_server to the mirror.
    CloudKitTest::putServerRecord("only_server", "savegames", "server meta", "server data");
    CloudKitTest::putServerRecord("clean", "savegames", "new clean meta", "new clean");
    CloudKitTest::putServerRecord("clean", "savegames", "new clean meta", "new clean");
    CloudKitTest::putServerRecord("dirty", "savegames", "new dirty meta", "new dirty");
    CloudKitTest::putServerRecord("dirty", "savegames", "new dirty meta", "new dirty");
    CloudKitTest::putServerRecord("same", "savegames", "same meta", "same");
    addMirrorFile("clean", "old clean", "clean meta", "1");
    addMirrorFile("dirty", "old dirty", "dirty meta", "1");
    addMirrorFile("same", "same", "same meta", "1");
    addMirrorFile("local", "local data", "local meta");
    std::unique_ptr<IosCloudDevice> device = startDevice({});
    // Marked after the first frame: a dirty file would start uploading.
    Recorder recorder;
    CloudViewHandle* handle = device->registerView("savegames", &recorder);
    // Runs the full query. Until then the device knows no server tags and could not tell that
    // clean and dirty have changed.
    frame(*device);
    device->setFlag("savegames", "dirty", "dirty", true);

    // Answered inside the call.
    const Recorder::Read immediate[] = {
        {"<null>", "<null>", "<null>", false, "<null>", 1},
        {"nowhere", "<null>", "<null>", false, "<null>", 1},
        {"local", "local meta", "<null>", false, "local data", 0},
        {"same", "same meta", "<null>", false, "same", 0},
    };
    for (const Recorder::Read& read : immediate) {
        recorder.reads.clear();
        device->readFile(handle, read.name == "<null>" ? nullptr : read.name.c_str(), nullptr, nullptr);
        EXPECT_EQ(recorder.reads, std::vector{read});
    }

    // Answered at the next update.
    const Recorder::Read later[] = {
        {"only_server", "server meta", "<null>", false, "server data", 0},
        {"clean", "clean meta", "new clean meta", true, "<null>", 2},
        {"dirty", "dirty meta", "new dirty meta", false, "<null>", 2},
    };
    // Both conflicts give result 2, the two metadata texts and no content. remoteNewer is true for
    // the clean file only, because the dirty one has changes of its own and neither copy simply
    // follows the other.
    for (const Recorder::Read& read : later) {
        recorder.reads.clear();
        CloudRequest* request = nullptr;
        device->readFile(handle, read.name.c_str(), &request, nullptr);
        EXPECT_NE(request, nullptr);
        CloudKitTest::waitForWorker();
        EXPECT_TRUE(recorder.reads.empty());
        // Progress tells that the work is done, and not that the callback has run: it is 1 already
        // while the answer still waits for the next update.
        EXPECT_EQ(device->getRequestProgress(request), 1.0f);
        frame(*device);
        EXPECT_EQ(recorder.reads, std::vector{read});
    }
    const Files downloaded = readFiles(mirror());
    EXPECT_EQ(downloaded.at("only_server_data"), "server data");
    EXPECT_EQ(downloaded.at("only_server_meta"), "server meta");
    EXPECT_EQ(CKRecord::decodeSystemFields(reinterpret_cast<const uint8_t*>(downloaded.at("only_server_record").data()),
                                           downloaded.at("only_server_record").size())
                  ->recordChangeTag(),
              "1");
    // The default is true, so the false must come from an entry the download itself stored. A file
    // fresh from the server must not be sent back.
    EXPECT_FALSE(device->getFlag("savegames", "only_server", "dirty", true));
    EXPECT_EQ(readFiles(mirror()).at("clean_data"), "old clean");

    // Keeping the server's copy: the next read downloads it.
    char* remote = nullptr;
    // The metadata text is allocated for the caller, who frees it with delete[]; null may be
    // passed if it is not wanted. The local copy is deleted at once, and with the conflict gone a
    // second call has nothing to resolve and returns 1.
    EXPECT_EQ(device->resolveKeepRemote(handle, "clean", &remote), 0);
    ASSERT_NE(remote, nullptr);
    EXPECT_STREQ(remote, "new clean meta");
    delete[] remote;
    EXPECT_EQ(readFiles(mirror()).count("clean_data"), 0u);
    EXPECT_EQ(device->resolveKeepRemote(handle, "clean", nullptr), 1);
    recorder.reads.clear();
    device->readFile(handle, "clean", nullptr, nullptr);
    CloudKitTest::waitForWorker();
    frame(*device);
    EXPECT_EQ(recorder.reads, (std::vector<Recorder::Read>{{"clean", "new clean meta", "<null>", false, "new clean", 0}}));
}

TEST_F(CloudSyncTest, ADownloadWhoseMirrorWriteFailsStillDeliversTheData)
{
    CloudKitTest::putServerRecord("file_1", "savegames", "meta", "data");
    std::unique_ptr<IosCloudDevice> device = startDevice({});
    Recorder recorder;
    CloudViewHandle* handle = device->registerView("savegames", &recorder);
    frame(*device);
    // A folder where the metadata file goes.
    fs::create_directories(mirror() + "file_1_meta/x");
    device->readFile(handle, "file_1", nullptr, nullptr);
    CloudKitTest::waitForWorker();
    frame(*device);
    // The folder in the way is not empty, so the metadata cannot be written. The content is still
    // handed over, but with result 1 and no metadata, and no local file is entered. A client
    // therefore has to look at data and result separately.
    EXPECT_EQ(recorder.reads, (std::vector<Recorder::Read>{{"file_1", "<null>", "<null>", false, "data", 1}}));
    EXPECT_EQ(device->findView("savegames")->localFiles.count("file_1"), 0u);
}

TEST_F(CloudSyncTest, ListingWhileUnavailableGivesTheMirrorsFiles)
{
    CloudKitTest::setAccountStatus(CKAccountStatusNoAccount);
    addMirrorFile("file_1", "one", "meta one");
    addMirrorFile("file_2", "two", "meta two");
    std::unique_ptr<IosCloudDevice> device = startDevice({});
    Recorder recorder;
    CloudViewHandle* handle = device->registerView("savegames", &recorder);
    CloudRequest* request = nullptr;
    // Even without a connection the list comes with the next update and not inside the call,
    // unlike a read the mirror can answer.
    device->requestFileList(handle, &request, nullptr);
    EXPECT_EQ(recorder.lists, 0);
    frame(*device);
    EXPECT_EQ(recorder.lists, 1);
    EXPECT_EQ(recorder.listed, (std::vector<Recorder::Read>{{"file_1", "meta one", "<null>", false, "", 0},
                                                            {"file_2", "meta two", "<null>", false, "", 0}}));
    // The request can still be asked about after its answer. No request at all counts as progress
    // 0, and cancelling one that is done is allowed.
    EXPECT_EQ(device->getRequestProgress(request), 1.0f);
    EXPECT_EQ(device->getRequestProgress(nullptr), 0.0f);
    device->cancelRequest(request);
    EXPECT_TRUE(device->hasProgress());
}

TEST_F(CloudSyncTest, ListingMarksServerChanges)
{
    CloudKitTest::putServerRecord("file_1", "savegames", "server meta", "s");
    CloudKitTest::putServerRecord("file_1", "savegames", "server meta", "s");
    CloudKitTest::putServerRecord("file_3", "savegames", "third meta", "t");
    addMirrorFile("file_1", "one", "meta one", "1");
    addMirrorFile("file_2", "two", "meta two");
    std::unique_ptr<IosCloudDevice> device = startDevice({});
    Recorder recorder;
    CloudViewHandle* handle = device->registerView("savegames", &recorder);
    frame(*device);
    device->requestFileList(handle, nullptr, nullptr);
    CloudKitTest::waitForWorker();
    frame(*device);
    // file_1 has tag 1 here and 2 on the server, so it carries both texts and the newer mark.
    // file_3 exists on the server alone: its text stands in the metadata, as there is no local one
    // to set it against. Files of both sides come in one order by name.
    EXPECT_EQ(recorder.listed, (std::vector<Recorder::Read>{{"file_1", "meta one", "server meta", true, "", 0},
                                                            {"file_2", "meta two", "<null>", false, "", 0},
                                                            {"file_3", "third meta", "<null>", false, "", 0}}));
    // Listing also leaves a trace in the file's state: the difference it found is kept as a
    // conflict, although the file is not dirty.
    EXPECT_TRUE(state(*device, "file_1").conflict);
}

TEST_F(CloudSyncTest, WritesPickTheSavePolicyAndWaitForTheSaveInFlight)
{
    // known is on the server but not in the mirror, so there is no change tag to save on and the
    // write replaces the record with all its keys. mirror has tag 1 on both sides, and its save
    // depends on the server still being at that tag.
    CloudKitTest::putServerRecord("known", "savegames", "m", "server");
    addMirrorFile("mirror", "old", "old meta", "1");
    CloudKitTest::putServerRecord("mirror", "savegames", "old meta", "old");
    std::unique_ptr<IosCloudDevice> device = startDevice({});
    Recorder recorder;
    CloudViewHandle* handle = device->registerView("savegames", &recorder);
    frame(*device);
    // A file needs both a name and a metadata text. Content may be missing, but that is not what
    // fails here.
    EXPECT_EQ(device->writeFile(handle, nullptr, nullptr, 0, "m"), 1);
    EXPECT_EQ(device->writeFile(handle, "x", nullptr, 0, nullptr), 1);
    EXPECT_EQ(device->getFileUploadState(handle, "known"), 0);

    const std::string data = "new content";
    const auto bytes = reinterpret_cast<const uint8_t*>(data.data());
    ASSERT_EQ(device->writeFile(handle, "known", bytes, static_cast<uint32_t>(data.size()), "k"), 0);
    ASSERT_EQ(device->writeFile(handle, "mirror", bytes, static_cast<uint32_t>(data.size()), "n"), 0);
    // The upload states seen in this test: 0 with nothing to send, 1 while a write waits for a
    // frame, 2 while its save is running.
    EXPECT_EQ(device->getFileUploadState(handle, "known"), 1);
    CloudKitTest::holdOperations(true);
    // Short steps keep the retry countdown, counted in seconds, out of this test.
    device->update(16.0f);
    EXPECT_EQ(device->getFileUploadState(handle, "known"), 2);
    // In flight: the server copy cannot be taken, and a new write waits.
    EXPECT_EQ(device->resolveKeepRemote(handle, "mirror", nullptr), 1);
    // Passes a length of 3, so the content of this write is just new. The server's file below then
    // shows which of the two writes came last.
    ASSERT_EQ(device->writeFile(handle, "mirror", bytes, 3, "third"), 0);
    for (int i = 0; i < 10; ++i)
        device->update(16.0f);
    // The full query and the two saves.
    EXPECT_EQ(CloudKitTest::getOperationCount(), 3u);
    CloudKitTest::holdOperations(false);
    CloudKitTest::waitForWorker();
    EXPECT_EQ(CloudKitTest::getSavePolicies(), (std::vector{CKRecordSaveAllKeys, CKRecordSaveIfServerRecordUnchanged}));
    frame(*device, 16.0f);
    frame(*device, 16.0f);
    // known goes from 1 to 2 with one write. mirror goes from 1 to 3 with two, the second sent
    // after the first was done and on the tag it had brought back.
    EXPECT_EQ(serverTag("known"), "2");
    EXPECT_EQ(serverTag("mirror"), "3");
    EXPECT_EQ(test::readFile(CloudKitTest::getDatabaseFolder() + "mirror.asset"), "new");
    EXPECT_EQ(*CloudKitTest::getServerRecord("mirror")->stringForKey("metadata"), "third");
    EXPECT_EQ(device->getFileUploadState(handle, "mirror"), 0);
    EXPECT_TRUE(recorder.statuses.empty());
}

TEST_F(CloudSyncTest, KeepingTheLocalCopySavesItOnTheServersChangeTag)
{
    CloudKitTest::putServerRecord("file_1", "savegames", "their meta", "theirs");
    addMirrorFile("file_1", "mine", "my meta");
    std::unique_ptr<IosCloudDevice> device = startDevice({"file_1"});
    Recorder recorder;
    CloudViewHandle* handle = device->registerView("savegames", &recorder);
    // No frame has run, so no conflict is known yet and there is nothing to resolve. The two
    // frames that follow find it and then report it.
    EXPECT_EQ(device->resolveKeepLocal(handle, "file_1"), 1);
    frame(*device);
    frame(*device);
    ASSERT_EQ(recorder.statuses.size(), 1u);
    EXPECT_EQ(device->getFileUploadState(handle, "file_1"), 1);
    EXPECT_EQ(device->resolveKeepLocal(handle, nullptr), 1);
    // Takes over the server's change tag, which makes the condition of the next save hold: it goes
    // through on tag 1 and gives tag 2. The server's record is dropped from the state once that
    // save is done.
    EXPECT_EQ(device->resolveKeepLocal(handle, "file_1"), 0);
    frame(*device);
    frame(*device);
    EXPECT_EQ(serverTag("file_1"), "2");
    EXPECT_EQ(test::readFile(CloudKitTest::getDatabaseFolder() + "file_1.asset"), "mine");
    EXPECT_EQ(*CloudKitTest::getServerRecord("file_1")->stringForKey("metadata"), "my meta");
    EXPECT_EQ(device->getFileUploadState(handle, "file_1"), 0);
    EXPECT_EQ(state(*device, "file_1").serverRecord, nullptr);
    char* meta = nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // Both buffers are allocated for the caller, who frees them with delete[].
    EXPECT_EQ(device->readLocalFile(handle, "file_1", &meta, &data, &size), 0);
    EXPECT_STREQ(meta, "my meta");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "mine");
    delete[] meta;
    delete[] data;
    // meta still holds the address freed above, so the null shows that the call sets it on failure
    // too, and a caller does not free it twice.
    EXPECT_EQ(device->readLocalFile(handle, "none", &meta, &data, &size), 1);
    EXPECT_EQ(meta, nullptr);
}

TEST_F(CloudSyncTest, CancellingARunningFetch)
{
    CloudKitTest::putServerRecord("file_1", "savegames", "meta", "data");
    std::unique_ptr<IosCloudDevice> device = startDevice({});
    Recorder recorder;
    CloudViewHandle* handle = device->registerView("savegames", &recorder);
    frame(*device);
    CloudKitTest::holdOperations(true);
    CloudRequest* request = nullptr;
    device->readFile(handle, "file_1", &request, nullptr);
    EXPECT_EQ(device->getRequestProgress(request), 0.0f);
    device->cancelRequest(request);
    CloudKitTest::holdOperations(false);
    CloudKitTest::waitForWorker();
    // Cancelling does not answer inside the call. The read ends like a failed one, with result 1
    // and no content, and its callback comes with this update.
    frame(*device);
    EXPECT_EQ(recorder.reads, (std::vector<Recorder::Read>{{"file_1", "<null>", "<null>", false, "<null>", 1}}));
    EXPECT_EQ(device->getRequestProgress(request), 1.0f);
    // Done: nothing happens.
    device->cancelRequest(request);
}

// A list and a read still running when the device goes: their completions find no device, and
// what the requests held goes with the device (LeakSanitizer reports it otherwise).
TEST_F(CloudSyncTest, RequestsRunningWhenTheDeviceGoesFreeWhatTheyHeld)
{
    CloudKitTest::putServerRecord("file_1", "savegames", "meta", "data");
    std::unique_ptr<IosCloudDevice> device = startDevice({});
    Recorder recorder;
    CloudViewHandle* handle = device->registerView("savegames", &recorder);
    frame(*device);
    CloudKitTest::holdOperations(true);
    CloudRequest* list = nullptr;
    CloudRequest* read = nullptr;
    device->requestFileList(handle, &list, nullptr);
    device->readFile(handle, "file_1", &read, nullptr);
    EXPECT_NE(list, nullptr);
    EXPECT_NE(read, nullptr);
    // The full query of the first frame, the list and the fetch. The last two are held and cannot
    // have completed.
    EXPECT_EQ(CloudKitTest::getOperationCount(), 3u);
    // Destroyed while both are held, so their completions run after it and must find out that the
    // device is gone. The recorder lives on, so a call to it would be counted.
    device.reset();
    CloudKitTest::holdOperations(false);
    CloudKitTest::waitForWorker();
    EXPECT_EQ(recorder.lists, 0);
    EXPECT_EQ(recorder.requests, 0);
}

namespace
{
// Calls the device back from inside its notifications: update must not hold the mutex then.
struct CallingBack : Recorder
{
    IosCloudDevice* device = nullptr;
    CloudViewHandle* handle = nullptr;
    // Set around the nested read. file_0 is in the mirror and its read can be answered before
    // readFile returns, so without this mark the callback would call itself again and again.
    bool inside = false;
    void onRequestFinished(const CloudFileInfo* info, const uint8_t* data, uint32_t size, int32_t result,
                           void* userData) override
    {
        Recorder::onRequestFinished(info, data, size, result, userData);
        // A call that takes the device's mutex. If update still held it while notifying, this
        // thread would wait for itself.
        device->getFileUploadState(handle, "file_0");
        // A read of the mirror answers inside the call: one level deep.
        if (!inside) {
            inside = true;
            device->readFile(handle, "file_0", nullptr, nullptr);
            inside = false;
        }
    }
    void onListUpdated(const std::vector<CloudFileInfo>& files, int32_t result, void* userData) override
    {
        Recorder::onListUpdated(files, result, userData);
        // Each list asks for the next, so there is a request on the way all through the test. It
        // does not nest, because lists are answered by a later update.
        device->requestFileList(handle, nullptr, nullptr);
    }
};
} // namespace

// Completions run on the stand-in's worker while the main thread writes, reads, lists,
// resolves and updates; a watchdog ends a deadlock.
TEST_F(CloudSyncTest, ThreadsCompletionsWhileTheMainThreadWorks)
{
    CloudKitTest::putServerRecord("file_1", "savegames", "theirs", "server");
    std::unique_ptr<IosCloudDevice> device = startDevice({});
    CallingBack callbacks;
    // The callbacks need the handle and registerView needs the callbacks, so the object is filled
    // in after it is made. Both must be set before the first update can notify it.
    callbacks.device = device.get();
    callbacks.handle = device->registerView("savegames", &callbacks);
    std::atomic<bool> finished{false};
    // Allows 600 waits of 100 ms, one minute. It aborts because a thread stuck on a mutex cannot
    // be joined or stopped from outside. finished is atomic because two threads use it.
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!finished) {
            std::fprintf(stderr, "the cloud device deadlocked\n");
            std::abort();
        }
    });
    const std::string data = "payload";
    // Three names in turn, of which the server already has file_1, so conflicts come up beside
    // plain saves. The results of the calls are ignored, since they depend on how far the worker
    // has got.
    for (int i = 0; i < 200; ++i) {
        const std::string name = "file_" + std::to_string(i % 3);
        device->writeFile(callbacks.handle, name.c_str(), reinterpret_cast<const uint8_t*>(data.data()),
                          static_cast<uint32_t>(data.size()), "meta");
        device->readFile(callbacks.handle, name.c_str(), nullptr, nullptr);
        device->requestFileList(callbacks.handle, nullptr, nullptr);
        device->resolveKeepLocal(callbacks.handle, name.c_str());
        device->resolveKeepRemote(callbacks.handle, "file_1", nullptr);
        // A hundred seconds per step, longer than the first retry delay, so a save that failed can
        // go again in the next round.
        device->update(100000.0f);
    }
    CloudKitTest::waitForWorker();
    device->update(16.0f);
    CloudKitTest::waitForWorker();
    // Set before the join: otherwise the watchdog would wait out its minute and abort a test that
    // went well.
    finished = true;
    watchdog.join();
    // How many answers arrive depends on timing, so the test asks only that there were some.
    // Getting here at all is the real result.
    EXPECT_GT(callbacks.reads.size(), 0u);
    EXPECT_GT(callbacks.lists, 0);
}
