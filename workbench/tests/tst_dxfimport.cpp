// DXF import: reading drawings group by group (encodings, brace groups,
// layers), the source lines written for each interpretation, broken and
// truncated drawings, and the dialog's flow from the editor's button.
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>
#include <algorithm>
#include <utility>
#include <vector>

#include "dxfimportcalcedit.h"
#include "dxfimportdialog.h"
#include "dxfimportlayers.h"
#include "dxfimportreader.h"
#include "dxfimportsources.h"
#include "mainwindow.h"
#include "pagecontrolzk.h"
#include "scripteddialogs.h"
#include "textcodec.h"
#include "workbenchpages.h"
#include "workbencherror.h"
#include "testfiles.h"
#include "windowkit.h"

namespace {

using TPairs = std::vector<std::pair<QString, QString>>;

// Test drawings are looked up in the source tree's data/dxf folder, and the name is converted as
// Latin-1, so fixture file names must keep to that character range.
QString Fixture(const char* name) {
    return QStringLiteral(PLUMDESK_TEST_SOURCE_DIR "/data/dxf/") + QString::fromLatin1(name);
}

// A drawing as code and value lines ended by CR LF.
QByteArray DxfBytes(const TPairs& pairs) {
    QByteArray bytes;
    // Codes are written exactly as given, without the right-aligned padding of real drawings ("0"
    // rather than "  0"). Because every generated drawing converts, the reader evidently accepts
    // group codes with or without leading blanks.
    for (const auto& [code, value] : pairs)
        bytes += code.toUtf8() + "\r\n" + value.toUtf8() + "\r\n";
    return bytes;
}

// A drawing with one layer table and the given entities.
TPairs Drawing(const QStringList& layers, const TPairs& entities, bool endMarker = true) {
    // The layer table's 70 group carries the number of entries. An empty list gives a table with
    // count 0 and no entries, which the dialog treats as a drawing that names no layer.
    TPairs p = {{"0", "SECTION"},
                {"2", "TABLES"},
                {"0", "TABLE"},
                {"2", "LAYER"},
                {"70", QString::number(layers.size())}};
    // Each entry is a LAYER group, its name under code 2 and flags 0, in list order. ScanLayers
    // reports them in that same order, as braceGroups compares.
    for (const QString& l : layers) p.insert(p.end(), {{"0", "LAYER"}, {"2", l}, {"70", "0"}});
    p.insert(p.end(), {{"0", "ENDTAB"}, {"0", "ENDSEC"}, {"0", "SECTION"}, {"2", "ENTITIES"}});
    p.insert(p.end(), entities.begin(), entities.end());
    // Without the end marker the ENTITIES section stays open, so ManyPoints can append its own
    // entities and close the section itself. A drawing left without it lacks the EOF group, which
    // the truncation checks look for.
    if (endMarker) p.insert(p.end(), {{"0", "ENDSEC"}, {"0", "EOF"}});
    return p;
}

// The outcome of one pass through Convert. When the start check fails, only standard and encoding
// are set; layers stay empty and conversion keeps its default state.
struct TScan {
    bool standard = false;
    QStringList layers;
    TDxfConversion conversion;
    TTextEncoding encoding = TTextEncoding::Utf8;
};

// What the dialog does with a file: check, layer scan, conversion.
TScan Convert(const QString& path, const QString& layer, TDxfInterpretation how,
              const QString& h = QStringLiteral("10"), const QString& d = QStringLiteral("1"),
              bool convert = true) {
    TScan s;
    TDxfFile file;
    file.Open(path);
    s.encoding = file.Encoding();
    // The reader is sequential: the start check, the layer scan and the conversion each go on from
    // where the previous one stopped, so they must run in this order on one open TDxfFile.
    s.standard = ReadStandardStart(file);
    // A non-standard file ends the pass here, before any layer is read.
    if (!s.standard) return s;
    s.layers = ScanLayers(file);
    // convert=false lets a test look at the layer list alone. h and d come out as the last two
    // numbers of a POF line ("10  1"), and h also as the height of VFF and VOF lines.
    if (convert) s.conversion = ConvertLayer(file, {layer, how, h, d});
    return s;
}

// One set of entities converted on layer "L" of a generated drawing.
TDxfConversion ConvertEntities(const QString& dir, const TPairs& entities, TDxfInterpretation how,
                               bool endMarker = true) {
    // Every call overwrites the same gen.dxf in dir, so two conversions in one test read freshly
    // written content one after the other.
    const QString path = dir + QStringLiteral("/gen.dxf");
    WriteBytes(path, DxfBytes(Drawing({"L"}, entities, endMarker)));
    return Convert(path, QStringLiteral("L"), how).conversion;
}

// Builds an open LWPOLYLINE (70 = 0) whose 90 group announces the vertex count; each vertex is an
// X (10) followed by its Y (20). The layer defaults to "L", the one ConvertEntities converts.
TPairs Lw(const QString& handle, const std::vector<std::pair<QString, QString>>& vertices,
          const QString& layer = "L") {
    TPairs p = {{"0", "LWPOLYLINE"},
                {"5", handle},
                {"8", layer},
                {"90", QString::number(vertices.size())},
                {"70", "0"}};
    for (const auto& [x, y] : vertices) p.insert(p.end(), {{"10", x}, {"20", y}});
    return p;
}

// a is taken by value, so the sum is a fresh list; test rows chain a broken entity with a good one
// this way.
TPairs operator+(TPairs a, const TPairs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Layers of telephely.dxf: KEMENYEK holds the two point sources (1A, 1B), and Tárolók the three
// polylines (2A, 2B, 2C) used for the area and line sources.
const QString kSiteLayer = QStringLiteral("KEMENYEK");
const QString kStores = QStringLiteral("Tárolók");

}  // namespace

// Three groups of slots. The reading and conversion functions run directly on fixtures and
// generated drawings, and TDXForm is driven with scripted file and message boxes.
class TDxfImportTest : public QObject {
    Q_OBJECT

private slots:
    // Reading and layers.
    void siteDrawingListsItsLayers();
    void readsEncodingsAndLineEnds_data();
    void readsEncodingsAndLineEnds();
    void standardCheck_data();
    void standardCheck();
    void braceGroups();
    void lineEndsAcrossChunks_data();
    void lineEndsAcrossChunks();
    void overlongLineIsAnError();

    // Source lines.
    void siteDrawingLines_data();
    void siteDrawingLines();
    void polylineSegmentsAndCorners_data();
    void polylineSegmentsAndCorners();
    void brokenEntitiesAreLeftOut_data();
    void brokenEntitiesAreLeftOut();
    void drawingWithoutHandlesGivesNoLines();
    void truncatedDrawing();
    void hugeAreaIsLeftOut();

    // Dialog.
    void numericFieldShowsWholeNumberKeepsTypedValue();
    void cancelledFileChoiceClosesAtOnce();
    void nonStandardFileDisablesOk();
    void drawingWithoutLayersSaysWhy_data();
    void drawingWithoutLayersSaysWhy();
    void layerClickChoosesPointPage();
    void okWithoutLayerKeepsDialogOpen();
    void okWritesAtCaretAndClosesFile();
    void enterInHeightFieldConverts();
    void cancelButtonWritesNothing();
    void notesBoxNamesLeftOutEntities();
    void noLinesSaysWhy_data();
    void noLinesSaysWhy();
    void unclosedControlGroupIsTold();
    void hugeLayerAsksFirst();
    void progressCanStopTheReading();
    void unreadableDrawingShowsErrorBox();
    void editorButtonRunsTheDialog();

private:
    // One folder lasts for the whole run; noLinesSaysWhy_data writes other.dxf into it, so the
    // file still exists when each data row runs.
    QTemporaryDir scratch_;
};

// ---- Reading and layers ----------------------------------------------------

void TDxfImportTest::siteDrawingListsItsLayers() {
    // The table's own name group (2, "LAYER") adds nothing; an entry with
    // other groups (a brace group among them) before its name still lists it;
    // the BLOCKS section's point is no entity of the drawing.
    const TScan s = Convert(Fixture("telephely.dxf"), kSiteLayer, TDxfInterpretation::Pontforras,
                            "10", "1", false);
    QVERIFY(s.standard);
    QCOMPARE(s.encoding, TTextEncoding::Utf8);
    // Four layers, and no extra entry from the table's own LAYER name group.
    QCOMPARE(s.layers, (QStringList{"0", "KEMENYEK", "Tárolók", "Utak"}));
}

void TDxfImportTest::readsEncodingsAndLineEnds_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    // The name holds ő, which Latin-1 lacks, so the Windows-1250 row only yields this layer if
    // that code page is really decoded.
    const QString layer = QStringLiteral("Kémények ő");
    const TPairs pairs =
        Drawing({layer}, {{"0", "POINT"}, {"5", "A1"}, {"8", layer}, {"10", "1.5"}, {"20", "2"}});
    const QByteArray utf8 = DxfBytes(pairs);
    QByteArray cp1250;
    // QVERIFY in a data function fails the whole test if the name cannot be put into Windows-1250.
    QVERIFY(EncodeText(QString::fromUtf8(utf8), TTextEncoding::Windows1250, cp1250));
    QByteArray lf = utf8;
    lf.replace("\r\n", "\n");
    QByteArray noFinalLineEnd = utf8;
    // chop(2) removes only the CR LF after EOF, leaving the last value without a line end.
    noFinalLineEnd.chop(2);
    QTest::newRow("utf-8") << utf8 << int(TTextEncoding::Utf8);
    // The three BOM bytes must be recognised and reported as Utf8Bom instead of being read as part
    // of the first group code.
    QTest::newRow("utf-8 with bom")
        << QByteArray("\xEF\xBB\xBF") + utf8 << int(TTextEncoding::Utf8Bom);
    QTest::newRow("windows-1250") << cp1250 << int(TTextEncoding::Windows1250);
    QTest::newRow("lf line ends") << lf << int(TTextEncoding::Utf8);
    QByteArray cr = utf8;
    // Lone CR line ends: each CR by itself ends a line.
    cr.replace("\r\n", "\r");
    QTest::newRow("cr line ends") << cr << int(TTextEncoding::Utf8);
    QByteArray crcrlf = utf8;
    // CR CR LF must count as one line end: the expected layers and source line are the same as for
    // CR LF.
    crcrlf.replace("\r\n", "\r\r\n");
    QTest::newRow("cr cr lf line ends") << crcrlf << int(TTextEncoding::Utf8);
    QTest::newRow("no line end after EOF") << noFinalLineEnd << int(TTextEncoding::Utf8);
}

void TDxfImportTest::readsEncodingsAndLineEnds() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QTemporaryDir dir;
    const QString path = dir.filePath("enc.dxf");
    WriteBytes(path, bytes);
    const QString layer = QStringLiteral("Kémények ő");
    const TScan s = Convert(path, layer, TDxfInterpretation::Pontforras, "10", "1");
    QVERIFY(s.standard);
    QCOMPARE(int(s.encoding), encoding);
    QCOMPARE(s.layers, QStringList{layer});
    QCOMPARE(s.conversion.text, QStringLiteral("POF  A1    1,5 2   10  1  ???\r\n"));
    QVERIFY(!s.conversion.truncated);
}

void TDxfImportTest::standardCheck_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("standard");
    QTest::newRow("section") << QByteArray("  0\r\nSECTION\r\n") << true;
    // 999 comment groups before the first real group are passed over.
    QTest::newRow("comment first") << QByteArray("999\r\nmegjegyzés\r\n  0\r\nSECTION\r\n") << true;
    // Either test is enough: the value SECTION under any code, or any value under code 0.
    QTest::newRow("value SECTION with another code") << QByteArray("5\r\nSECTION\r\n") << true;
    QTest::newRow("code 0 with any value") << QByteArray("0\r\nEOF\r\n") << true;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("plain text") << QByteArray("Ez nem rajz.\r\nmásodik sor\r\n") << false;
    // The explicit length of 24 keeps the embedded zero bytes, which a conversion that stops at
    // the first NUL would drop.
    QTest::newRow("binary dxf") << QByteArray("AutoCAD Binary DXF\r\n\x1a\0\x00\x01", 24) << false;
    // The SECTION match is case-sensitive, and the code here is 1, not 0.
    QTest::newRow("section in lower case") << QByteArray("1\r\nsection\r\n") << false;
}

void TDxfImportTest::standardCheck() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, standard);
    QTemporaryDir dir;
    const QString path = dir.filePath("check.dxf");
    WriteBytes(path, bytes);
    TDxfFile file;
    file.Open(path);
    QCOMPARE(ReadStandardStart(file), standard);
}

void TDxfImportTest::braceGroups() {
    QTemporaryDir dir;
    // A 102 group that opens and closes on one line reads no further line; a
    // brace in an ordinary value (a layer name, a text) is no control group
    // and must not swallow what follows.
    const TPairs entities = {
        {"0", "TEXT"},
        {"5", "T1"},
        {"8", "L"},
        {"1", "szöveg {nyitott"},
        {"10", "0"},
        {"20", "0"},
        {"0", "POINT"},
        {"5", "P1"},
        {"102", "{ACAD_REACTORS}"},
        {"8", "L"},
        {"10", "3.25"},
        {"20", "4"},
        {"0", "POINT"},
        {"5", "P2"},
        {"102", "{ACAD_XDICTIONARY"},
        {"360", "7F"},
        {"102", "}"},
        {"8", "L"},
        {"10", "5"},
        {"20", "6"},
    };
    const QString path = dir.filePath("braces.dxf");
    // The layer name "A{B" checks that a brace inside a layer name starts no control group during
    // the layer scan.
    WriteBytes(path, DxfBytes(Drawing({"L", "A{B", "C"}, entities)));
    const TScan s = Convert(path, "L", TDxfInterpretation::Pontforras, "7", "0.5");
    QCOMPARE(s.layers, (QStringList{"L", "A{B", "C"}));
    // T1 is a TEXT and gives no point source. The one-line "{ACAD_REACTORS}" of P1 and the closed
    // group of P2 leave their 8, 10 and 20 groups readable, with h 7 and d 0.5 shown as "7  0,5".
    QCOMPARE(s.conversion.text, QStringLiteral("POF  P1    3,25 4   7  0,5  ???\r\n"
                                               "POF  P2    5 6   7  0,5  ???\r\n"));
    // The TEXT is another kind of entity, not a failed point, so nothing is noted as left out.
    QVERIFY(s.conversion.skipped.isEmpty());

    // A control group whose "}" never comes swallows the rest of the file,
    // end group included: the line where it began is told.
    const TPairs open = {{"0", "POINT"}, {"5", "P3"}, {"102", "{ACAD_REACTORS"},
                         {"330", "1"},   {"8", "L"},  {"10", "1"},
                         {"20", "1"}};
    const TDxfConversion c = ConvertEntities(dir.path(), open, TDxfInterpretation::Pontforras);
    QVERIFY(c.text.isEmpty());
    QVERIFY(c.truncated);
    QCOMPARE(c.unclosedGroupLine, 29);
    // A drawing whose control groups all close reports 0.
    QCOMPARE(
        ConvertEntities(dir.path(), entities, TDxfInterpretation::Pontforras).unclosedGroupLine, 0);
}

// Line ends that straddle the reader's 64 KiB chunks: a comment pads the
// file so that the line end after it begins on the chunk's last byte.
void TDxfImportTest::lineEndsAcrossChunks_data() {
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("lf") << QByteArray("\n");
    QTest::newRow("cr lf") << QByteArray("\r\n");
    QTest::newRow("cr") << QByteArray("\r");
    QTest::newRow("cr cr lf") << QByteArray("\r\r\n");
}

void TDxfImportTest::lineEndsAcrossChunks() {
    QFETCH(QByteArray, lineEnd);
    QTemporaryDir dir;
    QByteArray bytes = DxfBytes(Drawing({"L"}, {{"0", "POINT"},
                                                {"5", "A1"},
                                                {"8", "L"},
                                                {"10", "1.5"},
                                                {"20", "2"},
                                                {"0", "POINT"},
                                                {"5", "A2"},
                                                {"8", "L"},
                                                {"10", "3"},
                                                {"20", "4"}}));
    // Every line end is first brought to LF, then replaced by the row's own line end.
    bytes.replace("\r\n", "\n");
    bytes.replace("\n", lineEnd);
    // The size of a reader chunk, as the comment above gives it.
    const qsizetype chunk = 64 * 1024;
    const QByteArray head = "999" + lineEnd;
    // The padding length puts the line end at index chunk − 1. For CR LF the head is 5 bytes and
    // the padding 65536 − 1 − 5 = 65530 bytes, so CR lands on byte 65535 and LF on 65536, the
    // first byte of the next chunk.
    bytes.prepend(head + QByteArray(chunk - 1 - head.size(), 'x') + lineEnd);
    // Guards the arithmetic: if the head or the padding changed, the line end would no longer
    // straddle two chunks and the test would prove nothing.
    QCOMPARE(bytes.at(chunk - 1), lineEnd.at(0));
    const QString path = dir.filePath("chunks.dxf");
    WriteBytes(path, bytes);
    const TScan s = Convert(path, "L", TDxfInterpretation::Pontforras, "5", "1");
    QVERIFY(s.standard);
    QCOMPARE(s.layers, QStringList{"L"});
    QCOMPARE(s.conversion.text,
             QStringLiteral("POF  A1    1,5 2   5  1  ???\r\nPOF  A2    3 4   5  1  ???\r\n"));
    QVERIFY(!s.conversion.truncated);
}

void TDxfImportTest::overlongLineIsAnError() {
    QTemporaryDir dir;
    const QString path = dir.filePath("long.dxf");
    // A file without line feeds (a binary file, say) is no drawing; it must
    // not be read into one endless line.
    WriteBytes(path,
               QByteArray("  0\r\nSECTION\r\n") + QByteArray(TDxfFile::kMaxLineBytes + 10, 'x'));
    TDxfFile file;
    try {
        // The x's start on the third line, after "  0" and "SECTION", which is why the message
        // names "3. sor". Open itself throws; no later read is needed to find the over-long line.
        file.Open(path);
        QFAIL("no error for an over-long line");
    } catch (const TWorkbenchError& e) {
        QVERIFY2(e.Message().contains(QStringLiteral("3. sor")), qPrintable(e.Message()));
    }
    // A failed Open leaves the file closed.
    QVERIFY(!file.IsOpen());
    // Just within the bound (the CR counts) is still a line.
    WriteBytes(path, QByteArray("999\r\n") + QByteArray(TDxfFile::kMaxLineBytes - 1, 'x') +
                         "\r\n  0\r\nEOF\r\n");
    file.Open(path);
    QVERIFY(ReadStandardStart(file));
    // After the check, GroupValue holds the long comment value whole, without its CR.
    QCOMPARE(file.GroupValue.size(), TDxfFile::kMaxLineBytes - 1);
}

// ---- Source lines ------------------------------------------------------------

void TDxfImportTest::siteDrawingLines_data() {
    // VFF lines give the handle, the corner count, the corner pairs, then the height and 8760. The
    // d value given in siteDrawingLines does not appear in them.
    QTest::addColumn<QString>("layer");
    QTest::addColumn<int>("how");
    // VOF lines give one segment each, named handle_index from 0: the four corners of 2A give _0
    // to _2, the three of 2B give _0 and _1. Polyline coordinates show one decimal ("650000,0"),
    // while point coordinates keep their digits as written ("650200").
    QTest::addColumn<QString>("expected");
    QTest::newRow("points") << kSiteLayer << int(TDxfInterpretation::Pontforras)
                            << QStringLiteral(
                                   "POF  1A    650123,5 238456,25   25  1,2  ???\r\n"
                                   "POF  1B    650200 238500,75   25  1,2  ???\r\n");
    // Two LWPOLYLINEs in direct succession and a POLYLINE right behind them;
    // the POLYLINE's own point (0, 0) is no corner.
    QTest::newRow("areas") << kStores << int(TDxfInterpretation::TeruletiForras)
                           << QStringLiteral(
                                  "VFF  2A    4  650000,0 238000,0  650010,5 238000,0  650010,5 "
                                  "238020,0  650000,0 238020,0    25  8760  ???\r\n"
                                  "VFF  2B    3  650050,0 238050,0  650060,0 238055,5  650055,0 "
                                  "238065,0    25  8760  ???\r\n"
                                  "VFF  2C    3  650100,0 238100,0  650120,0 238100,0  650120,0 "
                                  "238130,0    25  8760  ???\r\n");
    // A closed polyline is not joined back to its first corner.
    QTest::newRow("lines")
        << kStores << int(TDxfInterpretation::Vonalforras)
        << QStringLiteral(
               "VOF  2A_0    650000,0 238000,0 650010,5 238000,0   25  8760  ???\r\n"
               "VOF  2A_1   650010,5 238000,0  650010,5 238020,0   25  8760  ???\r\n"
               "VOF  2A_2   650010,5 238020,0  650000,0 238020,0   25  8760  ???\r\n"
               "VOF  2B_0    650050,0 238050,0 650060,0 238055,5   25  8760  ???\r\n"
               "VOF  2B_1   650060,0 238055,5  650055,0 238065,0   25  8760  ???\r\n"
               "VOF  2C_0    650100,0 238100,0 650120,0 238100,0   25  8760  ???\r\n"
               "VOF  2C_1   650120,0 238100,0  650120,0 238130,0   25  8760  ???\r\n");
    // The point interpretation of a polyline-only layer writes nothing, and, as siteDrawingLines
    // checks, notes nothing as skipped.
    QTest::newRow("points of a polyline layer")
        << kStores << int(TDxfInterpretation::Pontforras) << QString();
    // Only the three-corner polyline with handle 31 gives segments; the layer's LINE gives none.
    QTest::newRow("a LINE is no polyline")
        << QStringLiteral("Utak") << int(TDxfInterpretation::Vonalforras)
        << QStringLiteral(
               "VOF  31_0    650300,0 238300,0 650400,0 238300,0   25  8760  ???\r\n"
               "VOF  31_1   650400,0 238300,0  650400,0 238450,5   25  8760  ???\r\n");
}

void TDxfImportTest::siteDrawingLines() {
    QFETCH(QString, layer);
    QFETCH(int, how);
    QFETCH(QString, expected);
    const TScan s = Convert(Fixture("telephely.dxf"), layer, TDxfInterpretation(how), "25", "1.2");
    QCOMPARE(s.conversion.text, expected);
    // lines must equal the number of CR LF-ended lines written, one per source.
    QCOMPARE(s.conversion.lines, int(expected.count(QStringLiteral("\r\n"))));
    QVERIFY(s.conversion.skipped.isEmpty());
    QVERIFY(!s.conversion.truncated);
}

void TDxfImportTest::polylineSegmentsAndCorners_data() {
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<QString>("expected");
    const int area = int(TDxfInterpretation::TeruletiForras);
    const int line = int(TDxfInterpretation::Vonalforras);
    // Vertex i is (i, 10 + i), so the single corner is "1 11". One corner still makes an area
    // line.
    QTest::newRow("area, one corner")
        << area << 1 << QStringLiteral("VFF  P    1  1 11    10  8760  ???\r\n");
    QTest::newRow("area, five corners")
        << area << 5
        << QStringLiteral("VFF  P    5  1 11  2 12  3 13  4 14  5 15    10  8760  ???\r\n");
    // A segment needs two vertices, so one vertex gives no line source.
    QTest::newRow("line, one vertex: no segment") << line << 1 << QString();
    QTest::newRow("line, two vertices")
        << line << 2 << QStringLiteral("VOF  P_0    1 11 2 12   10  8760  ???\r\n");
    // The expected text stays empty here; the test body checks the first and last of the 11 lines
    // itself.
    QTest::newRow("line, twelve vertices: names up to _10") << line << 12 << QString();
}

void TDxfImportTest::polylineSegmentsAndCorners() {
    QFETCH(int, how);
    QFETCH(int, vertices);
    QFETCH(QString, expected);
    std::vector<std::pair<QString, QString>> v;
    for (int i = 1; i <= vertices; ++i) v.push_back({QString::number(i), QString::number(10 + i)});
    // As a POLYLINE with VERTEX entities and as an LWPOLYLINE: the same lines.
    TPairs heavy = {{"0", "POLYLINE"}, {"5", "P"},   {"8", "L"}, {"66", "1"},
                    {"10", "99"},      {"20", "99"}, {"30", "0"}};
    // The POLYLINE's own point (99, 99) must not become a corner: the expected text starts at (1,
    // 11).
    for (const auto& [x, y] : v)
        heavy = heavy +
                TPairs{{"0", "VERTEX"}, {"5", "V"}, {"8", "L"}, {"10", x}, {"20", y}, {"30", "0"}};
    heavy = heavy + TPairs{{"0", "SEQEND"}, {"5", "S"}, {"8", "L"}};
    QTemporaryDir dir;
    const TDxfConversion a = ConvertEntities(dir.path(), Lw("P", v), TDxfInterpretation(how));
    // Both forms go through the same gen.dxf in turn and must produce identical text.
    const TDxfConversion b = ConvertEntities(dir.path(), heavy, TDxfInterpretation(how));
    QCOMPARE(b.text, a.text);
    QVERIFY(a.skipped.isEmpty() && b.skipped.isEmpty());
    // Twelve vertices give 11 segments, _0 to _10, the last joining (11, 21) to (12, 22).
    if (vertices == 12) {
        QCOMPARE(a.lines, 11);
        QVERIFY(a.text.startsWith(QStringLiteral("VOF  P_0    1 11 2 12   10")));
        QVERIFY(a.text.endsWith(QStringLiteral("VOF  P_10   11 21  12 22   10  8760  ???\r\n")));
    } else {
        QCOMPARE(a.text, expected);
    }
}

void TDxfImportTest::brokenEntitiesAreLeftOut_data() {
    QTest::addColumn<int>("how");
    QTest::addColumn<TPairs>("entities");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("skipped");
    const int point = int(TDxfInterpretation::Pontforras);
    const int area = int(TDxfInterpretation::TeruletiForras);
    // Appended after each broken entity: the good line must come out unchanged, showing that the
    // broken entity neither stopped the reading nor lent its groups to the next one.
    const TPairs good = {{"0", "POINT"}, {"5", "G"}, {"8", "L"}, {"10", "5"}, {"20", "6"}};
    const QString goodLine = QStringLiteral("POF  G    5 6   10  1  ???\r\n");

    // A point without its Y must not take the next point's coordinates.
    QTest::newRow("point without Y")
        << point << TPairs{{"0", "POINT"}, {"5", "B"}, {"8", "L"}, {"10", "1"}, {"30", "0"}} + good
        << goodLine << QStringLiteral("POINT B: hiányos vagy hibás koordinátapár");
    // X must come before Y; a Y first counts as a broken pair.
    QTest::newRow("point with Y before X")
        << point << TPairs{{"0", "POINT"}, {"5", "B"}, {"8", "L"}, {"20", "1"}, {"10", "2"}} + good
        << goodLine << QStringLiteral("POINT B: hiányos vagy hibás koordinátapár");
    // "1.5.2" is no number. The note shows it with commas, the way coordinates are written in the
    // output.
    QTest::newRow("coordinate no number")
        << point
        << TPairs{{"0", "POINT"}, {"5", "B"}, {"8", "L"}, {"10", "1.5.2"}, {"20", "2"}} + good
        << goodLine << QStringLiteral("POINT B: a koordináta nem szám: „1,5,2”");
    // The note quotes the handle as read, blank included.
    QTest::newRow("identifier with a blank")
        << point
        << TPairs{{"0", "POINT"}, {"5", "B 2"}, {"8", "L"}, {"10", "1"}, {"20", "2"}} + good
        << goodLine
        << QStringLiteral(
               "POINT B 2: az azonosító üres, vagy szóközt, idézőjelet, vezérlőkaraktert "
               "tartalmaz");
    QTest::newRow("identifier with a quote")
        << point
        << TPairs{{"0", "POINT"}, {"5", "B\"2"}, {"8", "L"}, {"10", "1"}, {"20", "2"}} + good
        << goodLine
        << QStringLiteral(
               "POINT B\"2: az azonosító üres, vagy szóközt, idézőjelet, vezérlőkaraktert "
               "tartalmaz");
    // An empty 5 group is named "(azonosító nélkül)" in the note.
    QTest::newRow("empty identifier")
        << point << TPairs{{"0", "POINT"}, {"5", ""}, {"8", "L"}, {"10", "1"}, {"20", "2"}} + good
        << goodLine
        << QStringLiteral(
               "POINT (azonosító nélkül): az azonosító üres, vagy szóközt, idézőjelet, "
               "vezérlőkaraktert tartalmaz");
    // The lone 10 group behind W's vertex gives W an X without a Y, so W is left out. X, right
    // after it, is whole and converted.
    QTest::newRow("lwpolyline vertex without Y")
        << area
        << Lw("W", {{"1", "2"}}) + TPairs{{"10", "3"}} +
               Lw("X", {{"1", "1"}, {"2", "2"}, {"3", "1"}})
        << QStringLiteral("VFF  X    3  1 1  2 2  3 1    10  8760  ???\r\n")
        << QStringLiteral("LWPOLYLINE W: hiányos vagy hibás koordinátapár");
    // One VERTEX with only a Z spoils the whole POLYLINE H; its good second vertex is not written
    // by itself.
    QTest::newRow("vertex without coordinates")
        << area << TPairs{{"0", "POLYLINE"}, {"5", "H"},  {"8", "L"},      {"0", "VERTEX"},
                          {"8", "L"},        {"30", "0"}, {"0", "VERTEX"}, {"8", "L"},
                          {"10", "1"},       {"20", "2"}, {"0", "SEQEND"}}
        << QString() << QStringLiteral("POLYLINE H: hiányos vagy hibás koordinátapár");
    // A POLYLINE whose SEQEND is missing ends at the next entity, which is
    // then converted in its own right, not merged into it.
    QTest::newRow("polyline without seqend")
        << area
        << TPairs{{"0", "POLYLINE"}, {"5", "H"},  {"8", "L"},  {"0", "VERTEX"},
                  {"8", "L"},        {"10", "1"}, {"20", "2"}, {"0", "VERTEX"},
                  {"8", "L"},        {"10", "3"}, {"20", "4"}} +
               Lw("X", {{"7", "8"}})
        << QStringLiteral(
               "VFF  H    2  1 2  3 4    10  8760  ???\r\nVFF  X    1  7 8    10  8760  ???\r\n")
        << QString();
    // Under the area interpretation the POINT Q gives neither a line nor a note, and the
    // LWPOLYLINE behind it is still read from its own start.
    QTest::newRow("lwpolyline right behind a point of the layer")
        << area
        << TPairs{{"0", "POINT"}, {"5", "Q"}, {"8", "L"}, {"10", "1"}, {"20", "1"}} +
               Lw("X", {{"7", "8"}})
        << QStringLiteral("VFF  X    1  7 8    10  8760  ???\r\n") << QString();
}

void TDxfImportTest::brokenEntitiesAreLeftOut() {
    QFETCH(int, how);
    QFETCH(TPairs, entities);
    QFETCH(QString, expected);
    QFETCH(QString, skipped);
    QTemporaryDir dir;
    const TDxfConversion c = ConvertEntities(dir.path(), entities, TDxfInterpretation(how));
    QCOMPARE(c.text, expected);
    // A row names one expected note or none.
    QCOMPARE(c.skipped, skipped.isEmpty() ? QStringList() : QStringList{skipped});
    QVERIFY(!c.truncated);
}

void TDxfImportTest::drawingWithoutHandlesGivesNoLines() {
    // Entities without a 5 group give neither lines nor notes. The dialog explains this case with
    // "elemnek nincs azonosítója" (see noLinesSaysWhy).
    const TScan s = Convert(Fixture("r12_nohandles.dxf"), "PONTOK", TDxfInterpretation::Pontforras);
    QVERIFY(s.standard);
    QCOMPARE(s.layers, QStringList{"PONTOK"});
    QVERIFY(s.conversion.text.isEmpty());
    QVERIFY(s.conversion.skipped.isEmpty());
    QVERIFY(!s.conversion.truncated);
}

void TDxfImportTest::truncatedDrawing() {
    // The file breaks off inside the second LWPOLYLINE: the first one is
    // whole and written, the cut one is left out, the drawing is reported cut.
    const TScan s =
        Convert(Fixture("truncated.dxf"), kStores, TDxfInterpretation::TeruletiForras, "3");
    QCOMPARE(s.layers, (QStringList{"0", "KEMENYEK", "Tárolók", "Utak"}));
    QCOMPARE(
        s.conversion.text,
        QStringLiteral("VFF  2A    4  650000,0 238000,0  650010,5 238000,0  650010,5 238020,0  "
                       "650000,0 238020,0    3  8760  ???\r\n"));
    QCOMPARE(s.conversion.skipped,
             QStringList{QStringLiteral("LWPOLYLINE 2B: a fájl vége félbevágta")});
    QVERIFY(s.conversion.truncated);

    // A file that ends right behind its layer table: no entities, and cut.
    QTemporaryDir dir;
    const QString path = dir.filePath("tables.dxf");
    // The file has no table header, no ENTITIES section, no ENDSEC and no EOF. The entry still
    // lists layer X, and the conversion reports the drawing cut.
    WriteBytes(path, DxfBytes({{"0", "SECTION"}, {"2", "TABLES"}, {"0", "LAYER"}, {"2", "X"}}));
    const TScan t = Convert(path, "X", TDxfInterpretation::Pontforras);
    QCOMPARE(t.layers, QStringList{"X"});
    QVERIFY(t.conversion.text.isEmpty());
    QVERIFY(t.conversion.truncated);
}

void TDxfImportTest::hugeAreaIsLeftOut() {
    QTemporaryDir dir;
    std::vector<std::pair<QString, QString>> v;
    // i runs from 0 to kDxfMaxAreaCorners, one vertex more than the limit, which the note gives as
    // 10001 against 10000.
    for (int i = 0; i <= kDxfMaxAreaCorners; ++i)
        v.push_back({QString::number(i), QStringLiteral("1")});
    const TDxfConversion area =
        ConvertEntities(dir.path(), Lw("Z", v), TDxfInterpretation::TeruletiForras);
    QVERIFY(area.text.isEmpty());
    QCOMPARE(
        area.skipped,
        QStringList{QStringLiteral("LWPOLYLINE Z: túl sok sarokpont (10001; legfeljebb 10000)")});
    // As line sources every segment is a short line of its own.
    const TDxfConversion lines =
        ConvertEntities(dir.path(), Lw("Z", v), TDxfInterpretation::Vonalforras);
    // kDxfMaxAreaCorners + 1 vertices give exactly kDxfMaxAreaCorners segments; line sources have
    // no corner limit.
    QCOMPARE(lines.lines, kDxfMaxAreaCorners);
}

// ---- Dialog ------------------------------------------------------------------

namespace {

// Members are built in declaration order, so w exists before form{w} receives it.
struct TDialogFixture {
    TMainWindow w;
    TDXForm form{w};
    TScriptedDialogs dialogs;

    // FormShow with the given file chosen.
    bool Show(const QString& path) {
        // The file choice is scripted before FormShow, because the dialog asks for a file first
        // (see cancelledFileChoiceClosesAtOnce).
        dialogs.File(path);
        return form.FormShow();
    }
    void ChooseLayer(const QString& name) {
        // An exact match, so "L" cannot pick another layer that merely contains the letter.
        // Setting the current item is what makes the form react.
        const auto items = Named<QListWidget>(form, "ListBox1")->findItems(name, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        Named<QListWidget>(form, "ListBox1")->setCurrentItem(items.first());
    }
};

}  // namespace

void TDxfImportTest::numericFieldShowsWholeNumberKeepsTypedValue() {
    TRxCalcEdit edit;
    // A fresh field shows 0 and holds 0.
    QCOMPARE(edit.text(), QStringLiteral("0"));
    QCOMPARE(edit.ValueText(), QStringLiteral("0"));
    // The group separator comes from the system locale, so the expected texts follow the machine
    // running the test.
    const QString sep = QLocale::system().groupSeparator();
    // Each row gives the typed text, the text shown once focus leaves, and the stored value. "0.5"
    // shows rounded to 1 but keeps 0.5. A negative number shows in parentheses. A trailing point
    // is dropped from the value. An empty field holds 0.
    struct TCase {
        const char* typed;
        QString shown;
        const char* value;
    } cases[] = {{"0.5", "1", "0.5"}, {"1234,5", "1" + sep + "235", "1234,5"},
                 {"-5", "(5)", "-5"}, {"12.", "12", "12"},
                 {"", "0", "0"},      {"1234567", "1" + sep + "234" + sep + "567", "1234567"}};
    for (const TCase& c : cases) {
        // Focus events are sent directly, so the field need not be shown or its window active.
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &in);
        edit.selectAll();
        QTest::keyClicks(&edit, QString::fromUtf8(c.typed));
        // A row with no typed text still has to clear the selected old text, hence the Delete key.
        if (!*c.typed) QTest::keyClick(&edit, Qt::Key_Delete);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &out);
        QCOMPARE(edit.text(), c.shown);
        QCOMPARE(edit.ValueText(), QString::fromUtf8(c.value));
        // With the focus back, the text as typed.
        QApplication::sendEvent(&edit, &in);
        // On focus in, the text comes back exactly as typed, even where the stored value differs
        // ("12." against "12").
        QCOMPARE(edit.text(), QString::fromUtf8(c.typed));
        QApplication::sendEvent(&edit, &out);
    }
    // Only a number can be typed: a blank or a letter would split a field.
    int pos = 0;
    // validate takes the text and the cursor position by reference, hence the named variables.
    QString text = QStringLiteral("1 2");
    QCOMPARE(edit.validator()->validate(text, pos), QValidator::Invalid);
    text = QStringLiteral("1e5");
    QCOMPARE(edit.validator()->validate(text, pos), QValidator::Invalid);
}

void TDxfImportTest::cancelledFileChoiceClosesAtOnce() {
    TDialogFixture f;
    f.form.Execute();  // the scripted dialogs answer the file choice with Cancel
    QCOMPARE(f.dialogs.calls.size(), 1);
    const TScriptedDialogs::TCall& open = f.dialogs.calls.first();
    QCOMPARE(open.kind, TScriptedDialogs::TKind::OpenFile);
    // The filter and the default suffix keep the choice to .dxf files.
    QCOMPARE(open.options.filter, QStringLiteral("DXF fájlok (*.dxf)"));
    QCOMPARE(open.options.defaultSuffix, QStringLiteral("dxf"));
    QVERIFY(!f.form.isVisible());
    QVERIFY(!f.form.DxfFile().IsOpen());
    // Cancelling leaves the main window's modified flag clear.
    QVERIFY(!f.w.sc_changed);
}

void TDxfImportTest::nonStandardFileDisablesOk() {
    TDialogFixture f;
    QTemporaryDir dir;
    const QString bad = dir.filePath("rossz.dxf");
    WriteBytes(bad, "Ez nem rajz.\r\n");
    // Before any file is shown, the list holds a single "---" placeholder.
    QCOMPARE(Named<QListWidget>(f.form, "ListBox1")->count(), 1);
    QVERIFY(f.Show(bad));
    // Show still returns true. The message names the file as non-standard, OK goes off, and the
    // file is closed.
    QCOMPARE(f.dialogs.MessageTexts(), QStringList{"Nem szabványos DXF fájl"});
    QVERIFY(!Named<QPushButton>(f.form, "BitBtn1")->isEnabled());
    QVERIFY(!f.form.DxfFile().IsOpen());
    // The non-standard file does not touch the list, so the placeholder is still there.
    QCOMPARE(Named<QListWidget>(f.form, "ListBox1")->item(0)->text(), QStringLiteral("---"));
    // A later showing with a drawing lists its layers and enables OK again.
    QVERIFY(f.Show(Fixture("telephely.dxf")));
    // A standard drawing turns OK back on and fills the list with its four layers.
    QVERIFY(Named<QPushButton>(f.form, "BitBtn1")->isEnabled());
    QCOMPARE(Named<QListWidget>(f.form, "ListBox1")->count(), 4);
    // A non-standard file keeps the layers listed before.
    QVERIFY(f.Show(bad));
    // The earlier layers stay listed, though OK goes off again.
    QCOMPARE(Named<QListWidget>(f.form, "ListBox1")->count(), 4);
    QVERIFY(!Named<QPushButton>(f.form, "BitBtn1")->isEnabled());
}

void TDxfImportTest::drawingWithoutLayersSaysWhy_data() {
    QTest::addColumn<QByteArray>("drawing");
    QTest::addColumn<QStringList>("layers");
    const TPairs point = {{"0", "POINT"}, {"5", "A"}, {"8", "L"}, {"10", "1"}, {"20", "2"}};
    // entities_only.dxf has no TABLES section at all; the next row has a layer table with no
    // entries. Both count as a drawing without layers.
    QTest::newRow("entities section only")
        << ReadBytes(Fixture("entities_only.dxf")) << QStringList();
    // The point in this row sits on layer "L", which the empty table does not name.
    QTest::newRow("empty layer table") << DxfBytes(Drawing({}, point)) << QStringList();
    QTest::newRow("layer table") << DxfBytes(Drawing({"L"}, point)) << QStringList{"L"};
}

void TDxfImportTest::drawingWithoutLayersSaysWhy() {
    QFETCH(QByteArray, drawing);
    QFETCH(QStringList, layers);
    TDialogFixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath("rajz.dxf");
    WriteBytes(path, drawing);
    QVERIFY(f.Show(path));
    auto* list = Named<QListWidget>(f.form, "ListBox1");
    QStringList listed;
    for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
    QCOMPARE(listed, layers);
    if (layers.isEmpty()) {
        QCOMPARE(f.dialogs.MessageTexts(TMsgType::Warning),
                 QStringList{QStringLiteral(
                     "A DXF fájl nem sorol fel egyetlen fedvényt sem: nincs benne "
                     "fedvénytáblázat (a TABLES szakasz LAYER táblája), vagy az üres. Az import "
                     "a fedvénytáblázatból veszi a választható fedvényeket, így fedvény nélkül a "
                     "rajz elemeiből nem készíthető forrássor. Mentse a rajzot fedvénytáblázattal "
                     "együtt (a teljes DXF formátumban, ne csak az ENTITIES szakaszt), majd "
                     "nyissa meg újra.")});
        QCOMPARE(f.dialogs.calls.size(), 2);  // the file choice, then the note
    } else {
        QCOMPARE(f.dialogs.calls.size(), 1);
    }
    // Either way the drawing was read up to its entities, as before.
    QVERIFY(f.form.DxfFile().IsOpen());
    // Even without layers, the reading stops at the ENTITIES value, where a conversion would
    // begin.
    QCOMPARE(f.form.DxfFile().GroupValue, QStringLiteral("ENTITIES"));
    QVERIFY(Named<QPushButton>(f.form, "BitBtn1")->isEnabled());
}

void TDxfImportTest::layerClickChoosesPointPage() {
    TDialogFixture f;
    QVERIFY(f.Show(Fixture("telephely.dxf")));
    // Until a layer is chosen, the interpretation box and the group box are off and no page is
    // shown (-1).
    QVERIFY(!Named<QComboBox>(f.form, "ComboBox1")->isEnabled());
    QVERIFY(!Named<QGroupBox>(f.form, "GroupBox1")->isEnabled());
    QCOMPARE(f.form.ShownPage(), -1);
    QCOMPARE(Named<QListWidget>(f.form, "ListBox1")->currentRow(), -1);
    QVERIFY(f.form.DxfFile().IsOpen());
    QCOMPARE(f.form.DxfFile().GroupValue, QStringLiteral("ENTITIES"));

    // An interpretation is set first to show that choosing a layer resets it to Pontforrás.
    Named<QComboBox>(f.form, "ComboBox1")->setCurrentIndex(2);
    f.ChooseLayer(kStores);
    QVERIFY(Named<QComboBox>(f.form, "ComboBox1")->isEnabled());
    QVERIFY(Named<QGroupBox>(f.form, "GroupBox1")->isEnabled());
    QCOMPARE(Named<QComboBox>(f.form, "ComboBox1")->currentText(), QStringLiteral("Pontforrás"));
    // Page 0 is the point source page, tsZPOF.
    QCOMPARE(f.form.ShownPage(), 0);
    QCOMPARE(Named<TPageControlZk>(f.form, "PageControl1")->currentWidget(),
             Named<QWidget>(f.form, "tsZPOF"));
    // A picture of the dialog as the user sees it, to be looked at.
    f.form.grab().save(QStringLiteral(PLUMDESK_ARTIFACTS "/dxf_import_dialog.png"));
    // Index 1 shows the area page and index 2 the line page. The combo order matches
    // TDxfInterpretation's values, which noLinesSaysWhy uses directly as combo indexes.
    Named<QComboBox>(f.form, "ComboBox1")->setCurrentIndex(1);
    QCOMPARE(Named<TPageControlZk>(f.form, "PageControl1")->currentWidget(),
             Named<QWidget>(f.form, "tsZVFF"));
    Named<QComboBox>(f.form, "ComboBox1")->setCurrentIndex(2);
    QCOMPARE(Named<TPageControlZk>(f.form, "PageControl1")->currentWidget(),
             Named<QWidget>(f.form, "tsZVOF"));
    QCOMPARE(Named<QComboBox>(f.form, "ComboBox1")->count(), 3);
    QCOMPARE(Named<QComboBox>(f.form, "ComboBox1")->itemText(1), QStringLiteral("Területi forrás"));
    QCOMPARE(Named<QComboBox>(f.form, "ComboBox1")->itemText(2), QStringLiteral("Vonalforrás"));
    // Showing again starts with the choice closed.
    QVERIFY(f.Show(Fixture("telephely.dxf")));
    // A later FormShow closes the choice again, whatever was picked before.
    QVERIFY(!Named<QComboBox>(f.form, "ComboBox1")->isEnabled());
    QCOMPARE(f.form.ShownPage(), -1);
}

void TDxfImportTest::okWithoutLayerKeepsDialogOpen() {
    TDialogFixture f;
    QVERIFY(f.Show(Fixture("telephely.dxf")));
    f.form.show();
    // OK with no current row.
    Named<QPushButton>(f.form, "BitBtn1")->click();
    QCOMPARE(f.dialogs.MessageTexts(),
             QStringList{QStringLiteral("Kérem, válasszon fedvényt a listából!")});
    QVERIFY(f.form.isVisible());
    QVERIFY(f.form.DxfFile().IsOpen());
    // Nothing reaches the editor.
    QVERIFY(f.w.InMemo->document()->isEmpty());
    // Cancel closes the file that was still open.
    Named<QPushButton>(f.form, "BitBtn2")->click();
    QVERIFY(!f.form.DxfFile().IsOpen());
}

void TDxfImportTest::okWritesAtCaretAndClosesFile() {
    TDialogFixture f;
    // The lines are set with LF; EditorText returns them with CR LF.
    f.w.InMemo->setPlainText(QStringLiteral("LSZ NOx\nRÉGI sor\nREC 1000 1000 50 50 2"));
    // Cleared so the test sees that the import itself sets the flag.
    f.w.sc_changed = false;
    // Select "RÉGI sor" (without its line end): the lines replace it.
    QTextCursor c(f.w.InMemo->document()->findBlockByNumber(1));
    // The anchor stays at the start of the second block, so only its text is selected.
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    f.w.InMemo->setTextCursor(c);

    QVERIFY(f.Show(Fixture("telephely.dxf")));
    f.form.show();
    f.ChooseLayer(kSiteLayer);
    // A value typed with a point and one typed with a comma both come out with a comma ("32,5",
    // "1,25").
    Named<TRxCalcEdit>(f.form, "RxCalcEdit1")->SetValueText(QStringLiteral("32.5"));
    Named<TRxCalcEdit>(f.form, "RxCalcEdit2")->SetValueText(QStringLiteral("1,25"));
    Named<TRxCalcEdit>(f.form, "RxCalcEdit3")
        ->SetValueText(QStringLiteral("99"));  // another page's field: not used
    Named<QPushButton>(f.form, "BitBtn1")->click();

    // The selected "RÉGI sor" is replaced. The inserted lines end with CR LF, and the original
    // line end after the selection stays, which leaves the empty line before REC.
    QCOMPARE(f.w.EditorText(), QStringLiteral("LSZ NOx\r\n"
                                              "POF  1A    650123,5 238456,25   32,5  1,25  ???\r\n"
                                              "POF  1B    650200 238500,75   32,5  1,25  ???\r\n"
                                              "\r\n"
                                              "REC 1000 1000 50 50 2\r\n"));
    QVERIFY(f.w.sc_changed);
    // The status panel marks the project as modified.
    QVERIFY(f.w.Panel15->text().endsWith(QStringLiteral(" [módosítva]")));
    QVERIFY(!f.form.isVisible());
    QCOMPARE(f.form.result(), int(QDialog::Accepted));
    QVERIFY(!f.form.DxfFile().IsOpen());
    QVERIFY(f.dialogs.MessageTexts().isEmpty());
}

void TDxfImportTest::enterInHeightFieldConverts() {
    TDialogFixture f;
    QVERIFY(f.Show(Fixture("telephely.dxf")));
    f.form.show();
    // Key events need the window exposed and active, hence this wait and activateWindow.
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    f.ChooseLayer(QStringLiteral("Utak"));
    // Index 2 shows the line page, whose height field is RxCalcEdit4, as the "7,25" in the result
    // shows.
    Named<QComboBox>(f.form, "ComboBox1")->setCurrentIndex(2);
    f.form.activateWindow();
    Named<TRxCalcEdit>(f.form, "RxCalcEdit4")->setFocus();
    Named<TRxCalcEdit>(f.form, "RxCalcEdit4")->selectAll();
    QTest::keyClicks(Named<TRxCalcEdit>(f.form, "RxCalcEdit4"), QStringLiteral("7.25"));
    // Return in the field accepts the dialog as OK would.
    QTest::keyClick(Named<TRxCalcEdit>(f.form, "RxCalcEdit4"), Qt::Key_Return);
    QVERIFY(!f.form.isVisible());
    QCOMPARE(
        f.w.EditorText(),
        QStringLiteral("VOF  31_0    650300,0 238300,0 650400,0 238300,0   7,25  8760  ???\r\n"
                       "VOF  31_1   650400,0 238300,0  650400,0 238450,5   7,25  8760  ???\r\n"));
}

void TDxfImportTest::cancelButtonWritesNothing() {
    TDialogFixture f;
    QVERIFY(f.Show(Fixture("telephely.dxf")));
    f.form.show();
    f.ChooseLayer(kSiteLayer);
    Named<QPushButton>(f.form, "BitBtn2")->click();
    QVERIFY(!f.form.isVisible());
    QCOMPARE(f.form.result(), int(QDialog::Rejected));
    QVERIFY(!f.form.DxfFile().IsOpen());
    QVERIFY(f.w.InMemo->document()->isEmpty());
    // Cancel leaves the modified flag clear.
    QVERIFY(!f.w.sc_changed);
}

void TDxfImportTest::notesBoxNamesLeftOutEntities() {
    TDialogFixture f;
    QVERIFY(f.Show(Fixture("truncated.dxf")));
    f.form.show();
    f.ChooseLayer(kStores);
    // Index 1 picks the area interpretation.
    Named<QComboBox>(f.form, "ComboBox1")->setCurrentIndex(1);
    Named<TRxCalcEdit>(f.form, "RxCalcEdit3")->SetValueText(QStringLiteral("2"));
    // One OK answer for the warning box that follows the conversion.
    f.dialogs.Button(mbOK);
    Named<QPushButton>(f.form, "BitBtn1")->click();
    QVERIFY(f.w.EditorText().startsWith(QStringLiteral("VFF  2A    4  ")));
    QCOMPARE(f.dialogs.calls.last().type, TMsgType::Warning);
    // The truncation notice and the list of left-out entities share a single warning box.
    QCOMPARE(f.dialogs.MessageTexts(),
             QStringList{QStringLiteral(
                 "A DXF fájl csonka: hiányzik a záró EOF csoport, a rajz vége elveszhetett.\n\n"
                 "Az alábbi elemekből nem készült forrássor:\n"
                 "  LWPOLYLINE 2B: a fájl vége félbevágta")});

    // Many left-out entities: the first 20 are named.
    QTemporaryDir dir;
    // This second drawing reuses the same dialog, and Show opens it in place of truncated.dxf.
    TPairs points;
    // The X of all 25 points is "x", so all fail: 20 are named in the box, and the remaining 25 −
    // 20 = 5 are counted in the last line.
    for (int i = 0; i < 25; ++i)
        points =
            points +
            TPairs{{"0", "POINT"}, {"5", QString::number(i)}, {"8", "L"}, {"10", "x"}, {"20", "1"}};
    WriteBytes(dir.filePath("many.dxf"), DxfBytes(Drawing({"L"}, points)));
    QVERIFY(f.Show(dir.filePath("many.dxf")));
    f.ChooseLayer("L");
    f.dialogs.Button(mbOK);
    Named<QPushButton>(f.form, "BitBtn1")->click();
    const QString notes = f.dialogs.MessageTexts().last();
    QCOMPARE(notes.count(QStringLiteral("a koordináta nem szám")), 20);
    QVERIFY(notes.endsWith(QStringLiteral("\n  … és további 5 elem")));
}

// An import that yields no source line says so, with what the layer holds.
void TDxfImportTest::noLinesSaysWhy_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("layer");
    QTest::addColumn<int>("how");
    QTest::addColumn<QStringList>("parts");
    // The scratch folder keeps other.dxf after this function returns, until the rows run.
    const QString dir = scratch_.path();
    WriteBytes(dir + "/other.dxf",
               DxfBytes(Drawing({"L", "P"}, TPairs{{"0", "INSERT"},
                                                   {"5", "1"},
                                                   {"8", "L"},
                                                   {"0", "LINE"},
                                                   {"5", "2"},
                                                   {"8", "L"},
                                                   {"0", "LINE"},
                                                   {"5", "3"},
                                                   {"8", "L"},
                                                   {"0", "ARC"},
                                                   {"5", "4"},
                                                   {"8", "L"},
                                                   {"0", "TEXT"},
                                                   {"5", "5"},
                                                   {"8", "L"}} +
                                                Lw("6", {{"1", "2"}, {"3", "4"}}, "P"))));
    // r12_nohandles.dxf: the layer holds POINTs without handles, so the note explains that the
    // entities have no identifier.
    QTest::newRow("no handles") << Fixture("r12_nohandles.dxf") << "PONTOK"
                                << int(TDxfInterpretation::Pontforras)
                                << QStringList{
                                       "A(z) „PONTOK” fedvényből egyetlen forrássor sem készült.",
                                       "A fedvény elemei: POINT ", "elemnek nincs azonosítója"};
    // Layer L holds only INSERT, LINE, ARC and TEXT. The note counts each kind and says that area
    // sources come from POLYLINE or LWPOLYLINE.
    QTest::newRow("only other kinds")
        << dir + "/other.dxf"
        << "L" << int(TDxfInterpretation::TeruletiForras)
        << QStringList{"A fedvény elemei: INSERT 1 db, LINE 2 db, ARC 1 db, TEXT 1 db.",
                       "POLYLINE vagy LWPOLYLINE elemből"};
    QTest::newRow("points on a polyline layer")
        << dir + "/other.dxf"
        << "P" << int(TDxfInterpretation::Pontforras)
        << QStringList{"A fedvény elemei: LWPOLYLINE 1 db.", "Pontforrás POINT elemből készül."};
    // Layer "0" of telephely.dxf holds no entities.
    QTest::newRow("empty layer") << Fixture("telephely.dxf") << "0"
                                 << int(TDxfInterpretation::Pontforras)
                                 << QStringList{"A fedvényen nincs rajzelem."};
}

void TDxfImportTest::noLinesSaysWhy() {
    QFETCH(QString, path);
    QFETCH(QString, layer);
    QFETCH(int, how);
    QFETCH(QStringList, parts);
    TDialogFixture f;
    QVERIFY(f.Show(path));
    f.form.show();
    f.ChooseLayer(layer);
    // The interpretation value is used as the combo index.
    Named<QComboBox>(f.form, "ComboBox1")->setCurrentIndex(how);
    f.dialogs.Button(mbOK);
    Named<QPushButton>(f.form, "BitBtn1")->click();
    QVERIFY(!f.form.isVisible());
    QVERIFY(f.w.InMemo->document()->isEmpty());
    QCOMPARE(f.dialogs.MessageTexts().size(), 1);
    QCOMPARE(f.dialogs.calls.last().type, TMsgType::Warning);
    const QString text = f.dialogs.MessageTexts().first();
    for (const QString& part : parts) QVERIFY2(text.contains(part), qPrintable(text));
    // None of these drawings is cut short, so no truncation wording may appear.
    QVERIFY(!text.contains("csonka"));
}

// A control group that never closes is named as what went wrong, not as a
// drawing cut short.
void TDxfImportTest::unclosedControlGroupIsTold() {
    TDialogFixture f;
    QTemporaryDir dir;
    const TPairs entities = {{"0", "POINT"}, {"5", "P1"},    {"8", "L"},  {"10", "1"},
                             {"20", "2"},    {"0", "POINT"}, {"5", "P3"}, {"102", "{ACAD_REACTORS"},
                             {"330", "1"},   {"8", "L"},     {"10", "1"}, {"20", "1"}};
    WriteBytes(dir.filePath("brace.dxf"), DxfBytes(Drawing({"L"}, entities)));
    QVERIFY(f.Show(dir.filePath("brace.dxf")));
    f.ChooseLayer("L");
    f.dialogs.Button(mbOK);
    Named<QPushButton>(f.form, "BitBtn1")->click();
    // P1, before the open group, is written. The height and second value were left at their
    // defaults, giving "0  0".
    QCOMPARE(f.w.EditorText(), QStringLiteral("POF  P1    1 2   0  0  ???\r\n"));
    QCOMPARE(f.dialogs.MessageTexts(),
             QStringList{QStringLiteral(
                 "A DXF fájl hibás: a(z) 39. sorban kezdődő „102 {” vezérlőcsoport nincs lezárva "
                 "(hiányzik a „}”), ezért a fájl hátralévő része nem olvasható.")});
}

namespace {

// A layer "L" of n points.
QByteArray ManyPoints(int n) {
    // Starts from a drawing without its end marker, so the points go inside the still-open
    // ENTITIES section.
    QByteArray bytes = DxfBytes(Drawing({"L"}, {}, false));
    // About 40 bytes are reserved per point, so the million-point file grows in one step.
    bytes.reserve(bytes.size() + qsizetype(n) * 40);
    // Point i has handle i in hex, X equal to i and Y equal to 1.
    for (int i = 0; i < n; ++i)
        bytes += "  0\r\nPOINT\r\n  5\r\n" + QByteArray::number(i, 16) + "\r\n  8\r\nL\r\n 10\r\n" +
                 QByteArray::number(i) + "\r\n 20\r\n1\r\n";
    return bytes + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
}

}  // namespace

// More lines than the editor takes in a blink: the user is asked first.
void TDxfImportTest::hugeLayerAsksFirst() {
    QTemporaryDir dir;
    // One line over the limit is enough to bring up the question.
    const int n = TDXForm::kAskAboveLines + 1;
    WriteBytes(dir.filePath("sok.dxf"), ManyPoints(n));
    TDialogFixture f;
    QVERIFY(f.Show(dir.filePath("sok.dxf")));
    f.form.show();
    f.ChooseLayer("L");
    // No to the question: nothing is written, the flag stays clear, and the dialog closes with its
    // file.
    f.dialogs.Button(mbNo);
    Named<QPushButton>(f.form, "BitBtn1")->click();
    QCOMPARE(f.dialogs.MessageTexts().size(), 1);
    const TScriptedDialogs::TCall question = f.dialogs.calls.last();
    QCOMPARE(question.type, TMsgType::Confirmation);
    QCOMPARE(question.buttons, mbYes | mbNo);
    QVERIFY2(question.text.contains(QStringLiteral("„L” fedvényből %1 forrássor készült").arg(n)),
             qPrintable(question.text));
    QVERIFY(f.w.InMemo->document()->isEmpty());
    QVERIFY(!f.w.sc_changed);
    QVERIFY(!f.form.isVisible());
    QVERIFY(!f.form.DxfFile().IsOpen());

    QVERIFY(f.Show(dir.filePath("sok.dxf")));
    f.form.show();
    f.ChooseLayer("L");
    f.dialogs.Button(mbYes);
    Named<QPushButton>(f.form, "BitBtn1")->click();
    QCOMPARE(f.dialogs.MessageTexts().size(), 2);
    // n lines, each ended by a line break, leave an empty last block, so n + 1 blocks.
    QCOMPARE(f.w.InMemo->document()->blockCount(), n + 1);
    // The last point has i = n − 1 and its handle is i in hex. "186a0" is 100000, so this holds
    // when n − 1 is 100000.
    QVERIFY(f.w.InMemo->document()->findBlockByNumber(n - 1).text().startsWith(
        "POF  186a0    100000 1   "));
}

// The reading reports its way through the file, and "Mégse" on the
// progress bar stops it with nothing written.
void TDxfImportTest::progressCanStopTheReading() {
    QTemporaryDir dir;
    const QString path = dir.filePath("sok.dxf");
    // 50000 points are enough for more than ten progress reports.
    WriteBytes(path, ManyPoints(50000));
    {
        TDxfFile file;
        file.Open(path);
        ReadStandardStart(file);
        ScanLayers(file);
        QList<qint64> done;
        const qint64 size = QFileInfo(path).size();
        // The callback receives the position and the total. True lets the reading go on; false for
        // a wrong total would end the reading and show up as a cancelled conversion.
        const TDxfConversion c = ConvertLayer(file, {"L", TDxfInterpretation::Pontforras, "1", "1"},
                                              [&](qint64 at, qint64 total) {
                                                  // total must be the file's size in bytes.
                                                  if (total != size) return false;
                                                  done << at;
                                                  return true;
                                              });
        QVERIFY(!c.cancelled);
        QCOMPARE(c.lines, 50000);
        // The reports come in non-decreasing order, and the last lies past 90 % of the file but
        // not beyond it.
        QVERIFY(done.size() > 10);
        // The positions never go backwards.
        QVERIFY(std::is_sorted(done.begin(), done.end()));
        QVERIFY(done.first() > 0 && done.last() <= size && done.last() > size * 9 / 10);
    }
    // A layer that takes seconds to read: the bar shows and is cancelled.
    WriteBytes(path, ManyPoints(1000000));
    TDialogFixture f;
    QVERIFY(f.Show(path));
    f.form.show();
    f.ChooseLayer("L");
    QTimer canceller;
    bool seen = false;
    // The lambda looks for the progress dialog named DxfProgress and cancels it once it exists. It
    // can fire only while the click's reading lets events run, which seen confirms.
    connect(&canceller, &QTimer::timeout, this, [&] {
        if (auto* bar = f.form.findChild<QProgressDialog*>("DxfProgress")) {
            seen = true;
            bar->cancel();
        }
    });
    // A 1 ms interval, so the bar is caught soon after it appears.
    canceller.start(1);
    Named<QPushButton>(f.form, "BitBtn1")->click();
    canceller.stop();
    QVERIFY(seen);
    QVERIFY(f.w.InMemo->document()->isEmpty());
    QVERIFY(!f.form.isVisible());
    // Cancelling the reading rejects the dialog without writing anything and without a message.
    QCOMPARE(f.form.result(), int(QDialog::Rejected));
    QVERIFY(!f.form.DxfFile().IsOpen());
    QVERIFY(f.dialogs.MessageTexts().isEmpty());
}

void TDxfImportTest::unreadableDrawingShowsErrorBox() {
    TDialogFixture f;
    QTemporaryDir dir;
    // A file that is gone by the time it is opened.
    QVERIFY(f.Show(dir.filePath("nincs.dxf")));
    // The missing file still lets Show return true; an error box opens and OK stays off.
    QCOMPARE(f.dialogs.MessageTexts().size(), 1);
    QVERIFY(f.dialogs.MessageTexts().first().startsWith(
        QStringLiteral("A DXF fájl nem nyitható meg: ")));
    QCOMPARE(f.dialogs.calls.last().type, TMsgType::Error);
    QVERIFY(!Named<QPushButton>(f.form, "BitBtn1")->isEnabled());
    // A pipe named like a drawing: refused, not waited on.
    const QString pipe = dir.filePath("cso.dxf");
    // mkfifo makes a named pipe at the path. Opening it for reading would block until a writer
    // came, so it must be refused by its file type.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(f.Show(pipe));
    QVERIFY(f.dialogs.MessageTexts().last().endsWith(QStringLiteral("Ez nem közönséges fájl.")));
    // A folder is refused with the same wording.
    QVERIFY(f.Show(dir.path()));
    QVERIFY(f.dialogs.MessageTexts().last().endsWith(QStringLiteral("Ez nem közönséges fájl.")));
    // An over-long line behind the entities' start: found before the
    // dialog offers anything, since the encoding check reads the whole file.
    const QString path = dir.filePath("hosszu.dxf");
    // kMaxLineBytes + 1 digits after EOF, with no line end.
    WriteBytes(path,
               DxfBytes(Drawing(
                   {"L"}, {{"0", "POINT"}, {"5", "A"}, {"8", "L"}, {"10", "1"}, {"20", "2"}})) +
                   QByteArray(TDxfFile::kMaxLineBytes + 1, '7'));
    QVERIFY(f.Show(path));
    QVERIFY(f.dialogs.MessageTexts().last().startsWith(QStringLiteral("Hibás DXF fájl: a(z) ")));
    QVERIFY(!Named<QPushButton>(f.form, "BitBtn1")->isEnabled());
    QVERIFY(!f.form.DxfFile().IsOpen());
}

void TDxfImportTest::editorButtonRunsTheDialog() {
    TMainWindow w;
    InstallWorkbenchPages(w);
    // InstallWorkbenchPages creates the dialog under the object name DXForm.
    auto* form = w.findChild<TDXForm*>(QStringLiteral("DXForm"));
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("DXF import"));
    // The fixed size of the dialog.
    QCOMPARE(form->size(), QSize(362, 376));
    QCOMPARE(Named<QPushButton>(*form, "BitBtn2")->text(), QStringLiteral("Mégsem"));
    QVERIFY(Named<QPushButton>(*form, "BitBtn1")->isDefault());
    TScriptedDialogs dialogs;
    dialogs.File(Fixture("telephely.dxf"));
    bool ran = false;
    // The zero-delay timer fires once the dialog's modal loop, started by Button1, is running. It
    // checks that the dialog is the active modal widget, then picks Tárolók, the area
    // interpretation and the value 4, and presses OK.
    QTimer::singleShot(0, form, [&] {
        ran = form->isVisible() && QApplication::activeModalWidget() == form;
        const auto items =
            Named<QListWidget>(*form, "ListBox1")->findItems(kStores, Qt::MatchExactly);
        if (!items.isEmpty()) Named<QListWidget>(*form, "ListBox1")->setCurrentItem(items.first());
        Named<QComboBox>(*form, "ComboBox1")->setCurrentIndex(1);
        Named<TRxCalcEdit>(*form, "RxCalcEdit3")->SetValueText(QStringLiteral("4"));
        Named<QPushButton>(*form, "BitBtn1")->click();
    });
    // A stray dialog left open would hang the test: close it after a while.
    QTimer::singleShot(5000, form, [form] { form->reject(); });
    // click returns only after the modal dialog has closed.
    w.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QVERIFY(ran);
    // Three VFF lines, one for each polyline of Tárolók.
    QCOMPARE(w.EditorText().count(QStringLiteral("VFF  ")), 3);
    QVERIFY(w.EditorText().startsWith(QStringLiteral("VFF  2A    4  650000,0 238000,0  ")));
    QVERIFY(w.sc_changed);
    // Every box that was shown had a scripted answer.
    QVERIFY(dialogs.unscripted.isEmpty());
}

QTEST_MAIN(TDxfImportTest)
#include "tst_dxfimport.moc"
