/*
 * Builds the workbench main window and drives its shared run feedback. The constructor creates the
 * six runners and the stopped 50 ms Futtimer. BuildFrame then assembles the left bar, the four
 * sheets (the input page on the first, placeholders on the rest) and the bottom strip, and
 * FormCreate, which writes into those widgets, sets the starting state. Every left-bar click
 * passes through LeftButtonClicked, where an installed handler takes the place of the built-in
 * action. InstallPage later swaps a placeholder for real content, rescuing OutMemo, KELVOMemo and
 * Panel11 first.
 */
#include "mainwindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "datetimetext.h"
#include "dialogs.h"
#include "doscommandzk.h"
#include "errorguard.h"
#include "pagecontrolzk.h"
#include "version.h"

namespace {

// Used both as the minimum size and as the starting size in FormCreate, whose centring assumes the
// window is exactly this big.
constexpr int kMinWidth = 1050;
constexpr int kMinHeight = 700;

struct TLeftButtonDef {
    const char* name;
    const char* caption;
    QStyle::StandardPixmap icon;
};

// The order must match TLeftButton, since BuildLeftBar casts each index to it; the first four must
// follow TPage order, because ShowMainPanel checks button i for sheet i.
constexpr TLeftButtonDef kLeftButtons[7] = {
    {"sbAdatbevitel", "Adatbevitel", QStyle::SP_FileDialogDetailedView},
    {"sbSzamitas", "Számítás", QStyle::SP_MediaPlay},
    {"sbGrafikon", "Grafikon", QStyle::SP_FileDialogContentsView},
    {"sbOnline", "ON-LINE", QStyle::SP_DriveNetIcon},
    {"sbSugo", "Súgó", QStyle::SP_DialogHelpButton},
    {"sbNevjegy", "Névjegy", QStyle::SP_MessageBoxInformation},
    {"sbKilepes", "Kilépés", QStyle::SP_DialogCloseButton},
};

// Indexed by TPage; the tab caption drops the first two characters, e.g. "tsSzamitas" gives
// "Szamitas".
const char* const kSheetNames[4] = {"tsAdatbevitel", "tsSzamitas", "tsGrafikon", "tsKELVO"};

// The TypeWriter hint and fixed pitch let Qt fall back to another monospace family; a size of zero
// or less keeps the default.
QFont CourierNew(int pointSize = -1) {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (pointSize > 0) font.setPointSize(pointSize);
    return font;
}

QPlainTextEdit* OutputView(const QString& name, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(CourierNew());
    return view;
}

// Blank means each character is at or below U+0020, so an empty line qualifies; a tab plus a space
// is blank, " x" is not.
bool BlankOrControl(const QString& line) {
    for (const QChar c : line)
        if (c.unicode() > u' ') return false;
    return true;
}

}  // namespace

TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent), TProjectEditor(this) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Plumora"));

    auto makeRunner = [this](const char* name) {
        auto* runner = new TDosCommandZk(this);
        runner->setObjectName(QString::fromLatin1(name));
        return runner;
    };
    DosComPlumora = makeRunner("DosComPlumora");
    DosComTeszt = makeRunner("DosComTeszt");
    DosComKontur = makeRunner("DosComKontur");
    // Only this runner gets 60 for both limits; the other five keep whatever TDosCommandZk sets
    // itself.
    DosComKontur->MaxTimeAfterBeginning = 60;
    DosComKontur->MaxTimeAfterLastOutput = 60;
    DosComDxf = makeRunner("DosComDxf");
    DosComHatdxf = makeRunner("DosComHatdxf");
    DosComKELVO = makeRunner("DosComKELVO");

    // Created stopped, so RunInProgress is false until something starts it; each tick goes through
    // Guard with the window, as left-bar clicks do.
    Futtimer = new QTimer(this);
    Futtimer->setObjectName(QStringLiteral("Futtimer"));
    Futtimer->setInterval(50);
    connect(Futtimer, &QTimer::timeout, this, [this] { Guard(this, [this] { FuttimerTimer(); }); });

    BuildFrame();
    FormCreate();
}

TMainWindow::~TMainWindow() = default;

// ---- Frame -----------------------------------------------------------------

void TMainWindow::BuildFrame() {
    // The shared views and Panel11 exist before the sheet loop, because BuildPlaceholder lays them
    // onto the Szamitas and KELVO placeholders.
    OutMemo = OutputView(QStringLiteral("OutMemo"), this);
    KELVOMemo = OutputView(QStringLiteral("KELVOMemo"), this);
    Panel11 = new QLabel(this);
    Panel11->setObjectName(QStringLiteral("Panel11"));
    QFont bold = Panel11->font();
    bold.setBold(true);
    Panel11->setFont(bold);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(BuildLeftBar());

    PageControl1 = new TPageControlZk(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    for (int i = 0; i < 4; ++i) {
        auto* sheet = new QWidget;
        sheet->setObjectName(QString::fromLatin1(kSheetNames[i]));
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // placeholders_[0] stays null, so InstallPage on the input page deletes nothing and only
        // adds its content below the editor.
        QWidget* content = i == 0 ? BuildInputPage() : BuildPlaceholder(static_cast<TPage>(i));
        layout->addWidget(content);
        placeholders_[i] = i == 0 ? nullptr : content;
        sheets_[i] = sheet;
        PageControl1->addTab(sheet, QString::fromLatin1(kSheetNames[i]).mid(2));
    }
    row->addWidget(PageControl1, 1);
    column->addLayout(row, 1);
    column->addWidget(BuildBottomStrip());
    setCentralWidget(central);

    setMinimumSize(kMinWidth, kMinHeight);
}

QWidget* TMainWindow::BuildLeftBar() {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("Panel7"));
    bar->setFixedWidth(73);
    bar->setStyleSheet(QStringLiteral(
        "#Panel7 { background-color: rgb(0, 64, 128); }"
        "#Panel14 { color: white; font-weight: bold; background-color: rgb(0, 48, 96); }"
        "#Panel7 QToolButton { color: white; border: none; border-radius: 3px; }"
        "#Panel7 QToolButton:hover { background-color: rgb(0, 84, 160); }"
        "#Panel7 QToolButton:checked { background-color: rgb(0, 100, 190); }"));
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(4);
    auto* heading = new QLabel(QStringLiteral("Funkciók"), bar);
    heading->setObjectName(QStringLiteral("Panel14"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setFixedHeight(22);
    layout->addWidget(heading);

    auto* group = new QButtonGroup(bar);
    group->setExclusive(true);
    for (int i = 0; i < 7; ++i) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(kLeftButtons[i].name));
        button->setText(QString::fromUtf8(kLeftButtons[i].caption));
        button->setIcon(style()->standardIcon(kLeftButtons[i].icon));
        button->setIconSize(QSize(28, 28));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setFixedSize(62, 62);
        QFont small = button->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        button->setFont(small);
        // Only the four page buttons join the exclusive group (ids 0–3), so checking one unchecks
        // the others; Súgó, Névjegy and Kilépés never stay down.
        if (i < 4) {
            button->setCheckable(true);
            group->addButton(button, i);
        }
        const auto which = static_cast<TLeftButton>(i);
        // Every button, checkable or not, reports through LeftButtonClicked with its index as
        // TLeftButton.
        connect(button, &QToolButton::clicked, this, [this, which] { LeftButtonClicked(which); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
        leftButtons_[i] = button;
    }
    leftButtons_[0]->setChecked(true);
    layout->addStretch(1);
    return bar;
}

QWidget* TMainWindow::BuildBottomStrip() {
    auto* strip = new QFrame;
    strip->setObjectName(QStringLiteral("Panel8"));
    strip->setFixedHeight(81);
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    ListBox1 = new QPlainTextEdit(strip);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setReadOnly(true);
    ListBox1->setLineWrapMode(QPlainTextEdit::NoWrap);
    ListBox1->setFont(CourierNew());
    ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ListBox1->setFixedHeight(55);
    layout->addWidget(ListBox1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    Panel10 = new QFrame(strip);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    Panel10->setFrameShape(QFrame::Panel);
    Panel10->setFrameShadow(QFrame::Sunken);
    Panel10->setFixedHeight(24);
    Panel10->setAutoFillBackground(true);
    FutShape = new QFrame(Panel10);
    FutShape->setObjectName(QStringLiteral("FutShape"));
    // FutShape sits in Panel10 without a layout, so DrawFeedback can place it by x position; it
    // stays hidden until the first DrawFeedback(false).
    FutShape->setGeometry(0, 0, 40, 24);
    FutShape->setStyleSheet(
        QStringLiteral("#FutShape { background-color: rgb(192, 192, 192); border: 1px solid "
                       "rgb(128, 128, 128); }"));
    FutShape->hide();
    row->addWidget(Panel10, 1);

    auto* panel9 = new QFrame(strip);
    panel9->setObjectName(QStringLiteral("Panel9"));
    panel9->setFixedSize(260, 24);
    auto* panel9Layout = new QHBoxLayout(panel9);
    panel9Layout->setContentsMargins(6, 0, 6, 0);
    lbBuild = new QLabel(QStringLiteral("verzió:"), panel9);
    lbBuild->setObjectName(QStringLiteral("lbBuild"));
    lbBuild->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    panel9Layout->addWidget(lbBuild);
    row->addWidget(panel9);
    layout->addLayout(row);
    return strip;
}

QWidget* TMainWindow::BuildPlaceholder(TPage page) {
    auto* placeholder = new QWidget;
    placeholder->setObjectName(QString::fromLatin1(kSheetNames[int(page)]) +
                               QStringLiteral("Placeholder"));
    auto* layout = new QVBoxLayout(placeholder);
    // Adding a shared widget here reparents it to the placeholder, which is why InstallPage moves
    // such widgets out before deleting one.
    switch (page) {
        case TPage::Szamitas:
            layout->addWidget(Panel11);
            layout->addWidget(OutMemo, 1);
            break;
        case TPage::Grafikon:
            layout->addWidget(new QLabel(QStringLiteral("Grafikon"), placeholder));
            layout->addStretch(1);
            break;
        case TPage::KELVO:
            layout->addWidget(new QLabel(QStringLiteral("ON-LINE"), placeholder));
            layout->addWidget(KELVOMemo, 1);
            break;
        case TPage::Adatbevitel:
            break;
    }
    return placeholder;
}

QWidget* TMainWindow::Page(TPage page) const { return sheets_[int(page)]; }

void TMainWindow::InstallPage(TPage page, QWidget* content) {
    QWidget* sheet = sheets_[int(page)];
    // Deleting a widget deletes its children, so shared widgets under the placeholder move to the
    // sheet first and stay hidden, outside any layout, until the content lays them out. Afterwards
    // the slot is null, so a later call for this page only adds another widget.
    if (QWidget* old = placeholders_[int(page)]) {
        for (QWidget* shared : {static_cast<QWidget*>(OutMemo), static_cast<QWidget*>(KELVOMemo),
                                static_cast<QWidget*>(Panel11)}) {
            // Only widgets actually under this placeholder move: OutMemo and Panel11 for Szamitas,
            // KELVOMemo for KELVO, none for Grafikon.
            if (old->isAncestorOf(shared)) {
                shared->hide();
                shared->setParent(sheet);
            }
        }
        delete old;
        placeholders_[int(page)] = nullptr;
    }
    sheet->layout()->addWidget(content);
    content->show();
}

void TMainWindow::ShowMainPanel(QWidget* sheet) {
    PageControl1->SetActivePage(sheet);
    // A sheet outside the four checks no button; setChecked does not emit clicked, so this cannot
    // re-enter LeftButtonClicked.
    for (int i = 0; i < 4; ++i)
        if (sheets_[i] == sheet) leftButtons_[i]->setChecked(true);
}

QToolButton* TMainWindow::LeftButton(TLeftButton button) const { return leftButtons_[int(button)]; }

// Setting an empty function brings back the default, since LeftButtonClicked tests the stored
// function before use.
void TMainWindow::SetLeftButtonHandler(TLeftButton button, std::function<void()> handler) {
    leftHandlers_[int(button)] = std::move(handler);
}

void TMainWindow::LeftButtonClicked(TLeftButton button) {
    Guard(this, [&] {
        // A set handler replaces the default completely: the page switch below is skipped, though
        // the exclusive group has already checked a clicked page button.
        if (const auto& handler = leftHandlers_[int(button)]) {
            handler();
            return;
        }
        switch (button) {
            case TLeftButton::Adatbevitel:
                ShowMainPanel(Page(TPage::Adatbevitel));
                break;
            case TLeftButton::Szamitas:
                ShowMainPanel(Page(TPage::Szamitas));
                break;
            case TLeftButton::Grafikon:
                ShowMainPanel(Page(TPage::Grafikon));
                break;
            case TLeftButton::Online:
                ShowMainPanel(Page(TPage::KELVO));
                break;
            // close() runs closeEvent, so the confirmation and save questions apply here too.
            case TLeftButton::Kilepes:
                close();
                break;
            case TLeftButton::Sugo:
            case TLeftButton::Nevjegy:
                break;
        }
    });
}

void TMainWindow::FormCreate() {
    lbBuild->setText(GetVersion());
    // Resize comes first so the centring matches; an available area of 1920x1040 at the origin has
    // centre (959, 519), giving top-left (434, 169).
    resize(kMinWidth, kMinHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kMinWidth / 2, kMinHeight / 2));
    }
    futid.clear();
    InMemo->clear();
    sc_changed = false;
    Bevitelcim();
    ShowMainPanel(Page(TPage::Adatbevitel));
    DrawFeedback(true);
    RunLogClear();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // A No answer returns before SaveChangesFirst, so the save question only comes after a Yes.
    const int answer = MessageDlg(this, QStringLiteral("Tényleg befejezi a munkát?"),
                                  TMsgType::Confirmation, mbYes | mbNo);
    // Unsaved edits are offered for saving as before a New or Open; a
    // cancelled or failed save keeps the window and the edits.
    if (answer != mbYes || !SaveChangesFirst()) {
        event->ignore();
        return;
    }
    event->accept();
}

// ---- Run indicator and timer ---------------------------------------------

bool TMainWindow::RunInProgress() const { return Futtimer->isActive(); }

void TMainWindow::DrawFeedback(bool alap) {
    QPalette palette = Panel10->palette();
    if (alap) {
        FutShape->hide();
        // Idle state: shape hidden, step and position reset, panel back to the application's
        // button colour.
        futfeedback_step = 3;
        futfeedback_pos = 0;
        palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
        Panel10->setPalette(palette);
        return;
    }
    if (FutShape->isHidden()) FutShape->show();
    palette.setColor(QPalette::Window, Qt::yellow);
    Panel10->setPalette(palette);
    // The shape is drawn at the old position, then the position moves and the step flips at either
    // end. With Panel10 400 wide the end is 360: positions run 0, 3, …, 357, the step flips on
    // reaching 360, then runs back to 0 and flips again.
    FutShape->move(futfeedback_pos, 0);
    futfeedback_pos += futfeedback_step;
    if (futfeedback_pos >= Panel10->width() - FutShape->width() || futfeedback_pos <= 0)
        futfeedback_step = -futfeedback_step;
}

QString TMainWindow::MemoLastLine(const QPlainTextEdit* view) {
    return view->document()->lastBlock().text();
}

void TMainWindow::MemoSetLastLine(QPlainTextEdit* view, const QString& text) {
    // Selecting from the start of the last block to its end and typing over it changes only that
    // line and adds no line break.
    QTextCursor cursor(view->document()->lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

namespace {

// Shows an unfinished output line as the view's last line: in place of the
// one shown before, else as a new line.
void ShowUnfinishedLine(QPlainTextEdit* view, const QString& text, bool& onShow) {
    // Nothing in this helper clears onShow, so while it stays true every call overwrites the same
    // last line.
    if (onShow) {
        TMainWindow::MemoSetLastLine(view, text);
    } else {
        view->appendPlainText(text);
        onShow = true;
    }
}

}  // namespace

void TMainWindow::FuttimerTimer() {
    // At 50 ms a tick, unfinished lines are redrawn every 20th tick, about once a second, while
    // the indicator moves every tick; an empty fragment leaves its view untouched.
    if (++oucounter >= 20) {
        oucounter = 0;
        if (!outputstr.isEmpty()) ShowUnfinishedLine(OutMemo, outputstr, oulinfrag);
        if (!outputstr1.isEmpty()) ShowUnfinishedLine(KELVOMemo, outputstr1, oulinfrag1);
    }
    DrawFeedback(false);
}

// ---- Run log -----------------------------------------------------------------

void TMainWindow::RunLogStart(const QString& commandLine, bool engineRun) {
    // The date makes the new line non-blank, so the LBoxTorles that follows removes only blank
    // lines left by earlier output.
    RunLogAdd(DateTimeToStr(QDateTime::currentDateTime()) + QStringLiteral("   ") + commandLine +
              (engineRun ? QStringLiteral(" ...") : QStringLiteral("...")));
    LBoxTorles();
}

void TMainWindow::RunLogAdd(const QString& line) {
    ListBox1->appendPlainText(line);
    ListBox1->verticalScrollBar()->setValue(ListBox1->verticalScrollBar()->maximum());
}

void TMainWindow::RunLogAppend(const QString& text) {
    // Inserts at the document end without a line break, so the text joins the last line, e.g. "
    // OK" lands after that line's "...".
    QTextCursor cursor(ListBox1->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    ListBox1->verticalScrollBar()->setValue(ListBox1->verticalScrollBar()->maximum());
}

QString TMainWindow::RunLogLastLine() const { return ListBox1->document()->lastBlock().text(); }

QStringList TMainWindow::RunLogLines() const {
    QStringList lines;
    // An empty document still holds one empty block; the early return gives an empty list instead
    // of one empty line.
    if (ListBox1->document()->isEmpty()) return lines;
    for (QTextBlock b = ListBox1->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
    return lines;
}

void TMainWindow::RunLogClear() { ListBox1->clear(); }

void TMainWindow::LBoxTorles() {
    const QStringList lines = RunLogLines();
    QStringList kept;
    for (const QString& line : lines)
        if (!BlankOrControl(line)) kept << line;
    // Nothing removed leaves the document untouched; otherwise lines "a", "", " " and "b" become
    // "a" and "b", and the view scrolls back to the end.
    if (kept.size() == lines.size()) return;
    ListBox1->setPlainText(kept.join(u'\n'));
    ListBox1->verticalScrollBar()->setValue(ListBox1->verticalScrollBar()->maximum());
}
