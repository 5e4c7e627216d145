/*
 * Checks SystemUtil and NamedProcessMutex against the machine they run on. Language detection is
 * tested with tables and with locale variables, system figures are compared with tools such as
 * uname and with /proc, and message boxes and web addresses are read back from the log and from a
 * recorded list. Much of the state in SystemUtil is shared by the whole process, so several tests
 * put settings back when they are done. The mutex tests start other processes through the shell,
 * because holders within one process share the lock.
 */
#include "base/os/NamedProcessMutex.h"
#include "base/os/SystemUtil.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace
{
// Command output ends in a line break that the values under test do not have.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}
} // namespace

// ---- languages

TEST(SystemUtilLanguageTest, TheNineteenLanguages)
{
    // The position in this table is the language number, and names below uses the same order: 5 is
    // fr and French, 18 is ea and Spanish LA.
    const char* codes[] = {"en", "de", "jp", "pl", "cz", "fr", "es", "ru", "it", "pt",
                           "hu", "nl", "cs", "ct", "br", "tr", "ro", "kr", "ea"};
    const char* names[] = {"English",   "Deutsch",    "Japanese",           "Polski",
                           "Czech",     "French",     "Spanish",            "Russian",
                           "Italiano",  "Portuguese", "Hungarian",          "Dutch",
                           "Chinese Simplified",      "Chinese Traditional", "Brazilian Portuguese",
                           "Turkish",   "Romanian",   "Korean",             "Spanish LA"};
    // Must stop the test on a mismatch, since the loop below runs to NumLanguages and both arrays
    // have 19 entries.
    ASSERT_EQ(SystemUtil::NumLanguages, 19);
    for (int32_t i = 0; i < SystemUtil::NumLanguages; ++i) {
        EXPECT_STREQ(SystemUtil::getLanguageCode(i), codes[i]) << i;
        EXPECT_STREQ(SystemUtil::getLanguageName(i), names[i]) << i;
        int32_t index = -1;
        EXPECT_TRUE(SystemUtil::getLanguageIndex(codes[i], index));
        EXPECT_EQ(index, i);
    }
}

TEST(SystemUtilLanguageTest, IndexOfACodeIgnoresCaseAndNeedsTheWholeCode)
{
    // The codes are those of the table, not the ISO ones: ja is unknown because Japanese is jp
    // here. A part such as e or a longer text such as eng must not match.
    const struct
    {
        const char* code;
        bool found;
        int32_t index;
    } cases[] = {{"EN", true, 0}, {"Ea", true, 18}, {"kR", true, 17}, {"xx", false, -1},
                 {"e", false, -1}, {"eng", false, -1}, {"", false, -1}, {"ja", false, -1}};
    for (const auto& c : cases) {
        int32_t index = -1;
        EXPECT_EQ(SystemUtil::getLanguageIndex(c.code, index), c.found) << c.code;
        EXPECT_EQ(index, c.index) << c.code;
    }
    // The value 7 shows that a null code leaves the output as it was; the -1 used above could not
    // tell this from a failure value being written.
    int32_t untouched = 7;
    EXPECT_FALSE(SystemUtil::getLanguageIndex(nullptr, untouched));
    EXPECT_EQ(untouched, 7);
}

TEST(SystemUtilLanguageTest, IndicesOutsideTheTableGiveTheEmptyTextAndALogLine)
{
    test::LogCapture log;
    // Valid indices run from 0 to 18, so 19 and -1 are the nearest ones outside on either side.
    EXPECT_STREQ(SystemUtil::getLanguageCode(19), "");
    EXPECT_STREQ(SystemUtil::getLanguageName(-1), "");
    EXPECT_EQ(log.errors.size(), 2u);
}

TEST(SystemUtilLanguageTest, DetectionFromThePreferredLanguages)
{
    // The entries are tried in order and the first one with a known part decides. Regions do not
    // select a variant: pt-BR gives 9 and not 14, es-MX gives 6 and not 18, zh-Hant gives 12 and
    // not 13. The last two rows mark the length limit: 3 + 61 = 64 characters are skipped and
    // French decides, while 3 + 60 = 63 still count.
    const struct
    {
        std::vector<std::string> preferred;
        int32_t language;
    } cases[] = {
        {{"yue-HK", "fr-CA", "de-DE"}, 5}, // three-letter language skipped, French decides
        {{"nl-NL"}, 0},                    // no detectable language: English
        {{}, 0},
        {{"pt-BR"}, 9},
        {{"es-MX"}, 6},
        {{"zh-Hant"}, 12},
        {{"ja-JP"}, 2},
        {{"ko-KR", "it-IT"}, 8}, // an entry without a known part is skipped
        {{"x", "ru"}, 7},        // too short
        {{"en-de"}, 1},          // "de" is searched before "en"
        {{"en-DE"}, 0},          // case matters
        {{"tr-TR", "pl"}, 3},
        {{"cz"}, 4},
        {{"hu-HU"}, 10},
        {{"fil-PH", "en"}, 0},
        {{"de1"}, 0}, // a digit in third place counts as a longer identifier
        {{std::string("de-") + std::string(61, 'x'), "fr"}, 5}, // 64 bytes: does not fit
        {{std::string("de-") + std::string(60, 'x')}, 1},
    };
    for (const auto& c : cases) {
        // Only text for the failure message, with long entries cut to ten characters.
        std::string list;
        for (const std::string& t : c.preferred)
            list += t.substr(0, 10) + " ";
        EXPECT_EQ(SystemUtil::findSystemLanguage(c.preferred), c.language) << list;
    }
}

namespace
{
// Sets the locale variables for one test and restores them afterwards.
class LocaleEnvironment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : Names) {
            const char* value = getenv(name);
            // The flag keeps a variable that was not set apart from one set to an empty text. The
            // value is copied into a string before unsetenv, as the pointer from getenv need not
            // stay valid after it.
            m_saved.emplace_back(value != nullptr, value != nullptr ? value : "");
            unsetenv(name);
        }
    }
    // SetUp saved one entry for each name in the same order, so index i fits both lists. This runs
    // after a failed test too, so later tests see the original variables.
    void TearDown() override
    {
        for (size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i].first)
                setenv(Names[i], m_saved[i].second.c_str(), 1);
            else
                unsetenv(Names[i]);
        }
    }
    static constexpr const char* Names[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::vector<std::pair<bool, std::string>> m_saved;
};
} // namespace

TEST_F(LocaleEnvironment, PreferredLanguagesComeFromLanguageThenTheMessageLocale)
{
    // Entries of LANGUAGE come first, then one locale, where LC_ALL goes before LC_MESSAGES and
    // that before LANG. In the first row LC_ALL is not set, so it-IT follows the two LANGUAGE
    // entries and LANG is not used. An underscore becomes a hyphen, and the encoding and modifier
    // are cut: pt_BR.UTF-8@euro gives pt-BR. C and POSIX name no language, and a repeated tag is
    // listed once.
    const struct
    {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<std::string> tags;
    } cases[] = {
        {"fr_CA:de", nullptr, "it_IT.UTF-8", "en_US.UTF-8", {"fr-CA", "de", "it-IT"}},
        {nullptr, "pt_BR.UTF-8@euro", "it_IT", "en_US", {"pt-BR"}},
        {nullptr, "", "", "de_DE.UTF-8", {"de-DE"}},
        {"", nullptr, nullptr, "C", {}},
        {"::en_GB:", nullptr, nullptr, "en_GB.UTF-8", {"en-GB"}},
        {nullptr, nullptr, nullptr, "POSIX", {}},
        {nullptr, nullptr, nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        // The order must match Names, since both are read with the same index.
        const char* values[4] = {c.language, c.lcAll, c.lcMessages, c.lang};
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                setenv(Names[i], values[i], 1);
            else
                unsetenv(Names[i]);
        }
        std::vector<std::string> tags;
        SystemUtil::getPreferredLanguages(tags);
        EXPECT_EQ(tags, c.tags) << (c.language ? c.language : "-") << " / " << (c.lang ? c.lang : "-");
    }
}

TEST_F(LocaleEnvironment, TheSystemLanguageIsDetectedOnceAndASelectionWins)
{
    setenv("LANGUAGE", "yue_HK:fr_CA:de_DE", 1);
    // The result is kept for the life of the process, so the test does not name an expected
    // language; it only asks that the value stays the same after LANGUAGE changes.
    const int32_t detected = SystemUtil::getSystemLanguage();
    // In a process of its own the variables above decide; otherwise an earlier call did.
    setenv("LANGUAGE", "ru_RU", 1);
    EXPECT_EQ(SystemUtil::getSystemLanguage(), detected);
    SystemUtil::setLanguage(15);
    EXPECT_EQ(SystemUtil::getLanguage(), 15);
    // A selection changes what getLanguage returns, but not the detected language.
    EXPECT_EQ(SystemUtil::getSystemLanguage(), detected);
}

// ---- user, system, processors, memory

TEST(SystemUtilInfoTest, UserAndSystemNamesMatchTheSystemTools)
{
    std::string user = "untouched";
    ASSERT_TRUE(SystemUtil::getUserName(user));
    EXPECT_EQ(user, trimmed(test::runCommand("id -un")));
    std::string id;
    ASSERT_TRUE(SystemUtil::getUserId(id));
    // On this platform the user id is the login name, not a number.
    EXPECT_EQ(id, user);

    std::string os;
    SystemUtil::getOSName(os);
    EXPECT_EQ(os, trimmed(test::runCommand("uname -s")) + " " + trimmed(test::runCommand("uname -r")));
}

TEST(SystemUtilInfoTest, ProcessorsAndMemory)
{
    EXPECT_EQ(SystemUtil::getNumProcessors(), static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    std::string description;
    SystemUtil::getProcessorDescription(description);
    // The form is the processor count, then the speed with one decimal, such as 8 @ 3.4 GHZ.
    EXPECT_TRUE(std::regex_match(description, std::regex("[0-9]+ @ [0-9]+\\.[0-9] GHZ"))) << description;
    EXPECT_EQ(description.substr(0, description.find(' ')), std::to_string(SystemUtil::getNumProcessors()));
    const uint64_t frequency = SystemUtil::getProcessorFrequency();
    // 0 means the frequency is unknown. Otherwise the value is in hertz, and the lower bound of
    // 100 MHz would catch one left in kHz or MHz.
    EXPECT_TRUE(frequency == 0 || frequency >= 100000000u) << frequency;

    // MemTotal in /proc/meminfo is the same figure in kB.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kiloBytes = 0;
    // MemTotal is the first line of the file, so two reads give its label and number; the label is
    // checked below before the number is used.
    meminfo >> key >> kiloBytes;
    ASSERT_EQ(key, "MemTotal:");
    const uint64_t total = SystemUtil::getTotalMemory();
    // Both values are unsigned, so the smaller is taken from the larger to avoid wrapping around.
    // A difference of up to one page is accepted.
    EXPECT_LE(total > kiloBytes * 1024 ? total - kiloBytes * 1024 : kiloBytes * 1024 - total,
              static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));

    struct utsname machine;
    ASSERT_EQ(uname(&machine), 0);
    EXPECT_EQ(SystemUtil::is64BitOperatingSystem(), std::string(machine.machine) == "x86_64" || std::string(machine.machine) == "aarch64")
        << machine.machine;
    EXPECT_EQ(SystemUtil::setProcessPriority(3), 3);
}

// Virtual machines often have no cpufreq folder: the frequency then comes from the first
// "cpu MHz" line of /proc/cpuinfo.
TEST(SystemUtilInfoTest, TheFrequencyFallsBackToCpuInfo)
{
    test::TempDir dir;
    const std::string cpuinfo = "processor\t: 0\nmodel name\t: Virtual CPU\ncpu MHz\t\t: 2593.906\n"
                                "cache size\t: 512 KB\n\nprocessor\t: 1\ncpu MHz\t\t: 1200.000\n";
    ASSERT_TRUE(test::writeFile(dir.file("cpuinfo"), cpuinfo));
    // This file holds kHz, so 3400000 stands for 3400000000 Hz, while cpuinfo holds MHz, so
    // 2593.906 becomes 2593906000 Hz.
    ASSERT_TRUE(test::writeFile(dir.file("max_freq"), "3400000\n"));
    // A speed of 0 counts as no answer and leads to cpuinfo, just like a missing file.
    ASSERT_TRUE(test::writeFile(dir.file("zero_freq"), "0\n"));
    ASSERT_TRUE(test::writeFile(dir.file("no_mhz"), "processor\t: 0\nmodel name\t: Virtual CPU\n"));
    ASSERT_TRUE(test::writeFile(dir.file("bad_mhz"), "cpu MHz\t\t: fast\n"));
    const struct
    {
        const char* cpufreq;
        const char* cpuinfo;
        uint64_t hertz;
    } cases[] = {
        {"max_freq", "cpuinfo", 3400000000u}, // cpufreq wins
        {"missing", "cpuinfo", 2593906000u},
        {"zero_freq", "cpuinfo", 2593906000u},
        {"missing", "no_mhz", 0},
        {"missing", "bad_mhz", 0},
        {"missing", "missing", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemUtil::getProcessorFrequency(dir.file(c.cpufreq).c_str(), dir.file(c.cpuinfo).c_str()), c.hertz)
            << c.cpufreq << " " << c.cpuinfo;
}

TEST(SystemUtilInfoTest, MemoryUsageKeepsThePeakWhenMemoryDrops)
{
    uint64_t before = 0, peakBefore = 0;
    ASSERT_EQ(SystemUtil::getMemoryUsage(before, peakBefore), 0);
    EXPECT_GT(before, 0u);
    EXPECT_GE(peakBefore, before);

    const size_t size = 64u << 20;
    // Mapped directly so that munmap gives the memory back to the system at once; a freed heap
    // block might stay with the process and the drop would not show.
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    // Pages take up real memory only once they are written, so without this step the usage would
    // hardly rise.
    memset(block, 1, size);
    uint64_t high = 0, peakHigh = 0;
    ASSERT_EQ(SystemUtil::getMemoryUsage(high, peakHigh), 0);
    munmap(block, size);
    // Asks for only 32 of the 64 MiB, because other memory of the process may shrink between the
    // two readings.
    EXPECT_GE(high, before + size / 2);
    EXPECT_GE(peakHigh, high);

    uint64_t after = 0, peakAfter = 0;
    ASSERT_EQ(SystemUtil::getMemoryUsage(after, peakAfter), 0);
    EXPECT_LT(after, high);
    // The peak must still cover the earlier reading although the block is gone.
    EXPECT_GE(peakAfter, high);
}

// ---- message boxes, addresses, small services

TEST(SystemUtilPlatformTest, MessageBoxesAndQuestionsGoToTheLog)
{
    // The setting makes no difference to the outcome: with boxes on or off, the text goes to the
    // log and no one is asked.
    for (bool enabled : {false, true}) {
        test::LogCapture log;
        SystemUtil::setMessageBoxesEnabled(enabled);
        EXPECT_EQ(SystemUtil::areMessageBoxesEnabled(), enabled);
        SystemUtil::showMessageBox("Title", "Text of the box", true);
        // The last argument comes back as the answer, as there is no user to give one.
        EXPECT_TRUE(SystemUtil::showMessage("Question", "Really?", true));
        EXPECT_FALSE(SystemUtil::showMessage("Question", "Really?", false));
        EXPECT_EQ(log.infos, (std::vector<std::string>{"Title\nText of the box\n", "Question\nReally?\n",
                                                       "Question\nReally?\n"}));
    }
    // The setting belongs to the whole process, so it is switched off again for later tests.
    SystemUtil::setMessageBoxesEnabled(false);
}

TEST(SystemUtilPlatformTest, WebFilesOpenUnderTheBaseAddressUnlessThePageIsUnsafe)
{
    // Kept as a string because the address is replaced further down and must be put back at the
    // end.
    const std::string base = SystemUtil::getWebSiteBaseAddress();
    ASSERT_EQ(base.compare(0, 7, "http://"), 0);
    ASSERT_EQ(base.back(), '/');
    // A colon or a line break in the page stops the call, so a page cannot bring its own scheme or
    // port. A question mark is added only when there is a query.
    const struct
    {
        const char* page;
        const char* query;
        const char* opened; // null: nothing opened
    } cases[] = {
        {"help/index.html", "", "help/index.html"},
        {"help/index.html", "lang=de&x=1", "help/index.html?lang=de&x=1"},
        {"", "", ""},
        {"evil://host", "", nullptr},
        {"page:8080", "", nullptr},
        {"a\nb", "", nullptr},
        {"a\rb", "q", nullptr},
        {"p", "a:b", "p?a:b"}, // only the page is checked
    };
    for (const auto& c : cases) {
        // The list of opened addresses grows with each call, so it is emptied to show the effect
        // of this row alone.
        SystemUtil::clearOpenedURLs();
        SystemUtil::openWebFile(c.page, c.query);
        const std::vector<std::string> opened = SystemUtil::getOpenedURLs();
        if (c.opened == nullptr) {
            EXPECT_TRUE(opened.empty()) << c.page;
        } else {
            EXPECT_EQ(opened, std::vector<std::string>{base + c.opened}) << c.page;
        }
    }

    // With an ftp base nothing is opened, although the page name itself is acceptable.
    SystemUtil::setWebSiteBaseAddress("ftp://files.example/");
    SystemUtil::clearOpenedURLs();
    SystemUtil::openWebFile("file", "");
    EXPECT_TRUE(SystemUtil::getOpenedURLs().empty());
    SystemUtil::setWebSiteBaseAddress(base.c_str());

    test::LogCapture log;
    SystemUtil::openURL("https://direct.example/x");
    // A null address is logged as the one expected error and leaves no entry in the list.
    SystemUtil::openURL(nullptr);
    EXPECT_EQ(SystemUtil::getOpenedURLs(), std::vector<std::string>{"https://direct.example/x"});
    EXPECT_EQ(log.errors.size(), 1u);
    SystemUtil::clearOpenedURLs();
}

TEST(SystemUtilPlatformTest, SmallServicesOfThisPlatform)
{
    // Unlike the calls that leave their output alone on failure, this one clears it.
    std::string path = "previous";
    EXPECT_FALSE(SystemUtil::getVideoLinkPath("music/Folder.lnk", path));
    EXPECT_EQ(path, "");
    EXPECT_STREQ(SystemUtil::getVideoLinkExtension(), "lnk");

    SystemUtil::setAppActive();
    EXPECT_TRUE(SystemUtil::isAppActive());
    SystemUtil::clearAppActive();
    EXPECT_FALSE(SystemUtil::isAppActive());

    // Within one process the holders of a name share its lock.
    test::TempDir profile;
    const std::string name = profile.file("profileServerMutex");
    NamedProcessMutex first(name.c_str());
    NamedProcessMutex second(name.c_str());
    EXPECT_TRUE(first.tryLock());
    EXPECT_TRUE(second.tryLock());
    EXPECT_EQ(first.getName(), name);
}

// Another process (util-linux flock, which takes the same advisory lock) cannot take a held
// name, nor can this process take one another process holds; the lock goes with its last
// holder or with the process that held it.
TEST(NamedProcessMutexTest, OneHolderProcessPerName)
{
    test::TempDir profile;
    const std::string name = profile.file("ServerMutex");
    // With -n flock does not wait: it exits with 1 if the lock is held elsewhere, and otherwise
    // runs true and exits with 0.
    const std::string othersTry = "flock -n " + name + " true";
    int code = -1;
    {
        NamedProcessMutex first(name.c_str());
        ASSERT_TRUE(first.tryLock());
        EXPECT_TRUE(first.isLocked());
        {
            // Letting go of this second holder must not release the lock. File locks are easily
            // lost this way, when one of several users in a process closes its own handle.
            NamedProcessMutex second(name.c_str());
            EXPECT_TRUE(second.tryLock());
        }
        // The first holder still holds it after the second let go.
        test::runCommand(othersTry, &code);
        EXPECT_EQ(code, 1);
    }
    // Both holders are gone now, so another process must get the lock.
    test::runCommand(othersTry, &code);
    EXPECT_EQ(code, 0);

    // Held by a process that runs on: refused here until it ends.
    const std::string fifo = profile.file("held");
    // Reading from a named pipe blocks until a writer comes, which lets the test decide when the
    // process holding the lock ends.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The flock in the background keeps the lock while cat waits on the pipe. The loop tries until
    // a try fails, which shows that the lock is taken, and gives up after 250 rounds of 0.02 s,
    // about five seconds of pauses.
    test::runCommand("flock " + name + " sh -c 'cat " + fifo + "' >/dev/null 2>&1 & " +
                         "for i in $(seq 1 250); do " + othersTry + " || break; sleep 0.02; done",
                     &code);
    NamedProcessMutex refused(name.c_str());
    EXPECT_FALSE(refused.tryLock());
    EXPECT_FALSE(refused.isLocked());
    // Writing to the pipe and closing it ends cat, and with it the process that holds the lock.
    // The loop then waits for the lock to come free, and timeout keeps the write from blocking
    // forever if no reader is there.
    test::runCommand("timeout 10 sh -c 'echo done > " + fifo + "'; for i in $(seq 1 250); do " + othersTry +
                         " && break; sleep 0.02; done",
                     &code);
    // The same object that was refused before succeeds now, so a failed try leaves it ready for
    // another.
    EXPECT_TRUE(refused.tryLock());

    // The lock is a file with this name, and it cannot be created in a folder that does not exist.
    NamedProcessMutex noFolder(profile.file("missing/ServerMutex").c_str());
    EXPECT_FALSE(noFolder.tryLock());
    NamedProcessMutex unnamed("");
    EXPECT_FALSE(unnamed.tryLock());
}
