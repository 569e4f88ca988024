/*
 * Builds the calculation page and drives the engine run and the timing run through the window's
 * command runners. sbSzamitasClick fills the pollutant and height lists from the editor's LSZ and
 * REC lines. The choice handlers set futszenny, futatlido and futmag and end in Futasnev, which
 * renames the run and re-derives the button states from the result files that exist. sbFuttatClick
 * and sbTesztClick start runs after PrepareRun. The runner callbacks wired in ConnectRunners feed
 * OutMemo or Tesztmemo and finish in the Terminated handlers; the destructor unhooks them.
 */
#include "calcpage.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "calcscan.h"
#include "contouring.h"
#include "dialogs.h"
#include "dxfexport.h"
#include "errorguard.h"
#include "mainwindow.h"
#include "numformat.h"
#include "runname.h"
#include "textfile.h"

namespace {

// sbFuttatClick compares the button's text with this caption to tell a start request from a stop
// request.
const QString kFuttatas = QStringLiteral("FUTTATÁS");
const QString kStop = QStringLiteral("STOP");
const QString kNoPollutant = QStringLiteral("Nem adott meg légszennyező komponenst a futtatáshoz!");

// Averaging entries of cbATLAGOLAS, in list order.
enum { kOras = 0, kPerc = 1, kEves = 2 };

// A spin edit whose Page Up and Page Down move by five.
class TPageStepSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // Accepting the event keeps these keys from reaching the base class's own page step.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
            stepBy(event->key() == Qt::Key_PageUp ? 5 : -5);
            event->accept();
            return;
        }
        QSpinBox::keyPressEvent(event);
    }
};

// Blanks and control characters trimmed from both ends.
QString TrimBlanksAndControls(const QString& text) {
    // Every character up to U+0020 counts as blank, so "\t 12%\r" becomes "12%".
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= u' ') ++begin;
    while (end > begin && text.at(end - 1).unicode() <= u' ') --end;
    return text.mid(begin, end - begin);
}

// Chooses the remembered entry when the list has it, else the first one.
void RestoreChoice(QComboBox* box, int remembered) {
    // The remembered index dates from before the list was cleared: -1 means no earlier choice, and
    // a list that became shorter falls back to its first entry.
    if (remembered != -1 && remembered < box->count())
        box->setCurrentIndex(remembered);
    else if (box->count() > 0)
        box->setCurrentIndex(0);
}

QComboBox* DropDownList(const char* name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(false);
    box->setMinimumWidth(150);
    return box;
}

QToolButton* RunButton(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setMinimumSize(110, 28);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    // Starts disabled; SetRunButtons enables it once a run id and enough input lines exist.
    button->setEnabled(false);
    return button;
}

}  // namespace

TCalcPage::TCalcPage(TMainWindow& window) : w_(window) {
    setObjectName(QStringLiteral("tsSzamitasContent"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Panel11 and OutMemo are the window's widgets; adding them to this page's layouts reparents
    // them here.
    QLabel* caption = w_.Panel11;
    caption->setContentsMargins(6, 3, 6, 3);
    column->addWidget(caption);

    auto* band = new QFrame(this);
    band->setObjectName(QStringLiteral("SzamitasBand"));
    band->setFrameShape(QFrame::StyledPanel);
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(6, 2, 6, 2);
    auto* title = new QLabel(QStringLiteral("Transzmisszió számítás és kontúrozás"), band);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 3);
    title->setFont(titleFont);
    bandRow->addWidget(title);
    bandRow->addStretch(1);
    column->addWidget(band);

    auto* groups = new QHBoxLayout;
    groups->setContentsMargins(4, 4, 4, 4);
    groups->addWidget(BuildParameterGroup());
    groups->addWidget(BuildKonturGroup());
    groups->addStretch(1);
    column->addLayout(groups);

    auto* results = new QTabWidget(this);
    results->setObjectName(QStringLiteral("PageControl3"));
    auto* outputSheet = new QWidget;
    outputSheet->setObjectName(QStringLiteral("tsKimenet"));
    auto* outputLayout = new QVBoxLayout(outputSheet);
    outputLayout->setContentsMargins(2, 2, 2, 2);
    QPlainTextEdit* out = w_.OutMemo;
    out->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    out->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outputLayout->addWidget(out);
    results->addTab(outputSheet, QStringLiteral("Kimenet / Eredmények"));
    column->addWidget(results, 1);
    caption->show();
    out->show();

    // Stays hidden; it only collects the timing run's lines for DosComTesztTerminated.
    Tesztmemo = new QPlainTextEdit(this);
    Tesztmemo->setObjectName(QStringLiteral("Tesztmemo"));
    Tesztmemo->setReadOnly(true);
    Tesztmemo->hide();

    // Each handler runs inside Guard, so an error it throws ends in the error box instead of
    // escaping the signal.
    auto guarded = [this](void (TCalcPage::*handler)()) {
        return [this, handler] { Guard(&w_, [&] { (this->*handler)(); }); };
    };
    connect(cbAnyag, &QComboBox::currentIndexChanged, this, guarded(&TCalcPage::cbAnyagChange));
    connect(cbATLAGOLAS, &QComboBox::currentIndexChanged, this,
            guarded(&TCalcPage::cbATLAGOLASChange));
    // A change of the impact-area averaging also rebuilds the run name and the button states.
    connect(cbHatasatlagolas, &QComboBox::currentIndexChanged, this,
            guarded(&TCalcPage::cbATLAGOLASChange));
    connect(cbMag, &QComboBox::currentIndexChanged, this, guarded(&TCalcPage::cbMagChange));
    connect(sbFuttat, &QToolButton::clicked, this, guarded(&TCalcPage::sbFuttatClick));
    connect(sbTeszt, &QToolButton::clicked, this, guarded(&TCalcPage::sbTesztClick));
    ConnectRunners();
    // The contouring adds its controls to KonturGroup and serves sbKonturozas.
    new TContouring(w_, *this);
    // The DXF export serves sbDXF and sbHatasdxf and the converters' ends.
    new TDxfExport(w_, *this);
}

TCalcPage::~TCalcPage() {
    // The runners belong to the window and may be gone before the page. The
    // first two (engine and timing run) end here; the converters' ends belong
    // to the DXF export.
    for (qsizetype i = 0; i < runners_.size(); ++i) {
        TDosCommandZk* runner = runners_[i];
        if (!runner) continue;
        runner->OnNewLine = nullptr;
        runner->OnNewChar = nullptr;
        // Only the engine and timing runners had their end handlers set by this page.
        if (i < 2) runner->OnTerminated = nullptr;
    }
}

QWidget* TCalcPage::BuildParameterGroup() {
    auto* group = new QGroupBox(QStringLiteral("Transzmissziós számítási paraméterek"), this);
    group->setObjectName(QStringLiteral("gbParameterek"));
    auto* row = new QHBoxLayout(group);
    auto* form = new QFormLayout;
    cbAnyag = DropDownList("cbAnyag", group);
    form->addRow(QStringLiteral("Kiv. szennyező:"), cbAnyag);
    cbATLAGOLAS = DropDownList("cbATLAGOLAS", group);
    // The entries must keep the order of kOras, kPerc and kEves, which the handlers compare
    // indexes against.
    cbATLAGOLAS->addItems({QStringLiteral("Órás átlagolás"), QStringLiteral("Perces átlagolás"),
                           QStringLiteral("Éves átlagolás")});
    cbATLAGOLAS->setCurrentIndex(kOras);
    form->addRow(QStringLiteral("Terjedés időtartama:"), cbATLAGOLAS);
    sePerc = new TPageStepSpinBox(group);
    sePerc->setObjectName(QStringLiteral("sePerc"));
    sePerc->setRange(1, 1560);
    sePerc->setValue(5);
    lbPerc = new QLabel(QStringLiteral("Perc:"), group);
    lbPerc->setObjectName(QStringLiteral("lbPerc"));
    form->addRow(lbPerc, sePerc);
    // Shown only while minute averaging is chosen; see cbATLAGOLASChange.
    sePerc->hide();
    lbPerc->hide();
    cbHatasatlagolas = DropDownList("cbHatasatlagolas", group);
    // CommandLine reads index 1 as 24-hour averaging.
    cbHatasatlagolas->addItems(
        {QStringLiteral("Órás átlagolás"), QStringLiteral("24 órás átlagolás")});
    cbHatasatlagolas->setCurrentIndex(0);
    form->addRow(QStringLiteral("Hatástávolság átl. időtartam:"), cbHatasatlagolas);
    row->addLayout(form);

    auto* buttons = new QVBoxLayout;
    sbTeszt = RunButton("sbTeszt", QStringLiteral("TESZT"), group);
    sbFuttat = RunButton("sbFuttat", kFuttatas, group);
    sbHatasdxf = RunButton("sbHatasdxf", QStringLiteral("HATÁSTER.DXF"), group);
    for (QToolButton* b : {sbTeszt, sbFuttat, sbHatasdxf}) buttons->addWidget(b);
    buttons->addStretch(1);
    row->addLayout(buttons);
    return group;
}

QWidget* TCalcPage::BuildKonturGroup() {
    KonturGroup = new QGroupBox(QStringLiteral("Kontúrozási paraméterek"), this);
    KonturGroup->setObjectName(QStringLiteral("gbKonturozas"));
    auto* row = new QHBoxLayout(KonturGroup);
    auto* form = new QFormLayout;
    cbMag = DropDownList("cbMag", KonturGroup);
    cbMag->setMinimumWidth(90);
    form->addRow(QStringLiteral("Magassági szint:"), cbMag);
    row->addLayout(form);
    auto* buttons = new QVBoxLayout;
    sbKonturozas = RunButton("sbKonturozas", QStringLiteral("KONTÚROZÁS"), KonturGroup);
    sbDXF = RunButton("sbDXF", QStringLiteral("DXF"), KonturGroup);
    buttons->addWidget(sbKonturozas);
    buttons->addWidget(sbDXF);
    buttons->addStretch(1);
    row->addLayout(buttons);
    return KonturGroup;
}

void TCalcPage::ConnectRunners() {
    auto newChar = [this](TDosCommandZk* s, QChar c) { DosComPlumoraNewChar(s, c); };
    auto newLine = [this](TDosCommandZk* s, const QString& l, TOutputType t) {
        DosComPlumoraNewLine(s, l, t);
    };
    // The converter chains show their output in the same view.
    for (TDosCommandZk* runner : {w_.DosComPlumora, w_.DosComDxf, w_.DosComHatdxf}) {
        runner->OnNewChar = newChar;
        runner->OnNewLine = newLine;
    }
    w_.DosComPlumora->OnTerminated = [this](TDosCommandZk* s, const QString& r) {
        DosComPlumoraTerminated(s, r);
    };
    w_.DosComTeszt->OnNewLine = [this](TDosCommandZk* s, const QString& l, TOutputType t) {
        DosComTesztNewLine(s, l, t);
    };
    // The timing run is read only as whole lines, so its character callback is cleared.
    w_.DosComTeszt->OnNewChar = nullptr;
    w_.DosComTeszt->OnTerminated = [this](TDosCommandZk* s, const QString& r) {
        DosComTesztTerminated(s, r);
    };
    // The order matters: the destructor clears the end handlers of the first two entries only.
    for (TDosCommandZk* runner : {w_.DosComPlumora, w_.DosComTeszt, w_.DosComDxf, w_.DosComHatdxf})
        runners_ << runner;
}

// ---- Names -------------------------------------------------------------------

QString TCalcPage::ImpactAreaOutlineFile() const {
    return ImpactAreaOutlineName(w_.futid, futszenny, futatlido);
}

void TCalcPage::Futasnev() {
    // SetRunButtons(false) then re-checks which result files exist for the new name.
    futnev = RunName(w_.futid, futszenny, futatlido);
    SetRunButtons(false);
}

// ---- The scan and the choices ----------------------------------------------------

void TCalcPage::sbSzamitasClick() {
    // The buttons stay disabled until every choice has been re-derived and the final
    // SetRunButtons(false) call runs.
    SetRunButtons(true);
    // Both flags are derived again from the scan: a REC line enables the timing run, and
    // cbATLAGOLASChange sets kelldxfhatas.
    kellteszt = false;
    kelldxfhatas = false;
    // Positions are saved before clearing so the same entries are chosen again if the new lists
    // are long enough.
    const int anyagPos = cbAnyag->currentIndex();
    const int magPos = cbMag->currentIndex();
    {
        // Filling the lists is no choice of the user: their handlers run below.
        const QSignalBlocker blockAnyag(cbAnyag);
        const QSignalBlocker blockMag(cbMag);
        cbAnyag->clear();
        cbMag->clear();
        for (QTextBlock block = w_.InMemo->document()->begin(); block.isValid();
             block = block.next()) {
            const QString line = block.text();
            // Only the first three characters select a line: LSZ lines add pollutants, and REC
            // lines add receptor heights.
            const QStringView keyword = QStringView(line).left(3);
            if (keyword == u"LSZ") {
                cbAnyag->addItems(LszPollutants(line));
                RestoreChoice(cbAnyag, anyagPos);
            } else if (keyword == u"REC") {
                kellteszt = true;
                cbMag->addItems(ReceptorHeights(RecHeightField(line)));
                RestoreChoice(cbAnyag, anyagPos);
                RestoreChoice(cbMag, magPos);
            }
        }
    }
    // The handlers are called directly because the blockers suppressed their signals; an unset
    // cbAutokonturClick is skipped.
    w_.ShowMainPanel(w_.Page(TMainWindow::TPage::Szamitas));
    cbAnyagChange();
    cbATLAGOLASChange();
    if (cbAutokonturClick) cbAutokonturClick();
    cbMagChange();
    SetRunButtons(false);
}

void TCalcPage::cbAnyagChange() {
    // With an empty list the previous pollutant name is kept.
    if (cbAnyag->currentIndex() >= 0) futszenny = cbAnyag->currentText();
    Futasnev();
}

void TCalcPage::cbATLAGOLASChange() {
    const int choice = cbATLAGOLAS->currentIndex();
    switch (choice) {
        case kPerc:
            futatlido = QStringLiteral("perc");
            break;
        case kEves:
            futatlido = QStringLiteral("eves");
            break;
        default:
            // Covers hourly averaging and index -1.
            futatlido = QStringLiteral("oras");
            break;
    }
    // Impact-area averaging and its DXF belong to hourly averaging only. Choosing yearly averaging
    // clears kelldxfhatas, so sbHatasdxf stays disabled.
    cbHatasatlagolas->setEnabled(choice == kOras);
    kelldxfhatas = choice == kOras;
    sePerc->setVisible(choice == kPerc);
    lbPerc->setVisible(choice == kPerc);
    Futasnev();
}

void TCalcPage::cbMagChange() {
    // With one height or none, futmag is empty; otherwise it is "_" plus the height, so "10" among
    // several heights gives "_10".
    if (cbMag->currentText().isEmpty() || cbMag->count() == 1)
        futmag.clear();
    else
        futmag = u'_' + cbMag->currentText();
}

// ---- Run buttons -------------------------------------------------------------------

int TCalcPage::EditorLineCount() const {
    const QTextDocument* doc = w_.InMemo->document();
    // For "a\nb\n" the document has three blocks, the last one empty, so the count is 2; an empty
    // editor gives 0.
    int count = doc->blockCount();
    // A text that ends with a line end has no further line.
    if (doc->lastBlock().text().isEmpty()) --count;
    return count;
}

void TCalcPage::SetRunButtons(bool fut) {
    // While a run is in progress the buttons are left alone; that run's end handler sets them
    // again.
    if (w_.RunInProgress()) return;
    if (fut) {
        sbTeszt->setEnabled(false);
        // The button of the run that starts is its stop button.
        for (QToolButton* b : {sbFuttat, sbHatasdxf, sbKonturozas, sbDXF})
            b->setEnabled(b->text() == kStop);
        return;
    }
    // Without a run id, or with five or fewer editor lines, the buttons keep their current states.
    if (w_.futid.isEmpty() || EditorLineCount() <= 5) return;
    const QString base = RunBase();
    sbFuttat->setEnabled(true);
    sbTeszt->setEnabled(kellteszt);
    // Each result-based button needs its input files: contouring needs both .mxc and .dat, and DXF
    // needs .ktr.
    sbHatasdxf->setEnabled(kelldxfhatas && QFile::exists(ImpactAreaOutlineFile()));
    sbKonturozas->setEnabled(QFile::exists(base + QStringLiteral(".mxc")) &&
                             QFile::exists(base + QStringLiteral(".dat")));
    sbDXF->setEnabled(QFile::exists(base + QStringLiteral(".ktr")));
    // Undoes the disabling done when an engine run started.
    w_.OutMemo->setEnabled(true);
}

// ---- Engine run ------------------------------------------------------------------

bool TCalcPage::PrepareRun() {
    // The engine reads the saved file. Only a real save clears the change
    // flag: answering No keeps the unsaved edits marked.
    if (w_.sc_changed && w_.AskSaveQuestion(mbYes | mbNo) == mbYes) w_.sbProjektSaveClick();
    w_.Bevitelcim();
    // An empty pollutant list has no current index, so the run stops with a warning.
    if (cbAnyag->currentIndex() < 0) {
        MessageDlg(&w_, kNoPollutant, TMsgType::Warning, mbOK);
        return false;
    }
    // The name becomes part of result-file names and of the engine's
    // arguments; one that could lead elsewhere never starts a run.
    if (!PollutantNameUsable(futszenny)) {
        MessageDlg(
            &w_,
            QStringLiteral("A(z) \u201E%1\u201D légszennyező név nem használható a futtatáshoz: "
                           "nem tartalmazhat / \\ \" vagy vezérlő karaktert!")
                .arg(futszenny),
            TMsgType::Warning, mbOK);
        return false;
    }
    return true;
}

QString TCalcPage::CommandLine(bool teszt) const {
    TEngineArgs args;
    args.futid = w_.futid;
    args.futszenny = futszenny;
    args.napi = cbHatasatlagolas->currentIndex() == 1;
    args.futatlido = futatlido;
    args.teszt = teszt;
    // The minute count is passed only for minute averaging; otherwise args.perc keeps its default.
    if (cbATLAGOLAS->currentIndex() == kPerc) args.perc = sePerc->value();
    return EngineCommandLine(args);
}

void TCalcPage::sbFuttatClick() {
    // While Qgisrunning is set, stopping only halts QgisTimer; otherwise the engine process is
    // stopped.
    if (sbFuttat->text() != kFuttatas) {
        if (Qgisrunning) {
            if (QgisTimer) QgisTimer->stop();
        } else {
            w_.DosComPlumora->Stop();
        }
        return;
    }
    if (!PrepareRun()) return;
    // The caption changes before SetRunButtons(true), which keeps enabled only a button whose text
    // is STOP.
    sbFuttat->setText(kStop);
    SetRunButtons(true);
    sbFuttat->setEnabled(true);
    w_.OutMemo->clear();
    w_.OutMemo->setEnabled(false);
    w_.outputstr.clear();
    w_.oulinfrag = false;
    const QString commandLine = CommandLine(false);
    w_.DosComPlumora->CommandLine = commandLine;
    w_.RunLogStart(commandLine, true);
    const QString base = RunBase();
    // The result paths are captured at start, so the end handler deals with this run's files even
    // if the choices change meanwhile.
    running_ = {RunTranscriptFile(), base + QStringLiteral(".dat"), base + QStringLiteral(".mxc")};
    w_.DosComPlumora->Execute();
    w_.Futtimer->start();
}

// Characters collect in outputstr until the line callback resets it.
void TCalcPage::DosComPlumoraNewChar(TDosCommandZk*, QChar c) { w_.outputstr += c; }

void TCalcPage::DosComPlumoraNewLine(TDosCommandZk*, const QString& line, TOutputType type) {
    if (type == otBeginningOfLine) return;
    QPlainTextEdit* view = w_.OutMemo;
    // A line that continues a fragment, or that repeats the last shown line after trimming,
    // overwrites that line instead of adding one, so a reprinted progress line stays on one row.
    if (w_.oulinfrag ||
        TrimBlanksAndControls(line) == TrimBlanksAndControls(TMainWindow::MemoLastLine(view))) {
        TMainWindow::MemoSetLastLine(view, line);
    } else {
        view->appendPlainText(line);
    }
    w_.outputstr.clear();
    w_.oulinfrag = false;
}

QStringList TCalcPage::MemoLines(const QPlainTextEdit* view) {
    QStringList lines;
    const QTextDocument* doc = view->document();
    // An empty document still has one block; without this check the list would hold one empty
    // line.
    if (doc->isEmpty()) return lines;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

void TCalcPage::SaveTranscript(const QString& path) {
    QString text;
    // Every line ends with CR LF, the last one included.
    for (const QString& line : MemoLines(w_.OutMemo)) text += line + QLatin1String("\r\n");
    // Written as UTF-8 without a byte-order mark; a write failure throws TWorkbenchError.
    WriteTextFile(path, text, TTextEncoding::Utf8);
}

void TCalcPage::DosComPlumoraTerminated(TDosCommandZk*, const QString& futeredmeny) {
    w_.RunLogAppend(futeredmeny);
    w_.Futtimer->stop();
    w_.DrawFeedback(true);
    sbFuttat->setText(kFuttatas);
    if (futeredmeny == dosresult::kOk) {
        // A transcript that cannot be written is reported; the run's end goes on.
        Guard(&w_, [&] { SaveTranscript(running_.transcript); });
        w_.OutMemo->setEnabled(true);
    } else {
        // An engine that never started overwrote nothing: the grid files of an
        // earlier good run stay.
        if (!dosresult::StartFailed(futeredmeny)) {
            // The .dat grid and .mxc maximum files go away, so the next SetRunButtons(false)
            // leaves sbKonturozas disabled after a failed or stopped run.
            QFile::remove(running_.grid);
            QFile::remove(running_.maximum);
        }
        Qgisrunning = false;
    }
    SetRunButtons(false);
}

// ---- Timing run ------------------------------------------------------------------

void TCalcPage::sbTesztClick() {
    // Uses the same checks and arguments as the engine run, with teszt set.
    if (!PrepareRun()) return;
    SetRunButtons(true);
    // Cleared so that the last line read at the end belongs to this run.
    Tesztmemo->clear();
    w_.DosComTeszt->CommandLine = CommandLine(true);
    w_.DosComTeszt->Execute();
    w_.Futtimer->start();
}

void TCalcPage::DosComTesztNewLine(TDosCommandZk*, const QString& line, TOutputType type) {
    // Only whole lines are kept, so the last line holds complete timing text.
    if (type == otEntireLine) Tesztmemo->appendPlainText(line);
}

void TCalcPage::DosComTesztTerminated(TDosCommandZk* sender, const QString& futeredmeny) {
    w_.Futtimer->stop();
    w_.DrawFeedback(true);
    SetRunButtons(false);
    if (dosresult::StartFailed(futeredmeny)) {
        // No engine output to show: the failure goes to the run log as an
        // engine run's would.
        w_.RunLogStart((sender ? sender : w_.DosComTeszt)->CommandLine, true);
        w_.RunLogAppend(futeredmeny);
        return;
    }
    const QStringList lines = MemoLines(Tesztmemo);
    // The seconds come from the last output line only; an empty transcript gives an empty field.
    const QString field = TimingSecondsField(lines.isEmpty() ? QString() : lines.last());
    if (field.isEmpty()) {
        // No timing line: the engine's own messages say why.
        w_.OutMemo->clear();
        w_.OutMemo->setPlainText(lines.join(u'\n'));
        return;
    }
    // StrToInt throws EConvertError when the field is not a whole number.
    const int seconds = StrToInt(field);
    Dialogs().Message(&w_, EstimatedRunTimeText(seconds), QStringLiteral("Becsült futási idő"),
                      TMsgType::Information, mbOK);
}
