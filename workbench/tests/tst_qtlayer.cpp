// The workbench's thin layer over Qt: text encodings, number texts, the
// handler guard, command lines and the program search.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "dialogs.h"
#include "doscommandzk.h"
#include "errorguard.h"
#include "numformat.h"
#include "programsearch.h"
#include "qttranslation.h"
#include "scripteddialogs.h"
#include "textcodec.h"
#include "textfile.h"
#include "workbencherror.h"

// Tests the workbench's Qt layer with Qt Test: each private slot is one test, and each slot ending
// in _data fills a table whose rows QTest feeds one by one into the slot of the same name. The
// encoding tests decode bytes and encode them back. The number tests change the global decimal
// separator and rely on TSeparatorScope to restore it. The guard test answers its error boxes from
// a TScriptedDialogs script, and the last test drives real modal dialogs through a polling timer.
// The metatype declaration lets TTextEncoding be a data column.
Q_DECLARE_METATYPE(TTextEncoding)

class TQtLayerTest : public QObject {
    Q_OBJECT

private slots:
    void detectsEncoding_data();
    void detectsEncoding();
    void windows1250KeepsEveryByte();
    void windows1250HungarianLetters();
    void reportsCharacterOutsideEncoding();
    void writeRefusesUnencodableText();
    void writeFailureLeavesFileAlone();
    void formatsWithSeparator_data();
    void formatsWithSeparator();
    void parsesNumbers_data();
    void parsesNumbers();
    void guardShowsErrorAndSkipsRest();
    void splitsCommandLine_data();
    void splitsCommandLine();
    void programSearchSkipsCurrentFolder();
    void standardBoxesSpeakHungarian();

private:
    // Saves the decimal separator when the scope is created and restores it when the scope is
    // destroyed. A failed QCOMPARE returns from the test early, and without this a later row or
    // test would start with the wrong separator.
    struct TSeparatorScope {
        QChar saved = DecimalSeparator();
        ~TSeparatorScope() { SetDecimalSeparator(saved); }
    };
};

// Each row gives raw bytes, the encoding DecodeText is expected to detect, and the text it should
// produce. Bytes that are not valid UTF-8 (overlong, surrogate, truncated) must fall back to
// Windows-1250. A byte-order mark only counts when valid UTF-8 follows it; otherwise the mark's
// bytes are decoded as Windows-1250 text too.
void TQtLayerTest::detectsEncoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TTextEncoding>("encoding");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("PRN teszt\r\n") << TTextEncoding::Utf8
                           << QStringLiteral("PRN teszt\r\n");
    QTest::newRow("utf8") << QByteArray("\xC5\x91z") << TTextEncoding::Utf8 << QStringLiteral("őz");
    QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF\xC3\xA1") << TTextEncoding::Utf8Bom
                         << QStringLiteral("á");
    QTest::newRow("cp1250") << QByteArray("\xF5z") << TTextEncoding::Windows1250
                            << QStringLiteral("őz");
    QTest::newRow("overlong") << QByteArray("\xC0\x80") << TTextEncoding::Windows1250
                              << QStringLiteral("Ŕ€");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << TTextEncoding::Windows1250
                               << QStringLiteral("í\u00A0€");
    QTest::newRow("truncated") << QByteArray("a\xE2\x82") << TTextEncoding::Windows1250
                               << QStringLiteral("aâ\u201A");
    QTest::newRow("bom then cp1250")
        << QByteArray("\xEF\xBB\xBF\xF5") << TTextEncoding::Windows1250 << QStringLiteral("ď»żő");
}

void TQtLayerTest::detectsEncoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(TTextEncoding, encoding);
    QFETCH(QString, text);
    const TDecodedText decoded = DecodeText(bytes);
    QCOMPARE(decoded.encoding, encoding);
    QCOMPARE(decoded.text, text);
    // Encoding the decoded text in the detected encoding must give back the exact input bytes.
    // This means detection may never lose data, and Utf8Bom must carry the mark through.
    QByteArray back;
    QVERIFY(EncodeText(decoded.text, decoded.encoding, back));
    QCOMPARE(back, bytes);
}

void TQtLayerTest::windows1250KeepsEveryByte() {
    QByteArray all;
    // Every byte value from 1 to 255 must map to exactly one character, so the text size equals
    // the byte count, and must encode back unchanged.
    for (int b = 1; b < 256; ++b) all.append(char(b));
    const QString text = DecodeWindows1250(all);
    QCOMPARE(text.size(), all.size());
    QByteArray back;
    QVERIFY(EncodeText(text, TTextEncoding::Windows1250, back));
    QCOMPARE(back, all);
}

void TQtLayerTest::windows1250HungarianLetters() {
    const QString letters = QStringLiteral("áéíóöőúüűÁÉÍÓÖŐÚÜŰ€„”");
    QByteArray bytes;
    QVERIFY(EncodeText(letters, TTextEncoding::Windows1250, bytes));
    QCOMPARE(bytes, QByteArray("\xE1\xE9\xED\xF3\xF6\xF5\xFA\xFC\xFB\xC1\xC9\xCD\xD3\xD6\xD5\xDA"
                               "\xDC\xDB\x80\x84\x94"));
}

void TQtLayerTest::reportsCharacterOutsideEncoding() {
    QByteArray out;
    qsizetype bad = -1;
    // The index counts UTF-16 units from zero: a0 b1 newline2 ő3 space4 ñ5. ő is in Windows-1250,
    // so the first failure is ñ at 5, and on failure the output stays empty.
    QVERIFY(!EncodeText(QStringLiteral("ab\nő ñ"), TTextEncoding::Windows1250, out, &bad));
    QCOMPARE(bad, 5);
    QVERIFY(out.isEmpty());
    // UTF-8 holds every character but a lone surrogate.
    QVERIFY(EncodeText(QStringLiteral("ñ 😀"), TTextEncoding::Utf8, out));
    // QChar(0xD800) is a high surrogate with no low surrogate after it, so it cannot be encoded
    // even as UTF-8. It sits at index 1.
    QString lone = QStringLiteral("x");
    lone.append(QChar(0xD800));
    QVERIFY(!EncodeText(lone, TTextEncoding::Utf8, out, &bad));
    QCOMPARE(bad, 1);
}

// A refused write must name the place of the bad character and the target encoding, and must leave
// the existing file untouched.
void TQtLayerTest::writeRefusesUnencodableText() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.inp"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("eredeti\r\n");
    f.close();
    try {
        WriteTextFile(path, QStringLiteral("PRN x\r\nLSZ ñ"), TTextEncoding::Windows1250);
        QFAIL("no error");
    } catch (const TWorkbenchError& e) {
        // Lines and characters are counted from 1 in the message: the second line "LSZ ñ" has ñ as
        // its fifth character.
        QVERIFY2(e.Message().contains(QStringLiteral("2. sor 5. karaktere („ñ”)")),
                 qPrintable(e.Message()));
        QVERIFY(e.Message().contains(QStringLiteral("Windows-1250")));
    }
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("eredeti\r\n"));
}

void TQtLayerTest::writeFailureLeavesFileAlone() {
    QTemporaryDir dir;
    // A folder where the file should be: the write fails, the folder stays.
    const QString path = dir.filePath(QStringLiteral("busy.inp"));
    QVERIFY(QDir().mkpath(path));
    QVERIFY_THROWS_EXCEPTION(TWorkbenchError, WriteFileAtomic(path, "x"));
    QVERIFY(QFileInfo(path).isDir());
    // A missing parent folder must also end in TWorkbenchError rather than silently doing nothing.
    QVERIFY_THROWS_EXCEPTION(TWorkbenchError,
                             WriteFileAtomic(dir.filePath(QStringLiteral("no/such/dir/f")), "x"));
}

void TQtLayerTest::formatsWithSeparator_data() {
    QTest::addColumn<QChar>("separator");
    // FormatFixed takes the value, then the decimals, then the minimum width, as in the printf
    // pattern shown beside each column.
    QTest::addColumn<QString>("fixed31");   // "%3.1f"
    QTest::addColumn<QString>("fixed33");   // "%3.3f"
    QTest::addColumn<QString>("pattern2");  // "0.##"
    QTest::addColumn<double>("value");
    QTest::newRow("comma") << QChar(u',') << QStringLiteral("12,3") << QStringLiteral("12,346")
                           << QStringLiteral("12,35") << 12.3456;
    QTest::newRow("point") << QChar(u'.') << QStringLiteral("12.3") << QStringLiteral("12.346")
                           << QStringLiteral("12.35") << 12.3456;
    QTest::newRow("padded") << QChar(u'.') << QStringLiteral("0.5") << QStringLiteral("0.500")
                            << QStringLiteral("0.5") << 0.5;
    QTest::newRow("whole") << QChar(u',') << QStringLiteral("10,0") << QStringLiteral("10,000")
                           << QStringLiteral("10") << 10.0;
    // -0.0012 rounded to one decimal must print as 0.0 without a minus sign, but at three decimals
    // it keeps the sign, giving -0.001.
    QTest::newRow("negative zero") << QChar(u'.') << QStringLiteral("0.0")
                                   << QStringLiteral("-0.001") << QStringLiteral("0") << -0.0012;
}

void TQtLayerTest::formatsWithSeparator() {
    TSeparatorScope scope;
    QFETCH(QChar, separator);
    QFETCH(double, value);
    SetDecimalSeparator(separator);
    QTEST(FormatFixed(value, 1, 3), "fixed31");
    QTEST(FormatFixed(value, 3, 3), "fixed33");
    QTEST(FormatPattern(value, 2), "pattern2");
    // Width 6 pads "2.0" on the left with three spaces to "   2.0", using the current separator.
    QCOMPARE(FormatFixed(2.0, 1, 6), QStringLiteral("   2") + separator + u'0');
    QCOMPARE(FloatToStr(0.1), QStringLiteral("0") + separator + u'1');
}

void TQtLayerTest::parsesNumbers_data() {
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    // Surrounding blanks are allowed, but only the current separator is accepted, so "3.5" fails
    // under a comma. Infinity, NaN, overflow and trailing text must all throw EConvertError.
    QTest::newRow("comma ok") << QChar(u',') << QStringLiteral(" 3,5 ") << true << 3.5;
    QTest::newRow("point under comma") << QChar(u',') << QStringLiteral("3.5") << false << 0.0;
    QTest::newRow("point ok") << QChar(u'.') << QStringLiteral("-2.25") << true << -2.25;
    QTest::newRow("comma under point") << QChar(u'.') << QStringLiteral("2,25") << false << 0.0;
    QTest::newRow("exponent") << QChar(u'.') << QStringLiteral("+1e3") << true << 1000.0;
    QTest::newRow("empty") << QChar(u'.') << QString() << false << 0.0;
    QTest::newRow("word") << QChar(u'.') << QStringLiteral("abc") << false << 0.0;
    QTest::newRow("inf") << QChar(u'.') << QStringLiteral("inf") << false << 0.0;
    QTest::newRow("nan") << QChar(u'.') << QStringLiteral("nan") << false << 0.0;
    QTest::newRow("overflow") << QChar(u'.') << QStringLiteral("1e999") << false << 0.0;
    QTest::newRow("trailing text") << QChar(u'.') << QStringLiteral("12m") << false << 0.0;
}

void TQtLayerTest::parsesNumbers() {
    TSeparatorScope scope;
    QFETCH(QChar, separator);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    SetDecimalSeparator(separator);
    if (valid) {
        QCOMPARE(StrToFloat(text), value);
    } else {
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToFloat(text));
    }
    // These integer checks do not depend on the row and run for each one. They expect trimming to
    // work and expect decimals, out-of-range values and empty text to be rejected.
    QCOMPARE(StrToInt(QStringLiteral(" -7 ")), -7);
    QVERIFY_THROWS_EXCEPTION(EConvertError, StrToInt(QStringLiteral("1.5")));
    QVERIFY_THROWS_EXCEPTION(EConvertError, StrToInt(QStringLiteral("99999999999")));
    QVERIFY_THROWS_EXCEPTION(EConvertError, StrToInt(QString()));
}

void TQtLayerTest::guardShowsErrorAndSkipsRest() {
    TScriptedDialogs dialogs;
    // Two OK answers are queued, one for each failing Guard call below.
    dialogs.Button(mbOK).Button(mbOK);
    bool after = false;
    // The EConvertError from StrToInt must end the lambda before after is set, and must show its
    // message as an error box titled with AppTitle().
    Guard(nullptr, [&] {
        StrToInt(QStringLiteral("x"));
        after = true;
    });
    QVERIFY(!after);
    // A plain std::exception is shown with its what() text as the message.
    Guard(nullptr, [] { throw std::runtime_error("valami elromlott"); });
    bool ran = false;
    // A lambda that does not throw must run to the end and show no box. The calls count of 2
    // confirms this.
    Guard(nullptr, [&] { ran = true; });
    QVERIFY(ran);
    QCOMPARE(dialogs.calls.size(), 2);
    QCOMPARE(dialogs.calls[0].text, QStringLiteral("'x' nem érvényes egész szám"));
    QCOMPARE(dialogs.calls[0].type, TMsgType::Error);
    QCOMPARE(dialogs.calls[0].caption, AppTitle());
    QCOMPARE(dialogs.calls[1].text, QStringLiteral("valami elromlott"));
    QVERIFY(dialogs.unscripted.isEmpty());
}

void TQtLayerTest::splitsCommandLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("parts");
    // Double quotes group blanks into one argument and are removed. A quote pair with nothing
    // inside gives an empty argument. A doubled quote inside quotes gives one literal quote. A
    // line of blanks gives no parts.
    QTest::newRow("engine") << QStringLiteral("plumcore \"/home/a b/x.inp\" NO2* oras ")
                            << QStringList{"plumcore", "/home/a b/x.inp", "NO2*", "oras"};
    QTest::newRow("minutes") << QStringLiteral("plumcore \"x.inp\" SO2 perc 30")
                             << QStringList{"plumcore", "x.inp", "SO2", "perc", "30"};
    QTest::newRow("tabs and runs of blanks")
        << QStringLiteral("  a\t\tb   c") << QStringList{"a", "b", "c"};
    QTest::newRow("empty quotes") << QStringLiteral("a \"\" b") << QStringList{"a", "", "b"};
    QTest::newRow("doubled quote") << QStringLiteral("a \"x\"\"y\"") << QStringList{"a", "x\"y"};
    QTest::newRow("nothing") << QStringLiteral("   ") << QStringList{};
}

void TQtLayerTest::splitsCommandLine() {
    QFETCH(QString, line);
    QTEST(SplitCommandLine(line), "parts");
    // Round trip: quoting a path that holds blanks and quotes, then splitting the line, must give
    // back the path unchanged.
    const QString odd = QStringLiteral("/tmp/a \"b\" c.inp");
    QCOMPARE(SplitCommandLine(QStringLiteral("p ") + TDosCommandZk::QuoteArgument(odd)),
             (QStringList{"p", odd}));
}

void TQtLayerTest::programSearchSkipsCurrentFolder() {
    QTemporaryDir dir;
    const QString name = QStringLiteral("plumtest_only_here");
    QFile prog(dir.filePath(name));
    QVERIFY(prog.open(QIODevice::WriteOnly));
    prog.write("#!/bin/sh\nexit 0\n");
    prog.close();
    prog.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString savedDir = QDir::currentPath();
    const QByteArray savedPath = qgetenv("PATH");
    QDir::setCurrent(dir.path());
    // Neither the "." entry nor the empty entry between the two colons may make FindProgram look
    // in the current folder, where the program lies.
    qputenv("PATH", "/usr/bin:.::bin");
    const QString fromCwd = FindProgram(name);
    qputenv("PATH", (dir.path() + QStringLiteral(":/usr/bin")).toLocal8Bit());
    const QString fromPath = FindProgram(name);
    // The folder and PATH are restored before any check, because a failing check returns at once
    // and would leave them changed for later tests.
    QDir::setCurrent(savedDir);
    qputenv("PATH", savedPath);
    QVERIFY(fromCwd.isEmpty());
    QCOMPARE(fromPath, dir.filePath(name));
    // The program's own folder comes first.
    QCOMPARE(FindProgram(QStringLiteral("plumfake")),
             QCoreApplication::applicationDirPath() + "/plumfake");
    QVERIFY(FindProgram(QStringLiteral("no_such_program_here")).isEmpty());
}

namespace {

// The captions of the buttons of the modal box that shows next (accelerator
// marks dropped); the box is then closed as if cancelled.
QStringList ButtonsOfNextBox(const std::function<void()>& show) {
    // The box's exec() blocks inside show(). A 10 ms timer is used because its callback still runs
    // from the dialog's nested event loop, and it waits until a modal widget exists.
    QStringList captions;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        poll.stop();
        // Only buttons inside a QDialogButtonBox are counted, so other buttons in a file dialog's
        // own widgets are left out.
        for (const QAbstractButton* b : box->findChildren<QAbstractButton*>())
            if (b->parent() && qobject_cast<QDialogButtonBox*>(b->parent()))
                captions << QString(b->text()).remove(u'&');
        // Rejecting the dialog ends its event loop, so show() returns. The result is then sorted,
        // which keeps the check independent of the platform's button order.
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
    });
    poll.start(10);
    show();
    captions.sort();
    return captions;
}

}  // namespace

// With Qt's Hungarian catalogue installed, the real message boxes and file
// dialogs of the workbench read Hungarian.
void TQtLayerTest::standardBoxesSpeakHungarian() {
    // Fails with a hint naming the package that provides Qt's Hungarian catalogue.
    QVERIFY2(InstallQtTranslation(*qApp), "qtbase_hu missing (Debian: qt6-translations-l10n)");
    // The expected lists are in sorted order because ButtonsOfNextBox sorts the captions.
    QCOMPARE(ButtonsOfNextBox([] {
                 MessageDlg(nullptr, "Kérdés?", TMsgType::Confirmation, mbYes | mbNo | mbCancel);
             }),
             (QStringList{"Igen", "Mégse", "Nem"}));
    QCOMPARE(ButtonsOfNextBox([] { ShowMessage(nullptr, "Üzenet"); }), QStringList{"OK"});
    QTemporaryDir dir;
    TFileDialogOptions options;
    // Opening in an empty temporary folder keeps the dialog from depending on the machine's files.
    options.initialDir = dir.path();
    QCOMPARE(ButtonsOfNextBox([&] { Dialogs().OpenFileName(nullptr, options); }),
             (QStringList{"Megnyitás", "Mégse"}));
    QCOMPARE(ButtonsOfNextBox([&] { Dialogs().SaveFileName(nullptr, options); }),
             (QStringList{"Mentés", "Mégse"}));
}

// Creates the QApplication that the widget tests need and runs every private slot in declaration
// order.
QTEST_MAIN(TQtLayerTest)
#include "tst_qtlayer.moc"
