// The input page of the main window: the project editor, its project
// buttons, the keyword templates and the text search.
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs.h"
#include "errorguard.h"
#include "finddialog.h"
#include "keywordtemplates.h"
#include "projecteditor.h"
#include "textfile.h"

namespace {

// Shown by AskSaveQuestion when SaveChangesFirst finds unsaved edits before a New or an Open.
const QString kSaveQuestion = QStringLiteral(
    "A jelenlegi projekt bemeneti fájl megváltozott a legutóbbi mentés óta.  Kívánja előbb "
    "elmenteni?");
// Used by both the open and the save dialog, together with the default suffix "inp".
const QString kProjectFilter = QStringLiteral("Plumora bemeneti fájlok (*.inp)");

// The button's parent is the band, so it is freed with it. The caller adds the icon, the
// text-beside-icon style and the layout slot.
QToolButton* ProjectButton(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setAutoRaise(true);
    button->setMinimumWidth(70);
    return button;
}

// Line ends of a loaded text as the editor holds them: LF only.
QString EditorLineEnds(const QString& text) {
    // The order matters: CR LF is replaced first, then any lone CR. The other way round, "a\r\nb"
    // would become "a\n\nb", with an extra empty line.
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

}  // namespace

// Must run once before any other method. It creates InMemo, Panel15 and FindDialog1, which the
// handlers dereference; Panel11, which Bevitelcim also writes, is not created here. Every handler
// is connected with the window as context and runs inside Guard(window_, ...).
QWidget* TProjectEditor::BuildInputPage() {
    QWidget* const window = window_;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsAdatbevitelContent"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel15 = new QLabel(page);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    QFont bold = Panel15->font();
    bold.setBold(true);
    Panel15->setFont(bold);
    Panel15->setContentsMargins(6, 3, 6, 3);
    column->addWidget(Panel15);

    auto* band = new QFrame(page);
    band->setObjectName(QStringLiteral("AdatbevitelBand"));
    band->setFrameShape(QFrame::StyledPanel);
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(6, 2, 6, 2);
    auto* title = new QLabel(QStringLiteral("Adatbevitel"), band);
    QFont titleFont = bold;
    titleFont.setPointSize(titleFont.pointSize() + 3);
    title->setFont(titleFont);
    bandRow->addWidget(title);
    bandRow->addSpacing(24);
    auto* sbProjektUj = ProjectButton("sbProjektUj", QStringLiteral("Új"), band);
    auto* sbProjektOpen = ProjectButton("sbProjektOpen", QStringLiteral("Megnyit"), band);
    auto* sbProjektSave = ProjectButton("sbProjektSave", QStringLiteral("Ment"), band);
    auto* speedButton6 = ProjectButton("SpeedButton6", QStringLiteral("Ment másként"), band);
    sbProjektUj->setIcon(window->style()->standardIcon(QStyle::SP_FileIcon));
    sbProjektOpen->setIcon(window->style()->standardIcon(QStyle::SP_DialogOpenButton));
    sbProjektSave->setIcon(window->style()->standardIcon(QStyle::SP_DialogSaveButton));
    speedButton6->setIcon(window->style()->standardIcon(QStyle::SP_DialogSaveButton));
    for (QToolButton* b : {sbProjektUj, sbProjektOpen, sbProjektSave, speedButton6}) {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bandRow->addWidget(b);
    }
    bandRow->addStretch(1);
    column->addWidget(band);

    auto* pageControl2 = new QTabWidget(page);
    pageControl2->setObjectName(QStringLiteral("PageControl2"));
    auto* tsBemenet = new QWidget;
    tsBemenet->setObjectName(QStringLiteral("tsBemenet"));
    pageControl2->addTab(tsBemenet, QStringLiteral("Bemeneti adatok"));
    auto* row = new QHBoxLayout(tsBemenet);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);

    InMemo = new QPlainTextEdit(tsBemenet);
    InMemo->setObjectName(QStringLiteral("InMemo"));
    InMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-pitch font keeps the space-aligned columns of the template comment lines under each
    // other.
    QFont editorFont(QStringLiteral("Courier New"), 9);
    editorFont.setStyleHint(QFont::TypeWriter);
    editorFont.setFixedPitch(true);
    InMemo->setFont(editorFont);
    QPalette palette = InMemo->palette();
    palette.setColor(QPalette::Base, QColor(253, 254, 224));
    // The selection stays visible while the find dialog has the focus.
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    InMemo->setPalette(palette);
    row->addWidget(InMemo, 1);

    auto* panel5 = new QFrame(tsBemenet);
    panel5->setObjectName(QStringLiteral("Panel5"));
    auto* buttons = new QVBoxLayout(panel5);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    buttons->addWidget(new QLabel(QStringLiteral("Beviteli parancsok:"), panel5));
    // Long captions must fit the narrow column.
    QFont buttonFont = panel5->font();
    // 0.9 of the panel font lets long captions fit the narrow column together with the 1px padding
    // set below.
    buttonFont.setPointSizeF(buttonFont.pointSizeF() * 0.9);
    panel5->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 1px; }"));
    for (const TKeywordTemplate& tmpl : kKeywordTemplates) {
        auto* button = new QPushButton(QString::fromUtf8(tmpl.caption), panel5);
        button->setObjectName(QString::fromLatin1(tmpl.name));
        button->setFixedHeight(22);
        button->setFont(buttonFont);
        // tmpl refers to an element of the static array, so the reference stays valid for as long
        // as the connection lives.
        QObject::connect(button, &QPushButton::clicked, window,
                         [this, &tmpl] { Guard(window_, [&] { InsertTemplate(tmpl); }); });
        buttons->addWidget(button);
    }
    buttons->addSpacing(6);
    auto* button1 = new QPushButton(QStringLiteral("DXF import"), panel5);
    button1->setObjectName(QStringLiteral("Button1"));
    auto* button2 = new QPushButton(QStringLiteral("Szövegrészlet keresés"), panel5);
    button2->setObjectName(QStringLiteral("Button2"));
    for (QPushButton* b : {button1, button2}) {
        b->setFixedHeight(22);
        b->setFont(buttonFont);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    // A narrow column, yet wide enough that the longest caption ("Hatástáv.
    // meteorológia fájl") keeps clear of its button's edges.
    int widest = 0;
    const QFontMetrics metrics(buttonFont);
    // Measures the eighteen template buttons and Button1 and Button2, since all are QPushButton
    // children of panel5. A widest caption of 170 px gives 170 + 16 = 186; one of 120 px gives the
    // minimum, 150.
    for (const QPushButton* b : panel5->findChildren<QPushButton*>())
        widest = std::max(widest, metrics.horizontalAdvance(b->text()));
    constexpr int kMinColumnWidth = 150;
    constexpr int kCaptionClearance = 8;  // on each side of a caption
    panel5->setFixedWidth(std::max(kMinColumnWidth, widest + 2 * kCaptionClearance));
    row->addWidget(panel5);
    column->addWidget(pageControl2, 1);

    // The dialog is parented to the window and kept for reuse; its OnFind callback runs the search
    // on the editor.
    FindDialog1 = new TFindDialog(window_);
    FindDialog1->OnFind = [this] { FindDialog1Find(); };

    // Two wrappers are needed because void and bool member-function pointers have different types.
    // For the bool handlers, the result is dropped inside the slot.
    auto guarded = [this](void (TProjectEditor::*handler)()) {
        return [this, handler] { Guard(window_, [&] { (this->*handler)(); }); };
    };
    auto guardedBool = [this](bool (TProjectEditor::*handler)()) {
        return [this, handler] { Guard(window_, [&] { (this->*handler)(); }); };
    };
    // textChanged also fires on clear(), setPlainText() and template insertion. That is why New
    // and LoadProject clear sc_changed only after changing the text.
    QObject::connect(InMemo, &QPlainTextEdit::textChanged, window,
                     guarded(&TProjectEditor::InMemoChange));
    QObject::connect(sbProjektUj, &QToolButton::clicked, window,
                     guarded(&TProjectEditor::sbProjektUjClick));
    QObject::connect(sbProjektOpen, &QToolButton::clicked, window,
                     guarded(&TProjectEditor::sbProjektOpenClick));
    QObject::connect(sbProjektSave, &QToolButton::clicked, window,
                     guardedBool(&TProjectEditor::sbProjektSaveClick));
    QObject::connect(speedButton6, &QToolButton::clicked, window,
                     guardedBool(&TProjectEditor::SpeedButton6Click));
    QObject::connect(button1, &QPushButton::clicked, window,
                     guarded(&TProjectEditor::Button1Click));
    QObject::connect(button2, &QPushButton::clicked, window,
                     guarded(&TProjectEditor::Button2Click));
    return page;
}

// ---- Captions and the change flag ------------------------------------------

void TProjectEditor::Bevitelcim() {
    // An unnamed project shows "Névtelen" in both captions; the marker appears while sc_changed is
    // set.
    const QString name = futid.isEmpty() ? QStringLiteral("Névtelen") : futid;
    const QString marker = sc_changed ? QStringLiteral(" [módosítva]") : QString();
    Panel15->setText(QStringLiteral("Adatabevitel - ") + name + marker);
    Panel11->setText(QStringLiteral("Számítás - ") + name + marker);
    // Futasnev is optional and runs after both labels are updated.
    if (Futasnev) Futasnev();
}

void TProjectEditor::InMemoChange() {
    sc_changed = true;
    Bevitelcim();
}

// ---- The save question -------------------------------------------------------

int TProjectEditor::AskSaveQuestion(int buttons) {
    return MessageDlg(window_, kSaveQuestion, TMsgType::Confirmation, buttons);
}

// Default covers Cancel and any other answer. A Yes whose save is cancelled or fails also returns
// false, so the New or Open is abandoned and the edits stay.
bool TProjectEditor::SaveChangesFirst() {
    if (!sc_changed) return true;
    switch (AskSaveQuestion(mbYes | mbNo | mbCancel)) {
        case mbYes:
            return sbProjektSaveClick();
        case mbNo:
            return true;
        default:
            return false;
    }
}

// ---- New, open, save ---------------------------------------------------------

void TProjectEditor::sbProjektUjClick() {
    // clear() marks the text as changed through InMemoChange, so the flag is reset only
    // afterwards.
    if (!SaveChangesFirst()) return;
    InMemo->clear();
    futid.clear();
    // A new project is saved as UTF-8 whatever encoding the previous file had.
    editorEncoding_ = TTextEncoding::Utf8;
    sc_changed = false;
    Bevitelcim();
}

void TProjectEditor::sbProjektOpenClick() {
    if (!SaveChangesFirst()) return;
    TFileDialogOptions options;
    options.title = QStringLiteral("Projekt megnyitása");
    options.filter = kProjectFilter;
    options.defaultSuffix = QStringLiteral("inp");
    options.initialDir = QDir::currentPath();
    const QString path = Dialogs().OpenFileName(window_, options);
    // An empty path means the dialog was cancelled; the editor stays as it was.
    if (path.isEmpty()) return;
    LoadProject(path);
}

void TProjectEditor::LoadProject(const QString& path) {
    // Read first: a file that cannot be read leaves the editor as it was.
    const TDecodedText file = ReadTextFile(path);
    // The file's CR LF or CR line ends become LF, the form InsertTemplate and EditorText also
    // assume.
    InMemo->setPlainText(EditorLineEnds(file.text));
    editorEncoding_ = file.encoding;
    // Reset after setPlainText, whose textChanged has just set the flag.
    sc_changed = false;
    futid = path;
    Bevitelcim();
}

// The dialog does not prompt on overwrite. A name without a suffix gets ".inp": "proj" becomes
// "proj.inp", while "proj.txt" is kept. "proj." is kept too, although QFileInfo reports no suffix
// for it.
QString TProjectEditor::OfferSavePath() {
    TFileDialogOptions options;
    options.title = QStringLiteral("A projekt megváltozott");
    options.filter = kProjectFilter;
    options.defaultSuffix = QStringLiteral("inp");
    options.overwritePrompt = false;
    QString path = Dialogs().SaveFileName(window_, options);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty() && !path.endsWith(u'.'))
        path += QStringLiteral(".inp");
    return path;
}

// written is set only once WriteTextFile has returned. An exception leaving it skips the
// assignment, so the result stays false.
bool TProjectEditor::WriteProject(const QString& path) {
    bool written = false;
    Guard(window_, [&] {
        WriteTextFile(path, EditorText(), editorEncoding_);
        written = true;
    });
    return written;
}

// A named project is written to futid without a dialog. An unnamed one takes its name from the
// dialog, and futid is set only when that write succeeds.
TProjectEditor::TSaveResult TProjectEditor::SaveProject() {
    TSaveResult result = TSaveResult::Failed;
    if (!futid.isEmpty()) {
        if (WriteProject(futid)) result = TSaveResult::Saved;
    } else {
        const QString path = OfferSavePath();
        if (path.isEmpty()) {
            result = TSaveResult::Cancelled;
        } else if (WriteProject(path)) {
            futid = path;
            result = TSaveResult::Saved;
        }
    }
    // Only a file actually written clears the flag; a cancelled dialog or a
    // failed write keeps the edits marked as unsaved.
    if (result == TSaveResult::Saved) sc_changed = false;
    // Refreshed in every outcome, so the caption always matches futid and sc_changed.
    Bevitelcim();
    return result;
}

// The bool lets SaveChangesFirst go on only when the text really reached the file.
bool TProjectEditor::sbProjektSaveClick() { return SaveProject() == TSaveResult::Saved; }

// Always asks for a path, even for a named project. Cancelling or a failed write keeps the old
// name and the changed flag.
bool TProjectEditor::SpeedButton6Click() {
    const QString path = OfferSavePath();
    bool saved = false;
    if (!path.isEmpty() && WriteProject(path)) {
        futid = path;
        saved = true;
        sc_changed = false;
    }
    Bevitelcim();
    return saved;
}

// "a\nb" gives "a\r\nb\r\n", and "a\n" gives "a\r\n".
QString TProjectEditor::EditorText() const {
    QString text;
    const QTextDocument* doc = InMemo->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // The empty block after a final line end is no line of its own.
        if (block == doc->lastBlock() && block.text().isEmpty()) break;
        QString line = block.text();
        // A line separator inside a block is saved as a line break of its own.
        line.replace(QChar::LineSeparator, QLatin1String("\r\n"));
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

// ---- Templates, DXF import, search ------------------------------------------

void TProjectEditor::InsertTemplate(const TKeywordTemplate& tmpl) {
    // Converted to LF to match how the editor holds loaded text.
    QString text = QString::fromUtf8(tmpl.text);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    InMemo->insertPlainText(text);
    // Gives the focus back from the clicked button, so typing continues after the inserted
    // keyword.
    InMemo->setFocus();
}

void TProjectEditor::Button1Click() {
    // Button1 does nothing while OnDxfImport is unset.
    if (OnDxfImport) OnDxfImport();
}

void TProjectEditor::Button2Click() {
    // The dialog is modeless and reused; raise and activateWindow bring it forward when it is
    // already open.
    FindDialog1->show();
    FindDialog1->raise();
    FindDialog1->activateWindow();
}

void TProjectEditor::FindDialog1Find() {
    const QTextCursor selection = InMemo->textCursor();
    // With a selection, usually the previous match, the search continues after it. Without one, it
    // starts at the top of the document, not at the cursor. There is no wrap-around: after the
    // last match the next Find beeps.
    const int start = selection.hasSelection() ? selection.selectionEnd() : 0;
    QTextDocument::FindFlags flags;
    if (FindDialog1->MatchCase()) flags |= QTextDocument::FindCaseSensitively;
    if (FindDialog1->WholeWord()) flags |= QTextDocument::FindWholeWords;
    const QString what = FindDialog1->FindText();
    const QTextCursor found =
        what.isEmpty() ? QTextCursor() : InMemo->document()->find(what, start, flags);
    if (found.isNull()) {
        Dialogs().Beep();
        return;
    }
    InMemo->setFocus();
    // Selecting the match makes its end the starting point of the next search.
    InMemo->setTextCursor(found);
}
