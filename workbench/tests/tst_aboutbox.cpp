// The about box ("Névjegy") and the help file ("Súgó") as the main window
// wires them: texts, colours and frame of the box, its version text and link,
// and where the help file is looked for.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStringConverter>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "aboutbox.h"
#include "helpfile.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "version.h"
#include "workbenchpages.h"
#include "windowkit.h"

namespace {

// Whether any pixel of the image inside rect has exactly this colour.
bool HasColour(const QImage& image, const QRect& rect, QColor colour) {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
    return false;
}

struct TFixture {
    TScriptedDialogs dialogs;
    TMainWindow w;
    TAboutForm* about = nullptr;
    TFixture() {
        InstallWorkbenchPages(w);
        w.show();
        about = w.findChild<TAboutForm*>();
    }
    // Clicks "Névjegy"; while the box is up, check runs on it, then "OK" closes
    // it. False when the box never came up modally.
    bool ShowAbout(const std::function<void()>& check) {
        bool seen = false;
        QTimer::singleShot(0, about, [&] {
            seen = QApplication::activeModalWidget() == about;
            if (seen) check();
            Named<QPushButton>(*about, "SpeedButton1")->click();
            // Never leave the test waiting on a box that the button did not close.
            if (about->isVisible()) about->reject();
        });
        w.LeftButton(TMainWindow::TLeftButton::Nevjegy)->click();
        return seen && !about->isVisible();
    }
};

}  // namespace

class TAboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    void builtAtStartWithItsTexts();
    void shownModallyWithCurrentVersionAndColours();
    void linkOpensAddressWithScheme();
    void helpFileBesideProgramFromAnyFolder();
    void helpFileCopiedBesideWorkbench();
};

void TAboutBoxTest::builtAtStartWithItsTexts() {
    TFixture f;
    QVERIFY(f.about);
    QCOMPARE(f.about->objectName(), QStringLiteral("AboutForm"));
    QCOMPARE(f.about->windowTitle(), QStringLiteral("A programról"));
    QVERIFY(f.about->isHidden());
    QCOMPARE(qRound(f.about->windowOpacity() * 255), 230);
    const Qt::WindowFlags flags = f.about->windowFlags();
    QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowContextHelpButtonHint)));

    const struct {
        const char* name;
        const char* text;
    } lines[] = {
        {"Label11", "5.0.0"},
        {"Label1", "Légszennyezőanyag-kibocsátó források "},
        {"Label2", "hatásterületének meghatározása"},
        {"Label4", "a 306/2010. (XII.23.) Korm. rendelet és a"},
        {"Label7", "4/2011. (I. 14.) VM rendelet szerint,"},
        {"Label8", "az MSZ 21459 és az MSZ 21457"},
        {"Label9", "szabványsorozatok felhasználásával."},
        {"Label13", "Quantum GIS térinformatikai szoftverrel történő együttműködés:"},
    };
    f.about->layout()->activate();  // positions without showing the box
    int lastTop = -1;
    for (const auto& line : lines) {
        auto* label = f.about->findChild<QLabel*>(QString::fromLatin1(line.name));
        QVERIFY2(label, line.name);
        QCOMPARE(label->text(), QString::fromUtf8(line.text));
        QCOMPARE(label->font().pixelSize(), 11);
        QVERIFY(label->font().bold());
        // Top to bottom in the order of the list.
        QVERIFY2(label->y() > lastTop, line.name);
        lastTop = label->y();
    }
    QVERIFY(Named<QLabel>(*f.about, "Label14")->y() > lastTop);
    QVERIFY(Named<QPushButton>(*f.about, "SpeedButton1")->y() >
            Named<QLabel>(*f.about, "Label14")->y());
    QCOMPARE(Named<QPushButton>(*f.about, "SpeedButton1")->text(), QStringLiteral("OK"));
    QCOMPARE(Named<QLabel>(*f.about, "Label14")->text(), QgisInfoAddress());
    QVERIFY(!Named<QLabel>(*f.about, "Label14")->text().contains(QStringLiteral("://")));
    QVERIFY(Named<QLabel>(*f.about, "Label14")->font().underline());
    QCOMPARE(Named<QLabel>(*f.about, "Label14")->cursor().shape(), Qt::PointingHandCursor);

    // The two pictures side by side above the texts.
    QCOMPARE(Named<QLabel>(*f.about, "Image1")->pixmap().size(), QSize(269, 57));
    QCOMPARE(Named<QLabel>(*f.about, "Image2")->pixmap().size(), QSize(103, 67));
    QCOMPARE(Named<QLabel>(*f.about, "Image1")->y(), Named<QLabel>(*f.about, "Image2")->y());
    QVERIFY(Named<QLabel>(*f.about, "Image2")->x() > Named<QLabel>(*f.about, "Image1")->x());
    QVERIFY(Named<QLabel>(*f.about, "Label11")->y() > Named<QLabel>(*f.about, "Image2")->y() + 57);
}

void TAboutBoxTest::shownModallyWithCurrentVersionAndColours() {
    TFixture f;
    for (int round = 0; round < 2; ++round) {
        // Whatever the label held, the box shows the version text of now.
        Named<QLabel>(*f.about, "Label11")->setText(QStringLiteral("régi"));
        QImage picture;
        QPoint offset;
        QVERIFY(f.ShowAbout([&] {
            QCOMPARE(Named<QLabel>(*f.about, "Label11")->text(), GetVersion());
            picture = f.about->grab().toImage();
            offset = f.about->frameGeometry().center() - f.w.frameGeometry().center();
        }));
        QVERIFY(!picture.isNull());
        QVERIFY2(offset.manhattanLength() <= 4, "centred on the main window");
        if (round == 0) picture.save(QStringLiteral(PLUMDESK_ARTIFACTS "/aboutbox.png"));

        QCOMPARE(picture.pixelColor(1, 1), QColor(0, 64, 128));
        QCOMPARE(picture.pixelColor(Named<QLabel>(*f.about, "Label13")->geometry().topLeft()),
                 QColor(0, 64, 128));
        // White lettering on the texts, light blue on the link; nothing of the
        // link's colour in the plain texts.
        for (QLabel* label :
             {Named<QLabel>(*f.about, "Label11"), Named<QLabel>(*f.about, "Label1"),
              Named<QLabel>(*f.about, "Label9"), Named<QLabel>(*f.about, "Label13")}) {
            QVERIFY2(HasColour(picture, label->geometry(), Qt::white),
                     qPrintable(label->objectName()));
            QVERIFY2(!HasColour(picture, label->geometry(), QColor(159, 159, 255)),
                     qPrintable(label->objectName()));
        }
        QVERIFY(HasColour(picture, Named<QLabel>(*f.about, "Label14")->geometry(),
                          QColor(159, 159, 255)));
    }
    QVERIFY(f.dialogs.calls.isEmpty());
}

void TAboutBoxTest::linkOpensAddressWithScheme() {
    TFixture f;
    QVERIFY(f.ShowAbout([&] {
        QTest::mouseClick(Named<QLabel>(*f.about, "Label14"), Qt::LeftButton);
        QTest::mouseClick(Named<QLabel>(*f.about, "Label13"),
                          Qt::LeftButton);  // plain text: nothing
    }));
    QCOMPARE(f.dialogs.openedUrls.size(), 1);
    QCOMPARE(f.dialogs.openedUrls.first().toString(),
             QStringLiteral("http://") + Named<QLabel>(*f.about, "Label14")->text());
    // The label itself keeps showing the address without a scheme.
    QVERIFY(!Named<QLabel>(*f.about, "Label14")->text().startsWith(QStringLiteral("http")));
    QVERIFY(f.dialogs.calls.isEmpty());
}

void TAboutBoxTest::helpFileBesideProgramFromAnyFolder() {
    // A decoy in the current folder must not be the one opened; the test
    // program's own folder has no help file, and that shows nothing here.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QFile decoy(elsewhere.filePath(QStringLiteral("sugo.html")));
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.close();
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));

    TFixture f;
    const QString expected = QCoreApplication::applicationDirPath() + QStringLiteral("/sugo.html");
    QCOMPARE(HelpFilePath(), expected);
    QVERIFY(!QFile::exists(expected));
    f.w.LeftButton(TMainWindow::TLeftButton::Sugo)->click();
    QDir::setCurrent(before);

    QCOMPARE(f.dialogs.openedUrls, QList<QUrl>{QUrl::fromLocalFile(expected)});
    QCOMPARE(f.dialogs.openedUrls.first().scheme(), QStringLiteral("file"));
    QVERIFY(f.dialogs.calls.isEmpty());
    QVERIFY(f.dialogs.unscripted.isEmpty());
}

void TAboutBoxTest::helpFileCopiedBesideWorkbench() {
    // The build puts the help file next to plumdesk, where "Súgó" looks.
    QFile help(QStringLiteral(PLUMDESK_BIN_DIR "/sugo.html"));
    QVERIFY2(help.open(QIODevice::ReadOnly), qPrintable(help.fileName()));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(help.readAll());
    QVERIFY(!utf8.hasError());
    QVERIFY(text.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    // Every page button, every averaging word and every keyword of the input
    // file has its place.
    const QStringList words{
        "Adatbevitel", "Számítás", "Grafikon", "ON-LINE",   "Névjegy",   "Kilépés",   "oras",
        "perc",        "eves",     "hatastav", "orasteszt", "percteszt", "evesteszt", "PRN",
        "LSZ",         "POF",      "VFF",      "FFF",       "VOF",       "SZS",       "ELI",
        "KHM",         "STE",      "KHE",      "HSZ",       "DOM",       "FER",       "REC",
        "MET",         "MIK",      "VIP",      "KRV",       "HMT",       "EPT"};
    for (const QString& word : words)
        QVERIFY2(text.contains(QStringLiteral("<code>%1</code>").arg(word)) ||
                     text.contains(QStringLiteral("<td>%1</td>").arg(word)),
                 qPrintable(word));
}

QTEST_MAIN(TAboutBoxTest)
#include "tst_aboutbox.moc"
