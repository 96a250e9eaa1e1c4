// The message print (printmsg.h): one message per timer event into the report, and the report's
// pages painted on the printer once it is complete.
#include "core/printmsg.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include "core/exportformats.h"
#include "core/exportscope.h"
#include "core/filelayer.h"
#include "core/progresswindow.h"
#include "core/utility.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Builds a list of report lines in memory and paints it in one go at the end, so an aborted or
// empty run leaves the printer untouched. PrintMsg owns the sequence: it starts the scope, lets
// the progress window call PrintJob::step until the scope ends, then hands the lines to
// paintReport. Each step moves the scope on, reads the message it stands on, filters it by date
// and appends header fields and wrapped text. The first list entry is the title, which the
// painting relies on. Mem.ForumType and Mem.Description choose and fill the header layout, so they
// must describe the open database before the call.
constexpr int kMstFile = 25;
constexpr int kPrintWidth = 99;
constexpr std::size_t kNameMax = 60;

// Counts bytes and only shortens: a text of `n` bytes or fewer comes back unchanged, without
// padding.
std::string cut(std::string text, std::size_t n) {
    if (text.size() > n) text.resize(n);
    return text;
}

// Uses the date picture that SetDate supplies, and falls back to ShortDate when that picture is
// blank after clipping.
std::string printDate(std::int32_t date) {
    std::string name, picture;
    SetDate(name, picture);
    const std::string shown = std::string(clip(picture)).empty()
                                  ? ShortDate(date)
                                  : std::string(clip(formatDate(date, clip(picture))));
    return shown;
}

// Gives "last,first address": Berg, Eva and 123 become "Berg,Eva 123". The comma and the blank
// stay when a part is empty.
std::string forumPrintName(const ExportPerson& p) {
    return cut(HeaderValue(p.last) + "," + HeaderValue(p.first) + " " + HeaderValue(p.address),
               kNameMax);
}

// The last name decides the form: without one the first name is dropped too and the address stands
// alone. With both, "first last address" results.
std::string namedText(const std::string& last, const std::string& first,
                      const std::string& address) {
    if (last.empty()) return address;
    if (first.empty()) return last + " " + address;
    return first + " " + last + " " + address;
}

class PrintJob {
public:
    // The title goes in first and stays at index 0, where paintReport picks it up to repeat it on
    // each page.
    PrintJob(int kind, bool filter, std::int32_t from, std::int32_t to)
        : kind_(kind), filter_(filter), from_(from), to_(to) {
        report.push_back({ReportLine::Title,
                          {},
                          kind == 2 ? "Mail from the QuelVane Message Archiver Database"
                                    : "Messages from the QuelVane Message Archiver Database"});
    }

    ExportScope scope;
    std::vector<ReportLine> report;
    // Counts the messages that passed the filter. PrintMsg needs it because `report` holds the
    // title from the start and so is not empty even when no message was printed.
    long printed = 0;

    // False means that the scope is exhausted and ends the window's loop. Skipped and filtered
    // messages return true, so that the next timer event goes on with the following one.
    bool step(ProgressWindow& window) {
        const ExportScope::Step s = scope.next();
        if (s == ExportScope::Step::End) return false;
        if (s == ExportScope::Step::Skipped) return true;
        // Takes no message id, so it has to follow the scope step that has just moved to the
        // message.
        const ExportedMessage m = ReadExportedMessage(kind_);
        // Both bounds belong to the range: with 100 to 200, dates 100 and 200 are printed while 99
        // and 201 are counted as filtered out.
        if (filter_ && (m.date < from_ || m.date > to_)) {
            window.setCount(1, std::to_string(++filtered_));
            return true;
        }
        window.setCount(0, std::to_string(++printed));
        band(m);
        report.push_back({ReportLine::Text, {}, {}});
        // The whole text: a long message is never cut short in print.
        for (std::string_view line : TextLines(m.text))
            for (std::string& piece : WrapLine(line, kPrintWidth))
                report.push_back({ReportLine::Text, {}, std::move(piece)});
        return true;
    }

private:
    void field(const char* label, std::string text, std::size_t width) {
        report.push_back({ReportLine::Field, label, cut(HeaderValue(text), width)});
    }

    void band(const ExportedMessage& m) {
        const auto name = [](const ExportPerson& p, bool news) {
            return news ? NewsPrintName(p.last, p.first, p.address)
                        : MailPrintName(p.last, p.first, p.address);
        };
        // Mail is tested first, so Mem.ForumType decides between the newsgroup and the forum
        // layout for messages alone.
        if (kind_ == 2) {
            field("From:", name(m.from, false), 60);
            field("Date:", printDate(m.date), 60);
            field("Subject:", m.subject, 50);
            field("To:", name(m.to, false), 60);
        } else if (Mem.ForumType == 3) {
            field("From:", name(m.from, true), 60);
            field("To:", name(m.to, true), 60);
            field("Newsgroups:", Mem.Description.str(), 80);
            field("Date:", printDate(m.date), 60);
            field("Subject:", m.subject, 50);
            field("Message-Id:", m.messageId, 60);
            // A message that replies to nothing keeps this line with an empty value, so each
            // newsgroup band has the same seven lines.
            field("References:", m.refNumber != 0 ? m.referenceId : std::string(), 60);
        } else {
            field("Subject:", m.subject, 50);
            field("From:", forumPrintName(m.from), 60);
            field("To:", forumPrintName(m.to), 60);
            field("Date:", printDate(m.date), 60);
            // Section numbers get at least two digits: 7 prints as "07", while 12 and 123 stay as
            // they are.
            std::string section = std::to_string(m.sectionNumber);
            if (section.size() < 2) section.insert(section.begin(), '0');
            field("Forum:", Mem.Description.str() + "/" + section + " " + m.sectionDescription, 80);
            field("MsgNo:",
                  std::to_string(m.number) +
                      (m.refNumber != 0 ? "  (reply to " + std::to_string(m.refNumber) + ")" : ""),
                  50);
        }
    }

    int kind_;
    bool filter_;
    std::int32_t from_, to_;
    long filtered_ = 0;
};

// Paints the report on the printer: the title on every page, the header fields in the sans
// serif font with their labels in a column of their own, the text lines in the serif font.
void paintReport(const std::vector<ReportLine>& report, QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        showMessage("The printer cannot be used.", " Printing ..", Icon::Warning);
        return;
    }
    const QFont sans(platformFontFamily("Arial"), 10);
    const QFont serif(platformFontFamily("Times New Roman"), 10);
    const QRect page = painter.viewport();
    // Both fonts share the larger line spacing, measured for the printer's resolution, so one step
    // of `y` fits a field line as well as a text line.
    const int lineHeight = std::max(QFontMetrics(sans, &printer).lineSpacing(),
                                    QFontMetrics(serif, &printer).lineSpacing());
    const int labelWidth = QFontMetrics(sans, &printer).horizontalAdvance("Newsgroups:  ");
    const std::string title = report.empty() ? std::string() : report.front().text;
    int y = 0;
    // Starts a page: `y` is the text baseline, so the title sits one line down to stay inside the
    // page. With a line height of 50 the title is at 50 and the body starts at 150.
    auto top = [&] {
        painter.setFont(sans);
        y = lineHeight;
        painter.drawText(0, y, toDisplay(title));
        y += lineHeight * 2;
    };
    top();
    for (std::size_t i = 1; i < report.size(); ++i) {
        // Tested before drawing, so that no empty page follows the last line. With a page height
        // of 3000 and a line height of 50, a line at 2950 still fits and one at 3000 opens a new
        // page.
        if (y > page.height() - lineHeight) {
            printer.newPage();
            top();
        }
        const ReportLine& line = report[i];
        if (line.kind == ReportLine::Field) {
            painter.setFont(sans);
            painter.drawText(0, y, toDisplay(line.label));
            painter.drawText(labelWidth, y, toDisplay(line.text));
        } else {
            painter.setFont(serif);
            painter.drawText(0, y, toDisplay(line.text));
        }
        y += lineHeight;
    }
    painter.end();
}

}  // namespace

// An address with "@" is put in angle brackets as it is; one without, such as 123, first gets "@"
// and ServiceMailDomain. An empty address gets no brackets.
std::string NewsPrintName(const std::string& last, const std::string& first,
                          const std::string& address) {
    const std::string a = HeaderValue(address);
    std::string text;
    if (a.find('@') != std::string::npos)
        text = "<" + a + ">";
    else if (!a.empty())
        text = "<" + a + "@" + ServiceMailDomain + ">";
    return cut(namedText(HeaderValue(last), HeaderValue(first), text), kNameMax);
}

std::string MailPrintName(const std::string& last, const std::string& first,
                          const std::string& address) {
    return cut(namedText(HeaderValue(last), HeaderValue(first), HeaderValue(address)), kNameMax);
}

std::vector<ReportLine> PrintMsg(int mode, std::uint32_t id, int kind, int dateFilter,
                                 std::int32_t fromDate, std::int32_t toDate) {
    // Returns before any file is opened, so this exit has nothing to close.
    if (mode < 1 || mode > 9) return {};
    kind = kind == 2 ? 2 : 1;
    // Kept in a local so that the close at the end follows the same decision as this open.
    const bool newsgroup = Mem.ForumType == 3;
    if (newsgroup) OP_CLOSE(kOpen, kMstFile);
    std::vector<ReportLine> printed;
    PrintJob job(kind, dateFilter != 0, fromDate, toDate);
    if (job.scope.start(static_cast<ExportScopeKind>(mode), id, kind)) {
        if (!job.scope.offered()) {
            showMessage("Mail has no sections: nothing is printed.", " Printing ..",
                        Icon::Information);
        } else {
            // The order of the labels is a contract with PrintJob::step, which writes to counter 0
            // for printed and counter 1 for filtered messages.
            ProgressWindow window(" Printing ..", "~Print_messages",
                                  {"messages printed", "messages filtered out"});
            const bool completed = window.run([&job, &window] { return job.step(window); });
            if (completed && job.printed > 0) {
                paintReport(job.report, sharedPrinter());
                // Moved out only after painting, which still reads the list.
                printed = std::move(job.report);
            }
        }
    }
    if (newsgroup) OP_CLOSE(kClose, kMstFile);
    return printed;
}

}  // namespace qv
