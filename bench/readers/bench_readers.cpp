// Readers' benchmark: every source-format reader over a large file of its format, beside a
// plain line count of the same file. The cabinets' readers are timed over cabinets of the same
// messages' bodies.
//
// For each format family a source file of at least 100 MB is made once (in QV_BENCH_DIR, else
// $TMPDIR/qvbench or /tmp/qvbench) and reused by later runs. In the same run the file is line
// counted (1 MB reads, memchr for LF) and staged whole by its reader into a null sink (the
// engine's calls: start 199, then convert 99 until the reader is done), its blocks read through
// the DOS driver as the engine reads a source file. Each is timed as the best of a few runs,
// once the file is in the page cache. The readers' goal is at least 12% of the line count's
// speed.
//
// Usage: bench_readers [--mb N] [--repeat N] [--only NAME] [--reader-only] [--breakdown] [--digest]
//   --only NAME     one format ("Unix Mail", ...), e.g. for a profiler's run on a small file
//   --reader-only   no line count (what a profiler should see)
//   --breakdown     also times the parts of a reader's work one by one, over the same file or
//                   the same messages: the block reads, the walk of the source window line by
//                   line, the copying of lines into line records, the header parser and the
//                   text builder. What the reader takes beyond their sum is its own.
//   --digest        also prints a digest of everything each reader staged (one more, untimed
//                   run), to compare a changed reader's output with the one before
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dictionary.h"
#include "filecontext.h"
#include "import/sourceformats.h"
#include "readers/cabinet.h"
#include "readers/capture.h"
#include "readers/eudora.h"
#include "readers/fcab.h"
#include "readers/framework.h"
#include "readers/goldencompass.h"
#include "readers/inetheader.h"
#include "readers/mailstore.h"
#include "readers/mbox.h"
#include "readers/newsheader.h"
#include "readers/newsstore.h"
#include "readers/pegasus.h"
#include "readers/textnews.h"
#include "sources.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMB = 1024.0 * 1024.0;
constexpr double kGoal = 0.12;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string benchFolder() {
    if (const char* dir = std::getenv("QV_BENCH_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0')
        return std::string(tmp) + "/qvbench";
    return "/tmp/qvbench";
}

// The lines of a file as the fastest plain scan finds them; -1 when it cannot be read.
long long countLines(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -1;
    std::vector<char> buffer(1 << 20);
    long long lines = 0;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
        const char* p = buffer.data();
        const char* end = p + n;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
            ++lines;
            ++p;
        }
    }
    std::fclose(file);
    return lines;
}

std::unique_ptr<qv::BlockReader> readerFor(qvbench::Family family, qv::ReaderContext& context) {
    switch (family) {
        case qvbench::Family::eudora:
            return std::make_unique<qv::ReadEudora>(context);
        case qvbench::Family::pegasus:
            return std::make_unique<qv::ReadPegasus>(context);
        case qvbench::Family::outlook:
        case qvbench::Family::netscape:
            return std::make_unique<qv::ReadMailStore>(context);
        case qvbench::Family::textNews:
        case qvbench::Family::unixNews:
            return std::make_unique<qv::ReadTextNews>(context);
        case qvbench::Family::newsStore:
            return std::make_unique<qv::ReadNewsStore>(context);
        case qvbench::Family::articleFile:
            return std::make_unique<qv::ReadNetscapeNews>(context);
        case qvbench::Family::filingCabinet:
            return std::make_unique<qv::ReadFilingCabinet>(context);
        case qvbench::Family::fcab:
            return std::make_unique<qv::ReadFCAB>(context);
        case qvbench::Family::goldenCompass:
            return std::make_unique<qv::ReadGoldenCompass>(context);
        case qvbench::Family::capture:
        case qvbench::Family::navcisSave:
        case qvbench::Family::unixMail:
        case qvbench::Family::becky:
            break;
    }
    return std::make_unique<qv::ReadMbox>(context);
}

struct ReaderRun {
    bool ended = false;  // the reader said it was done
    std::uint64_t digest = 0;
    std::uint64_t staged = 0;
    std::uint64_t skipped = 0;
    std::uint64_t calls = 0;
    double position = 0;
};

// The engine's text path over the whole file: the text driver's lines, the start call, the
// kind from the file, the file from its start again, then convert calls.
void runTextReader(const qvbench::SourceFormat& format, const std::string& path,
                   std::uint64_t callLimit, qvbench::FileContext& context, ReaderRun& run) {
    qv::TextFileName = path;
    qv::ASC.file.setName(qv::TextFileName.str());
    if (!qv::ASC.file.open(qv::Access::ReadOnlyShared)) return;
    qv::ASC.file.send("QUICKSCAN=ON");
    qv::AsciiLines lines;
    const std::unique_ptr<qv::TextReader> reader =
        qv::MakeTextReader(format.typeName, context, lines);
    std::uint8_t status = qv::kStatusStart;
    reader->read(status, 0);
    const std::uint8_t kind = qv::CheckAsciiKind(format.typeName, lines, 1);
    if (kind != 0 && lines.rewind()) {
        while (!run.ended && run.calls < callLimit) {
            status = qv::kStatusConvert;
            run.ended = reader->read(status, kind);
            ++run.calls;
        }
    }
    qv::ASC.file.close();
    run.staged = context.messages;
    run.skipped = context.counters().skipped;
}

// The engine's calls over the whole file; a reader that never ends is stopped.
ReaderRun runReader(const qvbench::SourceFormat& format, const std::string& path,
                    std::uint64_t callLimit, bool digest = false) {
    qvbench::FileContext context(path, format.typeName);
    context.digesting = digest;
    ReaderRun run;
    if (!context.ok()) return run;
    if (qvbench::isTextFamily(format.family)) {
        runTextReader(format, path, callLimit, context, run);
        run.digest = context.digest;
        return run;
    }
    const std::unique_ptr<qv::BlockReader> reader = readerFor(format.family, context);
    std::uint8_t status = qv::kStatusStart;
    reader->read(status, run.position);
    // The cabinet read in two passes makes its first pass before the conversion.
    for (bool listed = format.family != qvbench::Family::fcab; !listed && run.calls < callLimit;
         ++run.calls) {
        status = qv::kStatusFirstPass;
        listed = reader->read(status, run.position);
    }
    while (!run.ended && run.calls < callLimit) {
        status = qv::kStatusConvert;
        run.ended = reader->read(status, run.position);
        ++run.calls;
    }
    run.staged = context.messages;
    run.skipped = context.counters().skipped;
    run.digest = context.digest;
    return run;
}

// The parts of a reader's work, in seconds over one file.
struct Parts {
    double blocks = 0;   // the 10,000-byte block reads alone
    double window = 0;   // the source window walked line by line (memchr), block reads included
    double records = 0;  // the messages' lines copied into line records
    double header = 0;   // the header parser
    double text = 0;     // BuildMsgText
};

Parts timeParts(const qvbench::SourceFormat& format, const std::string& path, std::uint64_t bytes,
                int repeat) {
    // The messages are made before any timing, so that making them costs no part anything.
    std::vector<std::vector<std::string>> messages;
    qvbench::sampleMessages(
        format, bytes, [&](const std::vector<std::string>& lines) { messages.push_back(lines); });
    Parts best;
    for (int i = 0; i < repeat; ++i) {
        Parts parts;
        {
            qvbench::FileContext context(path, format.typeName);
            std::string block;
            const Clock::time_point t = Clock::now();
            while (context.readBlock(block)) {
            }
            parts.blocks = since(t);
        }
        {
            qvbench::FileContext context(path, format.typeName);
            qv::SourceWindow window;
            const Clock::time_point t = Clock::now();
            window.start(context);
            for (;;) {
                const std::string_view rest = window.ahead(qv::SourceWindow::kSize);
                const void* lf = std::memchr(rest.data(), '\n', rest.size());
                const std::size_t n =
                    lf == nullptr ? rest.size() : static_cast<const char*>(lf) - rest.data() + 1;
                if (!window.advance(n)) break;
            }
            parts.window = since(t);
        }
        qvbench::FileContext context(path, format.typeName);
        qv::LineCollector collector;
        for (const std::vector<std::string>& lines : messages) {
            Clock::time_point t = Clock::now();
            // As the readers collect them, reusing the buffers of the last message's lines.
            collector.recycle();
            for (const std::string& line : lines) {
                collector.append(line);
                collector.finishLine();
            }
            qv::LineQueue& queue = collector.queue();
            parts.records += since(t);

            t = Clock::now();
            qv::StagedMessage message;
            std::size_t bodyStart = 1;
            switch (format.family) {
                case qvbench::Family::eudora:
                    qv::ParseMailHeader(context, queue, message, 1, bodyStart);
                    break;
                case qvbench::Family::pegasus:
                    qv::ParsePegasusHeader(context, queue, message, 1, bodyStart);
                    break;
                case qvbench::Family::textNews:
                case qvbench::Family::unixNews:
                case qvbench::Family::newsStore:
                case qvbench::Family::articleFile:
                    bodyStart = qv::ParseNewsHeader(context, queue, message, nullptr, 1).bodyStart;
                    break;
                case qvbench::Family::capture:
                case qvbench::Family::navcisSave:
                case qvbench::Family::goldenCompass: {
                    // The capture rules for all three: the parts measure, they check nothing.
                    std::vector<std::string_view> header;
                    for (const qv::MessageLine& line : queue) header.push_back(line.text);
                    qv::ParseCaptureForum(context, qv::CaptureStyle::ozCis, header, message,
                                          bodyStart);
                    ++bodyStart;
                    break;
                }
                default:
                    qv::ParseInetHeader(context, queue, message, 1, bodyStart);
                    break;
            }
            parts.header += since(t);

            t = Clock::now();
            message.msgText = qv::BuildMsgText(queue, queue.size(), bodyStart);
            parts.text += since(t);
        }
        if (i == 0) best = parts;
        best.blocks = std::min(best.blocks, parts.blocks);
        best.window = std::min(best.window, parts.window);
        best.records = std::min(best.records, parts.records);
        best.header = std::min(best.header, parts.header);
        best.text = std::min(best.text, parts.text);
    }
    return best;
}

void printParts(const qvbench::SourceFormat& format, double readerTime, const Parts& p) {
    const double own = readerTime - p.window - p.records - p.header - p.text;
    const auto share = [readerTime](double t) { return 100.0 * t / readerTime; };
    std::printf("%-22s %8.3f %7.1f%% %7.1f%% %8.1f%% %7.1f%% %6.1f%% %6.1f%%\n",
                format.typeName.c_str(), readerTime, share(p.blocks), share(p.window),
                share(p.records), share(p.header), share(p.text), share(own));
}

struct Options {
    std::uint64_t megabytes = 100;
    int repeat = 3;
    std::string only;
    bool readerOnly = false;
    bool breakdown = false;
    bool digest = false;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--mb" && hasValue) {
            options.megabytes = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--repeat" && hasValue) {
            options.repeat = std::atoi(argv[++i]);
        } else if (arg == "--only" && hasValue) {
            options.only = argv[++i];
        } else if (arg == "--reader-only") {
            options.readerOnly = true;
        } else if (arg == "--breakdown") {
            options.breakdown = true;
        } else if (arg == "--digest") {
            options.digest = true;
        } else {
            return false;
        }
    }
    return options.megabytes > 0 && options.repeat > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: bench_readers [--mb N] [--repeat N] [--only NAME] [--reader-only] "
                     "[--breakdown] [--digest]\n");
        return 2;
    }
    const std::string folder = benchFolder();
    std::printf("Readers over files of at least %llu MB in %s, best of %d runs\n\n",
                static_cast<unsigned long long>(options.megabytes), folder.c_str(), options.repeat);
    std::printf("%-22s %8s %9s %12s %11s %7s  goal >= %.2f\n", "format", "MB", "messages",
                "lines MB/s", "reader MB/s", "ratio", kGoal);

    bool allMet = true;
    int rows = 0;
    bool failed = false;
    struct Breakdown {
        const qvbench::SourceFormat* format;
        double readerTime;
        Parts parts;
    };
    std::vector<Breakdown> breakdowns;
    for (const qvbench::SourceFormat& format : qvbench::benchFormats()) {
        if (!options.only.empty() && options.only != format.typeName) continue;
        ++rows;
        const std::string path = folder + "/" + format.fileStem + "-" +
                                 std::to_string(options.megabytes) + "mb" + format.extension;
        qvbench::SourceInfo info;
        std::string error;
        const Clock::time_point made = Clock::now();
        if (!qvbench::makeSource(format, path, options.megabytes * 1024 * 1024, info, error)) {
            std::fprintf(stderr, "%s: %s\n", format.typeName.c_str(), error.c_str());
            failed = true;
            continue;
        }
        if (since(made) > 1.0)
            std::fprintf(stderr, "  (%s made in %.1f s)\n", path.c_str(), since(made));
        const double mb = static_cast<double>(info.bytes) / kMB;

        double lineTime = 0;
        if (!options.readerOnly) {
            for (int i = 0; i < options.repeat; ++i) {
                const Clock::time_point t = Clock::now();
                if (countLines(path) < 0) failed = true;
                const double s = since(t);
                if (i == 0 || s < lineTime) lineTime = s;
            }
        }

        double readerTime = 0;
        ReaderRun run;
        for (int i = 0; i < options.repeat; ++i) {
            const Clock::time_point t = Clock::now();
            run = runReader(format, path, 4 * info.messages + 1000);
            const double s = since(t);
            if (i == 0 || s < readerTime) readerTime = s;
        }

        const double readerSpeed = mb / readerTime;
        if (options.readerOnly) {
            std::printf("%-22s %8.1f %9llu %12s %11.1f\n", format.typeName.c_str(), mb,
                        static_cast<unsigned long long>(run.staged), "-", readerSpeed);
        } else {
            const double lineSpeed = mb / lineTime;
            const double ratio = readerSpeed / lineSpeed;
            const bool met = ratio >= kGoal;
            allMet = allMet && met;
            std::printf("%-22s %8.1f %9llu %12.1f %11.1f %7.3f  %s\n", format.typeName.c_str(), mb,
                        static_cast<unsigned long long>(run.staged), lineSpeed, readerSpeed, ratio,
                        met ? "met" : "NOT met");
        }
        if (options.digest) {
            const ReaderRun digested = runReader(format, path, 4 * info.messages + 1000, true);
            std::printf("  %s: digest %016llx of %llu staged, %llu calls\n",
                        format.typeName.c_str(), static_cast<unsigned long long>(digested.digest),
                        static_cast<unsigned long long>(digested.staged),
                        static_cast<unsigned long long>(digested.calls));
        }
        // A reader that is fast because it loses messages is no fast reader.
        if (!run.ended || run.staged != info.messages || run.skipped != 0) {
            std::printf("  %s: %s, staged %llu and skipped %llu of the %llu messages written\n",
                        format.typeName.c_str(), run.ended ? "ended" : "DID NOT END",
                        static_cast<unsigned long long>(run.staged),
                        static_cast<unsigned long long>(run.skipped),
                        static_cast<unsigned long long>(info.messages));
            failed = true;
        }
        // A cabinet has no mail header to parse: its parts are not the mail readers'.
        if (options.breakdown && !qvbench::isCabinet(format.family))
            breakdowns.push_back(
                {&format, readerTime, timeParts(format, path, info.bytes, options.repeat)});
        std::fflush(stdout);
    }
    if (!breakdowns.empty()) {
        std::printf(
            "\nWhere a reader's time goes (share of its time; the window includes the "
            "blocks)\n\n%-22s %8s %8s %8s %9s %8s %7s %7s\n",
            "format", "reader s", "blocks", "window", "records", "header", "text", "own");
        for (const Breakdown& b : breakdowns) printParts(*b.format, b.readerTime, b.parts);
    }
    if (!options.readerOnly && rows == 0)
        std::printf("\nNo reader matched.\n");
    else if (!options.readerOnly)
        std::printf("\n%s\n",
                    allMet ? "Every reader meets the goal." : "Some readers do not meet the goal.");
    return failed ? 1 : 0;
}
