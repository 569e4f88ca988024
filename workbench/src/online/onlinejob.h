#pragma once
// TOnlineJobPage: the online page tsKELVO. The user names a working folder
// and a job id and presses "MODELLEZÉS INDÍTÁSA": the workbench asks the job
// service for the job's sub-name, downloads the job package, unpacks it into
// a new job folder, runs plumcore once per line of the job's control file
// (through the window's runner DosComKELVO), has the result files packed by
// a TZipThread and uploaded by a TUploadThread, and reports every step in
// the status panel. The same button, captioned "STOP" meanwhile, stops the
// job; "FELADAT TÖRLÉS" withdraws a job at the service. The proxy check box
// and its dialog sit here too.
//
// The job runs on the main thread inside the click handler and keeps the
// window usable by processing events while it waits; a "STOP" click
// therefore arrives as a nested call.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "doscommandzk.h"
#include "onlinejobstatus.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QThread;
class QToolButton;
class TJobLink;
class TMainWindow;
class TProxyForm;
class TProxySettings;
class TUploadThread;
class TZipThread;

class TOnlineJobPage : public QWidget {
    Q_OBJECT

public:
    explicit TOnlineJobPage(TMainWindow& window);
    ~TOnlineJobPage() override;

    // ---- Controls ------------------------------------------------------------
    QLabel* lbOnlineTitle;
    QLineEdit* DirectoryEdit1;  // working folder
    QToolButton* DirectoryEdit1Button;
    QSpinBox* rxspID;               // job id
    TStatusPanel* panelOnlineInfo;  // status line: caption and colour
    QPushButton* sbOnlineStart;
    QPushButton* sbOnlineDel;
    QCheckBox* cbProxy;
    QPushButton* sbSetproxy;
    QListWidget* ListBox3;  // files of the job folder
    QListWidget* ListBox2;  // result files
    TProxyForm* ProxyForm;
    TProxySettings* proxy;  // proxyServer, proxyPort, proxyUser, proxyPass

    // ---- Job state -----------------------------------------------------------
    int kelvostate = 0;  // 1 download, 2 unpack, 3 compute, 4 pack, 5 upload
    bool imdone = false;
    QString upres;
    TZipThread* zipthread = nullptr;
    TUploadThread* ulthread = nullptr;
    QStringList resultList;  // the result files of the last engine run
    QString futnev;          // run name of the current engine run
    // A request to the job service that stalls this long fails.
    int requestTimeoutMs = 30000;
    // A request through the proxy waits this long at most for the keyring to
    // hand the proxy password over; none is sent without it.
    int keyringWaitMs = 60000;

    QColor StatusColor() const;
    static const QColor kWorking;  // blue
    static const QColor kFailed;   // red
    static const QColor kDone;     // green

    // ---- Handlers ------------------------------------------------------------
    void sbOnlineClick();
    void DirectoryEdit1ButtonClick();
    void rxspIDChange();
    void sbOnlineStartClick();
    void sbOnlineDelClick();
    void cbProxyClick();
    void sbSetproxyClick();
    void DosComKELVONewChar(TDosCommandZk* sender, QChar c);
    void DosComKELVONewLine(TDosCommandZk* sender, const QString& line, TOutputType type);
    void DosComKELVOTerminated(TDosCommandZk* sender, const QString& futeredmeny);

private:
    struct TJob;
    enum class TPassWait { Ready, Stopped, TimedOut, Gone };

    QWidget* BuildParameterGroup();
    QWidget* BuildFileColumns();
    void ConnectRunner();
    void SetStatus(const QString& text, const QColor& color);
    void SetStatusText(const QString& text);

    void RunJob();
    // The steps of a job; false when the job has ended (or the page is gone).
    bool Download(TJob& job);
    bool Unpack(TJob& job);
    bool Compute(TJob& job);
    bool Pack(TJob& job);
    void Upload(TJob& job);
    bool RunUploadThread(TJob& job);
    TPassWait WaitForProxyPassword(bool stoppable);
    void StopRequest();
    bool StopRequested() const;
    void ErrorEnding(const QString& text);
    void StopEnding(const QStringList& deleteFiles);
    void NormalEnding(const TJob& job);
    void BackToIdle();
    void FreeThread(QThread* thread);
    QStringList JobListing(const TJob& job, bool resultMode) const;

    TMainWindow& w_;
    QPointer<TDosCommandZk> runner_;  // the window's DosComKELVO
    TJobLink* link_;
    QString transcript_;         // where the current run's output goes
    bool memoHasLines_ = false;  // KELVOMemo holds a line, maybe an empty one
    QString zipError_;
};
