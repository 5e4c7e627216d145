#include "engine/resource/StreamQueue.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"
#include "tests/engine/scene/U3MStreamingTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{
class U3MLoadTest : public ::testing::Test
{
protected:
    // Streams the loader's finishing steps until its queue has nothing left.
    static void finish(StreamQueue& queue)
    {
        queue.markEnd();
        queue.setClosed(true);
        bool didWork = false;
        for (int step = 0; step < 10 && queue.processNext(nullptr, nullptr, nullptr, didWork); ++step) {
        }
    }

    test::TempDir dir;
    scenetest::ScopedNativeFiles files;
};
} // namespace

TEST_F(U3MLoadTest, AMissingFileLogsAndFailsInItsFirstStep)
{
    test::LogCapture log;
    StreamQueue queue;
    U3MLoad loader;
    const std::string path = dir.file("missing.u3m");
    EXPECT_FALSE(loader.load(path.c_str(), &queue, true, false, false));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: u3m  '" + path + "' could not be found.\n"});
    EXPECT_TRUE(log.infos.empty());
    EXPECT_TRUE(queue.contains(&loader));
    EXPECT_EQ(loader.getStreamingState(), Streamable::StateNotStarted);
    finish(queue);
    EXPECT_EQ(loader.getStreamingState(), U3MLoad::StateFailed);
    EXPECT_EQ(loader.getRoot(), nullptr);
}

TEST_F(U3MLoadTest, AnOpenedFileGivesAnEmptyRootAndOneTimingLineWhenVerbose)
{
    const std::string path = dir.file("scene.u3m");
    test::writeFile(path, "<u3M version=\"1.6\"/>\n");
    for (bool verbose : {false, true}) {
        test::LogCapture log;
        StreamQueue queue;
        U3MLoad loader;
        ASSERT_TRUE(loader.load(path.c_str(), &queue, verbose, false, false));
        EXPECT_TRUE(log.errors.empty());
        if (verbose) {
            ASSERT_EQ(log.infos.size(), 1u);
            EXPECT_TRUE(std::regex_match(log.infos[0], std::regex(".*scene\\.u3m \\([0-9]+\\.[0-9]{2} ms\\)\n")))
                << log.infos[0];
        } else {
            EXPECT_TRUE(log.infos.empty());
        }
        EXPECT_EQ(loader.getBaseDirectory(), dir.path() + "/");
        finish(queue);
        EXPECT_EQ(loader.getStreamingState(), Streamable::StateFinished);
        TransformGroup* root = loader.getRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getNumChildren(), 0u);
        delete root;
    }
}

TEST_F(U3MLoadTest, LoadingAgainMovesTheLoaderToTheNewQueue)
{
    StreamQueue first;
    StreamQueue second;
    U3MLoad loader;
    loader.load("no/such/file.u3m", &first, false, false, false);
    EXPECT_EQ(loader.getBaseDirectory(), "no/such/");
    loader.load("plain.u3m", &second, false, false, false);
    EXPECT_FALSE(first.contains(&loader));
    EXPECT_TRUE(second.contains(&loader));
    EXPECT_EQ(loader.getBaseDirectory(), "");
}
