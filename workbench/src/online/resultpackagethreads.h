#pragma once
// The worker threads of an online job: TZipThread packs the result files,
// TUploadThread posts the package to the job service. Both start running
// when created and report back only through TJobLink, whose calls run on
// the main thread while the worker waits (synchronised calls). The job frees
// a thread after it has seen imdone; requestInterruption() is the thread's
// Terminate.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <functional>

#include "proxysettings.h"

// The main-thread side of the worker threads. The owner sets the handlers;
// a worker calls Synchronize, which runs the function on the link's thread
// and waits until it has run. A link destroyed meanwhile drops the call and
// releases the worker.
class TJobLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    std::function<void()> SetImdone;
    std::function<void(const QString& code)> SetUpres;
    // Text of the status panel (its colour stays).
    std::function<void(const QString& text)> ShowStatus;
    // The packing failed; the text says why.
    std::function<void(const QString& text)> ZipFailed;

    void Synchronize(const std::function<void()>& call);
};

// Waits for the thread's end while delivering its synchronised calls to
// link; only the link's calls run meanwhile.
void WaitForThreadEnd(QThread* thread, TJobLink* link);

class TZipThread final : public QThread {
    Q_OBJECT

public:
    // Stores the package path, the job folder and the names, and starts.
    TZipThread(const QString& zipfn, const QString& zipdir, const QStringList& ziplist,
               TJobLink* link);

    const QString Fzipfn;
    const QString Fzipdir;
    const QStringList Fziplist;  // a copy: the job's list stays the job's

protected:
    void run() override;

private:
    TJobLink* link_;
};

// What the upload takes over on the main thread when it is created.
struct TUploadRequest {
    QUrl url;       // the result upload page of the job service
    QString cpuid;  // PC identifier
    TProxyValues proxy;
    int transferTimeoutMs = 60000;          // a transfer that stalls this long fails
    qint64 answerLimit = qint64(64) << 10;  // the service's answer, at most
};

class TUploadThread final : public QThread {
    Q_OBJECT

public:
    // Stores the package path, the job id and the request, and starts.
    TUploadThread(const QString& zipfn, const QString& mid, const TUploadRequest& request,
                  TJobLink* link);

    const QString Fzipfn;
    const QString Fmid;
    qint64 zipsize = 0;  // the total announced at the start of the current transfer
    qint64 wc = 0;       // the part of it transferred so far

    // Work-begin and work events of the HTTP client (on this thread).
    void IdHTTPxWorkBegin(qint64 total);
    void IdHTTPxWork(qint64 count);

protected:
    void run() override;

private:
    void StopTransferWhenAsked();

    const TUploadRequest request_;
    TJobLink* link_;
    std::function<void()> abortTransfer_;
    bool doneSignalled_ = false;
    int shownPercent_ = -1;
};

// The service's answer code: the answer's last character, empty for an
// empty answer.
QString AnswerCode(const QString& answer);
