// The message export (copymsg.h): the start, one message per timer event, the export files and
// the clipboard text.
#include "core/copymsg.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <memory>

#include "core/exportscope.h"
#include "core/filelayer.h"
#include "core/progresswindow.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr std::size_t kNameMax = 40;
constexpr std::size_t kClipboardMax = 64000;
// Applies to the lines that go through add, which are the frame, the header and wrapped text. Text
// copied unwrapped is not cut to it.
constexpr std::size_t kClipboardLineMax = 100;
constexpr int kMstFile = 25;
const std::string kRule(64, '-');

// The format code of the active database's type (Konfig items 61-63, 0 taking the default).
int exportFormat() {
    // Type 2 reads item 61, type 3 item 63 and any other type item 62. A code outside 1 to 4 falls
    // back to the default of the type.
    const int item = Mem.ForumType == 2 ? 61 : Mem.ForumType == 3 ? 63 : 62;
    std::int32_t code = 0;
    std::string unused;
    Konfig(25, item, code, unused);
    if (code < 1 || code > 4) code = Mem.ForumType == 3 ? kUnixRfc822 : kTapcis;
    return code;
}

// The export settings read at the start: wrap column and text mode.
struct TextSettings {
    int width = 78;
    bool wrap = false;
};
TextSettings textSettings() {
    TextSettings s;
    const std::int32_t w = KonfigValue(58);
    // A stored column of 2 or less counts as unset and gives 78.
    s.width = w > 2 ? w : 78;
    s.wrap = KonfigValue(60) == 1;
    return s;
}

bool outgoingMail(int kind, const ExportedMessage& m, int code) {
    // True for mail sent by the mailbox owner in any format but kTapcis. It affects both the
    // header and the choice of the file.
    return kind == 2 && m.fromId == Mem.PersonID && code != kTapcis;
}

// The header lines of one message for the clipboard or the files.
std::string headerOf(const ExportedMessage& m, int kind, int code, bool clipboard) {
    // Mail is tested first, so the kind decides before the database type does.
    if (kind == 2) {
        return MailHeader(
            code, {m.number, m.date, m.time, m.subject, m.from, m.to, outgoingMail(kind, m, code)});
    }
    if (Mem.ForumType == 3) {
        return NewsHeader(clipboard, {m.date, m.subject, m.from, Mem.Description.str(), m.messageId,
                                      m.refNumber != 0, m.referenceId});
    }
    return ForumHeader(clipboard, code,
                       {m.number, m.refNumber, m.date, m.subject, m.from, m.to,
                        Mem.Description.str(), m.sectionNumber, m.sectionDescription});
}

// The text lines as written: wrapped at the column in wrap mode, otherwise as they stand.
template <typename Sink>
void textLines(const std::string& text, const TextSettings& s, Sink&& sink) {
    // The sink may get a view of a piece that lives only for this pass, so it must copy the line
    // and not keep the view.
    for (std::string_view line : TextLines(text)) {
        if (!s.wrap) {
            sink(line);
            continue;
        }
        for (const std::string& piece : WrapLine(line, s.width)) sink(piece);
    }
}

std::string clipboardText(const ExportedMessage& m, int kind, int code, const TextSettings& s) {
    std::string text;
    auto add = [&text](std::string_view line) {
        text.append(line.substr(0, kClipboardLineMax));
        text += "\r\n";
    };
    add(kRule);
    add(kind == 2 ? "         Mail retrieved by QuelVane Message Archiver            "
                  : "         Message retrieved by QuelVane Message Archiver         ");
    add(kRule);
    const std::string header = headerOf(m, kind, code, true);
    for (std::string_view line : TextLines(header)) add(line);
    add(kRule);
    if (s.wrap) {
        textLines(m.text, s, add);
    } else {
        // Unwrapped text goes in as stored, less its trailing blanks. A line end is added only
        // when the text lacks one, so that the rule below starts on its own line; empty text adds
        // nothing.
        std::string_view stored = m.text;
        while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
        text += stored;
        if (!stored.empty() && stored.back() != '\n') text += "\r\n";
    }
    // The quote is cut to the buffer; its closing block always follows it.
    if (text.size() > kClipboardMax) text.resize(kClipboardMax);
    add(kRule);
    add("                            End Of Quote                        ");
    add(kRule);
    add("");
    return text;
}

// One export file: created or opened for appending at its first message.
class ExportFile {
public:
    void name(const std::string& fileName) { path_ = Mem.TempDir.str() + "/" + fileName; }
    // An unnamed file has an empty path. The second file stays so in single-file exports, and the
    // job then passes over it.
    bool used() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    bool open(bool append) {
        file_.setFileName(QString::fromLocal8Bit(path_.c_str()));
        return file_.open(append ? QIODevice::WriteOnly | QIODevice::Append
                                 : QIODevice::WriteOnly | QIODevice::Truncate);
    }
    bool isOpen() const { return file_.isOpen(); }
    // Writes the message block whole or says it could not.
    bool write(const std::string& block) {
        // The flush makes a write error show up at this message, before it is counted as copied.
        return file_.write(block.data(), static_cast<qint64>(block.size())) ==
                   static_cast<qint64>(block.size()) &&
               file_.flush();
    }

private:
    std::string path_;
    QFile file_;
};

class CopyJob {
public:
    CopyJob(int mode, int kind, int code, bool filter, std::int32_t from, std::int32_t to)
        : mode_(mode),
          kind_(kind),
          code_(code),
          filter_(filter),
          from_(from),
          to_(to),
          settings_(textSettings()) {}

    // CopyMsg starts the scope and names the files before the first step, hence both are public.
    ExportScope scope;
    ExportFile files[2];

    // One timer event; false when the window is to close.
    bool step(ProgressWindow& window) {
        if (!scope.offered()) return false;
        // Moves to the next message, which ReadExportedMessage then reads. A skipped one keeps the
        // window running without touching either counter.
        const ExportScope::Step s = scope.next();
        if (s == ExportScope::Step::End) return false;
        if (s == ExportScope::Step::Skipped) return true;
        const ExportedMessage m = ReadExportedMessage(kind_);
        if (mode_ == 1) {
            // Without a GUI application there is no clipboard to fill.
            if (QGuiApplication::instance() != nullptr)
                QGuiApplication::clipboard()->setText(
                    toDisplay(clipboardText(m, kind_, code_, settings_)));
            return false;
        }
        // Modes 2 and 3 ignore the filter. With a range of 100 to 200, dates 100 and 200 are
        // written, while 99 and 201 are only counted as filtered out.
        if (filter_ && mode_ > 3 && (m.date < from_ || m.date > to_)) {
            window.setCount(1, std::to_string(++filtered_));
            return true;
        }
        if (!writeMessage(m)) return false;
        window.setCount(0, std::to_string(++copied_));
        // Modes 2 and 3 close the window after their single message; the higher modes go on until
        // the scope ends.
        return mode_ > 3;
    }

private:
    bool prepare(ExportFile& file) {
        // The file stays open between messages, so the choice between creating and appending is
        // made once for the whole run. Otherwise an even mode would truncate the file at each
        // message.
        if (file.isOpen()) return true;
        // Odd modes append: mode 5 adds to the file, mode 4 starts it anew.
        const bool append = mode_ % 2 == 1;
        return file.open(append) || (append && file.open(false));
    }

    bool writeMessage(const ExportedMessage& m) {
        // Own mail goes to the first file when no second one is named.
        const bool outgoing = outgoingMail(kind_, m, code_) && files[1].used();
        // Both files are prepared at the first message, as a user who asked for them expects.
        for (ExportFile& f : files)
            if (f.used() && !prepare(f)) return fail(f);
        ExportFile& file = files[outgoing ? 1 : 0];
        // True for newsgroups in any format, and for mail in the Eudora and Unix formats. Forum
        // messages are never quoted this way.
        const bool mailbox =
            Mem.ForumType == 3 || (kind_ == 2 && code_ != kTapcis && code_ != kOzWin);
        // The message is built up completely and handed over in one write, so one result decides
        // whether it counts.
        std::string block;
        auto add = [&block, mailbox](std::string_view line) {
            if (mailbox && line.starts_with("From ")) block += '>';
            block += line;
            block += "\r\n";
        };
        const std::string header = headerOf(m, kind_, code_, false);
        // The header bypasses add on purpose: a header line that begins with "From " must stay
        // unquoted, while the same words in the text get the ">".
        for (std::string_view line : TextLines(header)) {
            block += line;
            block += "\r\n";
        }
        add("");
        textLines(m.text, settings_, add);
        add("");
        // fail returns false after its message, so an error ends the run through step.
        return file.write(block) || fail(file);
    }

    bool fail(const ExportFile& f) {
        showMessage("The export file " + f.path() + " cannot be written.|Messages copied so far: " +
                        std::to_string(copied_) + ".",
                    "Export failed", Icon::Warning);
        return false;
    }

    int mode_, kind_, code_;
    bool filter_;
    std::int32_t from_, to_;
    TextSettings settings_;
    long copied_ = 0, filtered_ = 0;
};

ExportScopeKind scopeOfMode(int mode) {
    // Halving maps both modes of a pair to one kind: 4 and 5 give 2, 18 and 19 give 9. The values
    // of ExportScopeKind must therefore follow the mode numbers.
    return mode <= 3 ? ExportScopeKind::Current : static_cast<ExportScopeKind>(mode / 2);
}

}  // namespace

std::string ExportFileName(const std::string& given) {
    // The cut comes before the folder part is dropped, so the folder's characters count towards
    // the 40.
    std::string name = given.substr(0, std::min(given.size(), kNameMax));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // "mail/in.txt" becomes "in.txt", and "mail/" becomes blank, which makes the caller use its
    // default.
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    // The cast matters where char is signed: a letter above 0x7F would be negative there and be
    // refused as a control character.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return {};
    if (name == "." || name == "..") return {};
    return name;
}

std::string ClipboardText(std::uint32_t id, int kind) {
    ExportScope scope;
    if (!scope.start(ExportScopeKind::Current, id, kind)) return {};
    return clipboardText(ReadExportedMessage(kind), kind, exportFormat(), textSettings());
}

void CopyMsg(int mode, std::uint32_t id, int kind, const std::string& firstName,
             const std::string& secondName, int dateFilter, std::int32_t fromDate,
             std::int32_t toDate) {
    if (mode < 1 || mode > 19) return;
    const int code = exportFormat();
    std::string first = ExportFileName(firstName), second = ExportFileName(secondName);
    const bool newsgroup = Mem.ForumType == 3;
    // Everything but mail in formats 2 to 4 uses one file, so a second name from the caller is
    // dropped.
    if (Mem.ForumType != 2 || code == kTapcis) {
        if (first.empty()) first = Mem.ForumType == 2 ? "SaveMail.Txt" : "SaveMsg.Txt";
        second.clear();
    } else {
        if (first.empty()) first = "InBox.Mbx";
        if (second.empty()) second = "OutBox.Mbx";
        // Compared after the defaults are set, so a blank first name also conflicts with a second
        // name of "InBox.Mbx". Both files are open at once during the run and must differ.
        if (first == second) {
            showMessage("Inbox and Outbox files cannot have the same name.", "File name conflict",
                        Icon::Information);
            return;
        }
    }
    // Opened only after the name check, so that return has nothing to close; every later way out
    // closes it.
    if (newsgroup) OP_CLOSE(kOpen, kMstFile);
    {
        // Any kind other than 2 counts as a forum or newsgroup message in the job. The job lives
        // in its own block, so that on the normal way out its files and scope are gone before the
        // MST is closed.
        CopyJob job(mode, kind == 2 ? 2 : 1, code, dateFilter != 0, fromDate, toDate);
        job.files[0].name(first);
        if (!second.empty()) job.files[1].name(second);
        if (!job.scope.start(scopeOfMode(mode), id, kind)) {
            if (newsgroup) OP_CLOSE(kClose, kMstFile);
            return;
        }
        if (!job.scope.offered()) {
            showMessage("Mail has no sections: nothing is exported.", " Copying ..",
                        Icon::Information);
        } else {
            ProgressWindow window(" Copying ..", "~Export_Messages",
                                  {"messages copied", "messages filtered out"});
            window.run([&job, &window] { return job.step(window); });
        }
    }
    if (newsgroup) OP_CLOSE(kClose, kMstFile);
}

}  // namespace qv
