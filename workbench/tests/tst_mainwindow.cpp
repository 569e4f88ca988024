// The main window's frame: left bar and pages, run log, run indicator,
// unfinished output lines, the close and save questions and a picture of the
// window.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtTest>
#include <memory>

#include "doscommandzk.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "testfiles.h"
#include "version.h"
#include "workbenchpages.h"
#include "windowkit.h"
#include "processes.h"

namespace {}  // namespace

// Each private slot is one Qt Test function. closeOffersToSaveChanges runs once for each row of
// its "_data" table.
class TMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void frameAtStart();
    void leftBarSwitchesPages();
    void pagesCanBeInstalledAndHandlersReplaced();
    void runLogLineRules();
    void lboxTorlesDropsBlankLines();
    void runIndicatorSweepsAndResets();
    void unfinishedLineShownOncePerSecond();
    void closeAsksFirst();
    void closeOffersToSaveChanges_data();
    void closeOffersToSaveChanges();
    void closingDuringRunEndsChild();
    void screenshot();
    void pageScreenshots();
};

void TMainWindowTest::frameAtStart() {
    TMainWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Plumora"));
    QCOMPARE(w.size(), QSize(1050, 700));
    QCOMPARE(w.minimumSize(), QSize(1050, 700));
    // The minimum size equals the starting size, so a smaller resize leaves the window at
    // 1050×700.
    w.resize(800, 500);
    QCOMPARE(w.size(), QSize(1050, 700));

    const QStringList names{"sbAdatbevitel", "sbSzamitas", "sbGrafikon", "sbOnline",
                            "sbSugo",        "sbNevjegy",  "sbKilepes"};
    const QStringList captions{"Adatbevitel", "Számítás", "Grafikon", "ON-LINE",
                               "Súgó",        "Névjegy",  "Kilépés"};
    // The seven left buttons are reached by casting 0 to 6 to TLeftButton. Each is 62×62, and only
    // the first starts checked.
    for (int i = 0; i < 7; ++i) {
        QToolButton* b = w.LeftButton(static_cast<TMainWindow::TLeftButton>(i));
        QCOMPARE(b->objectName(), names[i]);
        QCOMPARE(b->text(), captions[i]);
        QCOMPARE(b->size(), QSize(62, 62));
        QCOMPARE(b->isChecked(), i == 0);
    }
    QCOMPARE(w.findChild<QWidget*>(QStringLiteral("Panel7"))->width(), 73);
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("Panel14"))->text(), QStringLiteral("Funkciók"));

    auto* pages = w.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    QStringList sheetNames;
    for (int i = 0; i < pages->count(); ++i) sheetNames << pages->widget(i)->objectName();
    QCOMPARE(sheetNames, (QStringList{"tsAdatbevitel", "tsSzamitas", "tsGrafikon", "tsKELVO"}));
    // With the tab bar hidden, pages change only from the left bar or from code.
    QVERIFY(pages->tabBar()->isHidden());
    QCOMPARE(ActivePage(w)->objectName(), QStringLiteral("tsAdatbevitel"));

    QCOMPARE(w.findChild<QWidget*>(QStringLiteral("Panel8"))->height(), 81);
    QCOMPARE(Named<QPlainTextEdit>(w, "ListBox1")->height(), 55);
    QVERIFY(Named<QPlainTextEdit>(w, "ListBox1")->isReadOnly());
    QVERIFY(Named<QPlainTextEdit>(w, "ListBox1")->document()->isEmpty());
    // The run indicator starts hidden with its 50 ms timer stopped, and no run is in progress.
    QVERIFY(Named<QFrame>(w, "FutShape")->isHidden());
    QCOMPARE(Named<QFrame>(w, "FutShape")->size(), QSize(40, 24));
    QVERIFY(!w.Futtimer->isActive());
    QCOMPARE(w.Futtimer->interval(), 50);
    QVERIFY(!w.RunInProgress());

    QCOMPARE(Named<QLabel>(w, "lbBuild")->text(), GetVersion());
    // The label must look like, for example, "v1.2.3 build 45-M".
    QVERIFY2(QRegularExpression(QStringLiteral("^v\\d+\\.\\d+\\.\\d+ build \\d+-M$"))
                 .match(Named<QLabel>(w, "lbBuild")->text())
                 .hasMatch(),
             qPrintable(Named<QLabel>(w, "lbBuild")->text()));

    const QStringList runners{"DosComPlumora", "DosComTeszt",  "DosComKontur",
                              "DosComDxf",     "DosComHatdxf", "DosComKELVO"};
    // Each of the six command runners must exist under its name and run at idle priority.
    // DosComKontur also has MaxTimeAfterBeginning set to 60.
    for (const QString& name : runners) {
        auto* r = w.findChild<TDosCommandZk*>(name);
        QVERIFY2(r, qPrintable(name));
        QCOMPARE(r->Priority, TDosCommandZk::kIdlePriorityClass);
    }
    QCOMPARE(w.DosComKontur->MaxTimeAfterBeginning, 60);
}

void TMainWindowTest::leftBarSwitchesPages() {
    TMainWindow w;
    const struct {
        TMainWindow::TLeftButton button;
        const char* sheet;
    } steps[] = {{TMainWindow::TLeftButton::Grafikon, "tsGrafikon"},
                 {TMainWindow::TLeftButton::Szamitas, "tsSzamitas"},
                 {TMainWindow::TLeftButton::Online, "tsKELVO"},
                 {TMainWindow::TLeftButton::Sugo, "tsKELVO"},  // no page of its own
                 {TMainWindow::TLeftButton::Adatbevitel, "tsAdatbevitel"}};
    // Each click must bring up its sheet. Súgó has no page, so the page from the previous step,
    // tsKELVO, stays active.
    for (const auto& step : steps) {
        w.LeftButton(step.button)->click();
        QCOMPARE(ActivePage(w)->objectName(), QString::fromLatin1(step.sheet));
    }
    // Showing a page from code puts its button down too.
    w.ShowMainPanel(w.Page(TMainWindow::TPage::Grafikon));
    QVERIFY(w.LeftButton(TMainWindow::TLeftButton::Grafikon)->isChecked());
    QVERIFY(!w.LeftButton(TMainWindow::TLeftButton::Adatbevitel)->isChecked());
}

void TMainWindowTest::pagesCanBeInstalledAndHandlersReplaced() {
    TMainWindow w;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("CalcContent"));
    // The installed content is reparented into the calculation sheet, and the sheet's placeholder
    // is removed.
    w.InstallPage(TMainWindow::TPage::Szamitas, page);
    QCOMPARE(page->parentWidget(), w.Page(TMainWindow::TPage::Szamitas));
    // The shared controls outlive the placeholder that showed them.
    QVERIFY(Named<QPlainTextEdit>(w, "OutMemo")->parentWidget());
    QVERIFY(Named<QLabel>(w, "Panel11")->parentWidget());
    Named<QPlainTextEdit>(w, "OutMemo")->appendPlainText(QStringLiteral("still here"));
    QVERIFY(!w.findChild<QWidget*>(QStringLiteral("tsSzamitasPlaceholder")));

    int scans = 0;
    // The replacement handler takes over the click completely, so it has to show the page itself.
    w.SetLeftButtonHandler(TMainWindow::TLeftButton::Szamitas, [&] {
        ++scans;
        w.ShowMainPanel(w.Page(TMainWindow::TPage::Szamitas));
    });
    w.LeftButton(TMainWindow::TLeftButton::Szamitas)->click();
    QCOMPARE(scans, 1);
    QCOMPARE(ActivePage(w), w.Page(TMainWindow::TPage::Szamitas));

    // An error in a handler is shown; the window goes on.
    TScriptedDialogs dialogs;
    dialogs.Button(mbOK);
    // An exception thrown by a handler is caught and its text is shown in a message box. That is
    // why one OK answer is scripted.
    w.SetLeftButtonHandler(TMainWindow::TLeftButton::Nevjegy,
                           [] { throw std::runtime_error("hiba a kezelőben"); });
    w.LeftButton(TMainWindow::TLeftButton::Nevjegy)->click();
    QCOMPARE(dialogs.MessageTexts(), QStringList{QStringLiteral("hiba a kezelőben")});
}

void TMainWindowTest::runLogLineRules() {
    TMainWindow w;
    // A line is the timestamp, three blanks, the command and "...", and RunLogAppend adds the
    // result to that same line. With true a blank goes before the "...": the command ends "oras "
    // and the line reads "oras  ...OK". With false none is added, giving "a.plt\"...".
    w.RunLogStart(QStringLiteral("plumcore \"/p/a.inp\" NO2 oras "), true);
    w.RunLogAppend(QStringLiteral("OK"));
    w.RunLogStart(QStringLiteral("gnuplot \"/p/a.plt\""), false);
    w.RunLogAppend(QStringLiteral("HIBA(2)"));
    const QStringList lines = w.RunLogLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].endsWith(QStringLiteral("   plumcore \"/p/a.inp\" NO2 oras  ...OK")),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(QStringLiteral("   gnuplot \"/p/a.plt\"...HIBA(2)")),
             qPrintable(lines[1]));
    // It begins with the date and time: digits and no command text before the three blanks.
    const QString stamp = lines[0].left(lines[0].indexOf(QStringLiteral("   ")));
    QVERIFY2(stamp.contains(QRegularExpression(QStringLiteral("\\d{1,2}:\\d{2}:\\d{2}"))),
             qPrintable(stamp));
    QCOMPARE(w.RunLogLastLine(), lines[1]);
    QVERIFY(w.RunLogLastLine().contains(QStringLiteral("HIBA(")));
}

void TMainWindowTest::lboxTorlesDropsBlankLines() {
    TMainWindow w;
    // Lines that are empty or hold only blanks, tabs or control characters are the ones LBoxTorles
    // is expected to drop.
    for (const char* line : {"egy", "", "", "   ", "ketto", "\t \x01", "harom"})
        w.RunLogAdd(QString::fromLatin1(line));
    w.LBoxTorles();
    QCOMPARE(w.RunLogLines(), (QStringList{"egy", "ketto", "harom"}));
    w.RunLogClear();
    QVERIFY(w.RunLogLines().isEmpty());
}

void TMainWindowTest::runIndicatorSweepsAndResets() {
    TMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // limit is the furthest left edge the shape can reach inside Panel10.
    const int limit = Named<QFrame>(w, "Panel10")->width() - Named<QFrame>(w, "FutShape")->width();
    QVERIFY(limit > 30);
    int maxLeft = 0;
    bool turnedAtRight = false;
    bool turnedAtLeft = false;
    int previous = -1;
    int direction = +1;
    // The shape moves 3 pixels per tick, so limit/3+2 ticks cover one full pass. Twice that is
    // enough for a turn at the right end and another at the left. For example, limit 90 gives 64
    // ticks.
    for (int tick = 0; tick < 2 * (limit / 3 + 2); ++tick) {
        w.DrawFeedback(false);
        const int left = Named<QFrame>(w, "FutShape")->x();
        // A change in the sign of the movement counts as a turn: going left after going right is a
        // turn at the right end, and the reverse is a turn at the left end.
        if (previous >= 0) {
            const int d = left > previous ? +1 : -1;
            if (d != direction) {
                if (d < 0)
                    turnedAtRight = true;
                else
                    turnedAtLeft = true;
                direction = d;
            }
        }
        previous = left;
        maxLeft = std::max(maxLeft, left);
    }
    QVERIFY(Named<QFrame>(w, "FutShape")->isVisible());
    QCOMPARE(Named<QFrame>(w, "Panel10")->palette().color(QPalette::Window), QColor(Qt::yellow));
    QVERIFY(turnedAtRight);
    QVERIFY(turnedAtLeft);
    // The rightmost position must lie within one step of limit.
    QVERIFY(maxLeft <= limit + 3);
    QVERIFY(maxLeft >= limit - 3);

    // DrawFeedback(true) ends the sweep: it hides the shape, restores the panel colour and resets
    // the position to 0 and the step to +3.
    w.DrawFeedback(true);
    QVERIFY(Named<QFrame>(w, "FutShape")->isHidden());
    QCOMPARE(w.futfeedback_pos, 0);
    QCOMPARE(w.futfeedback_step, 3);
    QVERIFY(Named<QFrame>(w, "Panel10")->palette().color(QPalette::Window) != QColor(Qt::yellow));
    w.DrawFeedback(false);
    w.DrawFeedback(false);
    // After the reset, two ticks leave the shape at 3, moving right again.
    QCOMPARE(Named<QFrame>(w, "FutShape")->x(), 3);  // starts again from the left, moving right
}

void TMainWindowTest::unfinishedLineShownOncePerSecond() {
    TMainWindow w;
    Named<QPlainTextEdit>(w, "OutMemo")->setPlainText(QStringLiteral("első sor"));
    // The counter starts at 0. Nineteen ticks leave the memo unchanged, and the twentieth adds the
    // pending text as a new line, which is once a second at the 50 ms interval.
    w.oucounter = 0;
    w.outputstr = QStringLiteral("10%");
    for (int i = 0; i < 19; ++i) w.FuttimerTimer();
    QCOMPARE(Named<QPlainTextEdit>(w, "OutMemo")->toPlainText(), QStringLiteral("első sor"));
    w.FuttimerTimer();
    QCOMPARE(Named<QPlainTextEdit>(w, "OutMemo")->toPlainText(), QStringLiteral("első sor\n10%"));
    QVERIFY(w.oulinfrag);
    // The next twenty ticks replace the unfinished line already shown instead of adding another,
    // since oulinfrag marks it.
    w.outputstr = QStringLiteral("10% 20%");
    for (int i = 0; i < 20; ++i) w.FuttimerTimer();
    QCOMPARE(Named<QPlainTextEdit>(w, "OutMemo")->toPlainText(),
             QStringLiteral("első sor\n10% 20%"));
    // The online view keeps its own line and flag.
    w.outputstr1 = QStringLiteral("letöltés");
    for (int i = 0; i < 20; ++i) w.FuttimerTimer();
    QCOMPARE(Named<QPlainTextEdit>(w, "KELVOMemo")->toPlainText(), QStringLiteral("letöltés"));
    QVERIFY(w.oulinfrag1);
    QCOMPARE(TMainWindow::MemoLastLine(Named<QPlainTextEdit>(w, "OutMemo")),
             QStringLiteral("10% 20%"));
}

void TMainWindowTest::closeAsksFirst() {
    // The answer script is created before the window, so the window can be closed while the script
    // still exists.
    TScriptedDialogs dialogs;
    TMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    dialogs.Button(mbNo);
    // Answering No refuses the close, and the window stays visible.
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    dialogs.Button(mbYes);
    // The Kilépés button goes through the same question as closing the window.
    w.LeftButton(TMainWindow::TLeftButton::Kilepes)->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(dialogs.calls.size(), 2);
    for (const auto& call : dialogs.calls) {
        QCOMPARE(call.text, QStringLiteral("Tényleg befejezi a munkát?"));
        QCOMPARE(call.type, TMsgType::Confirmation);
        QCOMPARE(call.buttons, mbYes | mbNo);
    }
}

void TMainWindowTest::closeOffersToSaveChanges_data() {
    QTest::addColumn<bool>("named");
    // The first answer replies to the close question and the second to the save question. Later
    // ones are the file name and the OK on an error.
    QTest::addColumn<bool>("closeBox");  // the window's close box, else "Kilépés"
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("savedAs");  // the file that holds the edits, if any
    const QString none;
    QTest::newRow("named, Yes saves")
        << true << false << QStringList{"yes", "yes"} << true << "a.inp";
    QTest::newRow("named, No discards") << true << true << QStringList{"yes", "no"} << true << none;
    QTest::newRow("named, Cancel stays")
        << true << true << QStringList{"yes", "cancel"} << false << none;
    QTest::newRow("named, No to closing") << true << false << QStringList{"no"} << false << none;
    QTest::newRow("unnamed, saved through the dialog")
        << false << true << QStringList{"yes", "yes", "file:n.inp"} << true << "n.inp";
    QTest::newRow("unnamed, save dialog cancelled")
        << false << false << QStringList{"yes", "yes", "file:"} << false << none;
    // A folder in place of the file: the write fails and says so.
    QTest::newRow("unnamed, save fails")
        << false << true << QStringList{"yes", "yes", "file:mappa.inp", "ok"} << false << none;
}

void TMainWindowTest::closeOffersToSaveChanges() {
    QFETCH(bool, named);
    QFETCH(bool, closeBox);
    QFETCH(QStringList, answers);
    QFETCH(bool, closes);
    QFETCH(QString, savedAs);
    QTemporaryDir dir;
    const QByteArray original = "PRN régi\r\n";
    WriteBytes(dir.filePath("a.inp"), original);
    // A directory named mappa.inp makes the "save fails" row's write fail.
    QVERIFY(QDir().mkpath(dir.filePath("mappa.inp")));

    TMainWindow w;
    if (named) w.LoadProject(dir.filePath("a.inp"));
    TypeAtEnd(w, QStringLiteral("LSZ NO2"));
    QVERIFY(Named<QLabel>(w, "Panel15")->text().endsWith(QStringLiteral(" [módosítva]")));
    const QByteArray edited = w.EditorText().toUtf8();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    TScriptedDialogs dialogs;
    for (const QString& a : answers) {
        if (a.startsWith(QStringLiteral("file:")))
            dialogs.File(a.size() > 5 ? dir.filePath(a.mid(5)) : QString());
        else
            dialogs.Button(a == "yes" ? mbYes : a == "no" ? mbNo : a == "ok" ? mbOK : mbCancel);
    }
    if (closeBox)
        w.windowHandle()->close();
    else
        w.LeftButton(TMainWindow::TLeftButton::Kilepes)->click();

    QCOMPARE(w.isVisible(), !closes);
    QVERIFY(dialogs.AllAnswersUsed());
    QVERIFY(dialogs.unscripted.isEmpty());
    const QStringList texts = dialogs.MessageTexts();
    QCOMPARE(texts.first(), QStringLiteral("Tényleg befejezi a munkát?"));
    // The save question appears only after Yes to closing, and it offers Yes, No and Cancel.
    if (answers.first() == "yes") {
        QCOMPARE(texts.value(1),
                 QStringLiteral("A jelenlegi projekt bemeneti fájl megváltozott a legutóbbi "
                                "mentés óta.  Kívánja előbb elmenteni?"));
        QCOMPARE(dialogs.calls[1].buttons, mbYes | mbNo | mbCancel);
    } else {
        QCOMPARE(texts.size(), 1);
    }
    if (answers.contains("ok")) QCOMPARE(dialogs.calls.last().type, TMsgType::Error);

    // The edits are on disk when saved, else still marked unsaved.
    QCOMPARE(ReadBytes(dir.filePath("a.inp")), savedAs == "a.inp" ? edited : original);
    QCOMPARE(ReadBytes(dir.filePath("n.inp")),
             savedAs == "n.inp" ? edited : QByteArray("<missing>"));
    // The change mark stays whenever nothing was saved, including after No discards the edits and
    // the window closes.
    QCOMPARE(w.sc_changed, savedAs.isEmpty());
}

void TMainWindowTest::closingDuringRunEndsChild() {
    TScriptedDialogs dialogs;
    // The window is held in a unique_ptr so it can be destroyed at a chosen point, after the
    // child's process id is known.
    auto w = std::make_unique<TMainWindow>();
    w->show();
    QStringList lines;
    // Only complete output lines are collected. The first one shows the child is running.
    w->DosComPlumora->OnNewLine = [&](TDosCommandZk*, const QString& l, TOutputType t) {
        if (t == otEntireLine) lines << l;
    };
    w->DosComPlumora->CommandLine = QStringLiteral("plumfake out:indul\\n readstdin");
    w->DosComPlumora->Execute();
    w->Futtimer->start();
    // The test waits up to 10 seconds for that first line before reading the process id.
    QVERIFY(QTest::qWaitFor([&] { return !lines.isEmpty(); }, 10000));
    const qint64 pid = w->DosComPlumora->ProcessId();
    QVERIFY(ProcessAlive(pid));
    dialogs.Button(mbYes);  // a run in progress does not hold the close
    QVERIFY(w->close());
    // Destroying the window must end the child process within 5 seconds.
    w.reset();
    QVERIFY(QTest::qWaitFor([pid] { return !ProcessAlive(pid); }, 5000));
}

void TMainWindowTest::screenshot() {
    TMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Sample content, one run log line and one indicator tick give the picture realistic content.
    Named<QPlainTextEdit>(w, "InMemo")
        ->setPlainText(QStringLiteral(
            "# A projekt megnevezése\n#       (S)\nPRN \"Minta telephely\"\nLSZ NO2 SO2 BŰZ"));
    w.RunLogStart(QStringLiteral("plumcore \"/home/minta/telep.inp\" NO2 oras "), true);
    w.RunLogAppend(QStringLiteral("OK"));
    w.DrawFeedback(false);
    // Pending events are processed so that layout and painting catch up before grab.
    QCoreApplication::processEvents();
    const QPixmap picture = w.grab();
    QCOMPARE(picture.size(), QSize(1050, 700));
    QVERIFY(QDir().mkpath(QStringLiteral(PLUMDESK_ARTIFACTS)));
    const QString path = QStringLiteral(PLUMDESK_ARTIFACTS "/plumdesk-mainwindow.png");
    QVERIFY(picture.save(path, "PNG"));
    // A saved file larger than 1000 bytes rules out an empty picture.
    QVERIFY(QFileInfo(path).size() > 1000);
}

// Every page with its real content, each kept as a picture to be looked at.
void TMainWindowTest::pageScreenshots() {
    TScriptedDialogs dialogs;
    TMainWindow w;
    InstallWorkbenchPages(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(QDir().mkpath(QStringLiteral(PLUMDESK_ARTIFACTS)));
    for (const auto page : {TMainWindow::TPage::Adatbevitel, TMainWindow::TPage::Szamitas,
                            TMainWindow::TPage::Grafikon, TMainWindow::TPage::KELVO}) {
        QWidget* sheet = w.Page(page);
        w.ShowMainPanel(sheet);
        QCoreApplication::processEvents();
        QCOMPARE(ActivePage(w), sheet);
        // No tabs: the page's content takes the page control's whole area.
        QWidget* content = sheet->layout()->itemAt(0)->widget();
        QVERIFY(content && content->isVisible());
        QCOMPARE(content->geometry(), sheet->rect());
        QCOMPARE(sheet->size(), w.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->size());
        const QPixmap picture = w.grab();
        QCOMPARE(picture.size(), QSize(1050, 700));
        // Each picture is named after its sheet, for example page-tsGrafikon.png.
        const QString path =
            QStringLiteral(PLUMDESK_ARTIFACTS "/page-%1.png").arg(sheet->objectName());
        QVERIFY(picture.save(path, "PNG"));
    }
    QVERIFY(dialogs.calls.isEmpty());
}

QTEST_MAIN(TMainWindowTest)
#include "tst_mainwindow.moc"
