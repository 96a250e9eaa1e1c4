// Record services (see recordservices.h).
#include "core/recordservices.h"

#include <cstring>

#include "runtime/bytestring.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"

namespace qv {

namespace {

constexpr Silence kQuiet = Silence::UnattendedOrFailed;
const char* const kRolledBack = "The last transaction is rolled back.";

void tell(const std::string& text, const std::string& caption) {
    showMessage(text, caption, Icon::Warning, kButtonOk, kButtonOk, kQuiet);
}

std::string reasonOf(int code, const std::string& text) {
    switch (code) {
        case err::kAccessDenied:
        case err::kRecordNotAvailable:
        case err::kRecordNotFound:
            return "Record not available!";
        case err::kDuplicateKey:
            return "A record with identical key already exists!";
        default:
            // A longer error text is cut at 50 characters without any mark of the cut.
            return text.substr(0, 50);
    }
}

// Copies the whole buffer byte for byte, so two images are equal only when every byte of the
// record agrees.
std::string image(const DataFile& f) {
    return std::string(reinterpret_cast<const char*>(f.record()), f.recordSize());
}

void loadImage(DataFile& f, const std::string& img) {
    // An image of another size is ignored and the buffer stays as it is, since memcpy checks no
    // bounds of its own.
    if (img.size() == f.recordSize()) std::memcpy(f.record(), img.data(), img.size());
}

}  // namespace

std::uint8_t UppDat(DataFile& file, int op, int mode) {
    bool ok = false;
    switch (op) {
        case kOpAdd:
            ok = file.add();
            break;
        case kOpChange:
            ok = file.put();
            break;
        case kOpDelete:
            ok = file.remove();
            break;
        case kOpAppend:
            ok = file.append();
            break;
        default:
            // An unknown operation touches no record and shows no message; the caller sees only
            // the 0.
            return 0;
    }
    if (ok) return 1;
    return ReportWriteError(file, op, mode);
}

std::uint8_t ReportWriteError(DataFile& file, int op, int mode) {
    // Code and text are taken before release() and rollback() below, since either may replace the
    // error that is to be reported.
    const int code = file.errorCode();
    const std::string reason = reasonOf(code, file.errorText());
    const std::string what = op == kOpChange   ? "Record update error!"
                             : op == kOpDelete ? "Record delete error!"
                                               : "Record add error!";
    const std::string caption(clip(file.name()));
    if (mode == kReport) {
        // Only a change or a delete works on a record that was held first. It is let go before the
        // message opens, so other users do not wait for as long as the box stands.
        if (op == kOpChange || op == kOpDelete) file.release();
        tell(what + "\r\n" + reason, caption);
    } else if (mode == kReportAndRollBack) {
        // The rollback comes before the message, so the transaction is not kept open while the
        // user reads it.
        rollback();
        tell(what + "\r\n" + reason + "\r\n" + kRolledBack, caption);
    }
    return 0;
}

std::int32_t HoldRec(DataFile& file, int key, int byKey, int /*seconds*/,
                     const std::string& position) {
    // The hold is asked for before the read, so that the record loaded by the next line is already
    // protected when its contents are compared or changed.
    file.hold(1);
    const bool ok = byKey == 1 ? file.get(key) : file.getPosition(position);
    if (ok) return 1;
    switch (file.errorCode()) {
        case err::kRecordNotFound:
            tell(
                "The record has been deleted by another user!\r\n                   Update is "
                "cancelled!",
                std::string(clip(file.name())));
            break;
        case err::kRecordHeld:
            tell("The record is locked by another user!\r\nUpdate is cancelled, try again later!",
                 "The record is not accessible!");
            break;
        default:
            tell(
                "               The record cannot be read!\r\nUpdate is cancelled, try again "
                "later!",
                "The record is not accessible!");
            break;
    }
    return 0;
}

std::string SaveRec(DataFile& file, int request, bool firstCall, SaveQueue& queue,
                    const std::string& position, const std::function<void()>& redisplay) {
    if (firstCall) {
        // Both entries start as the record read. Entry 0 stays the reference for the later
        // comparison; entry 1 is replaced by the edited record on the second call.
        queue.entries.assign(2, image(file));
        if (redisplay) redisplay();
        return request == 2 || request == 3 ? file.position() : std::string();
    }
    // An insert has nothing on disk to compare with; its form adds the record itself.
    if (request != 2 && request != 3) return "OK";
    if (queue.entries.size() < 2) queue.entries.assign(2, image(file));
    // The edit must be saved here: HoldRec reads the disk version into the same buffer and would
    // wipe out the user's input.
    queue.entries[1] = image(file);
    const std::string asRead = queue.entries[0];
    if (!HoldRec(file, -1, 0, 5, position)) return {};
    // Example: the form read A, the user edited it to B, and the disk now holds C. C differs from
    // A, so B is not written.
    if (image(file) != asRead) {
        showMessage("The record has just been changed by another user!\r\nTry again!", "Warning!",
                    Icon::Warning, kButtonOk, kButtonOk, kQuiet);
        // The version now on disk becomes the reference, so a second confirmation is compared with
        // what the user has been shown.
        queue.entries[0] = image(file);
        if (redisplay) redisplay();
        file.release();
        return {};
    }
    if (request == 2) {
        // Disk and reference agree, so the edited image replaces the record just loaded and is
        // written under the same hold. A delete needs no image.
        loadImage(file, queue.entries[1]);
        if (!UppDat(file, kOpChange, kReport)) return "0";
    } else if (!UppDat(file, kOpDelete, kReport)) {
        return "0";
    }
    return "OK";
}

std::uint8_t QError(int mode, int code) {
    // An entry that is not found is a normal result of a queue search and counts as success.
    if (code == 0 || code == err::kEntryNotFound) return 0;
    std::string reason = errorTextOf(code), caption = "Warning!";
    if (code == err::kInsufficientMemory) reason = "Insufficient memory!", caption = "Fatal error!";
    if (code == err::kInvalidFieldType)
        reason = "Invalid field type descriptor!", caption = "Fatal error!";
    if (mode == kReport) {
        tell("Queue access error\r\n" + reason, caption);
    } else if (mode == kReportAndRollBack) {
        rollback();
        tell("Queue access error\r\n" + reason + "\r\n" + kRolledBack, "Fatal error");
    }
    return 1;
}

std::uint8_t TransCheck() {
    // This reads the error of the last file operation, so the call must follow the commit
    // directly. The message is built before the rollback can replace the text.
    if (errorCode() == 0) return 0;
    tell("Transaction Frame Error!\r\n" + std::string(clip(errorText())), "Warning!");
    rollback();
    return 1;
}

}  // namespace qv
