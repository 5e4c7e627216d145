#pragma once

// Stand-in for CloudKit's container, private database and records. The account is available
// unless a test says otherwise; status requests are answered on the stand-in's worker thread,
// and a test that changes the account posts "NSUbiquityIdentityDidChangeNotification" on the
// default notification centre. Records keep their fields and system fields (record ID, change
// tag, dates). The private database is the folder "CloudKit/private/" of the user data folder:
// per record {name}.record (system fields and string fields) and {name}.asset (the "content"
// asset's bytes). Every operation runs, and calls its blocks, on the stand-in's worker thread.

#include "platform/linux/foundation/NSURLSession.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern const char* const NSUbiquityIdentityDidChangeNotification;

enum CKAccountStatus : int32_t
{
    CKAccountStatusCouldNotDetermine = 0,
    CKAccountStatusAvailable = 1,
    CKAccountStatusRestricted = 2,
    CKAccountStatusNoAccount = 3,
};

// Milliseconds since 1970-01-01 UTC.
using NSDate = int64_t;

struct CKAsset
{
    std::string fileURL;
};

class CKRecord
{
public:
    CKRecord(std::string recordType, std::string recordName);

    const std::string& recordType() const { return m_recordType; }
    const std::string& recordName() const { return m_recordName; }
    const std::string& zoneName() const { return m_zoneName; }
    // Empty while the server has not seen the record.
    const std::string& recordChangeTag() const { return m_changeTag; }
    NSDate creationDate() const { return m_creationDate; }
    NSDate modificationDate() const { return m_modificationDate; }
    bool hasSystemFields() const { return !m_changeTag.empty(); }

    void setString(const std::string& key, std::string value);
    // Null when the field is not a string or not set.
    const std::string* stringForKey(const std::string& key) const;
    void setAsset(const std::string& key, CKAsset asset);
    const CKAsset* assetForKey(const std::string& key) const;
    const std::map<std::string, std::string>& strings() const;

    // What the server stamps on a saved record.
    void setSystemFields(std::string changeTag, NSDate creationDate, NSDate modificationDate);

    // The archive of the system fields (encodeSystemFieldsWithCoder:); the fields are not in it.
    std::vector<uint8_t> encodeSystemFields() const;
    // A record rebuilt from such an archive (initWithCoder:), without fields; null when the
    // bytes are not one.
    static std::unique_ptr<CKRecord> decodeSystemFields(const uint8_t* data, uint64_t size);

private:
    std::string m_recordType;
    std::string m_recordName;
    std::string m_zoneName = "_defaultZone";
    std::string m_changeTag;
    NSDate m_creationDate = 0;
    NSDate m_modificationDate = 0;
    std::map<std::string, std::string> m_strings;
    std::map<std::string, CKAsset> m_assets;
};

// CloudKit's error codes that the device tells apart.
enum CKErrorCode : int32_t
{
    CKErrorInternalError = 1,
    CKErrorPartialFailure = 2,
    CKErrorNetworkFailure = 4,
    CKErrorUnknownItem = 11,
    CKErrorServerRecordChanged = 14,
    CKErrorOperationCancelled = 20,
    CKErrorQuotaExceeded = 25,
};

enum CKRecordSavePolicy : int32_t
{
    CKRecordSaveIfServerRecordUnchanged = 0,
    CKRecordSaveChangedKeys = 1,
    CKRecordSaveAllKeys = 2,
};

// An error with its code and, for CKErrorServerRecordChanged, the user info's
// CKRecordChangedErrorServerRecordKey.
struct CKError : NSError
{
    int32_t code = 0;
    std::shared_ptr<CKRecord> serverRecord;
};

struct NSPredicate
{
    // "TRUEPREDICATE", or "view == %@" with the argument; other formats match nothing.
    static NSPredicate predicateWithFormat(const std::string& format, const std::string& argument = {});
    std::string format;
    std::string argument;
};

struct CKQuery
{
    std::string recordType;
    NSPredicate predicate;
};

struct CKOperationConfiguration
{
    bool longLived = false;
    // Seconds; 0 is none.
    double timeoutIntervalForResource = 0;
};

class CKOperation
{
public:
    virtual ~CKOperation() = default;
    // The operation then ends with CKErrorOperationCancelled; records delivered before stay so.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    CKOperationConfiguration& configuration() { return m_configuration; }
    void setDesiredKeys(std::vector<std::string> keys) { m_desiredKeys = std::move(keys); m_hasDesiredKeys = true; }

    // Runs on the worker.
    virtual void run() = 0;

protected:
    // The copy of a stored record a reader gets: only the desired keys, when some were given.
    std::shared_ptr<CKRecord> project(const CKRecord& record) const;
    bool wants(const std::string& key) const;

private:
    std::atomic<bool> m_cancelled{false};
    CKOperationConfiguration m_configuration;
    std::vector<std::string> m_desiredKeys;
    bool m_hasDesiredKeys = false;
};

// At most MaxResults records; the cursor is always null.
class CKQueryOperation : public CKOperation
{
public:
    static constexpr size_t MaxResults = 100;
    using RecordFetchedBlock = std::function<void(const std::shared_ptr<CKRecord>& record)>;
    using QueryCompletionBlock = std::function<void(const void* cursor, const CKError* error)>;

    explicit CKQueryOperation(CKQuery query) : m_query(std::move(query)) {}
    void setRecordFetchedBlock(RecordFetchedBlock block) { m_recordFetched = std::move(block); }
    void setQueryCompletionBlock(QueryCompletionBlock block) { m_completion = std::move(block); }
    void run() override;

private:
    CKQuery m_query;
    RecordFetchedBlock m_recordFetched;
    QueryCompletionBlock m_completion;
};

class CKFetchRecordsOperation : public CKOperation
{
public:
    using PerRecordProgressBlock = std::function<void(const std::string& recordName, double progress)>;
    using PerRecordCompletionBlock =
        std::function<void(const std::shared_ptr<CKRecord>& record, const std::string& recordName, const CKError* error)>;
    using FetchRecordsCompletionBlock = std::function<void(const CKError* error)>;

    explicit CKFetchRecordsOperation(std::vector<std::string> recordNames) : m_recordNames(std::move(recordNames)) {}
    void setPerRecordProgressBlock(PerRecordProgressBlock block) { m_progress = std::move(block); }
    void setPerRecordCompletionBlock(PerRecordCompletionBlock block) { m_perRecord = std::move(block); }
    void setFetchRecordsCompletionBlock(FetchRecordsCompletionBlock block) { m_completion = std::move(block); }
    void run() override;

private:
    std::vector<std::string> m_recordNames;
    PerRecordProgressBlock m_progress;
    PerRecordCompletionBlock m_perRecord;
    FetchRecordsCompletionBlock m_completion;
};

// A save hands its per-record block a copy of the sent record with the new system fields
// (the next change tag and the dates); on an error, the sent record.
class CKModifyRecordsOperation : public CKOperation
{
public:
    using PerRecordCompletionBlock = std::function<void(const std::shared_ptr<CKRecord>& record, const CKError* error)>;
    using ModifyRecordsCompletionBlock = std::function<void(const CKError* error)>;

    CKModifyRecordsOperation(std::vector<std::shared_ptr<CKRecord>> recordsToSave, std::vector<std::string> recordIDsToDelete)
        : m_toSave(std::move(recordsToSave)), m_toDelete(std::move(recordIDsToDelete))
    {
    }
    void setSavePolicy(CKRecordSavePolicy policy) { m_policy = policy; }
    CKRecordSavePolicy savePolicy() const { return m_policy; }
    void setPerRecordCompletionBlock(PerRecordCompletionBlock block) { m_perRecord = std::move(block); }
    void setModifyRecordsCompletionBlock(ModifyRecordsCompletionBlock block) { m_completion = std::move(block); }
    void run() override;

private:
    std::vector<std::shared_ptr<CKRecord>> m_toSave;
    std::vector<std::string> m_toDelete;
    CKRecordSavePolicy m_policy = CKRecordSaveIfServerRecordUnchanged;
    PerRecordCompletionBlock m_perRecord;
    ModifyRecordsCompletionBlock m_completion;
};

class CKDatabase
{
public:
    // The operation runs later on the worker; the database holds it until then.
    void addOperation(std::shared_ptr<CKOperation> operation);
};

class CKContainer
{
public:
    using AccountStatusHandler = std::function<void(CKAccountStatus status, const NSError* error)>;

    static CKContainer* defaultContainer();
    CKDatabase* privateCloudDatabase() { return &m_privateDatabase; }
    // The handler runs on the stand-in's worker thread.
    void accountStatusWithCompletionHandler(AccountStatusHandler handler);

private:
    CKDatabase m_privateDatabase;
};

namespace CloudKitTest
{
// Changing the status posts the identity notice on the calling thread.
void setAccountStatus(CKAccountStatus status);
// Answers with this error (and CKAccountStatusCouldNotDetermine) until cleared.
void setAccountError(bool fail);
// Every status request asked so far.
uint32_t getAccountStatusRequests();
// Returns once every handler handed to the worker so far has run.
void waitForWorker();

// The private database's folder, with a trailing '/'.
std::string getDatabaseFolder();
// The record as the server holds it (fields, system fields; "content" names the asset file);
// null when there is none or its file is not one.
std::shared_ptr<CKRecord> getServerRecord(const std::string& recordName);
// Stores a record as a save by another device would: the next change tag, the dates of now,
// the content bytes as its asset. Returns the stored record's change tag.
std::string putServerRecord(const std::string& recordName, const std::string& view, const std::string& metadata,
                            const std::string& content);
// The server forgets the record.
void loseServerRecord(const std::string& recordName);
// Faults, each until cleared: saves fail with the quota; every operation fails as without a
// network; each operation first waits this long (past its resource time-out it fails instead).
void setQuotaExceeded(bool exceeded);
// Every save answers that the server has no such record.
void setRecordsLost(bool lost);
void setNetworkFailure(bool fail);
void setDelayMs(uint32_t delayMs);
// Operations added while held wait, unstarted, until released.
void holdOperations(bool hold);
// Operations added to the database so far, and the save policies of the saves among them.
uint32_t getOperationCount();
std::vector<CKRecordSavePolicy> getSavePolicies();
// Resets every fault and the counts.
void resetFaults();
} // namespace CloudKitTest
