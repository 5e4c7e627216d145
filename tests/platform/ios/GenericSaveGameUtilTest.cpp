/*
 * Drives the save-slot calls against a real folder on disk and checks two things after each step:
 * what the completion was told and which files are left. The fixture points the profile at a fresh
 * temporary folder and then runs init, so each test starts with no slots. Writing and reading are
 * pairs of calls, a start that opens the operation and a finish that ends it, and an operation
 * begun in between is refused. A local write fills "savegameN.new" beside the slot, and the finish
 * swaps it in as "savegameN". The later tests plant the folders or temporary files that a killed
 * writer leaves, then check what init, the next list or the next save makes of them.
 */
#include "platform/ios/GenericSaveGameUtil.h"
#include "platform/ios/ICloudDevice.h"
#include "base/os/FileUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Util = SaveGameUtilBase;
using Files = std::map<std::string, std::string>;

// Counts the calls of one operation's completion and keeps what it was told.
struct Completion
{
    // Counted rather than flagged, so a completion that runs twice fails a test just as one that
    // never runs does.
    int calls = 0;
    // Starts at a code that no test here expects, so a completion that never ran cannot pass for
    // ERROR_OK.
    Util::ErrorCode code = Util::ERROR_CANCELLED;
    bool hasText = false;
    std::string text;
    std::function<void()> then; // runs inside the completion

    // Static with an untyped first argument, so it can be passed as a plain function pointer
    // beside the object's address. A null text and an empty one both end up as "", which is why
    // hasText is kept apart. The fields are filled before "then" runs, because a chained step may
    // read them, as the start's folder path is read further down.
    static void call(void* self, Util::ErrorCode code, const char* text)
    {
        auto* c = static_cast<Completion*>(self);
        ++c->calls;
        c->code = code;
        c->hasText = text != nullptr;
        c->text = text != nullptr ? text : "";
        if (c->then)
            c->then();
    }
};

// The utility is reached through static calls, so its state would carry over from one test to the
// next. This fixture brackets every test with init and shutdown, and gtest builds a new fixture
// object per test, which gives each one its own folder.
class GenericSaveGameUtilTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Must come before init, which already works on the profile folder: it settles leftover
        // ".new" and ".old" folders there.
        FileUtil::setProfileDirectory(dir.path().c_str());
        GenericSaveGameUtil::init("utilTest");
    }
    void TearDown() override
    {
        // Shut down while the profile folder still exists; dir is destroyed after TearDown has
        // returned.
        GenericSaveGameUtil::shutdown();
        FileUtil::setProfileDirectory(nullptr);
    }

    test::TempDir dir;
};
} // namespace

TEST_F(GenericSaveGameUtilTest, SlotFoldersFollowTheProfile)
{
    // The profile path gains a trailing slash that dir.path() lacks, while a slot folder ends
    // without one. Callers therefore add "/" before a file name in a slot.
    EXPECT_EQ(GenericSaveGameUtil::getProfilePath(), dir.path() + "/");
    EXPECT_EQ(GenericSaveGameUtil::getSlotFolder(7), dir.path() + "/savegame7");
    EXPECT_EQ(GenericSaveGameUtil::getNumOfSaveGames(), 0);
}

// Each operation completes exactly once, also when refused, and the state it leaves is
// final before its completion runs.
TEST_F(GenericSaveGameUtilTest, EveryOperationCompletesOnce)
{
    struct Step
    {
        const char* what;
        std::function<void(Completion&)> start;
        Util::ErrorCode code;
        bool hasText;
    };
    using G = std::function<void(Completion&)>;
    // The rows share one state and must run in this order. The third opens a write on slot 30, the
    // fourth is refused because of it, and the fifth closes it so that the list can run. The last
    // row reads the slot that the row before it deleted, and gets ERROR_BAD_INDEX rather than a
    // load error.
    const std::vector<Step> steps = {
        {"read finish before a read",
         G([](Completion& c) { GenericSaveGameUtil::readSavegameFinish(&Completion::call, &c); }),
         Util::ERROR_OPERATION_IN_PROGRESS, false},
        {"write finish before a write",
         G([](Completion& c) { GenericSaveGameUtil::writeSavegameFinish("x", "", &Completion::call, &c); }),
         Util::ERROR_OPERATION_IN_PROGRESS, false},
        {"write start",
         G([](Completion& c) { GenericSaveGameUtil::writeSavegameStart(30, "", 0, &Completion::call, &c); }),
         Util::ERROR_OK, true},
        {"resolve while writing",
         G([](Completion& c) { GenericSaveGameUtil::resolveConflict(30, KEEP_BOTH, &Completion::call, &c); }),
         Util::ERROR_OPERATION_IN_PROGRESS, false},
        {"write finish",
         G([](Completion& c) { GenericSaveGameUtil::writeSavegameFinish("saved", "", &Completion::call, &c); }),
         Util::ERROR_OK, false},
        {"list", G([](Completion& c) { GenericSaveGameUtil::updateList(&Completion::call, &c); }), Util::ERROR_OK,
         false},
        {"read start", G([](Completion& c) { GenericSaveGameUtil::readSavegameStart(30, &Completion::call, &c); }),
         Util::ERROR_OK, true},
        {"read finish", G([](Completion& c) { GenericSaveGameUtil::readSavegameFinish(&Completion::call, &c); }),
         Util::ERROR_OK, false},
        {"delete", G([](Completion& c) { GenericSaveGameUtil::deleteSavegame(30, &Completion::call, &c); }),
         Util::ERROR_OK, false},
        {"read of the deleted slot",
         G([](Completion& c) { GenericSaveGameUtil::readSavegameStart(30, &Completion::call, &c); }),
         Util::ERROR_BAD_INDEX, false},
    };
    for (const Step& step : steps) {
        // A new object per step, so the count of 1 belongs to that step alone. It lives for one
        // pass of the loop, and the count is checked right after the call, so the completion has
        // to run inside the call that started it.
        Completion c;
        step.start(c);
        EXPECT_EQ(c.calls, 1) << step.what;
        EXPECT_EQ(c.code, step.code) << step.what;
        EXPECT_EQ(c.hasText, step.hasText) << step.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("savegame30")));
}

// Three operations nested in one updateList call: the list's completion starts the write, and the
// write start's completion finishes it. This works because an operation is over before its
// completion runs; otherwise the inner calls would get ERROR_OPERATION_IN_PROGRESS.
TEST_F(GenericSaveGameUtilTest, ACompletionMayStartTheNextOperation)
{
    // The lambdas hold references, so all three objects must outlive the updateList call. Nothing
    // runs until that call; setting "then" merely prepares the chain.
    Completion finish;
    Completion start;
    start.then = [&] { GenericSaveGameUtil::writeSavegameFinish(start.text.c_str(), "", &Completion::call, &finish); };
    Completion list;
    list.then = [&] { GenericSaveGameUtil::writeSavegameStart(2, "", 0, &Completion::call, &start); };
    GenericSaveGameUtil::updateList(&Completion::call, &list);
    EXPECT_EQ(list.calls, 1);
    EXPECT_EQ(start.calls, 1);
    // Fatal, because the code and the files checked below mean nothing if the chain stopped early.
    ASSERT_EQ(finish.calls, 1);
    EXPECT_EQ(finish.code, Util::ERROR_OK);
    // The folder path (the staging folder beside the slot) was written as the savegame's
    // text, and the entry is named by it.
    EXPECT_EQ(test::readFile(dir.file("savegame2/careerSavegame.xml")), dir.file("savegame2.new"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("savegame2.new")));
    int32_t id = 0;
    std::string name, text, fourth;
    // Starts true, so the EXPECT_FALSE below shows that getInfo really wrote it.
    bool conflict = true;
    // The first argument is a position in the list, not a slot number: slot 2 is the one entry and
    // sits at position 0. Position 1 is past the end and returns false.
    ASSERT_TRUE(GenericSaveGameUtil::getInfo(0, id, name, text, fourth, conflict));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(name, dir.file("savegame2.new"));
    EXPECT_EQ(fourth, "Unused");
    EXPECT_FALSE(conflict);
    EXPECT_FALSE(GenericSaveGameUtil::getInfo(1, id, name, text, fourth, conflict));
}

// A failed write keeps the savegame that was there.
TEST_F(GenericSaveGameUtilTest, AFailedWriteKeepsTheOldSavegame)
{
    // The old savegame is put on disk directly, without a list, so the write starts on a slot that
    // the utility has not been told about.
    std::filesystem::create_directories(dir.file("savegame4"));
    test::writeFile(dir.file("savegame4/careerSavegame.xml"), "old");
    Completion start, finish;
    GenericSaveGameUtil::writeSavegameStart(4, "", 0, &Completion::call, &start);
    ASSERT_EQ(start.code, Util::ERROR_OK);
    // Fatal, because the blocking folder is built under this very path. A different staging path
    // would let the finish succeed.
    ASSERT_EQ(start.text, dir.file("savegame4.new"));
    // The temporary file's place is taken by a folder, so the new text cannot be written.
    std::filesystem::create_directories(dir.file("savegame4.new/careerSavegame.xml.tmp/blocked"));
    // The blocking folder has a child, "blocked", so a plain remove, which takes only empty
    // folders, could not clear the way either.
    GenericSaveGameUtil::writeSavegameFinish("new", "", &Completion::call, &finish);
    EXPECT_EQ(finish.calls, 1);
    EXPECT_EQ(finish.code, Util::ERROR_SAVE_FAILED);
    EXPECT_EQ(test::readFile(dir.file("savegame4/careerSavegame.xml")), "old");
    // The failed write ended the operation.
    Completion list;
    // A list is refused while a write is open, so ERROR_OK here proves that the state went back to
    // idle. The count of 1 is the old slot 4; what remains of its staging folder adds no entry.
    GenericSaveGameUtil::updateList(&Completion::call, &list);
    EXPECT_EQ(list.code, Util::ERROR_OK);
    EXPECT_EQ(GenericSaveGameUtil::getNumOfSaveGames(), 1);
}

TEST_F(GenericSaveGameUtilTest, SlotFoldersAreMadeWithTheirParents)
{
    // SetUp has already run init on the plain temporary folder. The utility is shut down and
    // started again, so that it works from a profile path whose last two folders do not exist yet.
    GenericSaveGameUtil::shutdown();
    FileUtil::setProfileDirectory((dir.path() + "/none/deeper").c_str());
    GenericSaveGameUtil::init("utilTest");
    Completion write;
    GenericSaveGameUtil::writeSavegameStart(1, "", 0, &Completion::call, &write);
    // The slot's staging folder is made with its parents, and becomes the slot.
    EXPECT_EQ(write.code, Util::ERROR_OK);
    // Between start and finish only the staging folder is promised; the slot's own name appears
    // with the finish.
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("none/deeper/savegame1.new")));
    Completion finish;
    GenericSaveGameUtil::writeSavegameFinish("one", "", &Completion::call, &finish);
    EXPECT_EQ(finish.code, Util::ERROR_OK);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("none/deeper/savegame1")));
}

// A save killed between its write and its rename leaves "careerSavegame.xml.tmp" with part
// of the text. The next list (the start-up that reads the slots) removes it in every slot,
// with or without a savegame beside it; the next save of that slot starts without it.
TEST_F(GenericSaveGameUtilTest, AKilledSavesTemporaryFileIsRemoved)
{
    // Cut off inside an attribute and far longer than the "fresh" saved later, so a leftover that
    // was reused or appended to would show up in the text compared at the end.
    const std::string partial = "<careerSavegame revision=\"2\"><statistics money=\"12" + std::string(4096, ' ');
    // Three situations: slot 2 has a savegame and a leftover, slot 30 has a leftover alone, and
    // slot 5 stays empty until the second half.
    for (const char* slot : {"savegame2", "savegame30", "savegame5"})
        std::filesystem::create_directories(dir.file(slot));
    test::writeFile(dir.file("savegame2/careerSavegame.xml"), "kept");
    test::writeFile(dir.file("savegame2/careerSavegame.xml.tmp"), partial);
    test::writeFile(dir.file("savegame30/careerSavegame.xml.tmp"), partial);
    Completion list;
    GenericSaveGameUtil::updateList(&Completion::call, &list);
    EXPECT_EQ(list.code, Util::ERROR_OK);
    EXPECT_FALSE(std::filesystem::exists(dir.file("savegame2/careerSavegame.xml.tmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("savegame30/careerSavegame.xml.tmp")));
    EXPECT_EQ(test::readFile(dir.file("savegame2/careerSavegame.xml")), "kept");
    // Slots 30 and 5 have folders but no careerSavegame.xml, so slot 2 is the one entry.
    EXPECT_EQ(GenericSaveGameUtil::getNumOfSaveGames(), 1);

    // Killed again, then saved over: the save completes and nothing temporary stays.
    test::writeFile(dir.file("savegame5/careerSavegame.xml.tmp"), partial);
    // No list runs between planting the leftover and this save, so the save itself has to get rid
    // of it. The new text is built in "savegame5.new", and the swap replaces the old folder with
    // everything in it.
    Completion start, finish;
    GenericSaveGameUtil::writeSavegameStart(5, "", 0, &Completion::call, &start);
    GenericSaveGameUtil::writeSavegameFinish("fresh", "", &Completion::call, &finish);
    EXPECT_EQ(finish.code, Util::ERROR_OK);
    EXPECT_EQ(test::readFile(dir.file("savegame5/careerSavegame.xml")), "fresh");
    EXPECT_FALSE(std::filesystem::exists(dir.file("savegame5/careerSavegame.xml.tmp")));
}

namespace
{
namespace fs = std::filesystem;

// Local writes are built beside the slot and swapped in: the old savegame stays whole until
// the finish, and nothing of it mixes into the new one.
TEST_F(GenericSaveGameUtilTest, ALocalWriteReplacesTheSlotWhole)
{
    // The old slot gets a second file that the new savegame does not write. If the finish merged
    // folders instead of swapping them, vehicles.xml would survive.
    fs::create_directories(dir.file("savegame3"));
    test::writeFile(dir.file("savegame3/careerSavegame.xml"), "old");
    test::writeFile(dir.file("savegame3/vehicles.xml"), "old vehicles");
    Completion start, finish;
    GenericSaveGameUtil::writeSavegameStart(3, "", 0, &Completion::call, &start);
    ASSERT_EQ(start.code, Util::ERROR_OK);
    EXPECT_EQ(start.text, dir.file("savegame3.new"));
    // Staging starts empty and nothing is copied from the old slot, so a writer must write every
    // file it wants to keep.
    EXPECT_TRUE(fs::is_empty(dir.file("savegame3.new")));
    EXPECT_EQ(test::readFile(dir.file("savegame3/vehicles.xml")), "old vehicles");
    // The caller puts its own files in the folder given to the start's completion. The finish adds
    // careerSavegame.xml from its text argument and moves the whole folder into place.
    test::writeFile(start.text + "/items.xml", "new items");
    GenericSaveGameUtil::writeSavegameFinish("new", "", &Completion::call, &finish);
    EXPECT_EQ(finish.code, Util::ERROR_OK);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // The whole profile folder is listed, so a forgotten "savegame3.new" or "savegame3.old" would
    // fail here as well.
    EXPECT_EQ(names, std::vector<std::string>{"savegame3"});
    EXPECT_EQ(test::readFile(dir.file("savegame3/careerSavegame.xml")), "new");
    EXPECT_EQ(test::readFile(dir.file("savegame3/items.xml")), "new items");
    EXPECT_FALSE(fs::exists(dir.file("savegame3/vehicles.xml")));
}

// A writer killed after its start leaves the old slot listed with its text at the next init.
TEST_F(GenericSaveGameUtilTest, AKilledLocalWriteKeepsTheOldSlot)
{
    // Forked, so the writer works in this test's profile folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    fs::create_directories(dir.file("savegame6"));
    test::writeFile(dir.file("savegame6/careerSavegame.xml"), "before");
    // The block runs in a forked child. Its open write exists in the child's memory alone, so this
    // process stays idle and the files on disk are all that crosses over. SIGKILL cannot be
    // caught, so no destructor or TearDown runs in the child and the temporary folder survives it.
    EXPECT_EXIT(
        {
            GenericSaveGameUtil::writeSavegameStart(6, "", 0, nullptr, nullptr);
            test::writeFile(GenericSaveGameUtil::getStagingFolder(6) + "/careerSavegame.xml", "half");
            raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    // Shows that the child got as far as staging; without it the check after init would prove
    // nothing.
    EXPECT_TRUE(fs::exists(dir.file("savegame6.new")));
    GenericSaveGameUtil::init("utilTest");
    EXPECT_FALSE(fs::exists(dir.file("savegame6.new")));
    Completion list;
    GenericSaveGameUtil::updateList(&Completion::call, &list);
    std::string text, remote, third;
    bool conflict = true;
    // Looks the entry up by slot number, unlike getInfo, which takes a list position.
    ASSERT_TRUE(GenericSaveGameUtil::getInfoById(6, text, remote, third, conflict));
    EXPECT_EQ(text, "before");
}

// What init makes of the folders a write cut short at each of its steps.
TEST_F(GenericSaveGameUtilTest, InitSettlesCutShortWrites)
{
    // Both maps go from a folder name to the text of the careerSavegame.xml inside it.
    struct Case
    {
        const char* what;
        Files before;
        const char* listed; // the slot's text after init, null for no entry
        Files after;
    };
    // The rows follow the swap: the slot is renamed to ".old", ".new" takes its name, then ".old"
    // is removed. A slot that exists wins over both leftovers. With ".old" alone, init gives it
    // the slot's name back. A lone ".new" is dropped, since its write never finished, and the slot
    // then has no entry.
    const Case cases[] = {
        {"killed while writing", {{"savegame3", "old"}, {"savegame3.new", "half"}}, "old", {{"savegame3", "old"}}},
        {"killed between the renames", {{"savegame3.old", "old"}}, "old", {{"savegame3", "old"}}},
        {"killed before the old copy went", {{"savegame3", "new"}, {"savegame3.old", "old"}}, "new",
         {{"savegame3", "new"}}},
        {"a first write killed", {{"savegame3.new", "half"}}, nullptr, {}},
    };
    for (const Case& c : cases) {
        for (const auto& [folder, text] : c.before) {
            fs::create_directories(dir.file(folder));
            test::writeFile(dir.file(folder + "/careerSavegame.xml"), text);
        }
        GenericSaveGameUtil::init("utilTest");
        Files after;
        // Collects every entry of the profile folder, so a leftover adds a key and breaks the
        // comparison even when the slot itself is right.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
            after[entry.path().filename().string()] = test::readFile(entry.path().string() + "/careerSavegame.xml");
        EXPECT_EQ(after, c.after) << c.what;
        Completion list;
        GenericSaveGameUtil::updateList(&Completion::call, &list);
        std::string text, remote, third;
        bool conflict = false;
        EXPECT_EQ(GenericSaveGameUtil::getInfoById(3, text, remote, third, conflict), c.listed != nullptr) << c.what;
        if (c.listed != nullptr) {
            EXPECT_EQ(text, c.listed) << c.what;
        }
        // The cases share one profile folder. A slot left by one row would change the next, such
        // as the last, which needs no slot at all.
        fs::remove_all(dir.file("savegame3"));
    }
}

// The order is by number and not by name: sorted as strings, "savegame10" would come before
// "savegame2". Slots 0 and 31 hold proper savegames but lie outside the range and are passed over,
// while 30 is still listed.
TEST_F(GenericSaveGameUtilTest, LocalSlotsAreListedInAscendingOrder)
{
    for (const char* slot : {"savegame30", "savegame10", "savegame2", "savegame31", "savegame7", "savegame0"}) {
        fs::create_directories(dir.file(slot));
        test::writeFile(dir.file(std::string(slot) + "/careerSavegame.xml"), slot);
    }
    // Three near misses that must not be listed: a slot folder without careerSavegame.xml, one
    // where that name is a folder, and a plain file with a slot's name.
    fs::create_directories(dir.file("savegame4"));
    test::writeFile(dir.file("savegame4/other.xml"), "no savegame");
    fs::create_directories(dir.file("savegame5/careerSavegame.xml"));
    test::writeFile(dir.file("savegame9"), "a file, not a folder");
    Completion list;
    GenericSaveGameUtil::updateList(&Completion::call, &list);
    // Fatal, so the loop does not ask for positions that are not there.
    ASSERT_EQ(GenericSaveGameUtil::getNumOfSaveGames(), 4);
    const std::vector<int32_t> expected = {2, 7, 10, 30};
    for (int32_t i = 0; i < 4; ++i) {
        int32_t id = 0;
        std::string text, remote, third;
        bool conflict = true;
        ASSERT_TRUE(GenericSaveGameUtil::getInfo(i, id, text, remote, third, conflict));
        EXPECT_EQ(id, expected[size_t(i)]);
        EXPECT_EQ(text, "savegame" + std::to_string(id));
        EXPECT_EQ(remote, "");
        EXPECT_FALSE(conflict);
    }
}

// Without a cloud device the cloud calls change nothing; a resolution fails.
TEST_F(GenericSaveGameUtilTest, CloudCallsInLocalMode)
{
    // Static, because a lambda without captures can count in it and still convert to a plain
    // function pointer.
    static int heard = 0;
    GenericSaveGameUtil::setCloudErrorCallback([](Util::ErrorCode, const char*) { ++heard; });
    GenericSaveGameUtil::CloudCallbacks callbacks;
    CloudFileInfo info;
    info.name = "file_2";
    info.metadata = "local";
    callbacks.onFileStatusChanged(&info, ICloudDevice::ResultQuotaExceeded);
    // Called after the reported failure, so an error that was held back for the next update would
    // be counted too.
    GenericSaveGameUtil::update();
    EXPECT_EQ(heard, 0);
    EXPECT_FALSE(GenericSaveGameUtil::isCloudMode());
    EXPECT_EQ(GenericSaveGameUtil::getUploadState(2), 0);
    EXPECT_FALSE(GenericSaveGameUtil::readSavegameHasProgress());
    Completion resolve;
    // Nothing is in progress here, so the answer is ERROR_RESOLVE_FAILED. During a write the same
    // call gives ERROR_OPERATION_IN_PROGRESS, as the step table above shows.
    GenericSaveGameUtil::resolveConflict(2, KEEP_LOCAL, &Completion::call, &resolve);
    EXPECT_EQ(resolve.calls, 1);
    EXPECT_EQ(resolve.code, Util::ERROR_RESOLVE_FAILED);
    EXPECT_FALSE(resolve.hasText);
}

// Paths above 511 characters fail their operation; nothing is made under a cut name.
TEST_F(GenericSaveGameUtilTest, LongPathsFailTheirOperation)
{
    // Grows the path in pieces of at most 100 characters, within the usual limit for one name. A
    // 60-character start grows to 161, 262, 363 and 464, and the last pass adds "/" and 41 more to
    // reach 506. The profile itself still fits in 511, but "/savegame1" adds 10 and goes over.
    std::string profile = dir.path();
    while (profile.size() < 505)
        profile += "/" + std::string(std::min<size_t>(100, 505 - profile.size()), 'p');
    fs::create_directories(profile);
    GenericSaveGameUtil::shutdown();
    FileUtil::setProfileDirectory(profile.c_str());
    GenericSaveGameUtil::init("utilTest");
    Completion write, read, remove;
    GenericSaveGameUtil::writeSavegameStart(1, "", 0, &Completion::call, &write);
    EXPECT_EQ(write.code, Util::ERROR_SAVE_FAILED);
    // Enters slot 1 by hand, because nothing was written that a list could find. Without an entry
    // the read would stop at ERROR_BAD_INDEX and never reach the path.
    GenericSaveGameUtil::setSlotInfo(1, "listed", nullptr, false);
    GenericSaveGameUtil::readSavegameStart(1, &Completion::call, &read);
    EXPECT_EQ(read.code, Util::ERROR_LOAD_FAILED);
    EXPECT_FALSE(read.hasText);
    GenericSaveGameUtil::deleteSavegame(1, &Completion::call, &remove);
    // A delete that fails reports the save error; it has no code of its own here.
    EXPECT_EQ(remove.code, Util::ERROR_SAVE_FAILED);
    EXPECT_TRUE(fs::is_empty(profile));
    // Each refused operation has to end itself, or the one after it would have been answered with
    // ERROR_OPERATION_IN_PROGRESS.
    EXPECT_EQ(GenericSaveGameUtil::getState(), GenericSaveGameUtil::StateIdle);
}
} // namespace
