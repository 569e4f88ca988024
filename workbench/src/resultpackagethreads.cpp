/*
 * Runs the packing of the result archive and its upload on worker threads and reports back through
 * a TJobLink. Each thread starts itself in its constructor and ends by calling SetImdone through
 * Synchronize, which blocks the worker until the link's thread has run the callback. Any failure
 * text or answer code is delivered before that. WaitForThreadEnd lets the link's thread wait for a
 * worker without deadlocking on those blocking calls. The upload posts the archive with cpuid and
 * mid as a multipart form, turns progress into percentage status lines and aborts the transfer
 * when interruption is requested.
 */
#include "resultpackagethreads.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "onlinejobservice.h"
#include "resultpackage.h"
#include "workbencherror.h"

void TJobLink::Synchronize(const std::function<void()>& call) {
  // From the link's own thread a blocking queued call would wait on itself forever, so the call
  // runs directly.
  if (QThread::currentThread() == thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

// Waits in 20 ms slices and meanwhile delivers the meta-calls posted to link, so a worker blocked
// in Synchronize can finish; the last delivery catches calls posted just before the thread ended.
void WaitForThreadEnd(QThread* thread, TJobLink* link) {
  while (!thread->wait(QDeadlineTimer(20))) QCoreApplication::sendPostedEvents(link, QEvent::MetaCall);
  QCoreApplication::sendPostedEvents(link, QEvent::MetaCall);
}

// The code is the answer's last character, so an answer ending in "1" gives "1"; an empty answer
// gives an empty code.
QString AnswerCode(const QString& answer) { return answer.isEmpty() ? QString() : answer.right(1); }

// ---- Packing -------------------------------------------------------------------

TZipThread::TZipThread(const QString& zipfn, const QString& zipdir, const QStringList& ziplist, TJobLink* link)
    : Fzipfn(zipfn), Fzipdir(zipdir), Fziplist(ziplist), link_(link) {
  // The members are set in the initialiser list before the thread starts, so run() sees them
  // complete.
  start();
}

void TZipThread::run() {
  try {
    // The stop check is passed as a callback, so packing can end between files or inside libzip's
    // close.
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
  // SetImdone follows on every path, after any failure message.
  link_->Synchronize([this] {
    if (link_->SetImdone) link_->SetImdone();
  });
}

// ---- Upload --------------------------------------------------------------------

TUploadThread::TUploadThread(const QString& zipfn, const QString& mid, const TUploadRequest& request,
                             TJobLink* link)
    : Fzipfn(zipfn), Fmid(mid), request_(request), link_(link) {
  start();
}

namespace {

QHttpPart TextPart(const QString& name, const QString& value) {
  QHttpPart part;
  part.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QStringLiteral("form-data; name=\"%1\"").arg(name));
  part.setBody(value.toUtf8());
  return part;
}

}  // namespace

void TUploadThread::IdHTTPxWorkBegin(qint64 total) {
  // A total of zero or less turns percentages off; -1 makes sure the first figure is shown.
  zipsize = total > 0 ? total : 0;
  shownPercent_ = -1;
}

void TUploadThread::IdHTTPxWork(qint64 count) {
  wc = count;
  if (zipsize != 0) {
    // Truncated, not rounded: 1023 of 2048 bytes gives 49.
    const int percent = static_cast<int>(static_cast<double>(wc) / static_cast<double>(zipsize) * 100.0);
    // One call per change of the figure: the text would be the same.
    if (percent != shownPercent_) {
      shownPercent_ = percent;
      const QString text = QStringLiteral("Eredményfájl feltöltés: %1%").arg(percent);
      link_->Synchronize([this, text] {
        if (link_->ShowStatus) link_->ShowStatus(text);
      });
    }
  }
  // Checked on each progress step as well as by the 100 ms timer in run().
  StopTransferWhenAsked();
}

void TUploadThread::StopTransferWhenAsked() {
  // doneSignalled_ lets the abort and SetImdone happen only once here; abortTransfer_ is set only
  // while a reply exists.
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
    QFile package(Fzipfn);
    // With an unreadable archive no request is sent, and only the error and imdone are reported.
    if (!package.open(QIODevice::ReadOnly)) {
      error = QStringLiteral("Az eredményfájl nem olvasható: ") + package.errorString();
    } else if (!isInterruptionRequested()) {
      // The manager lives on this thread's stack, and the local event loop below drives its reply.
      QNetworkAccessManager client;
      request_.proxy.ApplyTo(client);
      auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
      QHttpPart filePart;
      filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/zip"));
      filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                         QStringLiteral("form-data; name=\"resultfile\"; filename=\"%1\"")
                             .arg(QFileInfo(Fzipfn).fileName()));
      // The file is streamed from package, so package must stay open until the reply is deleted at
      // the end of this block.
      filePart.setBodyDevice(&package);
      body->append(filePart);
      body->append(TextPart(QStringLiteral("cpuid"), request_.cpuid));
      body->append(TextPart(QStringLiteral("mid"), Fmid));

      QNetworkRequest request = JobServiceRequest(request_.url, request_.proxy, request_.transferTimeoutMs);
      QNetworkReply* reply = client.post(request, body);
      // Parenting the form to the reply frees it with the reply.
      body->setParent(reply);
      sent = true;
      bool uploadBegun = false;
      bool downloadBegun = false;
      connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 done, qint64 total) {
        if (done == 0 && total <= 0) return;  // the client's closing call, no transfer
        if (!uploadBegun) {
          uploadBegun = true;
          IdHTTPxWorkBegin(total);
        }
        IdHTTPxWork(done);
      });
      connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 done, qint64 total) {
        if (done == 0 && total <= 0) return;
        // Upload and download each begin their own count, so the percentage starts again from 0
        // when the answer arrives.
        if (!downloadBegun) {
          downloadBegun = true;
          IdHTTPxWorkBegin(total);
        }
        IdHTTPxWork(done);
      });
      QEventLoop loop;
      connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
      // A stop must end the transfer even while no data moves.
      QTimer poll;
      connect(&poll, &QTimer::timeout, &loop, [this] { StopTransferWhenAsked(); });
      poll.start(100);
      // Cleared again before the reply is deleted, so no stop can call abort on a freed reply.
      abortTransfer_ = [reply] { reply->abort(); };
      if (!reply->isFinished()) loop.exec();
      abortTransfer_ = nullptr;
      poll.stop();
      const QString failure = JobServiceFailure(*reply);
      if (failure.isEmpty())
        answer = DecodeServiceAnswer(reply->readAll());
      else
        error = failure;
      // Deleted at once, since no event loop runs on this thread afterwards to process a deferred
      // deletion.
      delete reply;
    }
  }
  if (!error.isEmpty()) {
    // The message first: the job goes on once it sees imdone.
    link_->Synchronize([this, error] {
      if (link_->ShowStatus) link_->ShowStatus(error);
    });
  } else {
    // With no request sent there is no answer, so the code stays empty.
    const QString code = sent ? AnswerCode(answer) : QString();
    link_->Synchronize([this, code] {
      if (link_->SetUpres) link_->SetUpres(code);
    });
  }
  link_->Synchronize([this] {
    if (link_->SetImdone) link_->SetImdone();
  });
}
