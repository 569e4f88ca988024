#pragma once
// The HTTP client of the online jobs: one request on a connection of its
// own, sent exactly once. Qt's own client sends a request again by itself
// when the server drops the connection before it answers, so one click could
// reach the service as two or more uploads or withdrawals; this one never
// sends twice. libcurl speaks the protocol, driven by this object's event
// loop. The answer's body goes into a sink as it arrives, up to a limit, and
// every failure has a Hungarian text.
#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <memory>

#include "proxysettings.h"

class QIODevice;
class QTimer;

// One part of a multipart/form-data body: a text field, or a file whose
// contents are read from file as they are sent.
struct TFormPart {
    QString name;
    QString value;
    QString filename;
    QByteArray contentType;
    QIODevice* file = nullptr;  // not owned; read from its current position to its end
};

struct TJobHttpRequest {
    QByteArray method = "GET";
    QUrl url;  // plain HTTP
    // Sent in this order, after the ones libcurl writes itself.
    QList<QPair<QByteArray, QByteArray>> headers;
    TProxyValues proxy;
    // The body, a multipart form; none when empty.
    QList<TFormPart> form;
    // A transfer in which nothing moves this long fails.
    int stallTimeoutMs = 30000;

    // The body as a multipart form of these parts, in order.
    void SetForm(const QList<TFormPart>& parts);
};

enum class TJobHttpError {
    None,
    HostNotFound,
    Refused,
    Closed,  // the connection broke before the whole answer had come
    Timeout,
    Status,    // the answer's status is not 2xx
    TooLarge,  // the answer's body is over the limit
    BadAnswer,
    Sink,  // the body could not be written, or the file part read
    Aborted,
    Network
};

class TJobHttp : public QObject {
    Q_OBJECT

public:
    explicit TJobHttp(QObject* parent = nullptr);
    ~TJobHttp() override;

    // Sends the request once. The body of a 2xx answer is written to sink (not
    // owned), at most limit bytes; finished() follows in every case, never
    // from inside Start.
    void Start(const TJobHttpRequest& request, QIODevice* sink, qint64 limit);
    // Ends the transfer at once; the request fails as Aborted.
    void Abort();

    bool IsFinished() const { return finished_; }
    TJobHttpError Error() const { return error_; }
    // Empty when the request succeeded.
    const QString& ErrorText() const { return errorText_; }
    int Status() const { return status_; }

signals:
    void uploadProgress(qint64 sent, qint64 total);
    void downloadProgress(qint64 received, qint64 total);  // total -1 while unknown
    void finished();

private:
    struct TCurl;  // libcurl's handles for the request, and their watchers

    void Drive(qintptr socket, int events);
    void Done(int code);
    bool HeadDone();
    bool Deliver(const char* data, qint64 n);
    void Succeed();
    void Fail(TJobHttpError error, const QString& text);
    void Complete();
    QString Peer() const;

    TJobHttpRequest request_;
    QIODevice* sink_ = nullptr;
    qint64 limit_ = 0;
    std::unique_ptr<TCurl> curl_;
    QTimer* stall_ = nullptr;
    bool finished_ = false;
    TJobHttpError error_ = TJobHttpError::None;
    QString errorText_;

    bool headDone_ = false;  // the final answer's head has come whole
    int status_ = 0;
    qint64 received_ = 0;
    qint64 announced_ = -1;
};

// Waits until the request has finished, handling events meanwhile (without
// user input when flags say so). Returns false when the client went away.
bool WaitForJobHttp(TJobHttp& http, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
