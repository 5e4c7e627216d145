#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Stands in for the platform's game service on Linux. The local player is signed out until a
// test signs in (with or without a sign-in view controller) or makes the sign-in fail; each
// outcome goes to the authenticate handler on the calling thread. The achievements the
// service holds are kept in "GameCenterAchievements.bin" of the folder that is opened.
// Reports and loads complete on the service's own worker thread, in the order they were made;
// an error set for either is delivered instead of the work. Presenting a view controller is
// only recorded. Any thread.
class GameCenter
{
public:
    struct Achievement
    {
        std::string identifier;
        double percentComplete = 0.0;
        bool showsCompletionBanner = false;
    };
    using AchievementReport = Achievement;

    // (sign-in view controller or null, error text or null)
    using AuthenticateHandler = std::function<void(void* viewController, const char* error)>;
    using ReportCompletion = std::function<void(const char* error)>;
    using LoadCompletion = std::function<void(const std::vector<Achievement>& achievements, const char* error)>;

    static constexpr const char* StoreFileName = "GameCenterAchievements.bin";
    static constexpr const char* NotSignedInError = "The local player has not been authenticated.";

    static GameCenter& getInstance();

    GameCenter() = default;
    ~GameCenter();
    GameCenter(const GameCenter&) = delete;
    GameCenter& operator=(const GameCenter&) = delete;

    bool isLocalPlayerAuthenticated() const { return m_authenticated.load(); }
    void setAuthenticateHandler(AuthenticateHandler handler);
    // The player signs in: the handler hears (view controller, no error).
    void signIn(void* viewController = nullptr);
    // The sign-in fails: the handler hears (no view controller, error); still signed out.
    void failSignIn(const char* error);
    void signOut() { m_authenticated = false; }

    void presentViewController(void* viewController, bool animated);
    std::vector<void*> getPresentedViewControllers() const;

    // The service's achievements become those of the folder's file (none when it is missing
    // or damaged); completed reports rewrite it.
    void openStore(const char* folder);
    static std::string encodeStore(const std::vector<Achievement>& achievements);
    static bool decodeStore(const uint8_t* data, uint64_t size, std::vector<Achievement>& achievements);
    std::vector<Achievement> getServiceAchievements() const;
    void setServiceAchievements(std::vector<Achievement> achievements);

    // Recorded at once (what the service was sent); completed on the worker, where the service
    // keeps each achievement at its highest percentage.
    void reportAchievements(const std::vector<Achievement>& achievements, ReportCompletion completion);
    // Completed on the worker with the service's achievements.
    void loadAchievements(LoadCompletion completion);
    // "" for none.
    void setReportError(const std::string& error);
    void setLoadError(const std::string& error);
    // Until every report and load made so far has completed.
    void waitUntilIdle();

    std::vector<AchievementReport> getReports() const;
    void clearReports();
    // Signed out, no handler, nothing held, recorded or failing; the store file is closed.
    void reset();

private:
    void work();
    void post(std::function<void()> task);
    void storeAchievements() const;

    std::atomic<bool> m_authenticated{false};
    mutable std::mutex m_mutex;
    AuthenticateHandler m_authenticateHandler;
    std::vector<void*> m_presented;
    std::vector<Achievement> m_service;
    std::vector<AchievementReport> m_reports;
    std::string m_storePath;
    std::string m_reportError;
    std::string m_loadError;

    std::condition_variable m_tasksChanged;
    std::deque<std::function<void()>> m_tasks;
    bool m_working = false;
    bool m_stopping = false;
    std::thread m_worker;
};
