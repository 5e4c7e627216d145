#pragma once

// Stand-in for CloudKit's container, private database and records. The account is available
// unless a test says otherwise; status requests are answered on the stand-in's worker thread,
// and a test that changes the account posts "NSUbiquityIdentityDidChangeNotification" on the
// default notification centre. Records keep their fields and system fields (record ID, change
// tag, dates); the server side of the records is not here.

#include "platform/linux/foundation/NSURLSession.h"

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

class CKDatabase
{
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
} // namespace CloudKitTest
