/*
 * Sends messages to the log instead of a dialog, and appends addresses to open to a list that
 * callers can read and clear. openWebFile builds an address from the base and passes it to
 * openURL, which does the storing. The list is guarded by a mutex and the two flags are atomic;
 * the base address is a plain string, so setting it must not overlap with its use on another
 * thread.
 */
#include "base/os/SystemUtil.h"

#include "base/log/LogManager.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace
{
std::atomic<bool> g_messageBoxesEnabled{false};
std::atomic<bool> g_appActive{false};

struct OpenedURLs
{
    std::mutex mutex;
    std::vector<std::string> list;
};

OpenedURLs& openedURLs()
{
    static OpenedURLs urls;
    return urls;
}

std::string& webSiteBaseAddress()
{
    static std::string address = "http://www.braxen.example/";
    return address;
}

// Both %s and std::string need a real string, so null becomes an empty one.
const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}
} // namespace

void SystemUtil::setMessageBoxesEnabled(bool enabled)
{
    g_messageBoxesEnabled.store(enabled);
}

bool SystemUtil::areMessageBoxesEnabled()
{
    return g_messageBoxesEnabled.load();
}

void SystemUtil::showMessageBox(const char* title, const char* text, bool)
{
    // There is no alert to show here: enabled or not, the box goes to the log.
    LogManager::getInstance().printInfo("%s\n%s\n", orEmpty(title), orEmpty(text));
}

bool SystemUtil::showMessage(const char* title, const char* text, bool defaultAnswer)
{
    LogManager::getInstance().printInfo("%s\n%s\n", orEmpty(title), orEmpty(text));
    // Nobody can be asked, so the caller's default counts as the answer.
    return defaultAnswer;
}

void SystemUtil::openURL(const char* address)
{
    if (address == nullptr) {
        LogManager::getInstance().printError("Error: no address to open\n");
        return;
    }
    OpenedURLs& urls = openedURLs();
    std::lock_guard<std::mutex> lock(urls.mutex);
    urls.list.emplace_back(address);
}

std::vector<std::string> SystemUtil::getOpenedURLs()
{
    OpenedURLs& urls = openedURLs();
    std::lock_guard<std::mutex> lock(urls.mutex);
    // The copy is made while the lock is held, so the caller can walk it while others add
    // addresses.
    return urls.list;
}

void SystemUtil::clearOpenedURLs()
{
    OpenedURLs& urls = openedURLs();
    std::lock_guard<std::mutex> lock(urls.mutex);
    urls.list.clear();
}

void SystemUtil::openWebFile(const char* page, const char* query)
{
    page = orEmpty(page);
    query = orEmpty(query);
    // A colon could bring its own scheme, a line break a second request line.
    if (strpbrk(page, ":\n\r") != nullptr)
        return;
    // Page "shop" with query "id=1" appends "shop?id=1" to the base; an empty query adds no
    // question mark.
    std::string address = webSiteBaseAddress() + page;
    if (query[0] != '\0') {
        address += "?";
        address += query;
    }
    // A base with another scheme, or an empty one, ends here with nothing recorded.
    if (address.compare(0, 7, "http://") != 0)
        return;
    openURL(address.c_str());
}

void SystemUtil::setWebSiteBaseAddress(const char* address)
{
    webSiteBaseAddress() = orEmpty(address);
}

const std::string& SystemUtil::getWebSiteBaseAddress()
{
    return webSiteBaseAddress();
}

bool SystemUtil::getVideoLinkPath(const char*, std::string& out)
{
    out.clear();
    return false;
}

const char* SystemUtil::getVideoLinkExtension()
{
    return "lnk";
}

void SystemUtil::setAppActive()
{
    g_appActive.store(true);
}

void SystemUtil::clearAppActive()
{
    g_appActive.store(false);
}

bool SystemUtil::isAppActive()
{
    return g_appActive.load();
}
