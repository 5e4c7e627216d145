#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Questions about the device (user, system, processors, memory), the engine's game
// languages, message boxes and web addresses, and host lookup. The process-wide values
// (language, peak memory, message-box flag, app-active flag) are set from the main thread.
namespace SystemUtil
{
// ---- user, system, processors and memory

// The login name of the process's user; false (out untouched) when the user is unknown.
bool getUserName(std::string& out);
// The same login name: a name, not a number.
bool getUserId(std::string& out);
// The system name, a blank and its release ("Linux 6.1.0").
void getOSName(std::string& out);
// "<online processors> @ <frequency in GHz, one decimal> GHZ".
void getProcessorDescription(std::string& out);
int32_t getNumProcessors();
// The highest processor frequency in Hz from cpufreq, else the first "cpu MHz" of
// /proc/cpuinfo; 0 when the system does not tell.
uint64_t getProcessorFrequency();
// The same from the given files.
uint64_t getProcessorFrequency(const char* cpufreqPath, const char* cpuinfoPath);
bool is64BitOperatingSystem();
// The resident size in bytes and the highest one seen by this function so far. 0 on
// success; otherwise both outputs are 0 and the result is the system's error code.
int32_t getMemoryUsage(uint64_t& current, uint64_t& peak);
// Physical memory in bytes; 0 when unknown.
uint64_t getTotalMemory();
// Accepted, kept and returned; process priorities are not changed.
int32_t setProcessPriority(int32_t level);
// The level last handed to setProcessPriority (0 before any).
int32_t getProcessPriority();

// ---- game languages

constexpr int32_t NumLanguages = 19;

// The language of the user's preferred languages, detected on the first call (of this
// or of getLanguage) and fixed afterwards.
int32_t getSystemLanguage();
// The selected language; until one is selected, the system language, which then becomes
// the selection.
int32_t getLanguage();
// Selects a language; the index is not checked.
void setLanguage(int32_t index);
// The code and name of a table row; an index outside 0..18 gives the empty text and a log line.
const char* getLanguageCode(int32_t index);
const char* getLanguageName(int32_t index);
// The row whose code equals the text without regard to case; false (out untouched) when none.
bool getLanguageIndex(const char* code, int32_t& out);
// The user's preferred languages, most preferred first, as tags such as "fr-CA": the
// entries of LANGUAGE, then the locale of LC_ALL, LC_MESSAGES or LANG (the first set).
void getPreferredLanguages(std::vector<std::string>& out);
// The language detection applied to a list of tags (the first tag that names a game
// language decides; English when none does).
int32_t findSystemLanguage(const std::vector<std::string>& preferred);

// ---- message boxes and web addresses

void setMessageBoxesEnabled(bool enabled);
bool areMessageBoxesEnabled();
// Logs "<title>\n<text>\n" at info level and returns at once; the flag is accepted.
void showMessageBox(const char* title, const char* text, bool modal);
// A yes/no question that is not asked: logs like showMessageBox and returns the default.
bool showMessage(const char* title, const char* text, bool defaultAnswer);
// Addresses are recorded, not launched: there is no browser to hand them to.
void openURL(const char* address);
std::vector<std::string> getOpenedURLs();
void clearOpenedURLs();
// Opens base address + page (+ "?" + query when the query is not empty). A page with ':',
// a line feed or a carriage return, or an address that does not begin with "http://",
// opens nothing.
void openWebFile(const char* page, const char* query);
// The product's web site, "http://...": ending in '/'.
void setWebSiteBaseAddress(const char* address);
const std::string& getWebSiteBaseAddress();

// Link (shortcut) files are not resolved on this platform: the empty text and false.
bool getVideoLinkPath(const char* linkPath, std::string& out);
const char* getVideoLinkExtension();

void setAppActive();
void clearAppActive();
bool isAppActive();

// ---- network

// The first IPv4 address of the name, in network byte order; false when it has none.
bool resolveHostIPv4(const char* hostName, uint32_t& address);
} // namespace SystemUtil
