/*
 * Builds the about dialog by hand. It shows two pictures painted at start-up, centred plain-text
 * lines with the version, the subject of the computation and the regulations it follows, a
 * clickable address line and an OK button. The dialog has a fixed size and a blue palette that
 * every line inherits. A left click on the address line is caught by the dialog's event filter and
 * passed to Dialogs().OpenUrl, and sbNevjegyClick refreshes the version line before each modal
 * showing.
 */
#include "aboutbox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include "dialogs.h"
#include "version.h"

namespace {

const QColor kBackground(0, 64, 128);
const QColor kLinkColour(159, 159, 255);

// The program's name on a band that fades into the box's blue.
QPixmap TitlePicture() {
    // The gradient fills every pixel, so the pixmap needs no fill first.
    QPixmap pixmap(269, 57);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The band runs top to bottom and ends in kBackground, so its lower edge meets the dialog's
    // colour.
    QLinearGradient band(0, 0, 0, 57);
    band.setColorAt(0, QColor(30, 110, 190));
    band.setColorAt(1, kBackground);
    p.fillRect(pixmap.rect(), band);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(34);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Plumora 5"));
    return pixmap;
}

// A stack with its plume bending downwind.
QPixmap PlumePicture() {
    QPixmap pixmap(103, 67);
    // Filled first because the shapes below do not cover the whole pixmap.
    pixmap.fill(kBackground);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Six puffs grow and fade downwind: for i = 0 the radius is 6 and alpha 200, for i = 5 the
    // radius is 21 and alpha 60; each centre moves 13 px right and 2 px down, and the vertical
    // radius is two thirds of the horizontal.
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor(200, 210, 225, 200 - 28 * i));
        const int r = 6 + 3 * i;
        p.drawEllipse(QPoint(24 + 13 * i, 14 + 2 * i), r, r * 2 / 3);
    }
    // The stack is drawn after the puffs so it covers them; 22 + 45 reaches the bottom edge at 67,
    // and the red band covers rows 28 to 31.
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(16, 22, 10, 45);
    p.setBrush(QColor(200, 60, 50));
    p.drawRect(16, 28, 10, 4);
    return pixmap;
}

QLabel* AddLine(QWidget* parent, QVBoxLayout* layout, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text, so any markup in a line, including a configured address, is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("A programról"));
    // A fixed dialog frame with a caption but no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // 230/255 makes the box about 90% opaque.
    setWindowOpacity(230.0 / 255.0);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    QFont font;
    // The first family is used where it is installed, otherwise the second.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    font.setBold(true);
    setFont(font);

    auto* layout = new QVBoxLayout(this);
    // SetFixedSize locks the dialog at its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(2);

    auto* pictures = new QHBoxLayout;
    pictures->setSpacing(8);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(TitlePicture());
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(PlumePicture());
    pictures->addWidget(Image1);
    pictures->addWidget(Image2);
    layout->addLayout(pictures);
    layout->addSpacing(4);

    // This text is replaced by GetVersion() in sbNevjegyClick before each showing.
    Label11 = AddLine(this, layout, "Label11", QStringLiteral("5.0.0"));
    layout->addSpacing(8);
    Label1 =
        AddLine(this, layout, "Label1", QStringLiteral("Légszennyezőanyag-kibocsátó források "));
    Label2 = AddLine(this, layout, "Label2", QStringLiteral("hatásterületének meghatározása"));
    layout->addSpacing(8);
    Label4 = AddLine(this, layout, "Label4",
                     QStringLiteral("a 306/2010. (XII.23.) Korm. rendelet és a"));
    Label7 =
        AddLine(this, layout, "Label7", QStringLiteral("4/2011. (I. 14.) VM rendelet szerint,"));
    Label8 = AddLine(this, layout, "Label8", QStringLiteral("az MSZ 21459 és az MSZ 21457"));
    Label9 = AddLine(this, layout, "Label9", QStringLiteral("szabványsorozatok felhasználásával."));
    layout->addSpacing(8);
    Label13 =
        AddLine(this, layout, "Label13",
                QStringLiteral("Quantum GIS térinformatikai szoftverrel történő együttműködés:"));
    Label14 = AddLine(this, layout, "Label14", QgisInfoAddress());
    QPalette link = Label14->palette();
    link.setColor(QPalette::WindowText, kLinkColour);
    Label14->setPalette(link);
    // Copies the dialog font so the link keeps its size and weight and gains only the underline.
    QFont linkFont = font;
    linkFont.setUnderline(true);
    Label14->setFont(linkFont);
    Label14->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so clicks are caught by this dialog's eventFilter.
    Label14->installEventFilter(this);
    layout->addSpacing(10);

    SpeedButton1 = new QPushButton(QStringLiteral("OK"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setFixedWidth(75);
    SpeedButton1->setDefault(true);
    connect(SpeedButton1, &QPushButton::clicked, this, &TAboutForm::SpeedButton1Click);
    layout->addWidget(SpeedButton1, 0, Qt::AlignHCenter);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on the address line counts; it is consumed, so the label never
    // sees it.
    if (watched == Label14 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label3Click(Label14);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::Label3Click(QLabel* Sender) {
    Dialogs().OpenUrl(QUrl(QStringLiteral("http://") + Sender->text(), QUrl::TolerantMode));
}

void TAboutForm::SpeedButton1Click() { accept(); }

QString QgisInfoAddress() {
    const QSettings settings(QStringLiteral("Vantaris"), QStringLiteral("PLUMORA"));
    // Read anew on each call; a stored value overrides the built-in address.
    return settings.value(QStringLiteral("qgisInfoAddress"), QStringLiteral("www.plumora.hu/qgis"))
        .toString();
}

void sbNevjegyClick(TAboutForm& AboutForm) {
    // The version is set before exec(), which blocks until OK or Esc closes the box.
    AboutForm.Label11->setText(GetVersion());
    AboutForm.exec();
}
