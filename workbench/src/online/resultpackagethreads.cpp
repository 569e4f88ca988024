/*
 * Runs packing and uploading on worker threads that report back through a TJobLink living on the
 * job's thread. Each report calls one of the link's callbacks, after checking that it is set,
 * through Synchronize, which blocks the worker until the link's thread has run it. Each run ends
 * with SetImdone, after any error text or answer code, so the job can read those before it goes
 * on. Stopping uses the thread's interruption request.
 */
#include "resultpackagethreads.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "onlinejobhttp.h"
#include "onlinejobservice.h"
#include "resultpackage.h"
#include "workbencherror.h"

void TJobLink::Synchronize(const std::function<void()>& call) {
    // On the link's own thread, a blocking queued call would wait for itself, so the call runs
    // directly.
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

void WaitForThreadEnd(QThread* thread, TJobLink* link) {
    // A worker may be blocked in Synchronize while this thread waits for it; delivering the link's
    // queued calls every 20 ms lets the worker go on. The last delivery takes calls posted just
    // before the end.
    while (!thread->wait(QDeadlineTimer(20)))
        QCoreApplication::sendPostedEvents(link, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(link, QEvent::MetaCall);
}

// The last character of the answer; for example, "ab3" gives "3".
QString AnswerCode(const QString& answer) { return answer.isEmpty() ? QString() : answer.right(1); }

// ---- Packing -------------------------------------------------------------------

TZipThread::TZipThread(const QString& zipfn, const QString& zipdir, const QStringList& ziplist,
                       TJobLink* link)
    : Fzipfn(zipfn), Fzipdir(zipdir), Fziplist(ziplist), link_(link) {
    // The fields are set before start, since run reads them on the new thread.
    start();
}

void TZipThread::run() {
    try {
        // The stop request reaches both the loop over the files and zip_close.
        WriteResultPackage(Fzipfn, Fzipdir, Fziplist, [this] { return isInterruptionRequested(); });
    } catch (const TWorkbenchError& e) {
        const QString text = e.Message();
        link_->Synchronize([this, text] {
            if (link_->ZipFailed) link_->ZipFailed(text);
        });
    } catch (const std::exception& e) {
        const QString text = QString::fromLocal8Bit(e.what());
        link_->Synchronize([this, text] {
            if (link_->ZipFailed) link_->ZipFailed(text);
        });
    }
    // Runs after a failure or stop as well, and after ZipFailed.
    link_->Synchronize([this] {
        if (link_->SetImdone) link_->SetImdone();
    });
}

// ---- Upload --------------------------------------------------------------------

TUploadThread::TUploadThread(const QString& zipfn, const QString& mid,
                             const TUploadRequest& request, TJobLink* link)
    : Fzipfn(zipfn), Fmid(mid), request_(request), link_(link) {
    start();
}

namespace {

TFormPart TextPart(const QString& name, const QString& value) {
    TFormPart part;
    part.name = name;
    part.value = value;
    return part;
}

}  // namespace

void TUploadThread::IdHTTPxWorkBegin(qint64 total) {
    // Called once per phase, upload and then download; an unknown size (0 or less) turns the
    // percentages off.
    zipsize = total > 0 ? total : 0;
    shownPercent_ = -1;
}

void TUploadThread::IdHTTPxWork(qint64 count) {
    wc = count;
    if (zipsize != 0) {
        // For example, 512 of 2048 bytes gives 25.
        const int percent =
            static_cast<int>(static_cast<double>(wc) / static_cast<double>(zipsize) * 100.0);
        // One call per change of the figure: the text would be the same.
        if (percent != shownPercent_) {
            shownPercent_ = percent;
            const QString text = QStringLiteral("Eredményfájl feltöltés: %1%").arg(percent);
            link_->Synchronize([this, text] {
                if (link_->ShowStatus) link_->ShowStatus(text);
            });
        }
    }
    StopTransferWhenAsked();
}

void TUploadThread::StopTransferWhenAsked() {
    // Runs at most once per thread: it aborts the transfer and signals imdone early.
    if (!isInterruptionRequested() || doneSignalled_) return;
    if (abortTransfer_) abortTransfer_();
    doneSignalled_ = true;
    link_->Synchronize([this] {
        if (link_->SetImdone) link_->SetImdone();
    });
}

void TUploadThread::run() {
    QString answer;
    QString error;
    bool sent = false;
    {
        // The package file is closed at the end of this block, before any report.
        QFile package(Fzipfn);
        if (!package.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("Az eredményfájl nem olvasható: ") + package.errorString();
        } else if (!isInterruptionRequested()) {
            TFormPart filePart;
            filePart.name = QStringLiteral("resultfile");
            filePart.filename = QFileInfo(Fzipfn).fileName();
            filePart.contentType = "application/zip";
            filePart.file = &package;
            TJobHttpRequest request =
                JobServiceRequest("POST", request_.url, request_.proxy, request_.transferTimeoutMs);
            request.SetForm({filePart, TextPart(QStringLiteral("cpuid"), request_.cpuid),
                             TextPart(QStringLiteral("mid"), Fmid)});

            QBuffer received;
            received.open(QIODevice::WriteOnly);
            TJobHttp client;
            bool uploadBegun = false;
            bool downloadBegun = false;
            connect(&client, &TJobHttp::uploadProgress, &client, [&](qint64 done, qint64 total) {
                if (!uploadBegun) {
                    uploadBegun = true;
                    IdHTTPxWorkBegin(total);
                }
                IdHTTPxWork(done);
            });
            connect(&client, &TJobHttp::downloadProgress, &client, [&](qint64 done, qint64 total) {
                if (!downloadBegun) {
                    downloadBegun = true;
                    IdHTTPxWorkBegin(total);
                }
                IdHTTPxWork(done);
            });
            QEventLoop loop;
            connect(&client, &TJobHttp::finished, &loop, &QEventLoop::quit);
            // A stop must end the transfer even while no data moves.
            QTimer poll;
            connect(&poll, &QTimer::timeout, &loop, [this] { StopTransferWhenAsked(); });
            poll.start(100);
            // Valid only while client lives, so it is cleared right after the loop.
            abortTransfer_ = [&client] { client.Abort(); };
            client.Start(request, &received, request_.answerLimit);
            sent = true;
            // Skips the loop when Start has already finished the transfer.
            if (!client.IsFinished()) loop.exec();
            abortTransfer_ = nullptr;
            poll.stop();
            if (client.Error() == TJobHttpError::None)
                answer = DecodeServiceAnswer(received.data());
            else
                error = client.ErrorText();
        }
    }
    if (!error.isEmpty()) {
        // The message first: the job goes on once it sees imdone.
        link_->Synchronize([this, error] {
            if (link_->ShowStatus) link_->ShowStatus(error);
        });
    } else {
        // The code is empty when nothing was sent.
        const QString code = sent ? AnswerCode(answer) : QString();
        link_->Synchronize([this, code] {
            if (link_->SetUpres) link_->SetUpres(code);
        });
    }
    link_->Synchronize([this] {
        if (link_->SetImdone) link_->SetImdone();
    });
}
