#include "platform/linux/cloudkit/CloudKit.h"

#include "base/io/ByteReader.h"
#include "platform/linux/foundation/NSNotificationCenter.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

const char* const NSUbiquityIdentityDidChangeNotification = "NSUbiquityIdentityDidChangeNotification";

namespace
{
// The archive of a record's system fields: magic, version, then the record type, record
// name, zone name and change tag as u16-length strings, and the creation and modification
// dates as two u32 halves each (low first).
namespace SystemFieldsFormat
{
constexpr char Magic[4] = {'C', 'K', 'S', 'F'};
constexpr uint16_t Version = 1;
constexpr size_t MaxString = 0xFFFF;
} // namespace SystemFieldsFormat

void putU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void putString(std::vector<uint8_t>& out, const std::string& text)
{
    const size_t length = text.size() < SystemFieldsFormat::MaxString ? text.size() : SystemFieldsFormat::MaxString;
    putU16(out, static_cast<uint16_t>(length));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

void putDate(std::vector<uint8_t>& out, NSDate date)
{
    const uint64_t bits = static_cast<uint64_t>(date);
    putU32(out, static_cast<uint32_t>(bits));
    putU32(out, static_cast<uint32_t>(bits >> 32));
}

bool readString(ByteReader& reader, std::string& out)
{
    uint16_t length = 0;
    if (!reader.u16(length))
        return false;
    const uint8_t* text = reader.take(length);
    if (text == nullptr)
        return false;
    out.assign(reinterpret_cast<const char*>(text), length);
    return true;
}

bool readDate(ByteReader& reader, NSDate& date)
{
    uint32_t low = 0, high = 0;
    if (!reader.u32(low) || !reader.u32(high))
        return false;
    date = static_cast<NSDate>((static_cast<uint64_t>(high) << 32) | low);
    return true;
}

// The one thread that answers status requests, in order.
class Worker
{
public:
    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void post(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_jobs.push_back(std::move(job));
        m_wake.notify_all();
    }

    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_running; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = true;
            lock.unlock();
            job();
            lock.lock();
            m_running = false;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

Worker& worker()
{
    static Worker instance;
    return instance;
}

std::atomic<int32_t> g_accountStatus{CKAccountStatusAvailable};
std::atomic<bool> g_accountError{false};
std::atomic<uint32_t> g_accountRequests{0};
} // namespace

CKRecord::CKRecord(std::string recordType, std::string recordName)
    : m_recordType(std::move(recordType)), m_recordName(std::move(recordName))
{
}

void CKRecord::setString(const std::string& key, std::string value)
{
    m_assets.erase(key);
    m_strings[key] = std::move(value);
}

const std::string* CKRecord::stringForKey(const std::string& key) const
{
    const auto found = m_strings.find(key);
    return found != m_strings.end() ? &found->second : nullptr;
}

void CKRecord::setAsset(const std::string& key, CKAsset asset)
{
    m_strings.erase(key);
    m_assets[key] = std::move(asset);
}

const CKAsset* CKRecord::assetForKey(const std::string& key) const
{
    const auto found = m_assets.find(key);
    return found != m_assets.end() ? &found->second : nullptr;
}

void CKRecord::setSystemFields(std::string changeTag, NSDate creationDate, NSDate modificationDate)
{
    m_changeTag = std::move(changeTag);
    m_creationDate = creationDate;
    m_modificationDate = modificationDate;
}

std::vector<uint8_t> CKRecord::encodeSystemFields() const
{
    std::vector<uint8_t> out(std::begin(SystemFieldsFormat::Magic), std::end(SystemFieldsFormat::Magic));
    putU16(out, SystemFieldsFormat::Version);
    putString(out, m_recordType);
    putString(out, m_recordName);
    putString(out, m_zoneName);
    putString(out, m_changeTag);
    putDate(out, m_creationDate);
    putDate(out, m_modificationDate);
    return out;
}

std::unique_ptr<CKRecord> CKRecord::decodeSystemFields(const uint8_t* data, uint64_t size)
{
    ByteReader reader(data, size);
    const uint8_t* magic = reader.take(sizeof(SystemFieldsFormat::Magic));
    uint16_t version = 0;
    if (magic == nullptr || std::memcmp(magic, SystemFieldsFormat::Magic, sizeof(SystemFieldsFormat::Magic)) != 0 ||
        !reader.u16(version) || version != SystemFieldsFormat::Version)
        return nullptr;
    std::string type, name, zone, changeTag;
    NSDate created = 0, modified = 0;
    if (!readString(reader, type) || !readString(reader, name) || !readString(reader, zone) ||
        !readString(reader, changeTag) || !readDate(reader, created) || !readDate(reader, modified))
        return nullptr;
    // A record ID needs a name and a zone; bytes past the end are another archive.
    if (name.empty() || zone.empty() || reader.left() != 0)
        return nullptr;
    auto record = std::make_unique<CKRecord>(std::move(type), std::move(name));
    record->m_zoneName = std::move(zone);
    record->setSystemFields(std::move(changeTag), created, modified);
    return record;
}

CKContainer* CKContainer::defaultContainer()
{
    static CKContainer container;
    return &container;
}

void CKContainer::accountStatusWithCompletionHandler(AccountStatusHandler handler)
{
    g_accountRequests.fetch_add(1);
    if (!handler)
        return;
    worker().post([handler = std::move(handler)] {
        if (g_accountError.load()) {
            const NSError error{"The account status could not be determined."};
            handler(CKAccountStatusCouldNotDetermine, &error);
            return;
        }
        handler(static_cast<CKAccountStatus>(g_accountStatus.load()), nullptr);
    });
}

void CloudKitTest::setAccountStatus(CKAccountStatus status)
{
    if (g_accountStatus.exchange(status) != status)
        NSNotificationCenter::defaultCenter().postNotification(NSUbiquityIdentityDidChangeNotification, nullptr);
}

void CloudKitTest::setAccountError(bool fail)
{
    g_accountError.store(fail);
}

uint32_t CloudKitTest::getAccountStatusRequests()
{
    return g_accountRequests.load();
}

void CloudKitTest::waitForWorker()
{
    worker().waitIdle();
}
