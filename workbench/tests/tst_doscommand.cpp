// The child-program runner with real child processes (plumfake).
#include <signal.h>

#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

#include "doscommandzk.h"
#include "scripteddialogs.h"
#include "processes.h"

namespace {

// Everything a runner reports, in order.
struct TRecorder {
    // Each complete line, passed to OnNewLine with otEntireLine.
    QStringList lines;     // complete lines
    QStringList partials;  // beginnings of lines
    // Every character reported to OnNewChar, joined together. Line-end characters are never added
    // here.
    QString chars;
    // Texts passed to OnTerminated. WaitEnd counts these.
    QStringList results;
    QStringList order;  // "L:<line>" and "T:<result>" in arrival order

    // Replaces the runner's handlers. Entire lines go to both lines and order, and any other
    // output type goes to partials.
    void Attach(TDosCommandZk& runner) {
        runner.OnNewLine = [this](TDosCommandZk*, const QString& line, TOutputType type) {
            if (type == otEntireLine) {
                lines << line;
                order << QStringLiteral("L:") + line;
            } else {
                partials << line;
            }
        };
        runner.OnNewChar = [this](TDosCommandZk*, QChar c) { chars += c; };
        runner.OnTerminated = [this](TDosCommandZk*, const QString& result) {
            results << result;
            order << QStringLiteral("T:") + result;
        };
    }
    // Spins the event loop until count ends have been reported or ms has passed. Count includes
    // earlier runs, so a second run waits for 2.
    bool WaitEnd(int count = 1, int ms = 15000) {
        return QTest::qWaitFor([&] { return results.size() >= count; }, ms);
    }
};

// Builds a command line for the plumfake helper, with each step quoted by the runner's own
// QuoteArgument, one argument per step.
QString Fake(const QStringList& steps) {
    QString line = QStringLiteral("plumfake");
    for (const QString& s : steps) line += u' ' + TDosCommandZk::QuoteArgument(s);
    return line;
}

// Polls for up to 5 s, because a process that has been killed can take a while to disappear.
bool WaitGone(qint64 pid) {
    return QTest::qWaitFor([pid] { return !ProcessAlive(pid); }, 5000);
}

}  // namespace

class TDosCommandTest : public QObject {
    Q_OBJECT

private slots:
    void resultTexts_data();
    void resultTexts();
    void missingProgramGivesNoOutput();
    void emptyCommandLineStartsNothing();
    void splitsLinesAtCrOrLf();
    void crLfSplitAcrossReadsIsOneLineEnd();
    void skipsNulAndDecodesCharacters();
    void reportsBeginningOfLine();
    void largeOutputArrivesWholeBeforeEnd();
    void stopEndsRunWithStoppedText();
    void stopEndsWholeProcessGroup();
    void stopWithoutRunDoesNothing();
    void childRunsIdleInOwnGroup();
    void executeFromTerminatedHandler();
    void destroyingRunnerEndsChild();
    void linesCollectEveryRun();
    void handlerErrorIsShownAndRunGoesOn();
};

// Exit codes 1 and 3 have named texts, and every other code gives HIBA(n). 139 is 128 + 11, the
// shell's number for a death by signal 11.
void TDosCommandTest::resultTexts_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("result");
    QTest::newRow("exit 0") << QStringList{"exit:0"} << QStringLiteral("OK");
    QTest::newRow("exit 1") << QStringList{"exit:1"} << QStringLiteral("HIBA(alapadat)");
    QTest::newRow("exit 3") << QStringList{"exit:3"} << QStringLiteral("HIBA(szamitas)");
    QTest::newRow("exit 7") << QStringList{"exit:7"} << QStringLiteral("HIBA(7)");
    QTest::newRow("exit 255") << QStringList{"exit:255"} << QStringLiteral("HIBA(255)");
    QTest::newRow("crash") << QStringList{"out:before\\n", "crash"} << QStringLiteral("HIBA(139)");
}

void TDosCommandTest::resultTexts() {
    QFETCH(QStringList, steps);
    QFETCH(QString, result);
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    runner.CommandLine = Fake(steps);
    runner.Execute();
    // Already true when Execute returns, before any output has arrived.
    QVERIFY(runner.Running());
    QVERIFY(rec.WaitEnd());
    QCOMPARE(rec.results, QStringList{result});
    QVERIFY(!runner.Running());
}

void TDosCommandTest::missingProgramGivesNoOutput() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    runner.CommandLine = QStringLiteral("no_such_plumora_program \"x.inp\" NO2 oras ");
    runner.Execute();
    // The end is reported from the event loop, after Execute has returned.
    QVERIFY(rec.results.isEmpty());
    QVERIFY(rec.WaitEnd());
    QCOMPARE(rec.results, QStringList{QStringLiteral("HIBA: Az alkalmazás nem indul!")});
    QVERIFY(rec.lines.isEmpty());
    QVERIFY(rec.chars.isEmpty());
}

void TDosCommandTest::emptyCommandLineStartsNothing() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    // CommandLine is left empty.
    runner.Execute();
    QVERIFY(!runner.Running());
    // Gives any queued end report 200 ms to arrive.
    QTest::qWait(200);
    QVERIFY(rec.results.isEmpty());
}

void TDosCommandTest::splitsLinesAtCrOrLf() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    // CR LF, a lone CR and a lone LF each end one line. The final d has no line end, but it is
    // still reported as a line before T:OK.
    runner.CommandLine = Fake({"out:a\\r\\nb\\rc\\nd"});
    runner.Execute();
    QVERIFY(rec.WaitEnd());
    QCOMPARE(rec.order, (QStringList{"L:a", "L:b", "L:c", "L:d", "T:OK"}));
    QCOMPARE(rec.chars, QStringLiteral("abcd"));
}

void TDosCommandTest::crLfSplitAcrossReadsIsOneLineEnd() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    // The CR arrives in one read and its LF 300 ms later in another. The rest splits as b, an
    // empty line between the two LFs, c, and an empty line between the two CRs.
    runner.CommandLine = Fake({"out:a\\r", "sleep:300", "out:\\nb\\n\\nc\\r\\r"});
    runner.Execute();
    QVERIFY(rec.WaitEnd());
    // Empty lines of the output stay; only the LF of a CR LF pair goes.
    QCOMPARE(rec.lines, (QStringList{"a", "b", "", "c", ""}));
}

void TDosCommandTest::skipsNulAndDecodesCharacters() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    // NUL bytes vanish; a Windows-1250 byte comes as the character of its value
    // but its line is decoded; UTF-8 gives its characters in both.
    runner.CommandLine = Fake({"out:x\\0y\\n\\xF5\\n\\xC5\\x91\\xC3\\xA1\\n"});
    runner.Execute();
    QVERIFY(rec.WaitEnd());
    QCOMPARE(rec.lines, (QStringList{"xy", "ő", "őá"}));
    // The \xF5 byte gives U+00F5 here, while the line gives ő. The two UTF-8 pairs give ő and á in
    // both.
    QCOMPARE(rec.chars, QStringLiteral("xy\u00F5őá"));
}

void TDosCommandTest::reportsBeginningOfLine() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    // 12% is written without a line end and followed by a pause, so it is first reported as a
    // partial. The finished line joins both writes.
    runner.CommandLine = Fake({"out:12%", "sleep:300", "out: 50%\\n"});
    runner.Execute();
    QVERIFY(rec.WaitEnd());
    QVERIFY(!rec.partials.isEmpty());
    QCOMPARE(rec.partials.first(), QStringLiteral("12%"));
    QCOMPARE(rec.lines, QStringList{QStringLiteral("12% 50%")});
}

void TDosCommandTest::largeOutputArrivesWholeBeforeEnd() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    constexpr int kLines = 16000;  // 208 000 bytes
    runner.CommandLine = Fake({"lines:16000", "out:1200:3725:4"});
    runner.Execute();
    QVERIFY(rec.WaitEnd());
    // One line more than kLines, for the timing line at the end.
    QCOMPARE(rec.lines.size(), kLines + 1);
    for (int i = 0; i < kLines; i += 997)
        QCOMPARE(rec.lines[i], QStringLiteral("line %1").arg(i, 6, 10, QChar(u'0')));
    QCOMPARE(rec.lines[kLines - 1], QStringLiteral("line 015999"));
    // The timing line, written last without a line end, comes before the end.
    QCOMPARE(rec.order.mid(rec.order.size() - 2), (QStringList{"L:1200:3725:4", "T:OK"}));
    QCOMPARE(rec.chars.size(), kLines * 11 + 11);
}

void TDosCommandTest::stopEndsRunWithStoppedText() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    runner.CommandLine = Fake({"out:kesz\\nfolyamatban", "readstdin", "exit:0"});
    runner.Execute();
    // Waits until folyamatban is reported as a partial, which shows the child wrote it and is now
    // blocked reading stdin.
    QVERIFY(QTest::qWaitFor([&] { return rec.partials.contains(QStringLiteral("folyamatban")); },
                            10000));
    const qint64 pid = runner.ProcessId();
    QVERIFY(pid > 0);
    runner.Stop();
    QVERIFY(rec.WaitEnd());
    // The unfinished line still arrives as a complete line before the end.
    QCOMPARE(rec.order, (QStringList{"L:kesz", "L:folyamatban", "T:LEÁLLÍTVA"}));
    QVERIFY(WaitGone(pid));
    runner.Stop();  // after the end: nothing happens
    QTest::qWait(100);
    // The second Stop added no second end report.
    QCOMPARE(rec.results.size(), 1);
}

void TDosCommandTest::stopEndsWholeProcessGroup() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    // The first output line carries the grandchild's pid, and readstdin keeps the child alive
    // until it is stopped.
    runner.CommandLine = Fake({"spawn", "readstdin"});
    runner.Execute();
    QVERIFY(QTest::qWaitFor([&] { return !rec.lines.isEmpty(); }, 10000));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^grandchild=(\\d+)$")).match(rec.lines.first());
    QVERIFY(m.hasMatch());
    const qint64 grandchild = m.captured(1).toLongLong();
    QVERIFY(ProcessAlive(grandchild));
    runner.Stop();
    QVERIFY(rec.WaitEnd());
    QCOMPARE(rec.results, QStringList{QStringLiteral("LEÁLLÍTVA")});
    // The grandchild also disappears, not only the direct child, so Stop reaches the whole group.
    QVERIFY(WaitGone(grandchild));
}

void TDosCommandTest::stopWithoutRunDoesNothing() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    // Stop comes before any Execute. The later run must still start and end normally.
    runner.Stop();
    runner.CommandLine = Fake({"exit:0"});
    runner.Execute();
    QVERIFY(rec.WaitEnd());
    QCOMPARE(rec.results, QStringList{QStringLiteral("OK")});
}

void TDosCommandTest::childRunsIdleInOwnGroup() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    // The default priority is the idle class.
    QCOMPARE(runner.Priority, TDosCommandZk::kIdlePriorityClass);
    runner.CommandLine = Fake({"report"});
    runner.Execute();
    QVERIFY(rec.WaitEnd());
    QCOMPARE(rec.lines.size(), 1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^nice=(\\d+) sched=(\\d+) group=(\\d+) pid=(\\d+)$"))
            .match(rec.lines[0]);
    QVERIFY2(m.hasMatch(), qPrintable(rec.lines[0]));
    // Nice 19 and SCHED_IDLE come from the priority. A group id equal to the pid means the child
    // leads its own process group.
    QCOMPARE(m.captured(1), QStringLiteral("19"));
    QCOMPARE(m.captured(2).toInt(), SCHED_IDLE);
    QCOMPARE(m.captured(3), m.captured(4));
}

void TDosCommandTest::executeFromTerminatedHandler() {
    TDosCommandZk runner;
    QStringList results;
    // Starts as true, so a false value afterwards proves that Running was false inside the
    // handler.
    bool runningInside = true;
    runner.OnTerminated = [&](TDosCommandZk* sender, const QString& result) {
        results << result;
        if (results.size() == 1) {
            // The runner already reports not running inside OnTerminated, so Execute can start a
            // new run from there. That run exits 3 and gives HIBA(szamitas).
            runningInside = sender->Running();
            sender->CommandLine = Fake({"exit:3"});
            sender->Execute();
        }
    };
    runner.CommandLine = Fake({"exit:0"});
    runner.Execute();
    QVERIFY(QTest::qWaitFor([&] { return results.size() == 2; }, 15000));
    QCOMPARE(results, (QStringList{"OK", "HIBA(szamitas)"}));
    QVERIFY(!runningInside);
    QVERIFY(!runner.Running());
}

void TDosCommandTest::destroyingRunnerEndsChild() {
    auto runner = std::make_unique<TDosCommandZk>();
    bool terminated = false;
    bool sawLine = false;
    runner->OnNewLine = [&](TDosCommandZk*, const QString&, TOutputType) { sawLine = true; };
    runner->OnTerminated = [&](TDosCommandZk*, const QString&) { terminated = true; };
    runner->CommandLine = Fake({"out:fut\\n", "readstdin"});
    runner->Execute();
    QVERIFY(QTest::qWaitFor([&] { return sawLine; }, 10000));
    const qint64 pid = runner->ProcessId();
    QVERIFY(pid > 0);
    // The runner is destroyed while the child is blocked on stdin. The child must then end, and no
    // end is reported.
    runner.reset();
    QVERIFY(WaitGone(pid));
    QTest::qWait(100);
    QVERIFY(!terminated);
}

void TDosCommandTest::linesCollectEveryRun() {
    TDosCommandZk runner;
    TRecorder rec;
    rec.Attach(runner);
    runner.CommandLine = Fake({"out:egy\\nketto"});
    runner.Execute();
    QVERIFY(rec.WaitEnd(1));
    runner.CommandLine = Fake({"out:harom\\r\\n"});
    runner.Execute();
    QVERIFY(rec.WaitEnd(2));
    // Lines collects across runs. It includes ketto, which the first run left without a line end.
    QCOMPARE(runner.Lines(), (QStringList{"egy", "ketto", "harom"}));
}

void TDosCommandTest::handlerErrorIsShownAndRunGoesOn() {
    TScriptedDialogs dialogs;
    // Queues the OK answer for the error box that the throwing handler causes.
    dialogs.Button(mbOK);
    TDosCommandZk runner;
    QStringList lines;
    QStringList results;
    runner.OnNewLine = [&](TDosCommandZk*, const QString& line, TOutputType type) {
        if (type != otEntireLine) return;
        lines << line;
        // The exception text is shown in a message box, later lines still arrive, and the run ends
        // with OK.
        if (line == QStringLiteral("rossz")) throw std::runtime_error("kezelő hiba");
    };
    runner.OnTerminated = [&](TDosCommandZk*, const QString& r) { results << r; };
    runner.CommandLine = Fake({"out:jo\\nrossz\\nutana\\n"});
    runner.Execute();
    QVERIFY(QTest::qWaitFor([&] { return !results.isEmpty(); }, 15000));
    QCOMPARE(lines, (QStringList{"jo", "rossz", "utana"}));
    QCOMPARE(results, QStringList{QStringLiteral("OK")});
    QCOMPARE(dialogs.MessageTexts(), QStringList{QStringLiteral("kezelő hiba")});
}

QTEST_MAIN(TDosCommandTest)
#include "tst_doscommand.moc"
