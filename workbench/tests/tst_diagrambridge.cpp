// The diagram page inside the workbench: its boxes go through the
// workbench's dialogs and a read switches the process-wide separator.
#include "diagform.h"
#include "diagrambridge.h"
#include "plotpanelzk.h"
#include "scripteddialogs.h"

#include <QSpinBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// Tests the diagram page against scripted dialogs. TScriptedDialogs queues answers (file names,
// input text), records every dialog the page opens, and a click that finds no queued answer acts
// as if cancelled. The single test walks through one page in order: a failed and then a successful
// open, changing the axis titles, saving a bitmap, and rejected input on the attached dialog form.
// Later steps depend on the fixture loaded by the second open, which also resets the process-wide
// separator to '.'.
class TstDiagramBridge : public QObject {
    Q_OBJECT

private slots:
    void pageUsesWorkbenchBoxes();
};

void TstDiagramBridge::pageUsesWorkbenchBoxes() {
    TScriptedDialogs boxes;
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Set before the page exists, so the check after attaching shows the page takes the separator
    // that is in force at that moment.
    SetDecimalSeparator(u',');
    TDiagramPage page;
    AttachDiagramPage(page);
    page.resize(949, 700);
    QCOMPARE(page.DecimalSeparator(), QChar(u','));

    const QString fixture = QStringLiteral(PLUMDESK_TEST_SOURCE_DIR "/data/diagram_no2.dtd");
    // Two answers are queued for two clicks: the first click gets a path that does not exist and
    // produces one error box, and the second click gets the real fixture.
    boxes.File(tmp.filePath(QStringLiteral("missing.dtd"))).File(fixture);
    page.SpeedButton5->click();
    QCOMPARE(boxes.MessageTexts().size(), 1);
    QVERIFY(boxes.MessageTexts().first().startsWith(QStringLiteral("Cannot open file")));
    QCOMPARE(boxes.calls.last().type, TMsgType::Error);
    page.SpeedButton5->click();
    QVERIFY(page.SpeedButton8->isEnabled());
    QCOMPARE(DecimalSeparator(), QChar(u'.'));
    // calls[0] is the first recorded dialog, the open box from the failed attempt.
    QCOMPARE(boxes.calls[0].options.title, QStringLiteral("Open"));
    QCOMPARE(boxes.calls[0].options.defaultSuffix, QStringLiteral("dat"));

    boxes.Input(true, QStringLiteral("Távolság [m]"));
    page.SpeedButton11->click();
    QCOMPARE(page.PlotPanelZk1->XTitle(), QStringLiteral("Távolság [m]"));
    page.SpeedButton13->click();  // unscripted: as if cancelled
    QCOMPARE(page.PlotPanelZk1->YTitle(), QStringLiteral("1 órás NO2 koncentráció [µg/m3]"));

    const QString bmp = tmp.filePath(QStringLiteral("d.bmp"));
    boxes.File(bmp);
    page.SpeedButton9->click();
    QVERIFY(QFile::exists(bmp));
    QCOMPARE(boxes.calls.last().options.title, QStringLiteral("Diagram mentése"));

    TDiagForm& f = *page.DiagForm;
    f.show();
    // The test expects 100 in both spin boxes to be rejected, so the form shows the error and
    // stays open.
    f.SpinEdit1->setValue(100);
    f.SpinEdit2->setValue(100);
    f.BitBtn1->click();
    QCOMPARE(boxes.MessageTexts().last(), QStringLiteral("Hibás adat!"));
    QVERIFY(f.isVisible());
    f.close();
}

QTEST_MAIN(TstDiagramBridge)
#include "tst_diagrambridge.moc"
