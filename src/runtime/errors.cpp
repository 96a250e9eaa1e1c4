// Error texts and the process-wide last error (see errors.h).
#include "runtime/errors.h"

#include <cerrno>
#include <system_error>

namespace qv {

// Maps a code to its fixed text. kNone gives an empty text, and a code without a case gives
// "Unknown Error", so the result is usable for every int. A new code in errors.h needs a case here
// to get its own text.
std::string errorTextOf(int code) {
    switch (code) {
        case err::kNone:
            return "";
        case err::kFileNotFound:
            return "File Not Found";
        case err::kPathNotFound:
            return "Path Not Found";
        case err::kTooManyOpenFiles:
            return "Too Many Open Files";
        case err::kAccessDenied:
            return "Access Denied";
        case err::kInsufficientMemory:
            return "Insufficient Memory";
        case err::kEntryNotFound:
            return "Entry Not Found";
        case err::kFileLocked:
            return "File Is Already Locked";
        case err::kRecordNotAvailable:
            return "Record Not Available";
        case err::kRecordNotFound:
            return "Record Not Found";
        case err::kInvalidDataFile:
            return "Invalid Data File";
        case err::kFileNotOpen:
            return "File Not Open";
        case err::kDuplicateKey:
            return "Creates Duplicate Key";
        case err::kRecordHeld:
            return "Record Is Already Held";
        case err::kInvalidFileName:
            return "Invalid Filename";
        case err::kKeysInvalid:
            return "Key Files Must Be Rebuilt";
        case err::kRecordDeclaration:
            return "Invalid Record Declaration";
        case err::kCannotLogTransaction:
            return "Unable To Log Transaction";
        case err::kAlreadyOpen:
            return "File Already Open";
        case err::kLogoutActive:
            return "LOGOUT Already Active";
        case err::kInvalidMemo:
            return "Invalid Memo File";
        case err::kInvalidFieldType:
            return "Invalid Field Type Descriptor";
        case err::kUnsupported:
            return "Function Not Supported";
        case err::kFileSystemError:
            return "File System Error";
        case err::kNoLogoutActive:
            return "No LOGOUT Active";
        default:
            return "Unknown Error";
    }
}

Error makeError(int code) {
    return {code, errorTextOf(code)};
}

// Folds many system numbers into the few codes that callers test: EROFS and EISDIR, for example,
// both become code 5, "Access Denied". The result always has a nonzero code, even for 0, which
// falls to the default; call it only after a failure.
Error errorFromErrno(int e) {
    switch (e) {
        case ENOENT:
            return makeError(err::kFileNotFound);
        case ENOTDIR:
            return makeError(err::kPathNotFound);
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return makeError(err::kAccessDenied);
        case EMFILE:
        case ENFILE:
            return makeError(err::kTooManyOpenFiles);
        case ENOMEM:
            return makeError(err::kInsufficientMemory);
        case ENAMETOOLONG:
            return makeError(err::kInvalidFileName);
        default:
            // Code 90 stands for many causes, so the system's own message is appended: EIO gives
            // "File System Error: " and then the system's words for it.
            return {err::kFileSystemError,
                    errorTextOf(err::kFileSystemError) + ": " + std::generic_category().message(e)};
    }
}

namespace {
// The object is made on the first call, so code that runs while globals are being constructed can
// already use it, whatever the order of the source files.
Error& lastError() {
    static auto* e = new Error;  // never destroyed: files declared as globals close last
    return *e;
}
}  // namespace

int errorCode() {
    return lastError().code;
}
// Refers to the stored text itself, so the next setLastError changes what the caller sees; copy it
// to keep it.
const std::string& errorText() {
    return lastError().text;
}
// Replaces code and text together. Storing a default Error clears both, which is how a success is
// recorded.
void setLastError(const Error& e) {
    lastError() = e;
}

}  // namespace qv
