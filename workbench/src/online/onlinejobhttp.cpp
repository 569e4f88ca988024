#include "onlinejobhttp.h"

#include <curl/curl.h>

#include <QHash>
#include <QIODevice>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <deque>

#include "onlinejobfiles.h"

namespace {

const QString kBadAnswer = QStringLiteral("A szerver válasza hibás");
const QString kClosed = QStringLiteral("A kapcsolat megszakadt");
const QString kTimeout = QStringLiteral("A szerver nem válaszolt időben");

QString TooLargeText(qint64 limit) {
    return QStringLiteral("A szerver válasza nagyobb, mint a megengedett ") + SizeText(limit);
}

// The whole head of an answer; libcurl itself refuses a longer single line.
constexpr size_t kMaxHead = 64 * 1024;

// libcurl's global state, set up once for the whole program.
bool CurlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// A user name or password as libcurl takes it in "name:password": percent-encoded.
QByteArray Credential(const QString& text) { return QUrl::toPercentEncoding(text); }

}  // namespace

void TJobHttpRequest::SetForm(const QList<TFormPart>& parts) { form = parts; }

// ---- libcurl's side -------------------------------------------------------------

// One easy handle on a multi handle of its own. The multi handle says which
// sockets to watch and when to call again; socket notifiers and a timer on
// this object's thread do so, so every callback and signal comes on that
// thread.
struct TJobHttp::TCurl {
    // A file part of the form, read as libcurl sends it.
    struct TFileSource {
        TJobHttp* http;
        QIODevice* file;
        qint64 left;
    };
    struct TWatch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    explicit TCurl(TJobHttp* owner) : http(owner), timer(new QTimer(owner)) {
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, owner,
                         [owner] { owner->Drive(CURL_SOCKET_TIMEOUT, 0); });
    }
    ~TCurl() { Release(); }

    bool Prepare(const TJobHttpRequest& request, qint64 limit);
    bool SetForm(const QList<TFormPart>& parts);
    void Release();
    void Watch(curl_socket_t socket, int what);
    void Unwatch(TWatch& watch);
    long Info(CURLINFO what) const {
        long value = 0;
        curl_easy_getinfo(easy, what, &value);
        return value;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static size_t OnFileRead(char* buffer, size_t size, size_t count, void* source);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow);
    static int OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*);
    static int OnTimer(CURLM*, long ms, void* self);

    TJobHttp* http;
    QTimer* timer;  // libcurl's own timeouts
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_mime* mime = nullptr;
    curl_slist* headers = nullptr;
    std::deque<TFileSource> files;
    QHash<curl_socket_t, TWatch> watches;
    bool inCurl = false;  // a libcurl call is under way; it must return before the handles go
    size_t headBytes = 0;
    curl_off_t sent = 0;
};

bool TJobHttp::TCurl::Prepare(const TJobHttpRequest& request, qint64 limit) {
    multi = curl_multi_init();
    easy = curl_easy_init();
    if (!multi || !easy) return false;
    bool ok = curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &OnSocket) == CURLM_OK &&
              curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this) == CURLM_OK &&
              curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &OnTimer) == CURLM_OK &&
              curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this) == CURLM_OK;
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };

    const QByteArray url = request.url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    set(CURLOPT_URL, url.constData());
    // Plain HTTP only, and no redirect is followed.
    set(CURLOPT_PROTOCOLS_STR, "http");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // A connection of its own, closed afterwards: libcurl sends a request again
    // only on a connection it reused.
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    if (limit > 0) set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limit));

    // The proxy is the one in the settings or none, never one from the environment.
    const TProxyValues& proxy = request.proxy;
    set(CURLOPT_NOPROXY, "");
    if (proxy.on) {
        QUrl proxyUrl;
        proxyUrl.setScheme(QStringLiteral("http"));
        proxyUrl.setHost(proxy.server);
        proxyUrl.setPort(proxy.port);
        set(CURLOPT_PROXY, proxyUrl.toEncoded().constData());
        set(CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        // Basic only: the credentials go with the first request, not after a challenge.
        set(CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        set(CURLOPT_PROXYUSERPWD,
            (Credential(proxy.user) + ':' + Credential(proxy.pass)).constData());
    } else {
        set(CURLOPT_PROXY, "");
    }

    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).constData());
    // Sent at once, without waiting for "100 Continue"; closed after the answer.
    for (const char* line : {"Expect:", "Connection: close", "Proxy-Connection:"})
        headers = curl_slist_append(headers, line);
    set(CURLOPT_HTTPHEADER, headers);

    if (!request.form.isEmpty()) {
        ok = ok && SetForm(request.form);
        set(CURLOPT_MIMEPOST, mime);
    } else if (request.method == "POST") {
        set(CURLOPT_POSTFIELDSIZE, 0L);
        set(CURLOPT_COPYPOSTFIELDS, "");
    }
    if (request.method != "GET" && request.method != "POST")
        set(CURLOPT_CUSTOMREQUEST, request.method.constData());

    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
    return ok && curl_multi_add_handle(multi, easy) == CURLM_OK;
}

bool TJobHttp::TCurl::SetForm(const QList<TFormPart>& parts) {
    mime = curl_mime_init(easy);
    if (!mime) return false;
    bool ok = true;
    for (const TFormPart& part : parts) {
        curl_mimepart* field = curl_mime_addpart(mime);
        if (!field) return false;
        ok = ok && curl_mime_name(field, part.name.toUtf8().constData()) == CURLE_OK;
        if (!part.contentType.isEmpty())
            ok = ok && curl_mime_type(field, part.contentType.constData()) == CURLE_OK;
        if (part.file) {
            ok = ok && curl_mime_filename(field, part.filename.toUtf8().constData()) == CURLE_OK;
            const qint64 size = qMax<qint64>(0, part.file->size() - part.file->pos());
            TFileSource& source = files.emplace_back(TFileSource{http, part.file, size});
            // No seek: a body that would have to be sent again fails instead.
            ok = ok && curl_mime_data_cb(field, source.left, &OnFileRead, nullptr, nullptr,
                                         &source) == CURLE_OK;
        } else {
            const QByteArray value = part.value.toUtf8();
            ok = ok && curl_mime_data(field, value.constData(), size_t(value.size())) == CURLE_OK;
        }
    }
    return ok;
}

void TJobHttp::TCurl::Release() {
    timer->stop();
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    easy = nullptr;
    multi = nullptr;
    mime = nullptr;
    headers = nullptr;
    for (TWatch& watch : watches) Unwatch(watch);
    watches.clear();
}

// Follows what libcurl wants to hear of a socket: readable, writable, both or
// no longer anything.
void TJobHttp::TCurl::Watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        if (watches.contains(socket)) Unwatch(watches[socket]);
        watches.remove(socket);
        return;
    }
    TWatch& watch = watches[socket];
    auto follow = [&](QSocketNotifier*& notifier, QSocketNotifier::Type type, bool wanted,
                      int event) {
        if (wanted && !notifier) {
            notifier = new QSocketNotifier(socket, type, http);
            QObject::connect(notifier, &QSocketNotifier::activated, http,
                             [owner = http, socket, event] { owner->Drive(socket, event); });
        }
        if (notifier) notifier->setEnabled(wanted);
    };
    follow(watch.read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT,
           CURL_CSELECT_IN);
    follow(watch.write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT,
           CURL_CSELECT_OUT);
}

// The notifiers go later: one of them may be delivering the call that ends
// the request.
void TJobHttp::TCurl::Unwatch(TWatch& watch) {
    for (QSocketNotifier* notifier : {watch.read, watch.write}) {
        if (!notifier) continue;
        notifier->setEnabled(false);
        notifier->disconnect(http);
        notifier->deleteLater();
    }
    watch = {};
}

int TJobHttp::TCurl::OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    static_cast<TCurl*>(self)->Watch(socket, what);
    return 0;
}

int TJobHttp::TCurl::OnTimer(CURLM*, long ms, void* self) {
    auto* curl = static_cast<TCurl*>(self);
    if (ms < 0)
        curl->timer->stop();
    else
        curl->timer->start(int(qMin(ms, long(INT_MAX))));
    return 0;
}

size_t TJobHttp::TCurl::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* curl = static_cast<TCurl*>(self);
    TJobHttp* http = curl->http;
    const size_t bytes = size * count;
    curl->headBytes += bytes;
    if (curl->headBytes > kMaxHead) {
        http->Fail(TJobHttpError::BadAnswer, kBadAnswer);
        return 0;
    }
    // The blank line that ends a head (after it, only a chunked body's trailer comes).
    const bool endOfHead = !http->headDone_ && bytes > 0 && (data[0] == '\r' || data[0] == '\n');
    if (http->finished_ || (endOfHead && !http->HeadDone())) return 0;
    return bytes;
}

size_t TJobHttp::TCurl::OnBody(char* data, size_t size, size_t count, void* self) {
    TJobHttp* http = static_cast<TCurl*>(self)->http;
    const size_t bytes = size * count;
    if (http->finished_ || !http->Deliver(data, qint64(bytes))) return CURL_WRITEFUNC_ERROR;
    return bytes;
}

size_t TJobHttp::TCurl::OnFileRead(char* buffer, size_t size, size_t count, void* source) {
    auto* from = static_cast<TFileSource*>(source);
    if (from->http->finished_) return CURL_READFUNC_ABORT;
    const qint64 want = qMin(qint64(size * count), from->left);
    if (want <= 0) return 0;
    const qint64 got = from->file->read(buffer, want);
    if (got <= 0) {
        // The announced length can no longer be kept.
        from->http->Fail(TJobHttpError::Sink, QStringLiteral("A feltöltendő fájl nem olvasható: ") +
                                                  from->file->errorString());
        return CURL_READFUNC_ABORT;
    }
    from->left -= got;
    return size_t(got);
}

int TJobHttp::TCurl::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t ultotal,
                                curl_off_t ulnow) {
    auto* curl = static_cast<TCurl*>(self);
    TJobHttp* http = curl->http;
    if (!http->finished_ && ulnow != curl->sent) {
        curl->sent = ulnow;
        emit http->uploadProgress(qint64(ulnow), qint64(ultotal));
    }
    return http->finished_ ? 1 : 0;
}

// ---- The request ----------------------------------------------------------------

TJobHttp::TJobHttp(QObject* parent) : QObject(parent) {}

TJobHttp::~TJobHttp() = default;

QString TJobHttp::Peer() const {
    if (request_.proxy.on)
        return QStringLiteral("proxy %1:%2").arg(request_.proxy.server).arg(request_.proxy.port);
    return QStringLiteral("%1:%2").arg(request_.url.host()).arg(request_.url.port(80));
}

void TJobHttp::Start(const TJobHttpRequest& request, QIODevice* sink, qint64 limit) {
    if (stall_ || finished_) return;  // one request per client
    request_ = request;
    sink_ = sink;
    limit_ = limit;
    stall_ = new QTimer(this);
    stall_->setSingleShot(true);
    stall_->setInterval(request_.stallTimeoutMs);
    connect(stall_, &QTimer::timeout, this, [this] { Fail(TJobHttpError::Timeout, kTimeout); });
    auto failLater = [this](TJobHttpError error, const QString& text) {
        QMetaObject::invokeMethod(
            this, [this, error, text] { Fail(error, text); }, Qt::QueuedConnection);
    };
    const QUrl& url = request_.url;
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty()) {
        failLater(TJobHttpError::HostNotFound, QStringLiteral("Hibás cím: ") + url.toString());
        return;
    }
    curl_ = std::make_unique<TCurl>(this);
    // Adding the handle asks for a call at once; the timer makes it, after Start.
    if (!CurlReady() || !curl_->Prepare(request_, limit_)) {
        failLater(TJobHttpError::Network,
                  QStringLiteral("Hálózati hiba: a kérés nem állítható össze"));
        return;
    }
    stall_->start();
}

void TJobHttp::Abort() {
    if (!finished_) Fail(TJobHttpError::Aborted, QStringLiteral("A kérés megszakítva"));
}

// Lets libcurl go on after socket activity or at its timer.
void TJobHttp::Drive(qintptr socket, int events) {
    if (finished_ || !curl_->multi) return;
    if (socket != CURL_SOCKET_TIMEOUT) stall_->start();
    int running = 0;
    curl_->inCurl = true;
    const CURLMcode code =
        curl_multi_socket_action(curl_->multi, curl_socket_t(socket), events, &running);
    curl_->inCurl = false;
    if (finished_) {  // a callback ended the request
        Complete();
        return;
    }
    if (code != CURLM_OK) {
        Fail(TJobHttpError::Network, QStringLiteral("Hálózati hiba (%1)").arg(int(code)));
        return;
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(curl_->multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
            Done(message->data.result);
            return;
        }
    }
}

// The final answer's head has come: anything but 2xx ends the request here.
bool TJobHttp::HeadDone() {
    const int status = int(curl_->Info(CURLINFO_RESPONSE_CODE));
    if (status < 200) return true;  // an interim answer; the real one follows
    status_ = status;
    if (status > 299) {
        Fail(TJobHttpError::Status,
             status == 407
                 ? QStringLiteral("A proxy szerver nem fogadta el a belépési adatokat (407)")
                 : QStringLiteral("A szerver hibát jelzett: %1").arg(status));
        return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    announced_ = length;
    headDone_ = true;
    return true;
}

bool TJobHttp::Deliver(const char* data, qint64 n) {
    if (received_ + n > limit_) {
        Fail(TJobHttpError::TooLarge, TooLargeText(limit_));
        return false;
    }
    if (sink_->write(data, n) != n) {
        Fail(TJobHttpError::Sink,
             QStringLiteral("A letöltött adat nem írható: ") + sink_->errorString());
        return false;
    }
    received_ += n;
    emit downloadProgress(received_, announced_);
    return !finished_;
}

// The transfer has ended with libcurl's result.
void TJobHttp::Done(int result) {
    const bool viaProxy = request_.proxy.on;
    switch (CURLcode(result)) {
        case CURLE_OK:
            // libcurl takes a close inside the head for the end of an empty answer.
            if (headDone_)
                Succeed();
            else
                Fail(TJobHttpError::Closed, kClosed);
            return;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            Fail(TJobHttpError::HostNotFound,
                 viaProxy
                     ? QStringLiteral("A proxy szerver neve ismeretlen: ") + request_.proxy.server
                     : QStringLiteral("Ismeretlen szervernév: ") + request_.url.host());
            return;
        case CURLE_COULDNT_CONNECT:
            switch (curl_->Info(CURLINFO_OS_ERRNO)) {
                case ENETUNREACH:
                case EHOSTUNREACH:
                case ENETDOWN:
                    Fail(
                        TJobHttpError::Network,
                        QStringLiteral("Hálózati hiba: a hálózat nem érhető el (") + Peer() + u')');
                    return;
                case ETIMEDOUT:
                    Fail(TJobHttpError::Timeout, kTimeout);
                    return;
                default:
                    Fail(TJobHttpError::Refused,
                         QStringLiteral("Nem jött létre a kapcsolat: ") + Peer());
                    return;
            }
        case CURLE_OPERATION_TIMEDOUT:
            Fail(TJobHttpError::Timeout, kTimeout);
            return;
        case CURLE_FILESIZE_EXCEEDED:
            // The announced length is checked before the head has ended: a refusal
            // by status comes first.
            if (!HeadDone()) return;
            Fail(TJobHttpError::TooLarge, TooLargeText(limit_));
            return;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            Fail(TJobHttpError::Closed, kClosed);
            return;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:  // no status line at all
        case CURLE_BAD_CONTENT_ENCODING:
            Fail(TJobHttpError::BadAnswer, kBadAnswer);
            return;
        case CURLE_OUT_OF_MEMORY:
            // libcurl's word for a line of the head over its limit.
            if (!headDone_) {
                Fail(TJobHttpError::BadAnswer, kBadAnswer);
                return;
            }
            [[fallthrough]];
        default:
            Fail(TJobHttpError::Network, QStringLiteral("Hálózati hiba (%1)").arg(result));
            return;
    }
}

void TJobHttp::Succeed() {
    finished_ = true;
    Complete();
}

// Inside a libcurl call only the outcome is kept; Drive completes the
// request once the call has returned.
void TJobHttp::Fail(TJobHttpError error, const QString& text) {
    if (finished_) return;
    finished_ = true;
    error_ = error;
    errorText_ = text;
    if (!curl_ || !curl_->inCurl) Complete();
}

void TJobHttp::Complete() {
    if (stall_) stall_->stop();
    if (curl_) curl_->Release();
    emit finished();
}

bool WaitForJobHttp(TJobHttp& http, QEventLoop::ProcessEventsFlags flags) {
    QPointer<TJobHttp> guard(&http);
    if (http.IsFinished()) return true;
    QEventLoop loop;
    QObject::connect(&http, &TJobHttp::finished, &loop, &QEventLoop::quit);
    QObject::connect(&http, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(flags);
    return !guard.isNull();
}
