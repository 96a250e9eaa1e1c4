// The runtime's one error type: the numbered codes that the callers test, and their texts.
//
// Every storage operation sets the error of its file and the process-wide last error (the
// system's ERRORCODE() and ERROR()); a success sets code 0. No exception leaves the runtime.
#pragma once

#include <string>

namespace qv {

namespace err {
constexpr int kNone = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInsufficientMemory = 8;
constexpr int kEntryNotFound = 30;
constexpr int kFileLocked = 32;
constexpr int kRecordNotAvailable = 33;
constexpr int kRecordNotFound = 35;
constexpr int kInvalidDataFile = 36;
constexpr int kFileNotOpen = 37;
constexpr int kDuplicateKey = 40;
constexpr int kRecordHeld = 43;
constexpr int kInvalidFileName = 45;
constexpr int kKeysInvalid = 46;
constexpr int kRecordDeclaration = 47;
constexpr int kCannotLogTransaction = 48;
constexpr int kAlreadyOpen = 52;
constexpr int kLogoutActive = 56;
constexpr int kInvalidMemo = 57;
constexpr int kInvalidFieldType = 75;
constexpr int kUnsupported = 80;
constexpr int kFileSystemError = 90;
constexpr int kNoLogoutActive = 91;
}  // namespace err

struct Error {
    int code = 0;
    std::string text;
    explicit operator bool() const { return code != 0; }
};

// The runtime's standard text of a code ("Record Not Found").
std::string errorTextOf(int code);
// A code with its standard text.
Error makeError(int code);
// The code of an operating-system error number (ENOENT is 2, EACCES 5, ...), with its text.
Error errorFromErrno(int errnoValue);

// Process-wide last error of a storage operation.
int errorCode();
const std::string& errorText();
void setLastError(const Error& e);

}  // namespace qv
