// The GIS plug-in link: the line protocol's texts and checks, and whole
// conversations of a stand-in plug-in on 127.0.0.1 (its own thread, blocking
// socket, as a plug-in would talk) with a workbench window: a real request
// run by the built plumcore and the real gnuplot, refused requests,
// malformed lines, the plug-in leaving mid-run, "STOP" on the page and a
// second plug-in while one is served.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

#include "calcpage.h"
#include "mainwindow.h"
#include "programsearch.h"
#include "qgislink.h"
#include "qgislinkprotocol.h"
#include "scripteddialogs.h"
#include "workbenchpages.h"
#include "testfiles.h"
#include "windowkit.h"

using namespace qgislink;

namespace {

const QString kPlumcore = QStringLiteral(PLUMCORE_PATH);
const QString kExample = QStringLiteral(PLUMORA_EXAMPLES_DIR "/telep");

// The plug-in's side of one connection, used on the peer's own thread.
class TPeerSocket {
public:
    bool Connect(quint16 port) {
        socket_ = std::make_unique<QTcpSocket>();
        socket_->connectToHost(QHostAddress::LocalHost, port);
        return socket_->waitForConnected(5000);
    }
    void Send(const QByteArray& line) {
        socket_->write(line + "\r\n");
        socket_->waitForBytesWritten(5000);
    }
    void SendRaw(const QByteArray& bytes) {
        socket_->write(bytes);
        socket_->waitForBytesWritten(5000);
    }
    // The next line without its CR LF; "<timeout>" or "<closed>" when none
    // came. A line without CR LF reads "<bad end>".
    QByteArray ReadLine(int ms) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const qsizetype lf = buffer_.indexOf('\n');
            if (lf >= 0) {
                QByteArray line = buffer_.left(lf + 1);
                buffer_.remove(0, lf + 1);
                if (!line.endsWith("\r\n")) return "<bad end>";
                line.chop(2);
                return line;
            }
            if (socket_->state() != QAbstractSocket::ConnectedState &&
                socket_->bytesAvailable() == 0)
                return "<closed>";
            const qint64 left = ms - t.elapsed();
            if (left <= 0) return "<timeout>";
            if (socket_->waitForReadyRead(int(std::min<qint64>(left, 200))) ||
                socket_->bytesAvailable() > 0)
                buffer_ += socket_->readAll();
        }
    }
    // Reads heartbeat lines until another line comes; counts them.
    QByteArray ReadPastHeartbeat(int ms, int& dots) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const QByteArray line = ReadLine(int(std::max<qint64>(1, ms - t.elapsed())));
            if (line != ".") return line;
            ++dots;
        }
    }
    // True once the workbench has closed the connection.
    bool WaitClosed(int ms) { return ReadLine(ms) == "<closed>"; }
    void Close() {
        socket_->abort();
        socket_.reset();
    }

private:
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray buffer_;
};

// A plug-in on a thread of its own; the main thread keeps the window's
// events going until the script has ended.
class TPeer {
public:
    explicit TPeer(std::function<void(TPeerSocket&)> script) {
        thread_ = QThread::create([script] {
            TPeerSocket socket;
            script(socket);
        });
        thread_->start();
    }
    ~TPeer() {
        if (!thread_->wait(10000)) thread_->terminate();
        thread_->wait();
        delete thread_;
    }
    bool WaitDone(int ms = 120000) {
        QElapsedTimer t;
        t.start();
        while (!thread_->isFinished() && t.elapsed() < ms) QTest::qWait(20);
        return thread_->isFinished();
    }

private:
    QThread* thread_;
};

// A window with its pages; the example project copied into dir.
struct TFixture {
    TMainWindow w;
    TCalcPage* page;
    TQgisLink* link;
    QString input;

    explicit TFixture(const QString& dir) {
        page = InstallWorkbenchPages(w).calc;
        link = w.findChild<TQgisLink*>();
        QDir().mkpath(dir);
        for (const char* f : {"telep.inp", "telep.met", "telep.hmt"})
            QFile::copy(kExample + u'/' + f, dir + u'/' + f);
        input = dir + "/telep.inp";
    }
    quint16 Port() const { return link ? link->ListeningPort() : 0; }
    int Count(const QString& text) const {
        int n = 0;
        for (const QString& line : w.RunLogLines()) n += line.contains(text) ? 1 : 0;
        return n;
    }
};

// The path as the plug-in writes it: accented letters as escapes.
QByteArray Escaped(const QString& path) {
    QString s = path;
    s.replace(QStringLiteral("ő"), QStringLiteral("#ooo;"))
        .replace(QStringLiteral("É"), QStringLiteral("#E;"))
        .replace(QStringLiteral("ü"), QStringLiteral("#u;"));
    return s.toLatin1();
}

}  // namespace

class TQgisLinkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void requestPosition_data();
    void requestPosition();
    void escapesAndWire();
    void averaging_data();
    void averaging();
    void inputPath();
    void dailyImpactAveraging();
    void realRequestWithEngineAndGnuplot();
    void refusedRequests();
    void cancelledSaveAndNothingToContour();
    void portTaken();
    void malformedLines();
    void peerLeavesMidRun();
    void stopOnPageAndSecondPlugin();
    void windowClosedMidRun();

private:
    QTemporaryDir scratch_;
    QTemporaryDir config_;
    QByteArray path_;
    QString fakeBin_;
};

void TQgisLinkTest::initTestCase() {
    QVERIFY2(QFileInfo(kPlumcore).isExecutable(), qPrintable(kPlumcore));
    QVERIFY(scratch_.isValid() && config_.isValid());
    // Settings of this test only; any free port for the server.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    QSettings(QStringLiteral("Vantaris"), QStringLiteral("PLUMORA"))
        .setValue(QStringLiteral("QGIS/Port"), 0);
    QCOMPARE(TQgisLink::ConfiguredPort(), quint16(0));
    // The built engine first on PATH, Debian's gnuplot next.
    qputenv("PATH", QFileInfo(kPlumcore).absolutePath().toLocal8Bit() + ':' + qgetenv("PATH"));
    path_ = qgetenv("PATH");
    QVERIFY2(!FindProgram("gnuplot").isEmpty(), "gnuplot is not installed (Debian: gnuplot-nox)");
    // An engine that runs until it is stopped.
    fakeBin_ = scratch_.filePath("fakebin");
    QDir().mkpath(fakeBin_);
    const QString fake = fakeBin_ + "/plumcore";
    WriteBytes(fake, "#!/bin/sh\nexec sleep 60\n");
    QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeOwner);
    QDir::setCurrent(scratch_.path());
}

// ---- Protocol texts ------------------------------------------------------------

void TQgisLinkTest::requestPosition_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("position");
    QTest::newRow("GO3") << "GO3" << true << 3;
    QTest::newRow("GO03") << "GO03" << true << 3;
    QTest::newRow("GO 3") << "GO 3" << true << 3;
    QTest::newRow("GO12 more") << "GO12 more" << true << 12;
    QTest::newRow("other word") << "XX12" << true << 12;
    QTest::newRow("GO-1") << "GO-1" << true << -1;
    QTest::newRow("GO alone") << "GO" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("letters") << "GOab" << false << 0;
    QTest::newRow("sign only") << "GO-" << false << 0;
}

void TQgisLinkTest::requestPosition() {
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QFETCH(int, position);
    int got = -99;
    QCOMPARE(RequestPosition(line, got), ok);
    if (ok) QCOMPARE(got, position);
}

void TQgisLinkTest::escapesAndWire() {
    QCOMPARE(UnescapePath("#a;#i;#uuu;#ooo;#u;#o;#uu;#oo;#e;"), QStringLiteral("áíűőüöúóé"));
    QCOMPARE(UnescapePath("#A;#I;#UUU;#OOO;#U;#O;#UU;#OO;#E;"), QStringLiteral("ÁÍŰŐÜÖÚÓÉ"));
    QCOMPARE(UnescapePath("/adat/#E;p#ooo;let/#a;ll#A;s#x;.inp"),
             QStringLiteral("/adat/Épőlet/állÁs#x;.inp"));
    QCOMPARE(ToWire(QStringLiteral("Hajra: /adat/Épőlet.inp")),
             QByteArray("Hajra: /adat/?p?let.inp\r\n"));
    QCOMPARE(ToWire(QStringLiteral("Hajra: /adat/a\rb\tc\x7f.inp")),
             QByteArray("Hajra: /adat/a?b?c?.inp\r\n"));
    QCOMPARE(FromWire(QByteArray("GO\xc3\xa9x")), QStringLiteral("GO??x"));
    QCOMPARE(TrimLine(QStringLiteral("\t GO3 \x01")), QStringLiteral("GO3"));
    QCOMPARE(Printable(QStringLiteral("a\tb\x7f")), QStringLiteral("a?b?"));
}

void TQgisLinkTest::averaging_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("minutes");
    QTest::newRow("oras") << "oras" << true << int(TAveraging::Oras) << 0;
    QTest::newRow("eves") << "eves" << true << int(TAveraging::Eves) << 0;
    QTest::newRow("perc30") << "perc30" << true << int(TAveraging::Perc) << 30;
    QTest::newRow("perc 30") << "perc 30" << true << int(TAveraging::Perc) << 30;
    QTest::newRow("perc1560") << "perc1560" << true << int(TAveraging::Perc) << 1560;
    QTest::newRow("perc alone") << "perc" << false << 0 << 0;
    QTest::newRow("perc0") << "perc0" << false << 0 << 0;
    QTest::newRow("perc1561") << "perc1561" << false << 0 << 0;
    QTest::newRow("perc x") << "perc x" << false << 0 << 0;
    QTest::newRow("perc -5") << "perc -5" << false << 0 << 0;
    QTest::newRow("upper case") << "ORAS" << false << 0 << 0;
    QTest::newRow("other word with minutes") << "napi30" << false << 0 << 0;
    QTest::newRow("hatastav") << "hatastav" << false << 0 << 0;
}

void TQgisLinkTest::averaging() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, mode);
    QFETCH(int, minutes);
    TAveraging a;
    QCOMPARE(ParseAveraging(text, a), ok);
    if (!ok) return;
    QCOMPARE(int(a.mode), mode);
    QCOMPARE(a.minutes, minutes);
}

void TQgisLinkTest::inputPath() {
    const QString dir = scratch_.filePath("utvonal");
    QDir().mkpath(dir + "/mappa.inp");
    WriteBytes(dir + "/jo.INP", "PRN x\r\n");
    WriteBytes(dir + "/rossz.txt", "PRN x\r\n");
    QVERIFY(InputPathProblem(dir + "/jo.INP").isEmpty());
    QVERIFY(!InputPathProblem(dir + "/rossz.txt").isEmpty());
    QVERIFY(!InputPathProblem(dir + "/nincs.inp").isEmpty());
    QVERIFY(!InputPathProblem(dir + "/mappa.inp").isEmpty());
    QVERIFY(!InputPathProblem(QString()).isEmpty());
    QVERIFY(InputPathProblem(dir + "/jo\x01.INP").contains("vezérlő"));
}

void TQgisLinkTest::dailyImpactAveraging() {
    for (const char* name : {"PM10", "pm10", "TSPM", "szálló_por", "POR"})
        QVERIFY2(NeedsDailyImpactAveraging(name), name);
    for (const char* name : {"NO2", "SO2", "CO"}) QVERIFY2(!NeedsDailyImpactAveraging(name), name);
}

// ---- Conversations -------------------------------------------------------------

void TQgisLinkTest::realRequestWithEngineAndGnuplot() {
    TFixture f(scratch_.filePath("Épület ő"));
    TScriptedDialogs boxes;
    const quint16 port = f.Port();
    QVERIFY(port != 0);
    // An unsaved edit of another project is saved without a question.
    const QString other = scratch_.filePath("masik.inp");
    WriteBytes(other, "PRN masik\r\n");
    f.w.LoadProject(other);
    f.w.InMemo->appendPlainText("LSZ CO");
    QVERIFY(f.w.sc_changed);

    const QByteArray escaped = Escaped(f.input);
    QByteArray ident, echo, answer, answer2, after, afterOk2;
    int dots = 0, dots2 = 0;
    TPeer peer([&](TPeerSocket& s) {
        if (!s.Connect(port)) return;
        s.Send("GO0");
        ident = s.ReadLine(10000);
        s.Send(escaped);
        echo = s.ReadLine(10000);
        s.Send("oras");
        answer = s.ReadPastHeartbeat(60000, dots);
        // The heartbeat goes on while the plug-in stays.
        after = s.ReadLine(5000);
        // A second request on the same connection: PM10, 30 minutes.
        s.Send("GO 1");
        s.ReadPastHeartbeat(10000, dots2);
        s.Send(escaped);
        s.ReadPastHeartbeat(10000, dots2);
        s.Send("perc 30");
        answer2 = s.ReadPastHeartbeat(60000, dots2);
        afterOk2 = s.ReadLine(5000);
        s.Close();
    });
    QVERIFY(peer.WaitDone());
    QCOMPARE(ident, QByteArray("PLUMDESK"));
    QCOMPARE(echo, ToWire("Hajra: " + f.input).chopped(2));
    QVERIFY(echo.contains("/?p?let ?/telep.inp"));
    QCOMPARE(answer, QByteArray("OK"));
    QCOMPARE(after, QByteArray("."));
    QCOMPARE(answer2, QByteArray("OK"));
    QCOMPARE(afterOk2, QByteArray("."));

    // The changed project was saved, then the requested one loaded.
    QCOMPARE(boxes.calls.size(), 0);
    QFile saved(other);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("LSZ CO"));
    QCOMPARE(f.w.futid, f.input);
    QVERIFY(!f.w.sc_changed);

    // The run log: connection, two requests each with engine and gnuplot,
    // then the end once the plug-in has gone.
    QTRY_VERIFY_WITH_TIMEOUT(f.link->QgisIP.isEmpty(), 5000);
    const QStringList log = f.w.RunLogLines();
    QVERIFY2(log.size() >= 9, qPrintable(log.join('\n')));
    QVERIFY2(log.first().endsWith(" QGIS kapcsolódás"), qPrintable(log.first()));
    QVERIFY2(log[1].endsWith(" QGIS számítás: telep.inp NO2 oras"), qPrintable(log[1]));
    QVERIFY2(log[2].contains("   plumcore \"" + f.input + "\" NO2 oras  ...OK"),
             qPrintable(log[2]));
    QVERIFY2(log[3].contains("   gnuplot \"") && log[3].endsWith("telep_NO2_oras.plt\"...OK"),
             qPrintable(log[3]));
    QVERIFY2(log[4].endsWith(" QGIS számítás:  OK"), qPrintable(log[4]));
    QVERIFY2(log[5].endsWith(" QGIS számítás: telep.inp PM10 perc 30"), qPrintable(log[5]));
    QVERIFY2(log[6].contains("\" PM10* perc 30 ...OK"), qPrintable(log[6]));
    QVERIFY2(log[7].endsWith("telep_PM10_perc.plt\"...OK"), qPrintable(log[7]));
    QVERIFY2(log[8].endsWith(" QGIS számítás:  OK"), qPrintable(log[8]));
    QVERIFY2(log.last().endsWith(" QGIS befejezés"), qPrintable(log.last()));
    QCOMPARE(f.Count("QGIS befejezés"), 1);

    // The results stay with the window: choices, grid and contour table.
    const QString dir = QFileInfo(f.input).absolutePath();
    QVERIFY(QFile::exists(dir + "/telep_NO2_oras.ktr"));
    QVERIFY(QFile::exists(dir + "/telep_PM10_perc.ktr"));
    QCOMPARE(Named<QComboBox>(*f.page, "cbAnyag")->currentText(), QStringLiteral("PM10"));
    QCOMPARE(Named<QComboBox>(*f.page, "cbATLAGOLAS")->currentIndex(), 1);
    QCOMPARE(Named<QSpinBox>(*f.page, "sePerc")->value(), 30);
    QCOMPARE(Named<QComboBox>(*f.page, "cbHatasatlagolas")->currentIndex(), 1);
    QVERIFY(!f.page->Qgisrunning);
    QTRY_VERIFY_WITH_TIMEOUT(!f.link->QgisTimer->isActive(), 5000);
}

// One request on a connection of its own: the lines after the averaging
// up to the answer (heartbeats skipped), "<closed>" when the workbench
// closed the connection instead.
QByteArray OneRequest(quint16 port, const QByteArray& request, const QByteArray& path,
                      const QByteArray& averaging) {
    QByteArray answer = "<no connection>";
    TPeer peer([&](TPeerSocket& s) {
        if (!s.Connect(port)) return;
        int dots = 0;
        s.Send(request);
        s.ReadPastHeartbeat(10000, dots);
        s.Send(path);
        s.ReadPastHeartbeat(10000, dots);
        s.Send(averaging);
        answer = s.ReadPastHeartbeat(60000, dots);
        s.Close();
    });
    if (!peer.WaitDone()) return "<peer hangs>";
    return answer;
}

// Requests that cannot be served close the connection (the plug-in expects
// that) with Qgisrunning cleared; a position outside the pollutant list
// gets the missing-pollutant warning, the contouring still follows and the
// answer is "OK"; an input the engine rejects answers "HIBA".
void TQgisLinkTest::refusedRequests() {
    TFixture f(scratch_.filePath("elutasitott"));
    const QString dir = QFileInfo(f.input).absolutePath();
    WriteBytes(dir + "/adat.txt", "PRN x\r\n");
    QFile in(f.input);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray broken = in.readAll();
    broken.replace("KHE 100 50 250", "KHE abc");
    WriteBytes(dir + "/hibas.inp", broken);

    struct TCase {
        QByteArray request, path, averaging, answer, logPart;
        QStringList boxes;
    };
    const QString noMaximum = "Nincs max. koncentráció fájl! Futassa a számítást előbb!";
    const QString base = dir + "/telep_NO2_oras";
    const QList<TCase> cases{
        {"GO0",
         (dir + "/nincs.inp").toUtf8(),
         "oras",
         "<closed>",
         "QGIS számítás: HIBA(a bemeneti fájl nem létezik: ",
         {}},
        {"GO0",
         (dir + "/adat.txt").toUtf8(),
         "oras",
         "<closed>",
         "QGIS számítás: HIBA(a bemeneti fájl nem .inp",
         {}},
        {"GO0",
         f.input.toUtf8(),
         "napi",
         "<closed>",
         "QGIS számítás: HIBA(ismeretlen átlagolás: napi)",
         {}},
        {"GO0",
         f.input.toUtf8(),
         "perc",
         "<closed>",
         "QGIS számítás: HIBA(ismeretlen átlagolás: perc)",
         {}},
        {"GO9",
         f.input.toUtf8(),
         "oras",
         "OK",
         "QGIS számítás:  OK",
         {"Nem adott meg légszennyező komponenst a futtatáshoz!", noMaximum, base + ".mxc"}},
        {"GO-1",
         f.input.toUtf8(),
         "oras",
         "OK",
         "QGIS számítás:  OK",
         {"Nem adott meg légszennyező komponenst a futtatáshoz!", noMaximum, base + ".mxc"}},
        {"GO0",
         (dir + "/hibas.inp").toUtf8(),
         "oras",
         "HIBA",
         "hibas.inp\" NO2 oras  ...HIBA(",
         {}},
    };
    const quint16 port = f.Port();
    for (const TCase& c : cases) {
        const QString row = QString::fromUtf8(c.request + ' ' + c.path + ' ' + c.averaging);
        TScriptedDialogs boxes;
        const int before = f.w.RunLogLines().size();
        QCOMPARE(OneRequest(port, c.request, c.path, c.averaging), c.answer);
        QTRY_VERIFY_WITH_TIMEOUT(f.link->QgisIP.isEmpty(), 5000);
        QVERIFY2(!f.page->Qgisrunning, qPrintable(row));
        QVERIFY2(!f.w.RunInProgress(), qPrintable(row));
        const QStringList log = f.w.RunLogLines().mid(before);
        QVERIFY2(log.join('\n').contains(QString::fromUtf8(c.logPart)),
                 qPrintable(row + '\n' + log.join('\n')));
        QCOMPARE(boxes.MessageTexts(), c.boxes);
        if (!c.boxes.isEmpty()) QCOMPARE(boxes.calls[0].type, TMsgType::Warning);
    }
    // Only the broken input reached the engine, and it was not contoured.
    QCOMPARE(f.Count("   plumcore "), 1);
    QCOMPARE(f.Count("gnuplot"), 0);

    // A changed project that cannot be written (its folder is gone) is not
    // replaced: its error box, then the connection closes.
    f.w.futid = scratch_.filePath("eltunt/projekt.inp");
    f.w.InMemo->setPlainText("PRN nem menthető");
    QVERIFY(f.w.sc_changed);
    TScriptedDialogs boxes;
    QCOMPARE(OneRequest(port, "GO0", f.input.toUtf8(), "oras"), QByteArray("<closed>"));
    QTRY_VERIFY_WITH_TIMEOUT(f.link->QgisIP.isEmpty(), 5000);
    QCOMPARE(boxes.calls.size(), 1);
    QCOMPARE(boxes.calls[0].type, TMsgType::Error);
    QCOMPARE(f.w.InMemo->toPlainText(), QStringLiteral("PRN nem menthető"));
    QVERIFY(f.w.sc_changed);
    QVERIFY(!f.page->Qgisrunning);
    QCOMPARE(f.Count("QGIS számítás: HIBA(a megváltozott projekt nem menthető)"), 1);
}

// A changed unnamed project whose save dialog the user cancels is given up
// and the request runs; the engine's grid of far-away receptors is all 0,
// so gnuplot is not started and the answer is that of a finished
// contouring.
void TQgisLinkTest::cancelledSaveAndNothingToContour() {
    TFixture f(scratch_.filePath("nulla"));
    QFile in(f.input);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray far = in.readAll();
    in.close();
    far.replace("REC 1000 1000 50 50 2 650050 240100", "REC 200 200 50 50 2 950050 540100");
    far.replace("650400 240300 1,5", "950400 540300 1,5");
    WriteBytes(f.input, far);
    f.w.InMemo->setPlainText("PRN névtelen");
    QVERIFY(f.w.futid.isEmpty() && f.w.sc_changed);
    TScriptedDialogs boxes;
    boxes.File(QString());  // the save dialog is cancelled
    QCOMPARE(OneRequest(f.Port(), "GO0", f.input.toUtf8(), "eves"), QByteArray("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(f.link->QgisIP.isEmpty(), 5000);
    QCOMPARE(boxes.calls.size(), 1);
    QCOMPARE(boxes.calls[0].kind, TScriptedDialogs::TKind::SaveFile);
    QCOMPARE(f.w.futid, f.input);
    const QStringList log = f.w.RunLogLines();
    QVERIFY2(log.size() == 5, qPrintable(log.join('\n')));
    QVERIFY2(log[1].endsWith(" QGIS számítás: telep.inp NO2 eves"), qPrintable(log[1]));
    QVERIFY2(log[2].endsWith("\" NO2 eves  ...OK"), qPrintable(log[2]));
    QVERIFY2(log[3].endsWith(" QGIS számítás:  OK"), qPrintable(log[3]));
    QVERIFY2(TMainWindow::MemoLastLine(f.w.OutMemo).startsWith("Nincs mit kontúrozni: "),
             qPrintable(TMainWindow::MemoLastLine(f.w.OutMemo)));
    QVERIFY(!QFile::exists(QFileInfo(f.input).absolutePath() + "/telep_NO2_eves.plt"));
    QVERIFY(!f.page->Qgisrunning);
}

// A port another program holds: the run log says, in Hungarian, that the
// GIS link is not available and why.
void TQgisLinkTest::portTaken() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    QSettings settings(QStringLiteral("Vantaris"), QStringLiteral("PLUMORA"));
    settings.setValue(QStringLiteral("QGIS/Port"), holder.serverPort());
    settings.sync();
    TFixture f(scratch_.filePath("foglalt"));
    settings.setValue(QStringLiteral("QGIS/Port"), 0);
    settings.sync();
    QCOMPARE(f.Port(), quint16(0));
    const QStringList log = f.w.RunLogLines();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].endsWith(
                 QStringLiteral(
                     " A QGIS kapcsolat nem érhető el: a(z) %1. porton nem fogadható kapcsolat "
                     "(a portot már egy másik program használja).")
                     .arg(holder.serverPort())),
             qPrintable(log[0]));
}

void TQgisLinkTest::malformedLines() {
    TFixture f(scratch_.filePath("hibas sorok"));
    const quint16 port = f.Port();
    bool goAlone = false, empty = false, overlong = false;
    QByteArray ignoredThenIdent, echoOfHigh, answerOfHigh;
    TPeer peer([&](TPeerSocket& s) {
        // A word other than "GO" with a number is ignored; the next request is
        // served. A byte above 127 reads as "?".
        if (!s.Connect(port)) return;
        s.Send("XX12");
        s.Send("GO1");
        ignoredThenIdent = s.ReadLine(10000);
        s.Send("\xc5\x91.inp");
        echoOfHigh = s.ReadLine(10000);
        s.Send("oras");
        int dots = 0;
        // No such input: the request breaks off and the connection closes.
        answerOfHigh = s.ReadPastHeartbeat(10000, dots);
        s.Close();
        // "GO" without a position ends the connection.
        if (!s.Connect(port)) return;
        s.Send("GO");
        goAlone = s.WaitClosed(5000);
        s.Close();
        // So does an empty line.
        if (!s.Connect(port)) return;
        s.Send("");
        empty = s.WaitClosed(5000);
        s.Close();
        // And a line beyond any length.
        if (!s.Connect(port)) return;
        s.SendRaw(QByteArray(100000, 'G'));
        overlong = s.WaitClosed(5000);
        s.Close();
    });
    QVERIFY(peer.WaitDone());
    QCOMPARE(ignoredThenIdent, QByteArray("PLUMDESK"));
    QCOMPARE(echoOfHigh, QByteArray("Hajra: ??.inp"));
    QCOMPARE(answerOfHigh, QByteArray("<closed>"));
    QVERIFY(goAlone);
    QVERIFY(empty);
    QVERIFY(overlong);
    QTRY_VERIFY_WITH_TIMEOUT(f.link->QgisIP.isEmpty(), 5000);
    QCOMPARE(f.Count("QGIS kapcsolódás"), 4);
    QCOMPARE(f.Count("QGIS befejezés"), 4);
    QCOMPARE(f.Count("QGIS számítás: HIBA(a bemeneti fájl nem létezik: ??.inp)"), 1);
}

void TQgisLinkTest::peerLeavesMidRun() {
    qputenv("PATH", fakeBin_.toLocal8Bit() + ':' + path_);
    TFixture f(scratch_.filePath("elment"));
    TScriptedDialogs boxes;
    const quint16 port = f.Port();
    int dots = 0;
    QByteArray firstAfterEcho;
    TPeer peer([&](TPeerSocket& s) {
        if (!s.Connect(port)) return;
        s.Send("GO0");
        s.ReadLine(10000);
        s.Send(f.input.toUtf8());
        s.ReadLine(10000);
        s.Send("oras");
        // The heartbeat of the running request, then the plug-in is gone.
        firstAfterEcho = s.ReadLine(10000);
        if (firstAfterEcho == ".") ++dots;
        s.Close();
    });
    QVERIFY(peer.WaitDone());
    QCOMPARE(firstAfterEcho, QByteArray("."));
    // The next heartbeat finds no plug-in: the engine is stopped, the end is
    // logged after the run's own end.
    QTRY_VERIFY_WITH_TIMEOUT(f.link->QgisIP.isEmpty(), 15000);
    qputenv("PATH", path_);
    QVERIFY(!f.w.RunInProgress());
    QVERIFY(!f.page->Qgisrunning);
    QVERIFY(!f.link->QgisTimer->isActive());
    const QStringList log = f.w.RunLogLines();
    QVERIFY2(log.size() == 4, qPrintable(log.join('\n')));
    QVERIFY2(log[2].endsWith(" oras  ...LEÁLLÍTVA"), qPrintable(log[2]));
    QVERIFY2(log[3].endsWith(" QGIS befejezés"), qPrintable(log[3]));
    QCOMPARE(Named<QToolButton>(*f.page, "sbFuttat")->text(), QStringLiteral("FUTTATÁS"));
    QVERIFY(boxes.calls.isEmpty());
}

void TQgisLinkTest::stopOnPageAndSecondPlugin() {
    qputenv("PATH", fakeBin_.toLocal8Bit() + ':' + path_);
    TFixture f(scratch_.filePath("stop"));
    TScriptedDialogs boxes;
    const quint16 port = f.Port();
    std::atomic<bool> firstBeat{false}, secondDone{false};
    bool secondClosed = false;
    QByteArray answer, afterAnswer;
    int dots = 0;  // heartbeat lines before the answer
    TPeer first([&](TPeerSocket& s) {
        if (!s.Connect(port)) return;
        s.Send("GO0");
        s.ReadLine(10000);
        s.Send(f.input.toUtf8());
        s.ReadLine(10000);
        s.Send("eves");
        if (s.ReadLine(10000) != ".") return;
        firstBeat = true;
        ++dots;
        answer = s.ReadPastHeartbeat(30000, dots);
        // After "STOP" the heartbeat stays off.
        afterAnswer = s.ReadLine(3000);
        s.Close();
    });
    TPeer second([&](TPeerSocket& s) {
        QElapsedTimer t;
        t.start();
        while (!firstBeat && t.elapsed() < 20000) QThread::msleep(10);
        if (s.Connect(port)) secondClosed = s.WaitClosed(5000);
        secondDone = true;
    });
    // Once the second plug-in has been turned away, the user presses "STOP".
    QTimer presser;
    presser.setInterval(20);
    connect(&presser, &QTimer::timeout, this, [&] {
        if (secondDone && Named<QToolButton>(*f.page, "sbFuttat")->text() == "STOP") {
            presser.stop();
            Named<QToolButton>(*f.page, "sbFuttat")->click();
        }
    });
    presser.start();
    QVERIFY(first.WaitDone());
    QVERIFY(second.WaitDone());
    qputenv("PATH", path_);
    QVERIFY(secondClosed);
    QCOMPARE(answer, QByteArray("OK"));
    QCOMPARE(afterAnswer, QByteArray("<timeout>"));
    QTRY_VERIFY_WITH_TIMEOUT(f.link->QgisIP.isEmpty(), 5000);
    QCOMPARE(f.Count("QGIS kapcsolódás"), 1);
    QCOMPARE(f.Count("QGIS befejezés"), 1);
    QCOMPARE(f.Count(" eves  ...LEÁLLÍTVA"), 1);
    QCOMPARE(f.Count("gnuplot"), 0);
    QVERIFY(!f.page->Qgisrunning);
    QVERIFY(boxes.calls.isEmpty());
}

void TQgisLinkTest::windowClosedMidRun() {
    qputenv("PATH", fakeBin_.toLocal8Bit() + ':' + path_);
    const QString dir = scratch_.filePath("bezar");
    QDir().mkpath(dir);
    for (const char* name : {"telep.inp", "telep.met", "telep.hmt"})
        QFile::copy(kExample + u'/' + name, dir + u'/' + name);
    auto* w = new TMainWindow;
    InstallWorkbenchPages(*w);
    w->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<TMainWindow> window(w);
    TScriptedDialogs boxes;
    boxes.Button(mbYes);  // "Tényleg befejezi a munkát?"
    const quint16 port = w->findChild<TQgisLink*>()->ListeningPort();
    // The user closes the window while the request's engine runs.
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (window && window->DosComPlumora->Running()) {
            closer.stop();
            window->close();
        }
    });
    closer.start();
    QByteArray last;
    const QString input = dir + "/telep.inp";
    TPeer peer([&](TPeerSocket& s) {
        if (!s.Connect(port)) return;
        int dots = 0;
        s.Send("GO0");
        s.ReadPastHeartbeat(10000, dots);
        s.Send(input.toUtf8());
        s.ReadPastHeartbeat(10000, dots);
        s.Send("oras");
        last = s.ReadPastHeartbeat(20000, dots);
    });
    QVERIFY(peer.WaitDone());
    qputenv("PATH", path_);
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
    QCOMPARE(last, QByteArray("<closed>"));
}

QTEST_MAIN(TQgisLinkTest)
#include "tst_qgislink.moc"
