/*
 * Builds the ON-LINE page and takes one remote job through fixed stages: download the job package
 * over HTTP, unpack it into a job folder, run the engine once per control-file line, zip the
 * results on one worker thread and upload them on another. RunJob chains Download, Unpack,
 * Compute, Pack and Upload. Each returns false only after it has ended the job itself or found the
 * page gone, so the caller just stops. kelvostate records the stage for StopRequest, and a
 * disabled start button is the stop flag that every stage polls. Waits are nested event loops
 * guarded by QPointer, because the page may be destroyed while one runs.
 */
#include "onlinejob.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStorageInfo>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

#include "calcpage.h"
#include "dialogs.h"
#include "errorguard.h"
#include "mainwindow.h"
#include "onlinejobfiles.h"
#include "onlinejobpackage.h"
#include "onlinejobservice.h"
#include "onlinejobstatus.h"
#include "proxysettings.h"
#include "proxysettingsform.h"
#include "resultpackagethreads.h"
#include "textfile.h"
#include "workbencherror.h"

// Status colours: blue while working, red on failure, green on success. SetStatus puts them into
// the panel's palette, and StatusColor reads them back from there.
const QColor TOnlineJobPage::kWorking(0, 0, 255);
const QColor TOnlineJobPage::kFailed(255, 0, 0);
const QColor TOnlineJobPage::kDone(0, 128, 0);

namespace {

// kStart also works as a state: sbOnlineStartClick compares the button caption with it to choose
// between starting a job and stopping the running one.
const QString kStart = QStringLiteral("MODELLEZÉS INDÍTÁSA");
const QString kStop = QStringLiteral("STOP");
const QString kStopped = QStringLiteral("Leállítva");
const QString kDownloadFailed = QStringLiteral("Hiba a letöltés közben!");
const QString kBadUrl = QStringLiteral("Hibás URL!");
const QString kNoProxyPassword =
    QStringLiteral("A proxy jelszava nem érkezett meg a rendszer kulcstartójából!");

QString NoSuchJob(const QString& id) {
    return QStringLiteral("Nincs ilyen futó ON-LINE feladat ID:") + id + u'!';
}

// The job id field: Page Up and Page Down move by 50, entering it selects
// the whole text.
class TJobIdSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // stepBy keeps to the 0 to 100000 range set on rxspID, so a step of 50 near either end stops
    // at that bound.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
            stepBy(event->key() == Qt::Key_PageUp ? 50 : -50);
            event->accept();
            return;
        }
        QSpinBox::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QSpinBox::focusInEvent(event);
        // The selection is made on the next turn of the event loop, after the default focus
        // handling, which could otherwise reset it (for example when a click gave the focus).
        QTimer::singleShot(0, this, [this] { selectAll(); });  // rxspIDEnter
    }
};

QPushButton* FlatBoldButton(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    return button;
}

// Adds exactly one separator: "C:/w" and "C:/w/" with "1.zip" both give "C:/w/1.zip".
QString Join(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Lets waiting events run; false when the page went away meanwhile.
bool ProcessMessages(const QPointer<TOnlineJobPage>& self) {
    // Handles only events already waiting and does not block. A handler run here may delete the
    // page, so the caller must check the result before it touches any member.
    QCoreApplication::processEvents();
    return !self.isNull();
}

// Handles events for ms milliseconds; false when the page went away.
bool Pause(int ms, const QPointer<TOnlineJobPage>& self) {
    // Unlike a sleep, the nested loop keeps the window, the worker threads' queued reports and the
    // stop button served for the whole pause.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return !self.isNull();
}

// An empty view and a view with one empty line look the same; hasLines
// tells them apart.
QStringList MemoLines(const QPlainTextEdit* view, bool hasLines) {
    QStringList lines;
    if (!hasLines) return lines;
    // Gives one entry per text block, so empty lines, including a trailing one, are kept as empty
    // entries.
    const QTextDocument* doc = view->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

// hasLines tells whether anything was added since the last clear. appendPlainText on an empty
// document fills its only block, so when that block already stands for an empty line a new block
// is inserted instead, and the view is scrolled to the end as appendPlainText would do.
void AppendMemoLine(QPlainTextEdit* view, const QString& line, bool& hasLines) {
    if (hasLines && view->document()->isEmpty()) {
        // The first line was empty: a new line must not take its place.
        QTextCursor cursor(view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(line);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    } else {
        view->appendPlainText(line);
    }
    hasLines = true;
}

}  // namespace

// What one job works with; taken when it starts.
struct TOnlineJobPage::TJob {
    // Every stage checks this after handling events; once it is null the stage returns without
    // touching any member.
    QPointer<TOnlineJobPage> self;
    TJobService service;
    QString workDir;
    QString id;
    QString package;        // JobPackage
    QString resultPackage;  // ResultPackage
    // Download builds it from the server's sub-name and a time stamp, Unpack creates it, and every
    // later stage reads and writes inside it.
    QString folder;         // the job folder
};

TOnlineJobPage::TOnlineJobPage(TMainWindow& window) : QWidget(&window), w_(window) {
    setObjectName(QStringLiteral("tsKELVOContent"));
    // The worker threads report through link_: its callbacks set imdone, upres and zipError_ and
    // the status text, and Pack and Upload poll these while they wait.
    link_ = new TJobLink(this);
    link_->SetImdone = [this] { imdone = true; };
    link_->SetUpres = [this](const QString& code) { upres = code; };
    link_->ShowStatus = [this](const QString& text) { SetStatusText(text); };
    link_->ZipFailed = [this](const QString& text) { zipError_ = text; };
    proxy = new TProxySettings(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // RunJob and sbOnlineDelClick read the service from settings again each time, so the title
    // shows the host as it was when the page was built.
    const QString host = TJobService::StoredHost();
    lbOnlineTitle = new QLabel(QStringLiteral("ON-LINE ") + host, this);
    lbOnlineTitle->setObjectName(QStringLiteral("lbOnlineTitle"));
    lbOnlineTitle->setContentsMargins(6, 3, 6, 3);
    QFont bold = lbOnlineTitle->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 3);
    lbOnlineTitle->setFont(bold);
    column->addWidget(lbOnlineTitle);

    auto* banner = new QFrame(this);
    banner->setObjectName(QStringLiteral("OnlineBanner"));
    banner->setFrameShape(QFrame::StyledPanel);
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(6, 2, 6, 2);
    auto* picture = new QLabel(banner);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    bannerRow->addWidget(picture);
    bannerRow->addWidget(
        new QLabel(QStringLiteral(" ON-LINE internetes modellező rendszer integráció"), banner), 1);
    column->addWidget(banner);

    auto* groups = new QHBoxLayout;
    groups->setContentsMargins(4, 4, 4, 4);
    groups->addWidget(BuildParameterGroup());
    groups->addStretch(1);
    column->addLayout(groups);
    column->addWidget(BuildFileColumns(), 1);

    ProxyForm = new TProxyForm(*proxy, this);
    ConnectRunner();
    SetStatus(JobServiceSite(host), kWorking);

    // The proxy settings as stored; checking the box writes proxyOn back.
    sbSetproxy->setEnabled(false);
    // The box is connected before it is set from the stored value, so a stored "on" runs
    // cbProxyClick, which is what enables sbSetproxy; a stored "off" leaves the button disabled
    // from the line above.
    connect(cbProxy, &QCheckBox::toggled, this, [this] { Guard(&w_, [this] { cbProxyClick(); }); });
    if (proxy->ReadAtStart()) cbProxy->setChecked(true);
}

TOnlineJobPage::~TOnlineJobPage() {
    // The window goes away, maybe in the middle of a job: its runner has
    // already ended the engine; the worker threads end here, their last calls
    // still delivered.
    for (QThread* thread : {static_cast<QThread*>(zipthread), static_cast<QThread*>(ulthread)}) {
        if (!thread) continue;
        thread->requestInterruption();
        WaitForThreadEnd(thread, link_);
        delete thread;
    }
    zipthread = nullptr;
    ulthread = nullptr;
    // These callbacks capture the page, and the runner belongs to the window, so they are cleared
    // to stop any later call into a destroyed page.
    if (runner_) {
        runner_->OnNewChar = nullptr;
        runner_->OnNewLine = nullptr;
        runner_->OnTerminated = nullptr;
    }
}

QWidget* TOnlineJobPage::BuildParameterGroup() {
    auto* group = new QGroupBox(QStringLiteral("Feladat paraméterei"), this);
    group->setObjectName(QStringLiteral("gbFeladat"));
    auto* rows = new QVBoxLayout(group);
    auto* form = new QFormLayout;

    auto* dirRow = new QHBoxLayout;
    DirectoryEdit1 = new QLineEdit(group);
    DirectoryEdit1->setObjectName(QStringLiteral("DirectoryEdit1"));
    DirectoryEdit1->setToolTip(QStringLiteral("Munkakönyvtár neve és elérési útja"));
    DirectoryEdit1->setMinimumWidth(320);
    DirectoryEdit1Button = new QToolButton(group);
    DirectoryEdit1Button->setObjectName(QStringLiteral("DirectoryEdit1Button"));
    DirectoryEdit1Button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    dirRow->addWidget(DirectoryEdit1, 1);
    dirRow->addWidget(DirectoryEdit1Button);
    form->addRow(QStringLiteral("Munkakönyvtár: "), dirRow);

    rxspID = new TJobIdSpinBox(group);
    rxspID->setObjectName(QStringLiteral("rxspID"));
    // The value becomes the job id and part of the package names: 42 gives "42.zip" and
    // "42-result.zip" in the work folder.
    rxspID->setRange(0, 100000);
    form->addRow(QStringLiteral("ON-LINE feladat ID:"), rxspID);
    rows->addLayout(form);

    panelOnlineInfo = new TStatusPanel(group);
    panelOnlineInfo->setObjectName(QStringLiteral("panelOnlineInfo"));
    rows->addWidget(panelOnlineInfo);

    auto* buttons = new QHBoxLayout;
    sbOnlineStart = FlatBoldButton("sbOnlineStart", kStart, group);
    sbOnlineDel = FlatBoldButton("sbOnlineDel", QStringLiteral("FELADAT TÖRLÉS"), group);
    // "STOP" keeps the size and place of the longer caption: a click where
    // "MODELLEZÉS INDÍTÁSA" was must reach it.
    sbOnlineStart->setMinimumWidth(sbOnlineStart->sizeHint().width());
    buttons->addWidget(sbOnlineStart);
    buttons->addWidget(sbOnlineDel);
    buttons->addStretch(1);
    cbProxy = new QCheckBox(QStringLiteral("Proxy-val"), group);
    cbProxy->setObjectName(QStringLiteral("cbProxy"));
    sbSetproxy = new QPushButton(QStringLiteral("Proxy beáll."), group);
    sbSetproxy->setObjectName(QStringLiteral("sbSetproxy"));
    buttons->addWidget(cbProxy);
    buttons->addWidget(sbSetproxy);
    rows->addLayout(buttons);

    connect(DirectoryEdit1Button, &QToolButton::clicked, this,
            [this] { Guard(&w_, [this] { DirectoryEdit1ButtonClick(); }); });
    connect(rxspID, &QSpinBox::valueChanged, this, [this] { rxspIDChange(); });
    connect(sbOnlineStart, &QPushButton::clicked, this,
            [this] { Guard(&w_, [this] { sbOnlineStartClick(); }); });
    connect(sbOnlineDel, &QPushButton::clicked, this,
            [this] { Guard(&w_, [this] { sbOnlineDelClick(); }); });
    connect(sbSetproxy, &QPushButton::clicked, this,
            [this] { Guard(&w_, [this] { sbSetproxyClick(); }); });
    return group;
}

QWidget* TOnlineJobPage::BuildFileColumns() {
    auto* area = new QWidget(this);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(4, 0, 4, 4);
    auto labelled = [area](const QString& caption, QWidget* content) {
        auto* box = new QVBoxLayout;
        box->addWidget(new QLabel(caption, area));
        box->addWidget(content, 1);
        return box;
    };
    ListBox3 = new QListWidget(area);
    ListBox3->setObjectName(QStringLiteral("ListBox3"));
    ListBox3->setFixedWidth(150);
    row->addLayout(labelled(QStringLiteral("Feladat fájlok:"), ListBox3));
    // The transcript view belongs to the window and is only placed in this page's layout; the
    // engine callbacks and DosComKELVOTerminated reach it through w_.
    QPlainTextEdit* memo = w_.KELVOMemo;
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    row->addLayout(labelled(QStringLiteral("Számítás részletei:"), memo), 1);
    ListBox2 = new QListWidget(area);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    ListBox2->setFixedWidth(220);
    row->addLayout(labelled(QStringLiteral("Eredményfájlok:"), ListBox2));
    return area;
}

// runner_ is kept so that the destructor can detach these callbacks; each one forwards to the
// page's handler for the same event.
void TOnlineJobPage::ConnectRunner() {
    runner_ = w_.DosComKELVO;
    TDosCommandZk* runner = w_.DosComKELVO;
    runner->OnNewChar = [this](TDosCommandZk* s, QChar c) { DosComKELVONewChar(s, c); };
    runner->OnNewLine = [this](TDosCommandZk* s, const QString& l, TOutputType t) {
        DosComKELVONewLine(s, l, t);
    };
    runner->OnTerminated = [this](TDosCommandZk* s, const QString& r) {
        DosComKELVOTerminated(s, r);
    };
}

// ---- Status ------------------------------------------------------------------

void TOnlineJobPage::SetStatus(const QString& text, const QColor& color) {
    // The colour is kept in the panel's palette, so SetStatusText, which changes only the caption,
    // leaves the last colour in place.
    QPalette palette = panelOnlineInfo->palette();
    palette.setColor(QPalette::WindowText, color);
    panelOnlineInfo->setPalette(palette);
    panelOnlineInfo->SetCaption(text);
}

void TOnlineJobPage::SetStatusText(const QString& text) { panelOnlineInfo->SetCaption(text); }

QColor TOnlineJobPage::StatusColor() const {
    return panelOnlineInfo->palette().color(QPalette::WindowText);
}

// ---- Simple handlers -----------------------------------------------------------

void TOnlineJobPage::sbOnlineClick() { w_.ShowMainPanel(w_.Page(TMainWindow::TPage::KELVO)); }

// An empty result, as when the dialog is cancelled, keeps the current folder.
void TOnlineJobPage::DirectoryEdit1ButtonClick() {
    const QString folder =
        Dialogs().SelectDirectory(&w_, QStringLiteral("Munkakönyvtár"), DirectoryEdit1->text());
    if (!folder.isEmpty()) DirectoryEdit1->setText(folder);
}

void TOnlineJobPage::rxspIDChange() { SetStatusText({}); }

// The on flag is written on every toggle; requests read the box again through cbProxy when they
// are built.
void TOnlineJobPage::cbProxyClick() {
    sbSetproxy->setEnabled(cbProxy->isChecked());
    proxy->WriteProxyOn(cbProxy->isChecked());
}

void TOnlineJobPage::sbSetproxyClick() {
    ProxyForm->ShowValues();
    proxy->ProbeKeyring();
    ProxyForm->ShowPassStore();
    ProxyForm->exec();
    // changed outlives the showing: OK sets it, "Mégsem" clears it and the
    // close button leaves it, so after an earlier OK the fields are taken
    // over (into memory; only OK stores them). A password still on its way
    // from the keyring is not replaced by the empty field.
    if (ProxyForm->changed) {
        proxy->proxyServer = ProxyForm->eProxyServer->text();
        proxy->proxyPort = ProxyForm->seProxyPort->value();
        proxy->proxyUser = ProxyForm->eProxyUser->text();
        if (ProxyForm->PasswordShown()) proxy->proxyPass = ProxyForm->eProxyPass->text();
    }
    // The password field is emptied after each showing, so typed text does not stay in the hidden
    // form.
    ProxyForm->eProxyPass->clear();
}

// ---- The engine runs of a job --------------------------------------------------

void TOnlineJobPage::DosComKELVONewChar(TDosCommandZk*, QChar c) { w_.outputstr1 += c; }

void TOnlineJobPage::DosComKELVONewLine(TDosCommandZk*, const QString& line, TOutputType type) {
    if (type == otBeginningOfLine) return;
    // With oulinfrag1 set, this line replaces the memo's last line instead of being added as a new
    // one. Either way, outputstr1 and the flag are reset so the next line starts empty.
    if (w_.oulinfrag1)
        TMainWindow::MemoSetLastLine(w_.KELVOMemo, line);
    else
        AppendMemoLine(w_.KELVOMemo, line, memoHasLines_);
    memoHasLines_ = true;
    w_.outputstr1.clear();
    w_.oulinfrag1 = false;
}

void TOnlineJobPage::DosComKELVOTerminated(TDosCommandZk*, const QString& futeredmeny) {
    w_.RunLogAppend(futeredmeny);
    // Whatever the result; a transcript that cannot be written is reported.
    Guard(&w_, [this] {
        QString text;
        // A non-empty document also counts as having lines, so text the memo holds while
        // memoHasLines_ is false is still written. Every line ends with CR LF.
        for (const QString& line :
             MemoLines(w_.KELVOMemo, memoHasLines_ || !w_.KELVOMemo->document()->isEmpty()))
            text += line + QLatin1String("\r\n");
        WriteTextFile(transcript_, text, TTextEncoding::Utf8);
    });
    // Compute's wait loop polls this enabled state, so it is set last, after the transcript has
    // been written.
    w_.KELVOMemo->setEnabled(true);
}

// ---- A job ---------------------------------------------------------------------

void TOnlineJobPage::sbOnlineStartClick() {
    if (sbOnlineStart->text() != kStart) {
        StopRequest();
        return;
    }
    RunJob();
}

// StopRequest disables the start button, BackToIdle enables it again, and the stages poll this
// between their steps.
bool TOnlineJobPage::StopRequested() const { return !sbOnlineStart->isEnabled(); }

void TOnlineJobPage::StopRequest() {
    sbOnlineStart->setEnabled(false);
    // This only starts the stop; the running stage sees StopRequested at its next check and calls
    // StopEnding. Stages 1 and 2 have nothing to interrupt, so a short pause lets them reach that
    // check. Stage 3 stops the engine, and its end enables the memo again. Stages 4 and 5
    // interrupt the worker thread and wait for it to end.
    switch (kelvostate) {
        case 1:
        case 2:
            Pause(50, this);
            break;
        case 3:
            w_.DosComKELVO->Stop();
            break;
        case 4:
            if (zipthread) {
                zipthread->requestInterruption();
                WaitForThreadEnd(zipthread, link_);
            }
            break;
        case 5:
            if (ulthread) {
                ulthread->requestInterruption();
                WaitForThreadEnd(ulthread, link_);
            }
            break;
        default:
            break;
    }
}

void TOnlineJobPage::RunJob() {
    TJob job;
    job.self = this;
    job.workDir = DirectoryEdit1->text();
    if (job.workDir.isEmpty()) {
        MessageDlg(
            &w_,
            QStringLiteral("Kérem adjon meg egy munkakönyvtárat, ahova az eredmények kerülhetnek!"),
            TMsgType::Error, mbOK);
        return;
    }
    if (!QFileInfo(job.workDir).isDir()) {
        MessageDlg(&w_, QStringLiteral("Kérem adjon meg egy létező munkakönyvtárat!"),
                   TMsgType::Error, mbOK);
        return;
    }
    // The service is read once per job, so a change to the settings during a job does not reach
    // it.
    job.service = TJobService::FromSettings();
    sbOnlineStart->setText(kStop);
    // Stages 1 to 5 are download, unpack, compute, pack and upload, matching the cases of
    // StopRequest.
    kelvostate = 1;
    sbOnlineDel->setEnabled(false);
    rxspID->setEnabled(false);
    w_.Futtimer->start();
    SetStatus(QStringLiteral("Kapcsolódás a ") + job.service.host + QStringLiteral(" oldalhoz..."),
              kWorking);
    ListBox2->clear();
    ListBox3->clear();
    w_.KELVOMemo->clear();
    // rxspID is disabled above, so the id and the package names built from it stay the same for
    // the whole job.
    job.id = QString::number(rxspID->value());
    job.package = Join(job.workDir, job.id + QStringLiteral(".zip"));
    job.resultPackage = Join(job.workDir, job.id + QStringLiteral("-result.zip"));
    try {
        if (!ProcessMessages(job.self)) return;
        // Each stage that returns false has already ended the job or found the page gone. Upload
        // returns nothing and ends the job on every path where the page still exists.
        if (!Download(job) || !Unpack(job) || !Compute(job) || !Pack(job)) return;
        Upload(job);
    } catch (const std::exception& e) {
        // Only an error that no step expects comes here.
        if (!job.self) return;
        // Any worker still alive is interrupted and waited for before the page returns to idle.
        // The downloaded package is removed, and the job folder is left as it is.
        for (QThread* thread :
             {static_cast<QThread*>(zipthread), static_cast<QThread*>(ulthread)}) {
            if (!thread) continue;
            thread->requestInterruption();
            FreeThread(thread);
        }
        zipthread = nullptr;
        ulthread = nullptr;
        QFile::remove(job.package);
        // A TWorkbenchError carries its own message; for any other exception, what() is decoded as
        // local 8-bit text.
        const auto* own = dynamic_cast<const TWorkbenchError*>(&e);
        ErrorEnding(own ? own->Message() : QString::fromLocal8Bit(e.what()));
    }
}

// Returns at once unless the proxy is used and its password is still being fetched from the
// keyring. Otherwise a nested loop runs until the password arrives, keyringWaitMs passes, the page
// is destroyed, or, if stoppable, stop is pressed (checked every 50 ms). A wait that cannot be
// stopped also shuts out user input. After the loop the outcome is worked out again from the
// state, not from the event that ended the loop.
TOnlineJobPage::TPassWait TOnlineJobPage::WaitForProxyPassword(bool stoppable) {
    if (!cbProxy->isChecked() || !proxy->PasswordPending()) return TPassWait::Ready;
    QPointer<TOnlineJobPage> self(this);
    // The earlier status text comes back only if the password arrived; in every other case the
    // caller sets its own status.
    const QString before = panelOnlineInfo->text();
    SetStatusText(QStringLiteral("Várakozás a proxy jelszavára a rendszer kulcstartójából..."));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(proxy, &TProxySettings::PassStoreChanged, &loop, [&loop, this] {
        if (!proxy->PasswordPending()) loop.quit();
    });
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer stopCheck;
    connect(&stopCheck, &QTimer::timeout, &loop, [&loop, this, stoppable] {
        if (stoppable && StopRequested()) loop.quit();
    });
    deadline.start(keyringWaitMs);
    stopCheck.start(50);
    loop.exec(stoppable ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    if (!self) return TPassWait::Gone;
    if (!proxy->PasswordPending()) {
        SetStatusText(before);
        return TPassWait::Ready;
    }
    return stoppable && StopRequested() ? TPassWait::Stopped : TPassWait::TimedOut;
}

bool TOnlineJobPage::Download(TJob& job) {
    const QString host = job.service.host;
    switch (WaitForProxyPassword(true)) {
        case TPassWait::Ready:
            break;
        case TPassWait::Gone:
            return false;
        case TPassWait::Stopped:
            StopEnding({});
            return false;
        case TPassWait::TimedOut:
            ErrorEnding(kNoProxyPassword);
            return false;
    }
    const TProxyValues proxyValues = proxy->Values(cbProxy->isChecked());
    // Both requests share the proxy values and the timeout, and each gets the Content-Encoding
    // header added.
    auto request = [&](const QUrl& url) {
        TJobHttpRequest r = JobServiceRequest("GET", url, proxyValues, requestTimeoutMs);
        r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("WINDOWS-1250")));
        return r;
    };
    const QString tooLarge =
        QStringLiteral("Hiba a letöltés közben: %1 nagyobb, mint a megengedett %2!");

    // The first request asks for the job's sub-name, and its answer is kept in memory up to
    // answerLimit bytes.
    QBuffer answerBytes;
    answerBytes.open(QIODevice::WriteOnly);
    const TServiceExchange sub =
        ServiceExchange(this, request(job.service.SubNameUrl(job.id)), &answerBytes,
                        job.service.answerLimit, QEventLoop::AllEvents);
    if (sub.ownerGone || !job.self) return false;
    if (sub.error == TJobHttpError::TooLarge) {
        ErrorEnding(
            tooLarge.arg(QStringLiteral("a szerver válasza"), SizeText(job.service.answerLimit)));
        return false;
    }
    if (sub.error != TJobHttpError::None) {
        ErrorEnding(QStringLiteral("Hiba a ") + host +
                    QStringLiteral(" oldalhoz kacsolódás közben!"));
        return false;
    }
    const QString answer = DecodeServiceAnswer(answerBytes.data());
    // Any answer not starting with "OK" is a failure, and a leading "1" or "2" picks the message.
    // On success the sub-name starts at offset 3, so "OK abc" gives "abc".
    if (!answer.startsWith(QLatin1String("OK"))) {
        QString text = kDownloadFailed;
        if (answer.startsWith(u'1')) text = kBadUrl;
        if (answer.startsWith(u'2')) text = NoSuchJob(job.id);
        ErrorEnding(text);
        return false;
    }
    if (StopRequested()) {
        StopEnding({});
        return false;
    }
    const QString subName = answer.mid(3);
    // The folder path joins the cleaned work folder, the id, the sub-name and the current time
    // stamp.
    job.folder = JobFolderPath(QDir::cleanPath(job.workDir), job.id, subName,
                               JobTimeStamp(QDateTime::currentDateTime()));
    if (!ProcessMessages(job.self)) return false;

    // The package goes to its file as it arrives; a part of it is never kept.
    TServiceExchange package;
    {
        // The file is closed at the end of this block, before it may be removed below. A failed
        // flush turns an otherwise good transfer into a Sink error.
        QFile file(job.package);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ErrorEnding(kDownloadFailed);
            return false;
        }
        package = ServiceExchange(this, request(job.service.PackageUrl(job.id)), &file,
                                  job.service.packageLimit, QEventLoop::AllEvents);
        if (package.error == TJobHttpError::None && !file.flush())
            package.error = TJobHttpError::Sink;
    }
    // A partial or failed package file is deleted on every failure path, also when the page has
    // gone.
    if (package.ownerGone || !job.self || package.error != TJobHttpError::None)
        QFile::remove(job.package);
    if (package.ownerGone || !job.self) return false;
    if (package.error == TJobHttpError::TooLarge) {
        ErrorEnding(
            tooLarge.arg(QStringLiteral("a projektfájl"), SizeText(job.service.packageLimit)));
        return false;
    }
    if (package.error != TJobHttpError::None) {
        ErrorEnding(kDownloadFailed);
        return false;
    }
    if (StopRequested()) {
        StopEnding({job.package});
        return false;
    }
    return true;
}

bool TOnlineJobPage::Unpack(TJob& job) {
    SetStatusText(QStringLiteral("Projektfájl letöltve"));
    SetStatusText(QStringLiteral("Projektfájl kicsomagolás"));
    kelvostate = 2;
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(job.folder)) {
        QFile::remove(job.package);
        ErrorEnding(QStringLiteral("A feladat mappája nem hozható létre: ") +
                    QDir::toNativeSeparators(job.folder));
        return false;
    }
    if (!ProcessMessages(job.self)) return false;
    // A package that is not a zip may hold the server's error answer instead; its first line "1"
    // or "2" maps to the same messages as the first request in Download.
    if (!IsZipArchive(job.package)) {
        QString text = QStringLiteral("Hiba a letöltés közben, nem megfelelő fájlformátum!");
        const QString firstLine = FirstLineOf(job.package);
        if (firstLine == QLatin1String("1")) text = kBadUrl;
        if (firstLine == QLatin1String("2")) text = NoSuchJob(job.id);
        QFile::remove(job.package);
        ErrorEnding(text);
        return false;
    }
    try {
        // The free space on the folder's volume is passed as a limit. When it cannot be read, the
        // limit is the largest qint64, which leaves only unpackLimit in force.
        const QStorageInfo disk(job.folder);
        const qint64 free = disk.isValid() ? disk.bytesAvailable() : -1;
        UnpackJobPackage(
            job.package, job.folder,
            {job.service.unpackLimit, free >= 0 ? free : std::numeric_limits<qint64>::max()});
    } catch (const TWorkbenchError& e) {
        QFile::remove(job.package);
        // The folder is this job's own and holds only what was unpacked: a part
        // of a job would only mislead.
        QDir(job.folder).removeRecursively();
        ErrorEnding(e.Message());
        return false;
    }
    if (StopRequested()) {
        StopEnding({job.package});
        return false;
    }
    // ListBox3 shows the job's own files (resultMode false), sorted without regard to case.
    const QStringList files = JobListing(job, false);
    ListBox3->clear();
    ListBox3->addItems(files);
    return true;
}

QStringList TOnlineJobPage::JobListing(const TJob& job, bool resultMode) const {
    QStringList names = ListJobFiles(job.folder, job.id, resultMode);
    SortNamesNoCase(names);
    return names;
}

bool TOnlineJobPage::Compute(TJob& job) {
    SetStatusText(QStringLiteral("Számítás..."));
    kelvostate = 3;
    if (!ProcessMessages(job.self)) return false;
    resultList.clear();
    QStringList lines;
    try {
        lines = ReadControlLines(Join(job.folder, QStringLiteral("control.") + job.id));
    } catch (const TWorkbenchError& e) {
        QFile::remove(job.package);
        ErrorEnding(e.Message());
        return false;
    }
    // Every run reads the same input file, and each control line supplies the rest of the
    // arguments.
    const QString input = Join(job.folder, job.id + QStringLiteral(".inp"));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString& line = lines[n];
        // The line becomes engine arguments and part of a file name.
        const QString fault = CheckControlLine(line);
        if (!fault.isEmpty()) {
            QFile::remove(job.package);
            ErrorEnding(QStringLiteral("Hibás sor a vezérlőfájlban (%1. sor): ").arg(n + 1) +
                        fault);
            return false;
        }
        // The memo is cleared and disabled for each run; DosComKELVOTerminated enables it again
        // when this run ends, and that is the signal the wait below looks for.
        w_.KELVOMemo->clear();
        memoHasLines_ = false;
        w_.KELVOMemo->setEnabled(false);
        const QString commandLine =
            QStringLiteral("plumcore ") + TDosCommandZk::QuoteArgument(input) + u' ' + line;
        w_.DosComKELVO->CommandLine = commandLine;
        w_.RunLogStart(commandLine, true);
        // futnev names this run's outputs, in the form folder/id_runname. The transcript goes to
        // futnev plus ".out", and the calc page is given the same name.
        futnev = Join(job.folder, job.id + u'_' + JobRunName(line));
        if (auto* calc = w_.findChild<TCalcPage*>()) calc->futnev = futnev;
        transcript_ = futnev + QStringLiteral(".out");
        w_.outputstr1.clear();
        w_.oulinfrag1 = false;
        w_.DosComKELVO->Execute();
        // Blocks until events arrive and checks after each batch, until the engine's end enables
        // the memo again or the page goes away.
        while (!w_.KELVOMemo->isEnabled()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!job.self) return false;
        }
        // An error marker in the last line of the run log ends the job as a stop: only the package
        // is deleted, and the folder with the results made so far stays.
        if (w_.RunLogLastLine().contains(QLatin1String("HIBA(")) || StopRequested()) {
            StopEnding({job.package});
            return false;
        }
        ListBox2->clear();
        // The listing is read from the folder again after each run; the one left after the last
        // run is what Pack zips.
        resultList = JobListing(job, true);
        ListBox2->addItems(resultList);
        if (!Pause(150, job.self)) return false;
    }
    return true;
}

// The thread must be finished before it is deleted; WaitForThreadEnd lets link_ deliver its last
// reports while it waits.
void TOnlineJobPage::FreeThread(QThread* thread) {
    WaitForThreadEnd(thread, link_);
    delete thread;
}

bool TOnlineJobPage::Pack(TJob& job) {
    SetStatusText(QStringLiteral("Eredményfájl becsomagolás..."));
    kelvostate = 4;
    if (!ProcessMessages(job.self)) return false;
    // imdone and zipError_ are reset before the thread is created, since its reports through link_
    // set them. A zip error arrives as text and decides the outcome once the thread has ended.
    imdone = false;
    zipError_.clear();
    zipthread = new TZipThread(job.resultPackage, job.folder, resultList, link_);
    while (!imdone) {
        if (!ProcessMessages(job.self) || !Pause(50, job.self)) return false;
    }
    FreeThread(zipthread);
    zipthread = nullptr;
    // A stop comes before a zip error; in both cases both packages are deleted.
    if (StopRequested()) {
        StopEnding({job.package, job.resultPackage});
        return false;
    }
    if (!zipError_.isEmpty()) {
        QFile::remove(job.package);
        QFile::remove(job.resultPackage);
        ErrorEnding(zipError_);
        return false;
    }
    return true;
}

bool TOnlineJobPage::RunUploadThread(TJob& job) {
    TUploadRequest request;
    request.url = job.service.UploadUrl();
    request.cpuid = job.service.cpuid;
    request.proxy = proxy->Values(cbProxy->isChecked());
    // The transfer may take twice requestTimeoutMs, while the answer is capped at the same
    // answerLimit as in Download.
    request.transferTimeoutMs = 2 * requestTimeoutMs;
    request.answerLimit = job.service.answerLimit;
    ulthread = new TUploadThread(job.resultPackage, job.id, request, link_);
    // imdone is not reset here; each caller resets it before the call.
    while (!imdone) {
        if (!ProcessMessages(job.self) || !Pause(50, job.self)) return false;
    }
    FreeThread(ulthread);
    ulthread = nullptr;
    return true;
}

void TOnlineJobPage::Upload(TJob& job) {
    if (!Pause(100, job.self)) return;
    SetStatusText(QStringLiteral("Eredményfájl feltöltés... "));
    kelvostate = 5;
    imdone = false;
    // upres receives the server's code through link_; it is cleared so that a code from an earlier
    // upload is never read.
    upres.clear();
    if (!ProcessMessages(job.self)) return;
    switch (WaitForProxyPassword(true)) {
        case TPassWait::Ready:
            break;
        case TPassWait::Gone:
            return;
        case TPassWait::Stopped:
            StopEnding({job.package, job.resultPackage});
            return;
        case TPassWait::TimedOut:
            // Nothing is sent; the result package stays for a later try.
            SetStatus(kNoProxyPassword, kFailed);
            NormalEnding(job);
            return;
    }
    if (!RunUploadThread(job)) return;

    // Codes: 1 uploaded, 2 server storage full, 3 no such running job, 5 transfer error. Code 5 is
    // retried once unless stop was pressed. A failure in the retry sets only the text, so the
    // panel stays red from the first attempt. Any other code leaves the status text as it was.
    if (upres == QLatin1String("1")) {
        SetStatus(QStringLiteral("OK: feladat feltöltve."), kDone);
    } else if (upres == QLatin1String("2")) {
        SetStatus(QStringLiteral("HIBA: Szerver fájlrendszer megtelt"), kFailed);
    } else if (upres == QLatin1String("3")) {
        SetStatus(QStringLiteral("HIA: Nincs ilyen futó feladat"), kFailed);
    } else if (upres == QLatin1String("5") && !StopRequested()) {
        SetStatus(QStringLiteral("HIBA: Adatfeltöltési hiba, újrapróbálkozás..."), kFailed);
        imdone = false;
        if (!ProcessMessages(job.self) || !RunUploadThread(job)) return;
        if (upres == QLatin1String("1"))
            SetStatus(QStringLiteral("OK: feladat feltöltve."), kDone);
        else if (upres == QLatin1String("2"))
            SetStatusText(QStringLiteral("HIBA: Szerver fájlrendszer megtelt"));
        else if (upres == QLatin1String("3"))
            SetStatusText(QStringLiteral("HIBA: Nincs ilyen futó feladat"));
        else if (upres == QLatin1String("5"))
            SetStatusText(
                QStringLiteral("HIBA: Adatfeltöltési gond az internetkapcsolat hibája miatt"));
    }

    if (StopRequested()) {
        StopEnding({job.package, job.resultPackage});
        return;
    }
    NormalEnding(job);
}

// ---- Endings -------------------------------------------------------------------

void TOnlineJobPage::BackToIdle() {
    // Every ending goes through here; enabling the start button again also clears the stop flag
    // that StopRequested reads.
    w_.Futtimer->stop();
    w_.DrawFeedback(true);
    sbOnlineStart->setText(kStart);
    sbOnlineStart->setEnabled(true);
    sbOnlineDel->setEnabled(true);
    rxspID->setEnabled(true);
}

void TOnlineJobPage::ErrorEnding(const QString& text) {
    SetStatus(text, kFailed);
    BackToIdle();
}

void TOnlineJobPage::StopEnding(const QStringList& deleteFiles) {
    BackToIdle();
    // Only the files listed by the stage are deleted; the job folder and its results stay.
    for (const QString& file : deleteFiles) QFile::remove(file);
    SetStatusText(kStopped);
}

void TOnlineJobPage::NormalEnding(const TJob& job) {
    BackToIdle();
    // The downloaded package is always deleted. The result package is deleted only when the server
    // confirmed the upload with "1", so otherwise it stays for a later try.
    QFile::remove(job.package);
    if (upres == QLatin1String("1")) QFile::remove(job.resultPackage);
}

// ---- Withdrawal ----------------------------------------------------------------

void TOnlineJobPage::sbOnlineDelClick() {
    QPointer<TOnlineJobPage> self(this);
    // Both buttons stay disabled while this runs; backToIdle enables them again and leaves rxspID
    // and the start caption alone, since no job was started.
    sbOnlineDel->setEnabled(false);
    sbOnlineStart->setEnabled(false);
    const TJobService service = TJobService::FromSettings();
    const QString id = QString::number(rxspID->value());
    SetStatus(QStringLiteral("Kapcsolódás a ") + service.host + QStringLiteral(" oldalhoz..."),
              kWorking);
    auto backToIdle = [this] {
        sbOnlineStart->setEnabled(true);
        sbOnlineDel->setEnabled(true);
    };
    // This wait cannot be stopped, and the disabled start button could not request a stop anyway,
    // so both outcomes report the missing password.
    switch (WaitForProxyPassword(false)) {
        case TPassWait::Ready:
            break;
        case TPassWait::Gone:
            return;
        case TPassWait::Stopped:
        case TPassWait::TimedOut:
            SetStatus(kNoProxyPassword, kFailed);
            backToIdle();
            return;
    }
    TJobHttpRequest request = JobServiceRequest(
        "POST", service.UploadUrl(), proxy->Values(cbProxy->isChecked()), requestTimeoutMs);
    request.headers.first().second =
        "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";  // Accept
    request.SetForm(WithdrawalForm(id, service.cpuid));
    QBuffer answerBytes;
    answerBytes.open(QIODevice::WriteOnly);
    // User input is shut out during the exchange, so nothing on the page can be clicked while the
    // request runs.
    const TServiceExchange exchange = ServiceExchange(
        this, request, &answerBytes, service.answerLimit, QEventLoop::ExcludeUserInputEvents);
    if (exchange.ownerGone || !self) return;
    if (exchange.error == TJobHttpError::TooLarge) {
        SetStatus(QStringLiteral("A szerver válasza nagyobb, mint a megengedett ") +
                      SizeText(service.answerLimit) + u'!',
                  kFailed);
        backToIdle();
        return;
    }
    if (exchange.error != TJobHttpError::None) {
        SetStatus(QStringLiteral("Hiba a ") + service.host +
                      QStringLiteral(" oldalhoz kapcsolódás közben!"),
                  kFailed);
        backToIdle();
        return;
    }
    const QString code = AnswerCode(DecodeServiceAnswer(answerBytes.data()));
    // Codes: 1 deleted, 3 no deletable job with this id, 4 not deletable from this PC, 5 upload
    // error. Any other code leaves the blue "connecting" text in place.
    if (code == QLatin1String("1"))
        SetStatus(QStringLiteral("OK, ID:") + id + QStringLiteral(" feladat törölve."), kDone);
    else if (code == QLatin1String("3"))
        SetStatus(
            QStringLiteral("Nincs ID:") + id + QStringLiteral(" azonosítójú törölhető feladat"),
            kFailed);
    else if (code == QLatin1String("4"))
        SetStatus(
            QStringLiteral("Az ID:") + id + QStringLiteral(" feladat erről a PC-ről nem törölhető"),
            kFailed);
    else if (code == QLatin1String("5"))
        SetStatus(QStringLiteral("Adatfeltöltés hiba"), kFailed);
    backToIdle();
}
