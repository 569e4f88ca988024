// The project editor: new, open, save and save as with the save question,
// the keyword templates, the encodings of saved files and the text search.
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>
#include <algorithm>

#include "finddialog.h"
#include "keywordtemplates.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "testfiles.h"
#include "windowkit.h"

namespace {

// The buttons of the column beside the editor, top to bottom: the keyword
// templates, then "DXF import" and "Szövegrészlet keresés".
QList<QPushButton*> ButtonColumn(TMainWindow& w) {
    // Collects only the direct QPushButton children of the frame "Panel5", so buttons nested
    // deeper are left out. The list follows the frame's child order, which the tests take as top
    // to bottom.
    return Named<QFrame>(w, "Panel5")
        ->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

// Each private slot is one Qt Test function. A slot ending in "_data" fills a table, and its
// namesake runs once for every row of that table.
class TEditorTest : public QObject {
    Q_OBJECT

private slots:
    void startsUnnamedAndUnchanged();
    void typingMarksChanged();
    void projectStateTable_data();
    void projectStateTable();
    void templatesInsertTheirExactText();
    void templateReplacesSelection();
    void captionsKeepClearOfButtonEdges();
    void roundTripsFilesByteForByte_data();
    void roundTripsFilesByteForByte();
    void editedWindows1250ProjectStaysWindows1250();
    void unencodableCharacterIsReportedBeforeSaving();
    void failedSaveKeepsChangedFlag();
    void unreadableFileLeavesEditorAlone();
    void findSearchesForward();
    void findOptions_data();
    void findOptions();
};

// A fresh window has no file name, no unsaved change, an empty editor and "Névtelen" in both
// captions. It also starts with UTF-8 as the project encoding, the pale yellow editor background
// and no line wrapping.
void TEditorTest::startsUnnamedAndUnchanged() {
    TMainWindow w;
    QVERIFY(w.futid.isEmpty());
    QVERIFY(!w.sc_changed);
    QVERIFY(Named<QPlainTextEdit>(w, "InMemo")->document()->isEmpty());
    QCOMPARE(Named<QLabel>(w, "Panel15")->text(), QStringLiteral("Adatabevitel - Névtelen"));
    QCOMPARE(Named<QLabel>(w, "Panel11")->text(), QStringLiteral("Számítás - Névtelen"));
    QCOMPARE(w.ProjectEncoding(), TTextEncoding::Utf8);
    QCOMPARE(Named<QPlainTextEdit>(w, "InMemo")->palette().color(QPalette::Base),
             QColor(253, 254, 224));
    QCOMPARE(Named<QPlainTextEdit>(w, "InMemo")->lineWrapMode(), QPlainTextEdit::NoWrap);
}

void TEditorTest::typingMarksChanged() {
    TMainWindow w;
    int refreshes = 0;
    // Futasnev is replaced by a counter, so the test can see that typing calls it at least once.
    w.Futasnev = [&] { ++refreshes; };
    // keyClicks sends one key event per character, so the change arrives through the editor's own
    // input path.
    QTest::keyClicks(Named<QPlainTextEdit>(w, "InMemo"), QStringLiteral("PRN x"));
    QVERIFY(w.sc_changed);
    QVERIFY(refreshes > 0);
    // The " [módosítva]" suffix has to appear on both captions, the input page's and the
    // calculation page's.
    QCOMPARE(Named<QLabel>(w, "Panel15")->text(),
             QStringLiteral("Adatabevitel - Névtelen [módosítva]"));
    QCOMPARE(Named<QLabel>(w, "Panel11")->text(),
             QStringLiteral("Számítás - Névtelen [módosítva]"));
}

// One row: a project (named a.inp or unnamed, changed or not), one action,
// the answers to the boxes it shows, and the state afterwards.
void TEditorTest::projectStateTable_data() {
    // named loads a.inp first. changed types "LSZ NO2" at the end before the action runs.
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("answers");  // "yes" "no" "cancel" "file:NAME" "file:"
    QTest::addColumn<QString>("boxes");        // Q question, O open dialog, S save dialog
    // A name inside the temporary folder, compared later as a full path, or empty when the project
    // must end unnamed.
    QTest::addColumn<QString>("futid");        // file name in the folder, or empty
    QTest::addColumn<bool>("changedAfter");
    QTest::addColumn<QString>("text");       // editor text afterwards
    QTest::addColumn<QStringList>("files");  // "NAME=content" of files written

    // a and b are the seeded files as text. aEdited is a.inp after the typed line, and edited is
    // an unnamed editor holding only the typed line, all with CR LF line ends as EditorText gives
    // them.
    const QString a = QStringLiteral("PRN a\r\n");
    const QString aEdited = QStringLiteral("PRN a\r\nLSZ NO2\r\n");
    const QString b = QStringLiteral("PRN b\r\n");
    const QString edited = QStringLiteral("LSZ NO2\r\n");

    // An unchanged project is cleared without any question. Answering No clears it without writing
    // a.inp.
    QTest::newRow("new, unchanged") << true << false << "new" << QStringList{} << ""
                                    << "" << false << "" << QStringList{};
    QTest::newRow("new, No") << true << true << "new" << QStringList{"no"} << "Q"
                             << "" << false << "" << QStringList{};
    // Cancel aborts the action: the name, the text and the changed flag all stay.
    QTest::newRow("new, Cancel") << true << true << "new" << QStringList{"cancel"} << "Q"
                                 << "a.inp" << true << aEdited << QStringList{};
    // A named project is saved straight to its file with no save dialog, and then the editor is
    // cleared.
    QTest::newRow("new, Yes, named") << true << true << "new" << QStringList{"yes"} << "Q"
                                     << "" << false << "" << QStringList{"a.inp=" + aEdited};
    // For an unnamed project Yes needs a file name. Cancelling that dialog aborts the whole "new",
    // so the edit survives unsaved.
    QTest::newRow("new, Yes, save dialog cancelled")
        << false << true << "new" << QStringList{"yes", "file:"} << "QS"
        << "" << true << edited << QStringList{};
    QTest::newRow("new, Yes, saved under a name")
        << false << true << "new" << QStringList{"yes", "file:n.inp"} << "QS"
        << "" << false << "" << QStringList{"n.inp=" + edited};
    // No skips saving, but cancelling the open dialog still leaves the edited a.inp in the editor.
    QTest::newRow("open, No, dialog cancelled")
        << true << true << "open" << QStringList{"no", "file:"} << "QO"
        << "a.inp" << true << aEdited << QStringList{};
    QTest::newRow("open, unchanged") << true << false << "open" << QStringList{"file:b.inp"} << "O"
                                     << "b.inp" << false << b << QStringList{};
    QTest::newRow("open, Cancel") << true << true << "open" << QStringList{"cancel"} << "Q"
                                  << "a.inp" << true << aEdited << QStringList{};
    QTest::newRow("open, Yes, save dialog cancelled")
        << false << true << "open" << QStringList{"yes", "file:"} << "QS"
        << "" << true << edited << QStringList{};
    // Yes writes a.inp first, and only then does the open dialog load b.inp.
    QTest::newRow("open, Yes, named")
        << true << true << "open" << QStringList{"yes", "file:b.inp"} << "QO"
        << "b.inp" << false << b << QStringList{"a.inp=" + aEdited};
    QTest::newRow("save, named") << true << true << "save" << QStringList{} << ""
                                 << "a.inp" << false << aEdited << QStringList{"a.inp=" + aEdited};
    QTest::newRow("save, unnamed, cancelled")
        << false << true << "save" << QStringList{"file:"} << "S"
        << "" << true << edited << QStringList{};
    // A name given without an extension gets ".inp". In this row "c" becomes c.inp, both on disk
    // and in futid.
    QTest::newRow("save, unnamed, no extension")
        << false << true << "save" << QStringList{"file:c"} << "S"
        << "c.inp" << false << edited << QStringList{"c.inp=" + edited};
    QTest::newRow("save as, cancelled") << true << true << "saveas" << QStringList{"file:"} << "S"
                                        << "a.inp" << true << aEdited << QStringList{};
    QTest::newRow("save as, over an existing file")
        << true << true << "saveas" << QStringList{"file:b.inp"} << "S"
        << "b.inp" << false << aEdited << QStringList{"b.inp=" + aEdited};
}

void TEditorTest::projectStateTable() {
    QFETCH(bool, named);
    QFETCH(bool, changed);
    QFETCH(QString, action);
    QFETCH(QStringList, answers);
    QFETCH(QString, boxes);
    QFETCH(QString, futid);
    QFETCH(bool, changedAfter);
    QFETCH(QString, text);
    QFETCH(QStringList, files);

    // Each row gets a fresh folder with a.inp and b.inp written as raw CR LF bytes.
    QTemporaryDir dir;
    const QByteArray originalA = "PRN a\r\n";
    const QByteArray originalB = "PRN b\r\n";
    WriteBytes(dir.filePath("a.inp"), originalA);
    WriteBytes(dir.filePath("b.inp"), originalB);

    TMainWindow w;
    if (named) w.LoadProject(dir.filePath("a.inp"));
    if (changed) TypeAtEnd(w, QStringLiteral("LSZ NO2"));
    // A precondition for the row: loading a file must leave the flag clear, and typing must set
    // it.
    QCOMPARE(w.sc_changed, changed);

    TScriptedDialogs dialogs;
    // The answers are scripted in the order the boxes are expected. "file:" scripts an empty name,
    // which acts as a cancelled dialog, and "file:NAME" scripts a path in the temporary folder.
    for (const QString& answer : answers) {
        if (answer == "yes")
            dialogs.Button(mbYes);
        else if (answer == "no")
            dialogs.Button(mbNo);
        else if (answer == "cancel")
            dialogs.Button(mbCancel);
        else if (answer == "file:")
            dialogs.File(QString());
        else
            dialogs.File(dir.filePath(answer.mid(5)));
    }
    // Any action other than new, open or save, here "saveas", goes to SpeedButton6Click.
    if (action == "new")
        w.sbProjektUjClick();
    else if (action == "open")
        w.sbProjektOpenClick();
    else if (action == "save")
        w.sbProjektSaveClick();
    else
        w.SpeedButton6Click();

    // Rebuilds the sequence of boxes from the recorded calls and checks each box's fixed text or
    // caption. Any other kind adds '?', which no expected string contains.
    QString shown;
    for (const auto& call : dialogs.calls) {
        switch (call.kind) {
            case TScriptedDialogs::TKind::Message:
                QCOMPARE(
                    call.text,
                    QStringLiteral(
                        "A jelenlegi projekt bemeneti fájl megváltozott a legutóbbi mentés óta.  "
                        "Kívánja előbb elmenteni?"));
                shown += u'Q';
                break;
            case TScriptedDialogs::TKind::OpenFile:
                QCOMPARE(call.caption, QStringLiteral("Projekt megnyitása"));
                shown += u'O';
                break;
            case TScriptedDialogs::TKind::SaveFile:
                QCOMPARE(call.caption, QStringLiteral("A projekt megváltozott"));
                QVERIFY(!call.options.overwritePrompt);
                shown += u'S';
                break;
            default:
                shown += u'?';
        }
    }
    QCOMPARE(shown, boxes);
    // All scripted answers were consumed, and no box appeared without an answer.
    QVERIFY(dialogs.AllAnswersUsed());
    QVERIFY(dialogs.unscripted.isEmpty());

    // futid holds the full path, so the expected relative name is joined to the folder. An unnamed
    // project must hold a null string.
    QCOMPARE(w.futid, futid.isEmpty() ? QString() : dir.filePath(futid));
    QCOMPARE(w.sc_changed, changedAfter);
    QCOMPARE(w.EditorText(), text);
    // The captions show the full path, or "Névtelen", plus the marker while unsaved changes
    // remain.
    const QString name = futid.isEmpty() ? QStringLiteral("Névtelen") : dir.filePath(futid);
    const QString marker = changedAfter ? QStringLiteral(" [módosítva]") : QString();
    QCOMPARE(Named<QLabel>(w, "Panel15")->text(),
             QStringLiteral("Adatabevitel - ") + name + marker);
    QCOMPARE(Named<QLabel>(w, "Panel11")->text(), QStringLiteral("Számítás - ") + name + marker);

    // Files: as written by the action, the others untouched or absent.
    QMap<QString, QByteArray> expected{
        {"a.inp", originalA}, {"b.inp", originalB}, {"n.inp", "<missing>"}, {"c.inp", "<missing>"}};
    // Each "NAME=content" entry is split at its first '=', and the rest is taken whole as UTF-8
    // bytes. n.inp and c.inp keep the "<missing>" expectation unless a row names them.
    for (const QString& f : files) expected[f.section(u'=', 0, 0)] = f.section(u'=', 1).toUtf8();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(ReadBytes(dir.filePath(it.key())), it.value());
}

// The table checks come first and pin single entries. The loop then presses every template button
// on a new project and saves the result.
void TEditorTest::templatesInsertTheirExactText() {
    // The table itself, at the points easiest to get wrong.
    QCOMPARE(QByteArray(kKeywordTemplates.front().text),
             QByteArray("# A projekt megnevezése\r\n#       (S)\r\nPRN "));
    // Index 16 must be btHMT, whose text ends with "HMT" followed by two blanks.
    QCOMPARE(QByteArray(kKeywordTemplates[16].name), QByteArray("btHMT"));
    QVERIFY(QByteArray(kKeywordTemplates[16].text).endsWith("\r\nHMT  "));
    QCOMPARE(QByteArray(kKeywordTemplates[3].text),
             QByteArray("# Háttérszennyezettség légszennyezőanyagonként \r\n"
                        "#    [uq/m3]  [uq/m3]  [uq/m3]  [uq/m3]  ...\r\n"
                        "#      (V)      (V)      (V)      (V)  ...\r\n"
                        "HSZ "));
    QCOMPARE(QByteArray(kKeywordTemplates[10].text),
             QByteArray("# Elszállítódás iránya\r\n"
                        "#   fok, É-hoz képest az óramutató járásával egyező irányban (K-felé) \r\n"
                        "#     (E)\r\n"
                        "ELI "));

    QTemporaryDir dir;
    TMainWindow w;
    TScriptedDialogs dialogs;
    // The button column, top to bottom.
    const QList<QPushButton*> column = ButtonColumn(w);
    // One button for each template plus two more: DXF import and the search button.
    QCOMPARE(column.size(), qsizetype(kKeywordTemplates.size() + 2));
    for (std::size_t i = 0; i < kKeywordTemplates.size(); ++i) {
        const TKeywordTemplate& t = kKeywordTemplates[i];
        // Every pass starts a new project. The previous pass ended with a save, so no question is
        // asked and no button answer is scripted.
        w.sbProjektUjClick();
        QPushButton* button = column.at(qsizetype(i));
        // Button order must match table order: the object name comes from name and the caption
        // from caption, read as UTF-8.
        QCOMPARE(button->objectName(), QString::fromLatin1(t.name));
        QCOMPARE(button->text(), QString::fromUtf8(t.caption));
        button->click();
        QVERIFY(w.sc_changed);
        // The caret waits behind the keyword's blank(s); saved, the keyword's
        // line gets its line end like every other.
        QCOMPARE(w.EditorText().toUtf8(), QByteArray(t.text) + "\r\n");
        // characterCount counts the closing paragraph separator, so minus one is the last caret
        // position, right after the keyword's blanks.
        QCOMPARE(Named<QPlainTextEdit>(w, "InMemo")->textCursor().position(),
                 Named<QPlainTextEdit>(w, "InMemo")->document()->characterCount() - 1);
        // After sbProjektUjClick the project is unnamed, so the save opens the file dialog and
        // takes this scripted path.
        const QString path = dir.filePath(QString::fromLatin1(t.name) + ".inp");
        dialogs.File(path);
        QVERIFY(w.sbProjektSaveClick());
        QCOMPARE(ReadBytes(path), QByteArray(t.text) + "\r\n");
    }
    QVERIFY(dialogs.unscripted.isEmpty());
}

void TEditorTest::templateReplacesSelection() {
    TMainWindow w;
    // Three lines. The cursor below selects the whole second block, "CSERE", without its line
    // break.
    Named<QPlainTextEdit>(w, "InMemo")->setPlainText(QStringLiteral("elso\nCSERE\nharmadik"));
    QTextCursor c(Named<QPlainTextEdit>(w, "InMemo")->document()->findBlockByNumber(1));
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    Named<QPlainTextEdit>(w, "InMemo")->setTextCursor(c);
    // The inserted template replaces the selected word. "harmadik" keeps its own line after the
    // template's keyword line.
    ButtonColumn(w).at(13)->click();  // DOM
    QCOMPARE(
        w.EditorText(),
        QStringLiteral(
            "elso\r\n# Domborzati viszonyok (sik/domb/hegy) \r\n#    (S)\r\nDOM \r\nharmadik\r\n"));
    QCOMPARE(Named<QPlainTextEdit>(w, "InMemo")->textCursor().block().text(),
             QStringLiteral("DOM "));
    // The caret sits at the end of "DOM ", four characters into its block.
    QCOMPARE(Named<QPlainTextEdit>(w, "InMemo")->textCursor().positionInBlock(), 4);
}

// A file opened and saved again keeps its bytes when every line ends CR LF;
// other line ends become CR LF, the last line's too.
// Every caption of the button column stands clear of its button's edges
// (seen in the pixels the caption adds to the button), the longest one,
// "Hatástáv. meteorológia fájl", too.
void TEditorTest::captionsKeepClearOfButtonEdges() {
    TMainWindow w;
    // The window must be shown and exposed so that grab paints with the real style and sizes.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QList<QPushButton*> buttons = ButtonColumn(w);
    // The last button in the column is "Button2", which opens the search dialog.
    QCOMPARE(buttons.constLast()->objectName(), QStringLiteral("Button2"));
    constexpr int kClear = 4;  // pixels between the caption and each side
    for (QPushButton* b : buttons) {
        QVERIFY(b);
        // The button is painted with and without its caption, then the caption is restored. The
        // pixels that differ are the ones the caption paints.
        const QImage with = b->grab().toImage();
        const QString caption = b->text();
        b->setText(QString());
        const QImage without = b->grab().toImage();
        b->setText(caption);
        int left = with.width(), right = -1;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        QVERIFY2(right >= left, qPrintable(caption));
        // Both margins must be at least kClear. For example, on a button 100 wide with caption
        // pixels from 5 to 94, the margins are 5 and 100-1-94 = 5, which passes. A right edge at
        // 96 leaves 3, which fails.
        QVERIFY2(left >= kClear && with.width() - 1 - right >= kClear,
                 qPrintable(QStringLiteral("%1: caption from %2 to %3 on a button %4 wide")
                                .arg(caption)
                                .arg(left)
                                .arg(right)
                                .arg(with.width())));
    }
}

// Each row gives the bytes on disk, the encoding the editor must detect, and the bytes a save must
// write.
void TEditorTest::roundTripsFilesByteForByte_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TTextEncoding>("encoding");
    QTest::addColumn<QByteArray>("saved");
    const QByteArray cp1250(
        "# \xC1ram\xFA"
        "tfogyaszt\xF3 \xFCzem\r\nPRN \"Kisv\xE1rda, f\xFBt\xF5m\xFB\"\r\n"
        "LSZ NO2 B\xDBZ\r\n\r\nKHE 100\xA0\x81\x8A\x9E\r\n");
    QTest::newRow("windows-1250") << cp1250 << TTextEncoding::Windows1250 << cp1250;
    const QByteArray utf8("PRN \"F\xC5\xB1t\xC5\x91m\xC5\xB1 \xE2\x82\xAC\"\r\nLSZ NO2\r\n");
    QTest::newRow("utf-8") << utf8 << TTextEncoding::Utf8 << utf8;
    const QByteArray bom("\xEF\xBB\xBFPRN \xC3\xA1\r\n");
    QTest::newRow("utf-8 with mark") << bom << TTextEncoding::Utf8Bom << bom;
    const QByteArray blank("\r\n\r\nREC\t0 0\t10  \r\n\r\n");
    QTest::newRow("tabs and blank lines") << blank << TTextEncoding::Utf8 << blank;
    // A last line without a line end gets CR LF when saved.
    QTest::newRow("no final line end")
        << QByteArray("PRN a\r\nLSZ b") << TTextEncoding::Utf8 << QByteArray("PRN a\r\nLSZ b\r\n");
    // Both a lone LF and a lone CR become CR LF, and so does the missing final line end.
    QTest::newRow("lf and cr line ends") << QByteArray("PRN a\nLSZ b\rKHE 1") << TTextEncoding::Utf8
                                         << QByteArray("PRN a\r\nLSZ b\r\nKHE 1\r\n");
}

void TEditorTest::roundTripsFilesByteForByte() {
    QFETCH(QByteArray, bytes);
    QFETCH(TTextEncoding, encoding);
    QFETCH(QByteArray, saved);
    QTemporaryDir dir;
    const QString path = dir.filePath("p.inp");
    WriteBytes(path, bytes);
    TMainWindow w;
    TScriptedDialogs dialogs;
    dialogs.File(path);
    w.sbProjektOpenClick();
    QCOMPARE(w.futid, path);
    QCOMPARE(w.ProjectEncoding(), encoding);
    // The file is overwritten after opening, so the expected bytes can only come from the editor's
    // content and the detected encoding.
    WriteBytes(path, "overwritten");
    QVERIFY(w.sbProjektSaveClick());
    QCOMPARE(ReadBytes(path), saved);
    // Save as keeps the encoding too.
    const QString other = dir.filePath("q.inp");
    // Save as to a second file must use the same encoding.
    dialogs.File(other);
    QVERIFY(w.SpeedButton6Click());
    QCOMPARE(ReadBytes(other), saved);
    // Opened and saved once more, nothing changes.
    w.LoadProject(other);
    QVERIFY(w.sbProjektSaveClick());
    QCOMPARE(ReadBytes(other), saved);
    QVERIFY(dialogs.unscripted.isEmpty());
}

void TEditorTest::editedWindows1250ProjectStaysWindows1250() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.inp");
    WriteBytes(path, "PRN \xF5r\r\n");
    TMainWindow w;
    w.LoadProject(path);
    // The typed text is saved in the encoding detected for the loaded file, as the expected bytes
    // show, not in UTF-8.
    TypeAtEnd(w, QStringLiteral("LSZ BŰZ"));
    QVERIFY(w.sbProjektSaveClick());
    QCOMPARE(ReadBytes(path), QByteArray("PRN \xF5r\r\nLSZ B\xDBZ\r\n"));
    // A new project is written in UTF-8.
    w.sbProjektUjClick();
    TypeAtEnd(w, QStringLiteral("PRN ő"));
    TScriptedDialogs dialogs;
    dialogs.File(dir.filePath("new.inp"));
    QVERIFY(w.sbProjektSaveClick());
    QCOMPARE(ReadBytes(dir.filePath("new.inp")), QByteArray("PRN \xC5\x91\r\n"));
}

void TEditorTest::unencodableCharacterIsReportedBeforeSaving() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.inp");
    const QByteArray original("PRN \xF5r\r\n");
    WriteBytes(path, original);
    TMainWindow w;
    w.LoadProject(path);
    // The typed character cannot be written in the loaded file's encoding.
    TypeAtEnd(w, QStringLiteral("LSZ ñ"));
    TScriptedDialogs dialogs;
    dialogs.Button(mbOK);
    // The save refuses and returns false: the file keeps its bytes and the change stays marked.
    QVERIFY(!w.sbProjektSaveClick());
    QCOMPARE(ReadBytes(path), original);
    QVERIFY(w.sc_changed);
    QCOMPARE(dialogs.calls.size(), 1);
    QCOMPARE(dialogs.calls[0].type, TMsgType::Error);
    QVERIFY2(dialogs.calls[0].text.contains(QStringLiteral("2. sor 5. karaktere („ñ”)")),
             qPrintable(dialogs.calls[0].text));
}

void TEditorTest::failedSaveKeepsChangedFlag() {
    QTemporaryDir dir;
    TMainWindow w;
    TypeAtEnd(w, QStringLiteral("PRN x"));
    // A folder in place of the file: the write fails.
    const QString blocked = dir.filePath("blocked.inp");
    // mkpath creates a directory at the target path, so writing the file there fails.
    QVERIFY(QDir().mkpath(blocked));
    TScriptedDialogs dialogs;
    dialogs.File(blocked).Button(mbOK);
    QVERIFY(!w.sbProjektSaveClick());
    // A failed save does not take the chosen name as the project's name.
    QVERIFY(w.futid.isEmpty());
    QVERIFY(w.sc_changed);
    QCOMPARE(dialogs.calls.last().type, TMsgType::Error);
    QVERIFY(dialogs.unscripted.isEmpty());
}

void TEditorTest::unreadableFileLeavesEditorAlone() {
    QTemporaryDir dir;
    TMainWindow w;
    TypeAtEnd(w, QStringLiteral("PRN megmarad"));
    TScriptedDialogs dialogs;
    // No declines saving the typed text, the scripted name does not exist in the folder, and OK
    // closes the error box.
    dialogs.Button(mbNo).File(dir.filePath("nincs.inp")).Button(mbOK);
    // Clicks the real tool button, so the button's connection to the open action is exercised too.
    w.findChild<QToolButton*>(QStringLiteral("sbProjektOpen"))->click();
    QCOMPARE(w.EditorText(), QStringLiteral("PRN megmarad\r\n"));
    QVERIFY(w.futid.isEmpty());
    QVERIFY(w.sc_changed);
    QCOMPARE(dialogs.calls.last().type, TMsgType::Error);
    QVERIFY(dialogs.unscripted.isEmpty());
}

void TEditorTest::findSearchesForward() {
    TMainWindow w;
    TScriptedDialogs dialogs;
    // Matches begin at 4, at 8+7 = 15 on the second line, which starts after "LSZ NO2\n", and at
    // 19+7 = 26 on the third line, which starts after another 11 characters.
    Named<QPlainTextEdit>(w, "InMemo")
        ->setPlainText(QStringLiteral("LSZ NO2\nPOF k1 NO2\nPOF k2 NO2"));
    // The caret further down does not matter: without a selection the search
    // starts at the beginning.
    QTextCursor c = Named<QPlainTextEdit>(w, "InMemo")->textCursor();
    c.movePosition(QTextCursor::End);
    Named<QPlainTextEdit>(w, "InMemo")->setTextCursor(c);
    Named<TFindDialog>(w, "FindDialog1")->SetFindText(QStringLiteral("NO2"));
    QList<int> hits;
    for (int i = 0; i < 3; ++i) {
        // Each search continues after the current selection, so three clicks step through the
        // three matches.
        Named<TFindDialog>(w, "FindDialog1")->FindNextButton()->click();
        QCOMPARE(Named<QPlainTextEdit>(w, "InMemo")->textCursor().selectedText(),
                 QStringLiteral("NO2"));
        hits << Named<QPlainTextEdit>(w, "InMemo")->textCursor().selectionStart();
    }
    QCOMPARE(hits, (QList<int>{4, 15, 26}));
    QCOMPARE(dialogs.beeps, 0);
    // A fourth search finds nothing after 26. It beeps and leaves the last match selected.
    Named<TFindDialog>(w, "FindDialog1")->FindNextButton()->click();  // no wrap-around: only a beep
    QCOMPARE(dialogs.beeps, 1);
    QCOMPARE(Named<QPlainTextEdit>(w, "InMemo")->textCursor().selectionStart(), 26);
    // Button2 shows the search dialog with both match case and whole word switched on.
    w.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    QVERIFY(Named<TFindDialog>(w, "FindDialog1")->isVisible());
    QVERIFY(Named<TFindDialog>(w, "FindDialog1")->MatchCase());
    QVERIFY(Named<TFindDialog>(w, "FindDialog1")->WholeWord());
}

void TEditorTest::findOptions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    // The start of the match, which the test compares with selectionStart; the end must be start
    // plus the length of the searched text.
    QTest::addColumn<int>("found");  // start of the match, -1: beep
    QTest::newRow("case on, differs") << "pof POF"
                                      << "POF" << true << true << 4;
    QTest::newRow("case off") << "pof POF"
                              << "POF" << false << true << 0;
    // With whole word on, "NO2x" is skipped and the match is the standalone word at 5.
    QTest::newRow("whole word skips part") << "NO2x NO2"
                                           << "NO2" << true << true << 5;
    QTest::newRow("part allowed") << "NO2x NO2"
                                  << "NO2" << true << false << 0;
    QTest::newRow("accents") << "bűz BŰZ"
                             << "BŰZ" << true << true << 4;
    // Case-insensitive matching must also cover accented letters: "bűz" at 2 matches "BŰZ".
    QTest::newRow("accents, case off") << "x bűz"
                                       << "BŰZ" << false << true << 2;
    QTest::newRow("missing") << "LSZ NO2"
                             << "SO2" << true << true << -1;
}

void TEditorTest::findOptions() {
    QFETCH(QString, text);
    QFETCH(QString, what);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(int, found);
    TMainWindow w;
    TScriptedDialogs dialogs;
    Named<QPlainTextEdit>(w, "InMemo")->setPlainText(text);
    Named<TFindDialog>(w, "FindDialog1")->SetFindText(what);
    Named<TFindDialog>(w, "FindDialog1")->SetMatchCase(matchCase);
    Named<TFindDialog>(w, "FindDialog1")->SetWholeWord(wholeWord);
    // Calls the search handler directly rather than clicking a dialog button.
    w.FindDialog1Find();
    // A miss beeps once and leaves no selection. A hit selects exactly the searched text, without
    // a beep.
    if (found < 0) {
        QCOMPARE(dialogs.beeps, 1);
        QVERIFY(!Named<QPlainTextEdit>(w, "InMemo")->textCursor().hasSelection());
    } else {
        QCOMPARE(dialogs.beeps, 0);
        QCOMPARE(Named<QPlainTextEdit>(w, "InMemo")->textCursor().selectionStart(), found);
        QCOMPARE(Named<QPlainTextEdit>(w, "InMemo")->textCursor().selectionEnd(),
                 found + what.size());
    }
}

QTEST_MAIN(TEditorTest)
#include "tst_editor.moc"
