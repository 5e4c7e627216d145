#include "platform/ios/GenericSaveGameUtil.h"
#include "base/os/FileUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Util = SaveGameUtilBase;

// Counts the calls of one operation's completion and keeps what it was told.
struct Completion
{
    int calls = 0;
    Util::ErrorCode code = Util::ERROR_CANCELLED;
    bool hasText = false;
    std::string text;
    std::function<void()> then; // runs inside the completion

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

class GenericSaveGameUtilTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        FileUtil::setProfileDirectory(dir.path().c_str());
        GenericSaveGameUtil::init("utilTest");
    }
    void TearDown() override
    {
        GenericSaveGameUtil::shutdown();
        FileUtil::setProfileDirectory(nullptr);
    }

    test::TempDir dir;
};
} // namespace

TEST_F(GenericSaveGameUtilTest, SlotFoldersFollowTheProfile)
{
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
        Completion c;
        step.start(c);
        EXPECT_EQ(c.calls, 1) << step.what;
        EXPECT_EQ(c.code, step.code) << step.what;
        EXPECT_EQ(c.hasText, step.hasText) << step.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("savegame30")));
}

TEST_F(GenericSaveGameUtilTest, ACompletionMayStartTheNextOperation)
{
    Completion finish;
    Completion start;
    start.then = [&] { GenericSaveGameUtil::writeSavegameFinish(start.text.c_str(), "", &Completion::call, &finish); };
    Completion list;
    list.then = [&] { GenericSaveGameUtil::writeSavegameStart(2, "", 0, &Completion::call, &start); };
    GenericSaveGameUtil::updateList(&Completion::call, &list);
    EXPECT_EQ(list.calls, 1);
    EXPECT_EQ(start.calls, 1);
    ASSERT_EQ(finish.calls, 1);
    EXPECT_EQ(finish.code, Util::ERROR_OK);
    // The folder path was written as the savegame's text, and the entry is named by it.
    EXPECT_EQ(test::readFile(dir.file("savegame2/careerSavegame.xml")), dir.file("savegame2"));
    int32_t id = 0;
    std::string name, text, fourth;
    bool conflict = true;
    ASSERT_TRUE(GenericSaveGameUtil::getInfo(0, id, name, text, fourth, conflict));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(name, dir.file("savegame2"));
    EXPECT_EQ(fourth, "Unused");
    EXPECT_FALSE(conflict);
    EXPECT_FALSE(GenericSaveGameUtil::getInfo(1, id, name, text, fourth, conflict));
}

// A failed write keeps the savegame that was there.
TEST_F(GenericSaveGameUtilTest, AFailedWriteKeepsTheOldSavegame)
{
    std::filesystem::create_directories(dir.file("savegame4"));
    test::writeFile(dir.file("savegame4/careerSavegame.xml"), "old");
    // The temporary file's place is taken by a folder, so the new text cannot be written.
    std::filesystem::create_directories(dir.file("savegame4/careerSavegame.xml.tmp/blocked"));
    Completion start, finish;
    GenericSaveGameUtil::writeSavegameStart(4, "", 0, &Completion::call, &start);
    ASSERT_EQ(start.code, Util::ERROR_OK);
    GenericSaveGameUtil::writeSavegameFinish("new", "", &Completion::call, &finish);
    EXPECT_EQ(finish.calls, 1);
    EXPECT_EQ(finish.code, Util::ERROR_SAVE_FAILED);
    EXPECT_EQ(test::readFile(dir.file("savegame4/careerSavegame.xml")), "old");
    // The failed write ended the operation.
    Completion list;
    GenericSaveGameUtil::updateList(&Completion::call, &list);
    EXPECT_EQ(list.code, Util::ERROR_OK);
    EXPECT_EQ(GenericSaveGameUtil::getNumOfSaveGames(), 1);
}

TEST_F(GenericSaveGameUtilTest, SlotFoldersAreMadeWithTheirParents)
{
    GenericSaveGameUtil::shutdown();
    FileUtil::setProfileDirectory((dir.path() + "/none/deeper").c_str());
    GenericSaveGameUtil::init("utilTest");
    Completion write;
    GenericSaveGameUtil::writeSavegameStart(1, "", 0, &Completion::call, &write);
    // The slot folder is made with its parents.
    EXPECT_EQ(write.code, Util::ERROR_OK);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("none/deeper/savegame1")));
}

// A save killed between its write and its rename leaves "careerSavegame.xml.tmp" with part
// of the text. The next list (the start-up that reads the slots) removes it in every slot,
// with or without a savegame beside it; the next save of that slot starts without it.
TEST_F(GenericSaveGameUtilTest, AKilledSavesTemporaryFileIsRemoved)
{
    const std::string partial = "<careerSavegame revision=\"2\"><statistics money=\"12" + std::string(4096, ' ');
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
    EXPECT_EQ(GenericSaveGameUtil::getNumOfSaveGames(), 1);

    // Killed again, then saved over: the save completes and nothing temporary stays.
    test::writeFile(dir.file("savegame5/careerSavegame.xml.tmp"), partial);
    Completion start, finish;
    GenericSaveGameUtil::writeSavegameStart(5, "", 0, &Completion::call, &start);
    GenericSaveGameUtil::writeSavegameFinish("fresh", "", &Completion::call, &finish);
    EXPECT_EQ(finish.code, Util::ERROR_OK);
    EXPECT_EQ(test::readFile(dir.file("savegame5/careerSavegame.xml")), "fresh");
    EXPECT_FALSE(std::filesystem::exists(dir.file("savegame5/careerSavegame.xml.tmp")));
}
