/*
 * Lets the user turn one layer of a DXF drawing into source lines in the main window's input
 * editor. Execute first runs FormShow, which opens the chosen file into DxfFile_, checks its
 * standard start and fills the layer list; only then does the modal dialog run. Picking a layer
 * enables the interpretation box, whose index selects both the page of height fields and the
 * TDxfInterpretation passed on. OK converts the layer with a progress callback, inserts the
 * resulting text and reports what was left out. DxfFile_ and the lazily made progress dialog are
 * released in done on every ending.
 */
#include "dxfimportdialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs.h"
#include "dxfimportcalcedit.h"
#include "dxfimportlayers.h"
#include "dxfimportsources.h"
#include "errorguard.h"
#include "mainwindow.h"
#include "pagecontrolzk.h"
#include "workbencherror.h"

namespace {

// At most this many left-out entities are named in the notes box.
constexpr int kListedSkips = 20;
// Resolution of the progress bar.
constexpr int kProgressSteps = 1000;

// Many small programs write the entities alone: the list then stays empty
// and the user must learn why and what to change.
const QString kNoLayerTable = QStringLiteral(
    "A DXF fájl nem sorol fel egyetlen fedvényt sem: nincs benne fedvénytáblázat (a TABLES "
    "szakasz LAYER táblája), vagy az üres. Az import a fedvénytáblázatból veszi a választható "
    "fedvényeket, így fedvény nélkül a rajz elemeiből nem készíthető forrássor. Mentse a rajzot "
    "fedvénytáblázattal együtt (a teljes DXF formátumban, ne csak az ENTITIES szakaszt), majd "
    "nyissa meg újra.");

// Builds one page of height fields. Each caption gets its own row with a label, a new TRxCalcEdit
// stored through the given pointer, and an "m" unit label. The stretched row after the last keeps
// the fields at the top, and column 1 takes the extra width.
QWidget* HeightPage(const char* name,
                    std::initializer_list<std::pair<const char*, TRxCalcEdit**>> fields) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(6, 6, 6, 6);
    int row = 0;
    for (const auto& [caption, edit] : fields) {
        *edit = new TRxCalcEdit(page);
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
        grid->addWidget(*edit, row, 1);
        grid->addWidget(new QLabel(QStringLiteral("m"), page), row, 2);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    return page;
}

}  // namespace

TDXForm::TDXForm(TMainWindow& window) : QDialog(&window), window_(window) {
    setObjectName(QStringLiteral("DXForm"));
    setWindowTitle(QStringLiteral("DXF import"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    BuildControls();
    setFixedSize(362, 376);
}

TDXForm::~TDXForm() = default;

void TDXForm::BuildControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);

    column->addWidget(new QLabel(QStringLiteral("DXF fájlban található fedvények:"), this));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // The placeholder stays until FormShow reads a standard file; BitBtn1Click still demands a
    // selected item.
    ListBox1->addItem(QStringLiteral("---"));
    column->addWidget(ListBox1, 1);

    auto* modeRow = new QHBoxLayout;
    auto* modeLabel = new QLabel(QStringLiteral("A kiválasztott fedvény értelmezési módja:"), this);
    modeLabel->setWordWrap(true);
    modeRow->addWidget(modeLabel, 1);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The item order must match both the tab order added below and the TDxfInterpretation values,
    // since BitBtn1Click casts the index and ComboBox1Change uses it as the page index.
    ComboBox1->addItems({QStringLiteral("Pontforrás"), QStringLiteral("Területi forrás"),
                         QStringLiteral("Vonalforrás")});
    modeRow->addWidget(ComboBox1);
    column->addLayout(modeRow);

    GroupBox1 =
        new QGroupBox(QStringLiteral("A fedvény térképei elemeinek egységes jellemzői: "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(100);
    auto* groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->setContentsMargins(4, 4, 4, 4);
    PageControl1 = new TPageControlZk(GroupBox1);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tsZPOF = HeightPage(
        "tsZPOF", {{"Kibocsátási magasság:", &RxCalcEdit1}, {"Kilépési átmérő:", &RxCalcEdit2}});
    tsZVFF = HeightPage("tsZVFF", {{"Kibocsátási magasság:", &RxCalcEdit3}});
    tsZVOF = HeightPage("tsZVOF", {{"Kibocsátási magasság:", &RxCalcEdit4}});
    // The tabs get no captions: a page is chosen only through ComboBox1's index (0 point, 1 area,
    // 2 line).
    PageControl1->addTab(tsZPOF, QString());
    PageControl1->addTab(tsZVFF, QString());
    PageControl1->addTab(tsZVOF, QString());
    RxCalcEdit1->setObjectName(QStringLiteral("RxCalcEdit1"));
    RxCalcEdit2->setObjectName(QStringLiteral("RxCalcEdit2"));
    RxCalcEdit3->setObjectName(QStringLiteral("RxCalcEdit3"));
    RxCalcEdit4->setObjectName(QStringLiteral("RxCalcEdit4"));
    groupLayout->addWidget(PageControl1);
    column->addWidget(GroupBox1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Mégsem"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    column->addLayout(buttons);

    auto guarded = [this](void (TDXForm::*handler)()) {
        return [this, handler] { Guard(this, [&] { (this->*handler)(); }); };
    };
    // A click, also on the item already chosen, and a choice by keyboard.
    connect(ListBox1, &QListWidget::itemClicked, this, guarded(&TDXForm::ListBox1Click));
    // filling_ mutes the row changes caused by clearing and refilling the list, and row -1 (no
    // item) is ignored.
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_ && row >= 0) Guard(this, [this] { ListBox1Click(); });
    });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, guarded(&TDXForm::ComboBox1Change));
    connect(BitBtn1, &QPushButton::clicked, this, guarded(&TDXForm::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, guarded(&TDXForm::BitBtn2Click));

    // Until a layer is chosen, the mode box and heights stay off and the height pages stay hidden.
    ComboBox1->setEnabled(false);
    GroupBox1->setEnabled(false);
    PageControl1->setVisible(false);
}

void TDXForm::Execute() {
    // A cancelled file dialog makes FormShow return false, and the dialog is then never shown.
    if (!FormShow()) return;
    exec();
}

bool TDXForm::FormShow() {
    // Once the dialog is on screen, the file dialog and messages belong to it; before that, they
    // belong to the main window.
    QWidget* parent = isVisible() ? static_cast<QWidget*>(this) : &window_;
    bool stays = false;
    TFileDialogOptions options;
    options.filter = QStringLiteral("DXF fájlok (*.dxf)");
    options.defaultSuffix = QStringLiteral("dxf");
    const QString path = Dialogs().OpenFileName(parent, options);
    // The previous drawing is closed even when the file dialog is cancelled.
    DxfFile_.Close();
    if (!path.isEmpty()) {
        stays = true;
        QString failure;
        bool error = false;  // unreadable, rather than no standard drawing
        try {
            DxfFile_.Open(path);
            // A file that opens but lacks the standard start gets a plain message, while an
            // exception from opening or scanning gets the error box.
            if (!ReadStandardStart(DxfFile_)) {
                failure = QStringLiteral("Nem szabványos DXF fájl");
            } else {
                const QStringList layers = ScanLayers(DxfFile_);
                // setCurrentRow(-1) leaves no layer chosen, so the user must pick one before OK
                // converts anything.
                filling_ = true;
                ListBox1->clear();
                ListBox1->addItems(layers);
                ListBox1->setCurrentRow(-1);
                filling_ = false;
                BitBtn1->setEnabled(true);
                // OK stays enabled with an empty list; BitBtn1Click then asks for a layer.
                if (layers.isEmpty()) MessageDlg(parent, kNoLayerTable, TMsgType::Warning, mbOK);
            }
        } catch (const TWorkbenchError& e) {
            failure = e.Message();
            error = true;
        }
        if (!failure.isEmpty()) {
            // The layer list keeps what it held; nothing can be converted.
            DxfFile_.Close();
            BitBtn1->setEnabled(false);
            if (error)
                ShowError(parent, failure);
            else
                ShowMessage(parent, failure);
        }
    }
    // Every outcome, cancel included, returns the mode box and height fields to the no-layer
    // state.
    ComboBox1->setEnabled(false);
    GroupBox1->setEnabled(false);
    PageControl1->setVisible(false);
    // True whenever a file was chosen, even if it failed to read; the dialog then opens with OK
    // disabled.
    return stays;
}

void TDXForm::ListBox1Click() {
    ComboBox1->setEnabled(true);
    GroupBox1->setEnabled(true);
    ComboBox1->setCurrentIndex(0);
    // Called directly because setCurrentIndex(0) emits no change when the index is already 0, yet
    // the page must still be shown.
    ComboBox1Change();
}

void TDXForm::ComboBox1Change() {
    const int index = ComboBox1->currentIndex();
    if (index < 0) return;
    PageControl1->setCurrentIndex(index);
    PageControl1->setVisible(true);
}

int TDXForm::ShownPage() const {
    // isVisibleTo(GroupBox1) judges the page control's own hidden state, so the result does not
    // depend on whether the dialog is on screen. A result of -1 means no page is shown.
    return PageControl1->isVisibleTo(GroupBox1) ? PageControl1->currentIndex() : -1;
}

void TDXForm::BitBtn1Click() {
    const QListWidgetItem* item = ListBox1->currentItem();
    // A current item need not be selected; only a selected one counts as chosen.
    if (!item || !item->isSelected()) {
        ShowMessage(this, QStringLiteral("Kérem, válasszon fedvényt a listából!"));
        return;
    }
    // After a failed read the file is closed, and the click does nothing.
    if (!DxfFile_.IsOpen()) return;

    TDxfSourceOptions options;
    options.layer = item->text();
    options.interpretation = static_cast<TDxfInterpretation>(ComboBox1->currentIndex());
    switch (options.interpretation) {
        case TDxfInterpretation::Pontforras:
            // The typed text is passed on rather than Value(), so the written line keeps the
            // user's own digits.
            options.height = RxCalcEdit1->ValueText();
            options.diameter = RxCalcEdit2->ValueText();
            break;
        case TDxfInterpretation::TeruletiForras:
            options.height = RxCalcEdit3->ValueText();
            break;
        case TDxfInterpretation::Vonalforras:
            options.height = RxCalcEdit4->ValueText();
            break;
    }

    TDxfConversion conversion;
    try {
        conversion = ConvertLayer(DxfFile_, options, ProgressOf(options.layer));
    } catch (const TWorkbenchError& e) {
        // A drawing that breaks off unreadably gives no lines at all.
        DxfFile_.Close();
        ShowError(this, e.Message());
        // The dialog closes with accept after the error, and no text is inserted.
        accept();
        return;
    }
    DxfFile_.Close();
    // The progress dialog is dropped before any question or note appears.
    progress_.reset();
    if (conversion.cancelled) {
        // Stopped by the user: nothing is written.
        reject();
        return;
    }
    // Above kAskAboveLines lines the user must confirm; any answer but Yes rejects and inserts
    // nothing.
    if (conversion.lines > kAskAboveLines &&
        MessageDlg(
            this,
            QStringLiteral("A(z) „%1” fedvényből %2 forrássor készült. Ennyi sor beillesztése a "
                           "szerkesztőbe sokáig tarthat. Beilleszti őket?")
                .arg(options.layer)
                .arg(conversion.lines),
            TMsgType::Confirmation, mbYes | mbNo) != mbYes) {
        reject();
        return;
    }
    // With no text nothing is inserted, but the notes below still explain why.
    if (!conversion.text.isEmpty()) InsertText(conversion.text);
    ShowConversionNotes(options, conversion);
    accept();
}

// The callback creates the progress dialog at its first call and maps done/total onto
// kProgressSteps. For example, 250 done of 1000 gives 250, a done value past the total is clamped
// to 1000, and a total of 0 gives 0. It returns false once Mégse was pressed, so the reading can
// stop.
TDxfProgress TDXForm::ProgressOf(const QString& layer) {
    return [this, layer](qint64 done, qint64 total) {
        // Created at the first report, shown only when the whole reading is
        // expected to take more than half a second.
        if (!progress_) {
            progress_ = std::make_unique<QProgressDialog>(
                QStringLiteral("A(z) „%1” fedvény beolvasása…").arg(layer), QStringLiteral("Mégse"),
                0, kProgressSteps, this);
            progress_->setObjectName(QStringLiteral("DxfProgress"));
            progress_->setWindowTitle(windowTitle());
            progress_->setWindowModality(Qt::WindowModal);
            progress_->setMinimumDuration(500);
            progress_->setAutoClose(false);
            progress_->setAutoReset(false);
            // Starts its clock: it shows once the reading promises to last.
            progress_->setValue(0);
        }
        // A modal progress dialog handles the window's events as it moves.
        progress_->setValue(total > 0 ? int(std::min<qint64>(done, total) * kProgressSteps / total)
                                      : 0);
        return !progress_->wasCanceled();
    };
}

void TDXForm::BitBtn2Click() { reject(); }

// Every ending (accept, reject or closing the window) passes here, so the file and the progress
// dialog are released whichever way the dialog ends.
void TDXForm::done(int result) {
    DxfFile_.Close();
    progress_.reset();
    QDialog::done(result);
}

void TDXForm::InsertText(const QString& text) {
    QString lines = text;
    // CRLF pairs become single newlines before the text is inserted at the editor's cursor.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    window_.InMemo->insertPlainText(lines);
    window_.InMemo->setFocus();
}

QString TDXForm::NoLinesNote(const TDxfSourceOptions& options, const TDxfConversion& conversion) {
    QString note =
        QStringLiteral("A(z) „%1” fedvényből egyetlen forrássor sem készült.").arg(options.layer);
    if (conversion.layerEntities.isEmpty()) {
        note += QStringLiteral(" A fedvényen nincs rajzelem.");
    } else {
        QStringList kinds;
        for (const auto& [kind, count] : conversion.layerEntities)
            kinds << QStringLiteral("%1 %2 db").arg(kind).arg(count);
        note += QStringLiteral(" A fedvény elemei: ") + kinds.join(QStringLiteral(", ")) + u'.';
    }
    note +=
        options.interpretation == TDxfInterpretation::Pontforras
            ? QStringLiteral(" Pontforrás POINT elemből készül.")
            : QStringLiteral(" Területi és vonalforrás POLYLINE vagy LWPOLYLINE elemből készül.");
    // Entities without a handle (group code 5) are counted separately and named together with the
    // advice to save the drawing with handles.
    if (conversion.withoutHandle > 0)
        note += QStringLiteral(
                    " %1 elemnek nincs azonosítója (5-ös kódú csoport), ezek nem vehetők át; "
                    "mentse a rajzot azonosítókkal (kezelőkkel) együtt.")
                    .arg(conversion.withoutHandle);
    return note;
}

void TDXForm::ShowConversionNotes(const TDxfSourceOptions& options,
                                  const TDxfConversion& conversion) {
    QStringList notes;
    if (conversion.lines == 0) notes << NoLinesNote(options, conversion);
    // Only one of the two file-fault notes is given, and an unclosed 102 group takes precedence
    // over a missing EOF.
    if (conversion.unclosedGroupLine > 0)
        notes
            << QStringLiteral(
                   "A DXF fájl hibás: a(z) %1. sorban kezdődő „102 {” vezérlőcsoport nincs lezárva "
                   "(hiányzik a „}”), ezért a fájl hátralévő része nem olvasható.")
                   .arg(conversion.unclosedGroupLine);
    else if (conversion.truncated)
        notes << QStringLiteral(
            "A DXF fájl csonka: hiányzik a záró EOF csoport, a rajz vége elveszhetett.");
    const QStringList& skipped = conversion.skipped;
    if (!skipped.isEmpty()) {
        QString list = QStringLiteral("Az alábbi elemekből nem készült forrássor:");
        // With 25 skipped entities, the first 20 are listed and the list ends with "… és további 5
        // elem".
        for (qsizetype i = 0; i < skipped.size() && i < kListedSkips; ++i)
            list += QStringLiteral("\n  ") + skipped[i];
        if (skipped.size() > kListedSkips)
            list += QStringLiteral("\n  … és további %1 elem").arg(skipped.size() - kListedSkips);
        notes << list;
    }
    // The notes are joined by blank lines into one warning, shown only when there is at least one
    // note.
    if (!notes.isEmpty())
        MessageDlg(this, notes.join(QStringLiteral("\n\n")), TMsgType::Warning, mbOK);
}
