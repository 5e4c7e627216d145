#pragma once

#include <cstdint>

// What every savegame slot utility shares with the scripts: the error codes of its
// completions (the script table Savegame lists the same numbers) and the completion types.
class SaveGameUtilBase
{
public:
    enum ErrorCode : int32_t
    {
        ERROR_OK = 0,
        ERROR_CANCELLED = 1,
        ERROR_DEVICE_UNAVAILABLE = 2,
        ERROR_DATA_CORRUPT = 3,
        ERROR_BAD_INDEX = 4,
        ERROR_SCAN_FAILED = 5,
        ERROR_SCAN_IN_PROGRESS = 6,
        ERROR_SAVE_FAILED = 7,
        ERROR_SAVE_NO_SPACE = 8,
        ERROR_LOAD_FAILED = 9,
        ERROR_LOAD_INVALID_USER = 10,
        ERROR_OPERATION_IN_PROGRESS = 11,
        ERROR_CLOUD_CONFLICT = 12,
        ERROR_RESOLVE_FAILED = 13,
        ERROR_QUOTA_EXCEEDED = 14,
    };

    // Called exactly once per started operation; text is null when there is none.
    using Completion = void (*)(void* userData, ErrorCode code, const char* text);
    // Cloud problems of slot files, reported outside any one operation.
    using CloudErrorCallback = void (*)(ErrorCode code, const char* text);
};

// How a cloud conflict of a slot is settled.
enum SaveGameResolvePolicy : int32_t
{
    KEEP_LOCAL = 0,
    KEEP_REMOTE = 1,
    KEEP_BOTH = 2,
};
