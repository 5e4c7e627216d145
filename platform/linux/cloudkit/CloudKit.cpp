/*
 * Keeps a private record database as files in a local folder and answers queries, fetches, saves
 * and account requests from it on one worker thread. Operations enter through addOperation, which
 * queues them or, while the hold is on, parks them; each run() passes failsBeforeStart before it
 * touches the files. The CloudKitTest functions change the same files and a set of atomic fault
 * switches from the caller's thread. A switch counts when the worker reads it, not when the
 * operation was added. The blocks run on the worker too, so a block must not call waitForWorker:
 * it would wait for itself.
 */
#include "platform/linux/cloudkit/CloudKit.h"

#include "base/io/ByteReader.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/os/FileUtil.h"
#include "platform/linux/foundation/NSNotificationCenter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <algorithm>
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
// The largest length a u16 prefix can hold; putString cuts longer text to it.
constexpr size_t MaxString = 0xFFFF;
} // namespace SystemFieldsFormat

// Low byte first, whatever the machine's own order: 0x0102 becomes 02 01.
void putU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low byte first as well: the shifts 0, 8, 16 and 24 turn 0x01020304 into 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Text over 65535 bytes is cut, so that the written length and the bytes after it agree and the
// next field starts where a reader expects it.
void putString(std::vector<uint8_t>& out, const std::string& text)
{
    const size_t length = text.size() < SystemFieldsFormat::MaxString ? text.size() : SystemFieldsFormat::MaxString;
    putU16(out, static_cast<uint16_t>(length));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

// The cast to unsigned keeps the bit pattern, so a date before 1970 survives too: -1 is written as
// eight FF bytes, and readDate turns them back into -1.
void putDate(std::vector<uint8_t>& out, NSDate date)
{
    const uint64_t bits = static_cast<uint64_t>(date);
    putU32(out, static_cast<uint32_t>(bits));
    putU32(out, static_cast<uint32_t>(bits >> 32));
}

// The text is assigned only after both reads succeed, so a failed read leaves the output as it
// was. The length goes to assign explicitly because the text has no terminator and may hold zero
// bytes.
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

// The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 would be
// undefined.
bool readDate(ByteReader& reader, NSDate& date)
{
    uint32_t low = 0, high = 0;
    if (!reader.u32(low) || !reader.u32(high))
        return false;
    date = static_cast<NSDate>((static_cast<uint64_t>(high) << 32) | low);
    return true;
}

// A record file: magic, version, the u32-length system fields archive, then a u16 count of
// string fields, each a u16-length key and a u32-length value.
namespace RecordFileFormat
{
constexpr char Magic[4] = {'C', 'K', 'S', 'R'};
constexpr uint16_t Version = 1;
constexpr const char* RecordSuffix = ".record";
constexpr const char* AssetSuffix = ".asset";
} // namespace RecordFileFormat

// The one thread that answers status requests and runs the operations, in order.
class Worker
{
public:
    // Jobs already queued still run before the thread ends, since run() returns only on an empty
    // queue. The flag is set under the mutex so that the thread can't miss it between its check
    // and its wait, and the lock is released before join because the thread needs it to finish.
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

    // The thread starts with the first job, so a program that posts nothing never has one. The
    // check and the start share the lock with the queue, so two first callers can't both start a
    // thread.
    void post(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_jobs.push_back(std::move(job));
        m_wake.notify_all();
    }

    // Waits for an empty queue and for the job in hand, so work posted by others in the meantime
    // prolongs the wait. Operations parked by a hold are not in this queue and are not waited for.
    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_running; });
    }

private:
    // Holds the lock except while a job runs, so that a job can itself post more work, as a
    // completion block does when it adds another operation.
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Woken with nothing queued means the worker is stopping; with jobs left, the stop
            // waits until they are done.
            if (m_jobs.empty())
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Set under the same lock as the pop. Otherwise waitIdle could see an empty queue
            // while the job taken from it had yet to run.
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

// These switches and counters are atomic because callers set and read them on their own threads
// while the worker uses them. Each stands alone; no lock ties two of them together.
std::atomic<int32_t> g_accountStatus{CKAccountStatusAvailable};
std::atomic<bool> g_quotaExceeded{false};
std::atomic<bool> g_networkFailure{false};
std::atomic<bool> g_recordsLost{false};
std::atomic<uint32_t> g_delayMs{0};
std::atomic<uint32_t> g_operationCount{0};

// The server's own state: held operations, save policies seen, the clock of its dates.
struct ServerState
{
    // Guards every other member here. It is not recursive, so nextDate and holdOperations, which
    // take it, must not be called with it held.
    std::mutex mutex;
    bool held = false;
    std::vector<std::shared_ptr<CKOperation>> parked;
    std::vector<CKRecordSavePolicy> policies;
    NSDate lastDate = 0;
};

ServerState& server()
{
    static ServerState state;
    return state;
}

// Strictly rising, so two saves never share a modification date.
NSDate nextDate()
{
    ServerState& state = server();
    std::lock_guard lock(state.mutex);
    const NSDate now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // When the clock stands still or goes back, the last date plus one is used: with 1000 as the
    // last date, a clock at 1000 or 900 gives 1001, one at 1005 gives 1005.
    state.lastDate = now > state.lastDate ? now : state.lastDate + 1;
    return state.lastDate;
}

// A name that is one file of the folder.
bool isStorableName(const std::string& name)
{
    return !name.empty() && name.size() <= 200 && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string recordPath(const std::string& name)
{
    return CloudKitTest::getDatabaseFolder() + name + RecordFileFormat::RecordSuffix;
}

std::string assetPath(const std::string& name)
{
    return CloudKitTest::getDatabaseFolder() + name + RecordFileFormat::AssetSuffix;
}

bool writeBytes(const std::string& path, const uint8_t* data, size_t size)
{
    // The size is narrowed to 32 bits below; without this check a larger buffer would be written
    // with a wrapped length.
    if (size > UINT32_MAX)
        return false;
    return FileUtil::writeFileAtomically(path.c_str(), [&](const char* temporary) {
        return FileUtil::writeFile(temporary, data, static_cast<uint32_t>(size));
    });
}

// Accepts a file only as a whole: a wrong magic or version, a read that fails, an archive without
// a change tag or bytes left over at the end each give null. The conditions run in file order
// because each read moves the reader on. If a key occurs twice, the later value wins.
std::shared_ptr<CKRecord> parseRecordFile(const uint8_t* data, uint64_t size)
{
    ByteReader reader(data, size);
    const uint8_t* magic = reader.take(sizeof(RecordFileFormat::Magic));
    uint16_t version = 0;
    uint32_t archiveSize = 0;
    if (magic == nullptr || std::memcmp(magic, RecordFileFormat::Magic, sizeof(RecordFileFormat::Magic)) != 0 ||
        !reader.u16(version) || version != RecordFileFormat::Version || !reader.u32(archiveSize))
        return nullptr;
    const uint8_t* archive = reader.take(archiveSize);
    if (archive == nullptr)
        return nullptr;
    std::unique_ptr<CKRecord> fields = CKRecord::decodeSystemFields(archive, archiveSize);
    uint16_t count = 0;
    if (fields == nullptr || !fields->hasSystemFields() || !reader.u16(count))
        return nullptr;
    std::shared_ptr<CKRecord> record = std::move(fields);
    for (uint16_t i = 0; i < count; ++i) {
        std::string key;
        uint32_t length = 0;
        if (!readString(reader, key) || !reader.u32(length))
            return nullptr;
        const uint8_t* value = reader.take(length);
        if (value == nullptr)
            return nullptr;
        record->setString(key, std::string(reinterpret_cast<const char*>(value), length));
    }
    return reader.left() == 0 ? record : nullptr;
}

// Gives null alike for a name that can't be stored, a file that can't be read and one that doesn't
// parse, so callers treat all three as no record.
std::shared_ptr<CKRecord> loadRecord(const std::string& name)
{
    if (!isStorableName(name))
        return nullptr;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!FileUtil::readFile(recordPath(name).c_str(), bytes, size, 0))
        return nullptr;
    // Takes over the buffer from readFile, so that every return below frees it.
    std::unique_ptr<uint8_t[]> owned(bytes);
    std::shared_ptr<CKRecord> record = parseRecordFile(owned.get(), size);
    // The name inside the file must match the file's own name; a record file copied to another
    // name is not accepted as that record.
    if (record == nullptr || record->recordName() != name)
        return nullptr;
    const std::string asset = assetPath(name);
    // The record file doesn't mention its asset; the asset file's presence alone decides whether
    // the record has "content". The asset refers to the database's file itself, not to a copy.
    if (FileUtil::getFileType(asset.c_str()) == FileUtil::FileTypeRegular)
        record->setAsset("content", CKAsset{asset});
    return record;
}

// The string fields of the record and the content bytes become the record's two files.
bool storeRecord(const CKRecord& record, const std::vector<uint8_t>* content)
{
    const std::vector<uint8_t> archive = record.encodeSystemFields();
    std::vector<uint8_t> out(std::begin(RecordFileFormat::Magic), std::end(RecordFileFormat::Magic));
    putU16(out, RecordFileFormat::Version);
    putU32(out, static_cast<uint32_t>(archive.size()));
    out.insert(out.end(), archive.begin(), archive.end());
    const std::map<std::string, std::string>& strings = record.strings();
    putU16(out, static_cast<uint16_t>(strings.size()));
    for (const auto& [key, value] : strings) {
        putString(out, key);
        putU32(out, static_cast<uint32_t>(value.size()));
        out.insert(out.end(), value.begin(), value.end());
    }
    FileUtil::createDirectories(CloudKitTest::getDatabaseFolder().c_str());
    // The asset first: a record file always names content that is there.
    if (content != nullptr && !writeBytes(assetPath(record.recordName()), content->data(), content->size()))
        return false;
    if (content == nullptr)
        FileUtil::deleteFile(assetPath(record.recordName()).c_str());
    return writeBytes(recordPath(record.recordName()), out.data(), out.size());
}

bool readAsset(const CKAsset& asset, std::vector<uint8_t>& out)
{
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!FileUtil::readFile(asset.fileURL.c_str(), bytes, size, 0))
        return false;
    std::unique_ptr<uint8_t[]> owned(bytes);
    out.assign(owned.get(), owned.get() + size);
    return true;
}

// Counts up from the stored tag, and from 0 when there is no record: none gives "1", "9" gives
// "10". Characters that aren't digits are passed over, so "a1b2" counts as 12 and gives "13".
std::string nextChangeTag(const CKRecord* stored)
{
    const std::string previous = stored != nullptr ? stored->recordChangeTag() : "0";
    uint64_t count = 0;
    for (const char c : previous)
        count = c >= '0' && c <= '9' ? count * 10 + static_cast<uint64_t>(c - '0') : count;
    return std::to_string(count + 1);
}

CKError makeError(int32_t code, const char* text)
{
    CKError error;
    error.code = code;
    error.localizedDescription = text;
    return error;
}

// The fault that ends an operation before it reads or writes anything, if any; waits the delay.
bool failsBeforeStart(CKOperation& operation, CKError& error)
{
    const uint32_t delayMs = g_delayMs.load();
    const double timeout = operation.configuration().timeoutIntervalForResource;
    // A delay beyond the time-out fails at once instead of being slept through. The time-out is in
    // seconds: with 2 set, a delay of 3000 ms exceeds 2000 and fails, while 2000 ms is waited out
    // and goes on.
    if (timeout > 0 && delayMs > timeout * 1000.0) {
        error = makeError(CKErrorNetworkFailure, "The request timed out.");
        return true;
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // Checked after the sleep, so that a cancel made during the delay still stops the operation.
    // Cancellation comes before the network fault, so an operation with both reports the cancel.
    if (operation.isCancelled()) {
        error = makeError(CKErrorOperationCancelled, "Operation cancelled");
        return true;
    }
    if (g_networkFailure.load()) {
        error = makeError(CKErrorNetworkFailure, "The network connection was lost.");
        return true;
    }
    return false;
}
std::atomic<bool> g_accountError{false};
std::atomic<uint32_t> g_accountRequests{0};
} // namespace

CKRecord::CKRecord(std::string recordType, std::string recordName)
    : m_recordType(std::move(recordType)), m_recordName(std::move(recordName))
{
}

// A key lives in one of the two maps at a time; setting a string drops an asset of the same key,
// and setAsset does the reverse.
void CKRecord::setString(const std::string& key, std::string value)
{
    m_assets.erase(key);
    m_strings[key] = std::move(value);
}

// The pointer leads into the record's own map and stays valid only until that field is replaced or
// removed, or the record goes away.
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

// Reads the fields in the order encodeSystemFields writes them. An empty change tag is accepted
// here: that is the archive of a record not yet saved, and hasSystemFields is then false for the
// result.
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

const std::map<std::string, std::string>& CKRecord::strings() const
{
    return m_strings;
}

NSPredicate NSPredicate::predicateWithFormat(const std::string& format, const std::string& argument)
{
    return NSPredicate{format, argument};
}

// Without setDesiredKeys every key is wanted. A list that was set but is empty wants none, which
// is why a separate flag is kept instead of testing the list for emptiness.
bool CKOperation::wants(const std::string& key) const
{
    if (!m_hasDesiredKeys)
        return true;
    for (const std::string& desired : m_desiredKeys)
        if (desired == key)
            return true;
    return false;
}

// Builds a new record, so a block that changes what it receives doesn't touch the one that was
// loaded. The system fields are copied whatever the desired keys are.
std::shared_ptr<CKRecord> CKOperation::project(const CKRecord& record) const
{
    auto copy = std::make_shared<CKRecord>(record.recordType(), record.recordName());
    copy->setSystemFields(record.recordChangeTag(), record.creationDate(), record.modificationDate());
    for (const auto& [key, value] : record.strings())
        if (wants(key))
            copy->setString(key, value);
    if (const CKAsset* asset = record.assetForKey("content"); asset != nullptr && wants("content"))
        copy->setAsset("content", *asset);
    return copy;
}

void CKQueryOperation::run()
{
    CKError error;
    if (failsBeforeStart(*this, error)) {
        // The error is a local of run(), so the pointer holds only during the call; a block that
        // needs the error later must copy it. The same goes for the errors the other operations
        // pass.
        if (m_completion)
            m_completion(nullptr, &error);
        return;
    }
    std::vector<DirectoryEntry> entries;
    FileUtil::listDirectory(CloudKitTest::getDatabaseFolder().c_str(), entries);
    std::vector<std::string> names;
    const std::string suffix = RecordFileFormat::RecordSuffix;
    // The length test skips a file named just ".record", which would give an empty name. For
    // "a.record", 8 characters against 7, the comparison starts at 1 and the name is "a".
    for (const DirectoryEntry& entry : entries)
        if (entry.name.size() > suffix.size() && entry.name.compare(entry.name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(entry.name.substr(0, entry.name.size() - suffix.size()));
    // Sorted by name, so that the results don't depend on the folder's listing order, and neither
    // does the choice of records when the limit cuts them off.
    std::sort(names.begin(), names.end());
    const bool all = m_query.predicate.format == "TRUEPREDICATE";
    const bool byView = m_query.predicate.format == "view == %@";
    size_t delivered = 0;
    for (const std::string& name : names) {
        // Counts matches, not files looked at: records that don't load, have another type or fail
        // the predicate use up none of the limit.
        if (delivered == MaxResults)
            break;
        if (isCancelled()) {
            error = makeError(CKErrorOperationCancelled, "Operation cancelled");
            if (m_completion)
                m_completion(nullptr, &error);
            return;
        }
        const std::shared_ptr<CKRecord> record = loadRecord(name);
        if (record == nullptr || record->recordType() != m_query.recordType)
            continue;
        const std::string* view = record->stringForKey("view");
        if (!all && !(byView && view != nullptr && *view == m_query.predicate.argument))
            continue;
        ++delivered;
        if (m_recordFetched)
            m_recordFetched(project(*record));
    }
    if (m_completion)
        m_completion(nullptr, nullptr);
}

// Reports each name on its own and goes on after a missing one. The completion block gets the
// first missing record's error, or the cancel error if the operation was cancelled on the way. A
// fault before the start skips all names, and only the completion block hears of it.
void CKFetchRecordsOperation::run()
{
    CKError error;
    const bool failed = failsBeforeStart(*this, error);
    bool anyFailed = failed;
    for (const std::string& name : m_recordNames) {
        if (failed)
            break;
        const std::shared_ptr<CKRecord> stored = loadRecord(name);
        if (m_progress)
            m_progress(name, 0.5);
        if (isCancelled()) {
            error = makeError(CKErrorOperationCancelled, "Operation cancelled");
            anyFailed = true;
            if (m_perRecord)
                m_perRecord(nullptr, name, &error);
            // Goes on instead of leaving the loop, so that every remaining name still gets its
            // per-record call, each with the cancel error.
            continue;
        }
        if (stored == nullptr) {
            const CKError missing = makeError(CKErrorUnknownItem, "Record not found");
            anyFailed = true;
            // Keeps the first error: code 0 means none has been noted yet.
            if (error.code == 0)
                error = missing;
            if (m_perRecord)
                m_perRecord(nullptr, name, &missing);
            continue;
        }
        if (m_progress)
            m_progress(name, 1.0);
        if (m_perRecord)
            m_perRecord(project(*stored), name, nullptr);
    }
    if (m_completion)
        m_completion(anyFailed ? &error : nullptr);
}

void CKModifyRecordsOperation::run()
{
    {
        // The policy is noted before the fault check, so a save that then fails is in the list
        // too. The block ends the lock before nextDate needs the same mutex.
        ServerState& state = server();
        std::lock_guard lock(state.mutex);
        state.policies.push_back(m_policy);
    }
    CKError error;
    if (failsBeforeStart(*this, error)) {
        for (const std::shared_ptr<CKRecord>& record : m_toSave)
            if (m_perRecord)
                m_perRecord(record, &error);
        if (m_completion)
            m_completion(&error);
        return;
    }
    bool anyFailed = false;
    // Each record succeeds or fails alone; an error on one doesn't stop the next or undo those
    // already stored.
    for (const std::shared_ptr<CKRecord>& record : m_toSave) {
        const std::shared_ptr<CKRecord> stored = isStorableName(record->recordName()) ? loadRecord(record->recordName()) : nullptr;
        CKError recordError;
        std::vector<uint8_t> content;
        const CKAsset* asset = record->assetForKey("content");
        // The first fault that applies decides the error, and nothing is written until all checks
        // have passed. The asset is read last and fully into memory, since its path may be the
        // very file that storeRecord is about to replace, as with a record that came from a fetch.
        if (!isStorableName(record->recordName()) || g_recordsLost.load()) {
            recordError = makeError(CKErrorUnknownItem, "Invalid record name");
        } else if (g_quotaExceeded.load()) {
            recordError = makeError(CKErrorQuotaExceeded, "Quota exceeded");
        } else if (m_policy == CKRecordSaveIfServerRecordUnchanged && record->hasSystemFields() && stored == nullptr) {
            // The sent record carries a change tag, so it was saved before, but it is gone now. A
            // record without a tag passes here and is created.
            recordError = makeError(CKErrorUnknownItem, "Record not found");
        } else if (m_policy == CKRecordSaveIfServerRecordUnchanged && stored != nullptr &&
                   stored->recordChangeTag() != record->recordChangeTag()) {
            // With "3" stored, a record sent with "2" or with no tag ends here and gets the stored
            // record to merge with; one sent with "3" is saved as "4". The other two policies skip
            // this comparison.
            recordError = makeError(CKErrorServerRecordChanged, "Server record changed");
            recordError.serverRecord = stored;
        } else if (asset != nullptr && !readAsset(*asset, content)) {
            recordError = makeError(CKErrorNetworkFailure, "The asset could not be read");
        }
        // The sender's record stays as it was: the saved copy carries the new system fields.
        std::shared_ptr<CKRecord> saved = record;
        if (recordError.code == 0) {
            saved = std::make_shared<CKRecord>(*record);
            const NSDate now = nextDate();
            // The creation date is carried over from the stored record; only a new record gets the
            // same date for both.
            saved->setSystemFields(nextChangeTag(stored.get()), stored != nullptr ? stored->creationDate() : now, now);
            if (!storeRecord(*saved, asset != nullptr ? &content : nullptr))
                recordError = makeError(CKErrorInternalError, "The server could not store the record");
        }
        if (recordError.code != 0)
            anyFailed = true;
        if (m_perRecord)
            m_perRecord(recordError.code != 0 ? record : saved, recordError.code != 0 ? &recordError : nullptr);
    }
    // Deletions come after the saves and run even if some of those failed. A name in both lists
    // therefore ends up deleted.
    for (const std::string& name : m_toDelete)
        if (isStorableName(name)) {
            FileUtil::deleteFile(recordPath(name).c_str());
            FileUtil::deleteFile(assetPath(name).c_str());
        }
    // The completion block learns only that something failed; the reason for each record went to
    // the per-record block. A fault before the start is different: its own code goes to both.
    const CKError partial = makeError(CKErrorPartialFailure, "Partial failure");
    if (m_completion)
        m_completion(anyFailed ? &partial : nullptr);
}

void CKDatabase::addOperation(std::shared_ptr<CKOperation> operation)
{
    if (operation == nullptr)
        return;
    // Counted before the hold is looked at, so parked operations are in the count as well.
    g_operationCount.fetch_add(1);
    {
        ServerState& state = server();
        std::lock_guard lock(state.mutex);
        if (state.held) {
            state.parked.push_back(std::move(operation));
            return;
        }
    }
    // The job shares ownership of the operation, so the caller may let go of it at once.
    worker().post([operation = std::move(operation)] { operation->run(); });
}

// Goes straight to the worker, so neither a hold nor the delay and network switches affect it. A
// request without a handler is counted but not queued. The status is read when the job runs, so a
// change made while it waits in the queue is what the handler sees.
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
    // The exchange stores the new status and compares the old one in a single step; setting the
    // same status again posts nothing. The status is already in place when observers run, so one
    // that asks again gets the new value.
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

std::string CloudKitTest::getDatabaseFolder()
{
    std::string folder;
    FileUtil::getUserDirectory("CloudKit", folder, false);
    // The text is joined without a separator, so the user directory has to come back with its
    // trailing '/'.
    return folder + "private/";
}

std::shared_ptr<CKRecord> CloudKitTest::getServerRecord(const std::string& recordName)
{
    return loadRecord(recordName);
}

// Writes directly on the calling thread and goes through neither the change tag check nor the
// fault switches. The tag still moves on: with "4" stored this gives "5", and a client that then
// saves with "4" under the default policy gets CKErrorServerRecordChanged.
std::string CloudKitTest::putServerRecord(const std::string& recordName, const std::string& view,
                                          const std::string& metadata, const std::string& content)
{
    const std::shared_ptr<CKRecord> stored = loadRecord(recordName);
    CKRecord record("file", recordName);
    record.setString("view", view);
    record.setString("metadata", metadata);
    const NSDate now = nextDate();
    record.setSystemFields(nextChangeTag(stored.get()), stored != nullptr ? stored->creationDate() : now, now);
    const std::vector<uint8_t> bytes(content.begin(), content.end());
    storeRecord(record, &bytes);
    return record.recordChangeTag();
}

void CloudKitTest::loseServerRecord(const std::string& recordName)
{
    if (!isStorableName(recordName))
        return;
    // The record file goes first; from then on loadRecord finds nothing, so no record is seen
    // without its content.
    FileUtil::deleteFile(recordPath(recordName).c_str());
    FileUtil::deleteFile(assetPath(recordName).c_str());
}

void CloudKitTest::setQuotaExceeded(bool exceeded)
{
    g_quotaExceeded.store(exceeded);
}

void CloudKitTest::setRecordsLost(bool lost)
{
    g_recordsLost.store(lost);
}

void CloudKitTest::setNetworkFailure(bool fail)
{
    g_networkFailure.store(fail);
}

void CloudKitTest::setDelayMs(uint32_t delayMs)
{
    g_delayMs.store(delayMs);
}

void CloudKitTest::holdOperations(bool hold)
{
    // The parked operations are swapped out under the lock and posted after it is released, in the
    // order they were added. This way the server's mutex is never held while the worker's is
    // taken.
    std::vector<std::shared_ptr<CKOperation>> released;
    {
        ServerState& state = server();
        std::lock_guard lock(state.mutex);
        state.held = hold;
        if (!hold)
            released.swap(state.parked);
    }
    for (std::shared_ptr<CKOperation>& operation : released)
        worker().post([operation = std::move(operation)] { operation->run(); });
}

uint32_t CloudKitTest::getOperationCount()
{
    return g_operationCount.load();
}

std::vector<CKRecordSavePolicy> CloudKitTest::getSavePolicies()
{
    ServerState& state = server();
    std::lock_guard lock(state.mutex);
    return state.policies;
}

void CloudKitTest::resetFaults()
{
    // Has to come before the lock below, because holdOperations takes the same mutex. Parked
    // operations are not dropped: they are handed to the worker and run.
    holdOperations(false);
    g_quotaExceeded.store(false);
    g_networkFailure.store(false);
    g_recordsLost.store(false);
    g_delayMs.store(0);
    g_operationCount.store(0);
    ServerState& state = server();
    std::lock_guard lock(state.mutex);
    state.policies.clear();
}
