/*
 * Plays an achievement service inside the process: sign-in calls a handler directly, while reports
 * and loads are queued and answered on one worker thread, in the order posted. Achievements live
 * in memory and, once a store is opened, are also written to a file after each change made through
 * a report or a direct set. One mutex guards the queue, the achievements and the settable errors;
 * it is not recursive, so handlers and completions are called after it is released. waitUntilIdle
 * lets a caller wait for the queue to drain, and reset does so before clearing the state.
 */
#include "platform/linux/gamekit/GameCenter.h"

#include "base/io/ByteReader.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/os/FileUtil.h"

#include <algorithm>
#include <cstring>

namespace
{
// The service's file: a header, then one record per achievement, little-endian.
namespace StoreFormat
{
constexpr char Magic[4] = {'B', 'X', 'G', 'C'};
constexpr uint32_t Version = 1;
// Record: the identifier as a padded string (u32 length, bytes, padding to 4), the percentage
// as float32.
constexpr uint32_t MinimumRecordSize = 8;
} // namespace StoreFormat

void putU32(std::string& out, uint32_t value)
{
    // Lowest byte first whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
} // namespace

GameCenter& GameCenter::getInstance()
{
    // Never destroyed: completions may still be queued when the statics go.
    static GameCenter* instance = new GameCenter;
    return *instance;
}

GameCenter::~GameCenter()
{
    {
        // Set under the mutex, so the worker cannot check the flag, miss the change and then sleep
        // through the notification. Tasks still queued are dropped without their completions being
        // called; one already running is waited for.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_tasksChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void GameCenter::setAuthenticateHandler(AuthenticateHandler handler)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_authenticateHandler = std::move(handler);
}

void GameCenter::signIn(void* viewController)
{
    // Set before the handler runs, so that achievement calls made from it find the player signed
    // in.
    m_authenticated = true;
    AuthenticateHandler handler;
    {
        // The handler is called from a copy, outside the lock, so it may call back into this
        // object or replace itself.
        const std::lock_guard<std::mutex> lock(m_mutex);
        handler = m_authenticateHandler;
    }
    if (handler)
        handler(viewController, nullptr);
}

void GameCenter::failSignIn(const char* error)
{
    m_authenticated = false;
    AuthenticateHandler handler;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        handler = m_authenticateHandler;
    }
    // The handler's error is never null here, even when the caller gave none, which sets a failure
    // apart from signIn, where it is null.
    if (handler)
        handler(nullptr, error != nullptr ? error : "");
}

void GameCenter::presentViewController(void* viewController, bool)
{
    // Nothing is shown: the pointer is only recorded, in call order and with repeats kept.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_presented.push_back(viewController);
}

std::vector<void*> GameCenter::getPresentedViewControllers() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_presented;
}

std::string GameCenter::encodeStore(const std::vector<Achievement>& achievements)
{
    std::string out(StoreFormat::Magic, sizeof(StoreFormat::Magic));
    putU32(out, StoreFormat::Version);
    putU32(out, static_cast<uint32_t>(achievements.size()));
    for (const Achievement& achievement : achievements) {
        putU32(out, static_cast<uint32_t>(achievement.identifier.size()));
        out += achievement.identifier;
        // Pads the identifier to a multiple of 4: 5 bytes get (4 - 1) % 4 = 3 zeros, and 8 bytes
        // get (4 - 0) % 4 = 0. The outer remainder is what turns a pad of 4 into none.
        out.append((4 - achievement.identifier.size() % 4) % 4, '\0');
        const float percent = static_cast<float>(achievement.percentComplete);
        uint32_t bits = 0;
        // Copies the float's bit pattern into an integer, so that putU32 can fix its byte order.
        std::memcpy(&bits, &percent, sizeof(bits));
        putU32(out, bits);
    }
    return out;
}

bool GameCenter::decodeStore(const uint8_t* data, uint64_t size, std::vector<Achievement>& achievements)
{
    // Emptied first, so a caller that ignores a false result is left with no achievements rather
    // than old ones.
    achievements.clear();
    ByteReader reader(data, size);
    const uint8_t* magic = reader.take(sizeof(StoreFormat::Magic));
    uint32_t version = 0;
    uint32_t count = 0;
    if (magic == nullptr || std::memcmp(magic, StoreFormat::Magic, sizeof(StoreFormat::Magic)) != 0 ||
        !reader.u32(version) || version != StoreFormat::Version || !reader.u32(count) ||
        !reader.fits(count, StoreFormat::MinimumRecordSize))
        return false;
    // Records gather in a local list and are handed over only when the whole file has been read,
    // so a bad record never leaves half a list.
    std::vector<Achievement> read;
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Achievement achievement;
        float percent = 0.0f;
        if (!reader.paddedString(achievement.identifier) || !reader.f32(percent))
            return false;
        achievement.percentComplete = percent;
        read.push_back(std::move(achievement));
    }
    // Bytes after the last counted record make the whole file invalid.
    if (reader.left() != 0)
        return false;
    achievements.swap(read);
    return true;
}

void GameCenter::openStore(const char* folder)
{
    // The two parts are joined as they stand, with no separator put between them.
    const std::string path = std::string(folder != nullptr ? folder : "") + StoreFileName;
    std::vector<Achievement> held;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    // A file that cannot be read or decoded gives an empty list, yet the path is still taken, so
    // the next save writes there.
    if (FileUtil::readFile(path.c_str(), data, length, 0)) {
        decodeStore(data, length, held);
        delete[] data;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_storePath = path;
    m_service.swap(held);
}

void GameCenter::storeAchievements() const
{
    // The caller must hold m_mutex, as this reads m_service and the path; locking here would
    // deadlock. Without an opened store the achievements stay in memory only.
    if (m_storePath.empty())
        return;
    const std::string bytes = encodeStore(m_service);
    FileUtil::writeFileAtomically(m_storePath.c_str(), [&bytes](const char* temporaryPath) {
        return FileUtil::writeFile(temporaryPath, bytes.data(), static_cast<uint32_t>(bytes.size()));
    });
}

std::vector<GameCenter::Achievement> GameCenter::getServiceAchievements() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_service;
}

void GameCenter::setServiceAchievements(std::vector<Achievement> achievements)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the whole list, so unlike a report this can lower a percentage or remove an
    // achievement.
    m_service = std::move(achievements);
    storeAchievements();
}

void GameCenter::post(std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // The worker starts with the first task. The check is made under the lock, so two threads
        // posting at once cannot start two workers.
        if (!m_worker.joinable())
            m_worker = std::thread(&GameCenter::work, this);
    }
    // The worker and waitUntilIdle share this condition variable; waking just one thread could
    // wake the wrong one.
    m_tasksChanged.notify_all();
}

void GameCenter::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_tasksChanged.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Checked before the queue, so stopping wins over tasks that are still waiting.
            if (m_stopping)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Set under the same lock as the removal; otherwise waitUntilIdle could find the queue
            // empty while this task had yet to run.
            m_working = true;
        }
        // Completions run without the service's lock: they may call the service again.
        task();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_working = false;
        }
        m_tasksChanged.notify_all();
    }
}

void GameCenter::waitUntilIdle()
{
    // Must not be called from a completion: m_working stays true until that completion returns, so
    // the wait would never end. Tasks posted by a completion are waited for too.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_tasksChanged.wait(lock, [this] { return m_tasks.empty() && !m_working; });
}

void GameCenter::reportAchievements(const std::vector<Achievement>& achievements, ReportCompletion completion)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded at once on the calling thread, so getReports also shows reports that the
        // service later refuses.
        m_reports.insert(m_reports.end(), achievements.begin(), achievements.end());
    }
    post([this, achievements, completion = std::move(completion)] {
        std::string error;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // Decided when the task runs, not when it was posted. Not being signed in comes before
            // the set error, and either one leaves the achievements and the file unchanged.
            error = !m_authenticated ? std::string(NotSignedInError) : m_reportError;
            if (error.empty()) {
                for (const Achievement& reported : achievements) {
                    const auto held = std::find_if(m_service.begin(), m_service.end(), [&](const Achievement& a) {
                        return a.identifier == reported.identifier;
                    });
                    if (held == m_service.end())
                        m_service.push_back(reported);
                    else
                        held->percentComplete = std::max(held->percentComplete, reported.percentComplete);
                }
                storeAchievements();
            }
        }
        if (completion)
            completion(error.empty() ? nullptr : error.c_str());
    });
}

void GameCenter::loadAchievements(LoadCompletion completion)
{
    post([this, completion = std::move(completion)] {
        std::string error;
        std::vector<Achievement> held;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            error = !m_authenticated ? std::string(NotSignedInError) : m_loadError;
            // On an error the completion gets an empty list along with the text.
            if (error.empty())
                held = m_service;
        }
        if (completion)
            completion(held, error.empty() ? nullptr : error.c_str());
    });
}

void GameCenter::setReportError(const std::string& error)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_reportError = error;
}

void GameCenter::setLoadError(const std::string& error)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_loadError = error;
}

std::vector<GameCenter::AchievementReport> GameCenter::getReports() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
}

void GameCenter::clearReports()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.clear();
}

void GameCenter::reset()
{
    // Waits first, so that a task already queued cannot put achievements back after the clearing.
    // This makes reset, too, unfit to be called from a completion.
    waitUntilIdle();
    m_authenticated = false;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_authenticateHandler = nullptr;
    m_presented.clear();
    m_service.clear();
    m_reports.clear();
    // Forgets the path without saving, so the file keeps its contents and a later openStore can
    // read them again.
    m_storePath.clear();
    m_reportError.clear();
    m_loadError.clear();
}
