// Test support: the import engine driven offscreen as the Import Wizard starts it, with the
// wizard's window as the engine sees it, and what a test sees of the engine while it runs.
#pragma once

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/dirscan.h"
#include "import/importit.h"
#include "import/importrun.h"
#include "import/targets.h"
#include "runtime/windows.h"

namespace qvtest {

// The Import Wizard as the engine sees it: a registered window that receives 1313 and is
// closed at a normal end.
class FakeWizard : public QWidget {
public:
    FakeWizard() : context(this) {
        context.onUserEvent = [this](int e) { events.push_back(e); };
        qv::TmCreate(&context, qv::kImportWizardName, "ImportGroup");
    }
    qv::WindowContext context;
    std::vector<int> events;
    bool closed = false;

protected:
    void closeEvent(QCloseEvent* e) override {
        closed = true;
        e->accept();
    }
};

struct Seen {
    std::vector<int> stages;  // each stage once, in the order first met
    std::set<std::string> statuses;
    std::vector<std::string> counters;  // the four fields as last shown
    bool shown = false;
};

// Starts the engine on `run` and lets the event loop turn until it has closed; `during` is
// asked on every turn while it runs.
// A run of `format` over the files `names` of `dir` (file-list selection) for the message kinds
// `kinds` sets, with the MailBox `mailBox` as the owner's.
inline std::unique_ptr<qv::ImportRun> fileListRun(
    const std::string& format, const std::string& dir, const std::vector<std::string>& names,
    std::uint32_t mailBox, const std::function<void(qv::ImportRun&)>& kinds) {
    auto run = qv::ImportRun::claim(qv::RunKind::Import);
    run->ImportTypeName = format;
    kinds(*run);
    run->SelMethod = 2;
    run->ImportDir = dir;
    run->ImportFileList = qv::joinFileList(names);
    std::string unused;
    qv::OwnAddress(*run, 2, mailBox, unused, unused);
    return run;
}

inline Seen driveEngine(std::unique_ptr<qv::ImportRun> run,
                        const std::function<void(qv::ImportIt&)>& during = {}) {
    EXPECT_TRUE(qv::StartImportIt(std::move(run)));
    Seen seen;
    QPointer<qv::ImportIt> engine;
    QElapsedTimer guard;
    guard.start();
    while (guard.elapsed() < 120000) {
        QCoreApplication::processEvents();
        if (engine.isNull()) {
            const int id = qv::TmGetId(qv::kImportItName);
            if (id != 0) engine = qobject_cast<qv::ImportIt*>(qv::TmContext(id)->window());
            if (engine.isNull()) {
                if (!seen.stages.empty()) break;
                continue;
            }
            seen.shown = engine->isVisible();
        }
        if (seen.stages.empty() || seen.stages.back() != engine->stage()) {
            if (std::find(seen.stages.begin(), seen.stages.end(), engine->stage()) ==
                seen.stages.end())
                seen.stages.push_back(engine->stage());
        }
        seen.statuses.insert(qv::fromDisplay(engine->statusLine()->text()));
        seen.counters.clear();
        for (QLineEdit* f : engine->counterFields())
            seen.counters.push_back(f->text().toStdString());
        if (during) during(*engine);
        if (qv::TmGetId(qv::kImportItName) == 0) {
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            break;
        }
    }
    EXPECT_LT(guard.elapsed(), 120000) << "the engine did not end";
    for (int i = 0; i < 20 && !engine.isNull(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(engine.isNull()) << "the window stays after its close-down";
    EXPECT_EQ(qv::ImportRun::current(), nullptr);
    return seen;
}

}  // namespace qvtest
