/*
 * Implements a small HTTP/1.1 client over a QTcpSocket, and each TJobHttp object serves a single
 * request. SetForm builds a multipart body from three pieces: head bytes, an optional file
 * streamed from its current position, and tail bytes. Start connects either to the target or to an
 * HTTP proxy. Connected writes the request head, and WriteMore together with BytesWritten feeds
 * the body with bounded buffering. ReadAvailable and Parse run a state machine over the answer and
 * write its body to the sink, up to a limit. Every outcome ends in Succeed or Fail, which set
 * finished_, stop the stall timer, detach and abort the socket, and emit finished. WaitForJobHttp
 * blocks in a local event loop until that happens.
 */
#include "onlinejobhttp.h"

#include <QIODevice>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include "onlinejobfiles.h"

namespace {

// WriteMore stops queuing once this many bytes wait in the socket. As a result a large file is
// never read into memory as a whole.
constexpr qint64 kSendAhead = 256 * 1024;   // body bytes handed to the socket ahead of the network
constexpr qint64 kFileChunk = 64 * 1024;
// Without these limits, an answer that never sends a newline would grow in_ without bound;
// exceeding either one fails with BadAnswer.
constexpr qsizetype kMaxLine = 16 * 1024;   // one line of the answer's head or a chunk size
constexpr qsizetype kMaxHead = 64 * 1024;   // the whole head of an answer
constexpr qint64 kReadBuffer = 1024 * 1024;

// A name or file name inside a form part's header.
QByteArray FormQuoted(const QString& text) {
  // Percent-escapes the quote, CR and LF so that a name cannot close the quoted string or the
  // header line; for example a"b becomes a%22b.
  QByteArray out = text.toUtf8();
  out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
  return out;
}

// Allowing at most 18 digits keeps toLongLong from overflowing qint64. Signs and blanks are
// rejected.
bool IsDigits(const QByteArray& text) {
  if (text.isEmpty() || text.size() > 18) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void TJobHttpRequest::SetForm(const QList<TFormPart>& parts) {
  // A fresh random boundary is made on each call, so it is very unlikely to occur inside the data.
  const QByteArray boundary = "----PlumoraForm" + QUuid::createUuid().toByteArray(QUuid::Id128);
  contentType = "multipart/form-data; boundary=" + boundary;
  bodyHead.clear();
  bodyTail.clear();
  bodyFile = nullptr;
  // Until the first part with a file, all bytes go to bodyHead, and after it they go to bodyTail.
  // Only that first file becomes bodyFile and is streamed between the two. Every later part, even
  // one with a file, contributes only its value text.
  QByteArray* out = &bodyHead;
  for (const TFormPart& part : parts) {
    *out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + FormQuoted(part.name) + '"';
    if (part.file) *out += "; filename=\"" + FormQuoted(part.filename) + '"';
    *out += "\r\n";
    if (!part.contentType.isEmpty()) *out += "Content-Type: " + part.contentType + "\r\n";
    *out += "\r\n";
    if (part.file && !bodyFile) {
      bodyFile = part.file;
      out = &bodyTail;
    } else {
      *out += part.value.toUtf8();
    }
    *out += "\r\n";
  }
  *out += "--" + boundary + "--\r\n";
}

TJobHttp::TJobHttp(QObject* parent) : QObject(parent) {}

// Detaching here means signals the socket emits while it is torn down as a child reach no slot of
// this half-destroyed object.
TJobHttp::~TJobHttp() {
  if (socket_) socket_->disconnect(this);
}

QString TJobHttp::Peer() const {
  if (request_.proxy.on)
    return QStringLiteral("proxy %1:%2").arg(request_.proxy.server).arg(request_.proxy.port);
  return QStringLiteral("%1:%2").arg(request_.url.host()).arg(request_.url.port(80));
}

void TJobHttp::Start(const TJobHttpRequest& request, QIODevice* sink, qint64 limit) {
  // A second Start is ignored without a signal.
  if (socket_ || finished_) return;  // one request per client
  request_ = request;
  sink_ = sink;
  limit_ = limit;
  stall_ = new QTimer(this);
  stall_->setSingleShot(true);
  stall_->setInterval(request_.stallTimeoutMs);
  connect(stall_, &QTimer::timeout, this,
          [this] { Fail(TJobHttpError::Timeout, QStringLiteral("A szerver nem válaszolt időben")); });
  const QUrl& url = request_.url;
  if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty()) {
    // The failure is queued so that finished is never emitted from inside Start.
    QMetaObject::invokeMethod(
        this, [this] { Fail(TJobHttpError::HostNotFound, QStringLiteral("Hibás cím: ") + request_.url.toString()); },
        Qt::QueuedConnection);
    return;
  }
  // The file counts from its current position; for example, a size of 1000 at position 200 with a
  // 150-byte head and a 50-byte tail gives a total of 1000.
  const qint64 fileBytes = request_.bodyFile ? request_.bodyFile->size() - request_.bodyFile->pos() : 0;
  bodyTotal_ = request_.bodyHead.size() + fileBytes + request_.bodyTail.size();

  socket_ = new QTcpSocket(this);
  // The proxy is addressed as an ordinary host, and Connected writes the proxy form of the request
  // itself.
  socket_->setProxy(QNetworkProxy::NoProxy);  // the proxy is spoken to here, as HTTP
  socket_->setReadBufferSize(kReadBuffer);
  connect(socket_, &QTcpSocket::connected, this, &TJobHttp::Connected);
  connect(socket_, &QTcpSocket::bytesWritten, this, &TJobHttp::BytesWritten);
  connect(socket_, &QTcpSocket::readyRead, this, &TJobHttp::ReadAvailable);
  connect(socket_, &QTcpSocket::disconnected, this, &TJobHttp::Disconnected);
  connect(socket_, &QTcpSocket::errorOccurred, this, &TJobHttp::SocketError);
  // The stall timer also covers the connect, and each later socket event restarts it, so it
  // measures inactivity rather than total time.
  stall_->start();
  if (request_.proxy.on)
    socket_->connectToHost(request_.proxy.server, static_cast<quint16>(request_.proxy.port));
  else
    socket_->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
}

void TJobHttp::Abort() {
  if (!finished_) Fail(TJobHttpError::Aborted, QStringLiteral("A kérés megszakítva"));
}

// Sends "Connection: close" so that an answer with no length can end at the close. headerLeft_
// lets BytesWritten tell head bytes from body bytes.
void TJobHttp::Connected() {
  stall_->start();
  const QUrl& url = request_.url;
  // Through a proxy the target is the whole address.
  const QByteArray target = request_.proxy.on ? url.toEncoded(QUrl::RemoveFragment)
                                              : url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority |
                                                              QUrl::RemoveFragment);
  QByteArray head = request_.method + ' ' + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\n";
  head += "Host: " + url.host(QUrl::FullyEncoded).toLatin1();
  // A port other than 80 is added to the Host header; for example port 8080 gives "Host: h:8080".
  if (url.port(80) != 80) head += ':' + QByteArray::number(url.port());
  head += "\r\n";
  for (const auto& [name, value] : request_.headers) head += name + ": " + value + "\r\n";
  if (!request_.contentType.isEmpty()) head += "Content-Type: " + request_.contentType + "\r\n";
  // A POST always announces its length, so an empty POST sends "Content-Length: 0".
  if (bodyTotal_ > 0 || request_.method == "POST") head += "Content-Length: " + QByteArray::number(bodyTotal_) + "\r\n";
  if (request_.proxy.on) head += "Proxy-Authorization: " + request_.proxy.BasicCredentials() + "\r\n";
  head += "Connection: close\r\n\r\n";
  headerLeft_ = head.size();
  socket_->write(head);
  WriteMore();
}

void TJobHttp::WriteMore() {
  // Stage 0 is the head, 1 the file, 2 the tail and 3 the end. The loop pauses once kSendAhead
  // bytes are pending and resumes from BytesWritten as the socket drains.
  while (!finished_ && bodyStage_ < 3 && socket_->bytesToWrite() < kSendAhead) {
    if (bodyStage_ == 0) {
      socket_->write(request_.bodyHead);
      bodyQueued_ += request_.bodyHead.size();
      bodyStage_ = request_.bodyFile ? 1 : 2;
    } else if (bodyStage_ == 1) {
      // fileEnd is the queued count at which the file's bytes end. For example, with a head of
      // 150, a file of 800 and a tail of 50, fileEnd is 950 and the first read asks for min(65536,
      // 800) = 800 bytes.
      const qint64 fileEnd = bodyTotal_ - request_.bodyTail.size();
      const qint64 want = qMin(kFileChunk, fileEnd - bodyQueued_);
      if (want <= 0) {
        bodyStage_ = 2;
        continue;
      }
      QByteArray chunk(want, Qt::Uninitialized);
      const qint64 got = request_.bodyFile->read(chunk.data(), want);
      // A short or unreadable file would leave the announced Content-Length unmet, so the request
      // fails.
      if (got <= 0) {
        // The announced length can no longer be kept.
        Fail(TJobHttpError::Sink,
             QStringLiteral("A feltöltendő fájl nem olvasható: ") + request_.bodyFile->errorString());
        return;
      }
      socket_->write(chunk.constData(), got);
      bodyQueued_ += got;
    } else {
      socket_->write(request_.bodyTail);
      bodyQueued_ += request_.bodyTail.size();
      bodyStage_ = 3;
    }
  }
}

void TJobHttp::BytesWritten(qint64 n) {
  if (finished_) return;
  stall_->start();
  // Head bytes are counted first. For example, with 300 head bytes left, n = 1000 splits into 300
  // head bytes and 700 body bytes, and only body bytes are reported as progress.
  const qint64 ofHead = qMin(n, headerLeft_);
  headerLeft_ -= ofHead;
  const qint64 ofBody = n - ofHead;
  if (ofBody > 0) {
    bodySent_ += ofBody;
    emit uploadProgress(bodySent_, bodyTotal_);
    // A slot connected to uploadProgress may have called Abort.
    if (finished_) return;
  }
  WriteMore();
}

void TJobHttp::ReadAvailable() {
  if (finished_) return;
  stall_->start();
  in_ += socket_->readAll();
  Parse();
}

void TJobHttp::Disconnected() {
  if (finished_) return;
  // Data that arrived together with the close is parsed before deciding.
  in_ += socket_->readAll();
  Parse();
  if (finished_) return;
  // Only an answer framed by the close is complete here. Any other state means the answer was cut
  // short.
  if (read_ == TRead::UntilClose)
    Succeed();
  else
    Fail(TJobHttpError::Closed, QStringLiteral("A kapcsolat megszakadt"));
}

void TJobHttp::SocketError() {
  if (finished_) return;
  const bool viaProxy = request_.proxy.on;
  switch (socket_->error()) {
    case QAbstractSocket::RemoteHostClosedError:
      // A body that lasts until the close ends here; disconnected() decides.
      QTimer::singleShot(0, this, [this] {
        if (!finished_ && socket_->state() == QAbstractSocket::UnconnectedState) Disconnected();
      });
      return;
    case QAbstractSocket::HostNotFoundError:
      Fail(TJobHttpError::HostNotFound, (viaProxy ? QStringLiteral("A proxy szerver neve ismeretlen: ")
                                                  : QStringLiteral("Ismeretlen szervernév: ")) +
                                            (viaProxy ? request_.proxy.server : request_.url.host()));
      return;
    case QAbstractSocket::ConnectionRefusedError:
      Fail(TJobHttpError::Refused, QStringLiteral("Nem jött létre a kapcsolat: ") + Peer());
      return;
    case QAbstractSocket::SocketTimeoutError:
      Fail(TJobHttpError::Timeout, QStringLiteral("A szerver nem válaszolt időben"));
      return;
    case QAbstractSocket::NetworkError:
      Fail(TJobHttpError::Network, QStringLiteral("Hálózati hiba: a hálózat nem érhető el (") + Peer() + u')');
      return;
    default:
      // Any other socket error is reported with its numeric code.
      Fail(TJobHttpError::Network, QStringLiteral("Hálózati hiba (%1)").arg(int(socket_->error())));
      return;
  }
}

bool TJobHttp::TakeLine(QByteArray& line) {
  const qsizetype end = in_.indexOf('\n');
  if (end < 0) {
    // A partial line normally waits for more data and fails only when it is already longer than
    // kMaxLine.
    if (in_.size() > kMaxLine) Fail(TJobHttpError::BadAnswer, QStringLiteral("A szerver válasza hibás"));
    return false;
  }
  line = in_.left(end);
  in_.remove(0, end + 1);
  // Accepts both CRLF and bare LF line ends.
  if (line.endsWith('\r')) line.chop(1);
  return true;
}

bool TJobHttp::Deliver(const char* data, qint64 n) {
  // The limit is checked before writing; for example, with a limit of 65536, 60000 already
  // received and n = 6000, the request fails and nothing is written.
  if (received_ + n > limit_) {
    Fail(TJobHttpError::TooLarge, QStringLiteral("A szerver válasza nagyobb, mint a megengedett ") + SizeText(limit_));
    return false;
  }
  if (sink_->write(data, n) != n) {
    Fail(TJobHttpError::Sink, QStringLiteral("A letöltött adat nem írható: ") + sink_->errorString());
    return false;
  }
  received_ += n;
  emit downloadProgress(received_, announced_);
  // A downloadProgress slot may have aborted the request.
  return !finished_;
}

// Reads what has come; false once the answer is complete or the request failed.
bool TJobHttp::Parse() {
  QByteArray line;
  while (!finished_) {
    switch (read_) {
      case TRead::StatusLine:
      case TRead::Headers: {
        if (!TakeLine(line)) return false;
        // Each head line is counted as if it ended in CRLF, even when it ended in a bare LF.
        headBytes_ += line.size() + 2;
        if (headBytes_ > kMaxHead) {
          Fail(TJobHttpError::BadAnswer, QStringLiteral("A szerver válasza hibás"));
          return false;
        }
        if (read_ == TRead::StatusLine) {
          const QList<QByteArray> words = line.split(' ');
          bool ok = false;
          // For "HTTP/1.1 200 OK", words[1] is "200"; a malformed status line leaves ok false.
          status_ = words.size() >= 2 && words[0].startsWith("HTTP/1.") ? words[1].toInt(&ok) : 0;
          if (!ok || status_ < 100 || status_ > 999) {
            Fail(TJobHttpError::BadAnswer, QStringLiteral("A szerver válasza hibás"));
            return false;
          }
          // Headers of an interim 1xx answer are dropped when the next status line starts.
          answerHeaders_.clear();
          read_ = TRead::Headers;
        } else if (line.isEmpty()) {
          if (!HeadersDone()) return false;
        } else {
          const qsizetype colon = line.indexOf(':');
          if (colon <= 0) {
            Fail(TJobHttpError::BadAnswer, QStringLiteral("A szerver válasza hibás"));
            return false;
          }
          // Names are trimmed and lowercased so that HeadersDone can match them exactly; a colon
          // in first place is rejected.
          answerHeaders_.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        }
        break;
      }
      case TRead::Length:
      case TRead::ChunkData: {
        // Delivers as much as is both buffered and still owed. A Length body is complete at zero,
        // while a chunk must still be followed by its empty line.
        const qint64 n = qMin<qint64>(remaining_, in_.size());
        if (n == 0) return false;
        if (!Deliver(in_.constData(), n)) return false;
        in_.remove(0, n);
        remaining_ -= n;
        if (remaining_ > 0) return false;
        if (read_ == TRead::Length) {
          Succeed();
          return false;
        }
        read_ = TRead::ChunkEnd;
        break;
      }
      case TRead::ChunkSize: {
        if (!TakeLine(line)) return false;
        const qsizetype extension = line.indexOf(';');
        // Chunk extensions after ';' are ignored, and at most 15 hex digits keep the size within
        // qint64; for example "1a;x=y" gives 26. A size of zero leads to the trailer.
        const QByteArray hex = (extension < 0 ? line : line.left(extension)).trimmed();
        bool ok = hex.size() <= 15;
        const qint64 size = ok ? hex.toLongLong(&ok, 16) : 0;
        if (!ok || size < 0) {
          Fail(TJobHttpError::BadAnswer, QStringLiteral("A szerver válasza hibás"));
          return false;
        }
        remaining_ = size;
        read_ = size == 0 ? TRead::Trailer : TRead::ChunkData;
        break;
      }
      case TRead::ChunkEnd:
        if (!TakeLine(line)) return false;
        if (!line.isEmpty()) {
          Fail(TJobHttpError::BadAnswer, QStringLiteral("A szerver válasza hibás"));
          return false;
        }
        read_ = TRead::ChunkSize;
        break;
      case TRead::Trailer:
        // Trailer lines are skipped, and the blank line that follows them completes the answer.
        if (!TakeLine(line)) return false;
        if (line.isEmpty()) {
          Succeed();
          return false;
        }
        break;
      case TRead::UntilClose:
        // An answer framed by the close is passed on as it arrives; only Disconnected can complete
        // it.
        if (in_.isEmpty()) return false;
        if (!Deliver(in_.constData(), in_.size())) return false;
        in_.clear();
        return false;
      case TRead::Done: return false;
    }
  }
  return false;
}

// The head of an answer has come: decides how its body is framed.
bool TJobHttp::HeadersDone() {
  auto header = [this](const char* name) -> QByteArray {
    for (const auto& [key, value] : answerHeaders_)
      if (key == name) return value;
    return {};
  };
  if (status_ < 200) {  // an interim answer; the real one follows
    read_ = TRead::StatusLine;
    return true;
  }
  if (status_ > 299) {
    Fail(TJobHttpError::Status, status_ == 407
                                    ? QStringLiteral("A proxy szerver nem fogadta el a belépési adatokat (407)")
                                    : QStringLiteral("A szerver hibát jelzett: %1").arg(status_));
    return false;
  }
  if (header("transfer-encoding").toLower().contains("chunked")) {
    read_ = TRead::ChunkSize;
    return true;
  }
  const QByteArray length = header("content-length");
  if (!length.isEmpty()) {
    if (!IsDigits(length)) {
      Fail(TJobHttpError::BadAnswer, QStringLiteral("A szerver válasza hibás"));
      return false;
    }
    announced_ = length.toLongLong();
    // An announced body above the limit fails before any of it is read.
    if (announced_ > limit_) {
      Fail(TJobHttpError::TooLarge,
           QStringLiteral("A szerver válasza nagyobb, mint a megengedett ") + SizeText(limit_));
      return false;
    }
    remaining_ = announced_;
    read_ = TRead::Length;
    if (remaining_ == 0) {
      Succeed();
      return false;
    }
    return true;
  }
  if (status_ == 204) {
    Succeed();
    return false;
  }
  read_ = TRead::UntilClose;
  return true;
}

// Detaching before abort keeps the signals that abort raises from re-entering the parser.
void TJobHttp::Succeed() {
  read_ = TRead::Done;
  finished_ = true;
  stall_->stop();
  socket_->disconnect(this);
  socket_->abort();
  emit finished();
}

void TJobHttp::Fail(TJobHttpError error, const QString& text) {
  if (finished_) return;
  finished_ = true;
  error_ = error;
  errorText_ = text;
  // stall_ and socket_ are null when Abort is called before Start.
  if (stall_) stall_->stop();
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
  }
  emit finished();
}

// Returns false if http was destroyed while waiting. The flags let the caller restrict which
// events run meanwhile.
bool WaitForJobHttp(TJobHttp& http, QEventLoop::ProcessEventsFlags flags) {
  QPointer<TJobHttp> guard(&http);
  // A request that has already finished has already emitted finished, which would never quit the
  // loop.
  if (http.IsFinished()) return true;
  QEventLoop loop;
  QObject::connect(&http, &TJobHttp::finished, &loop, &QEventLoop::quit);
  QObject::connect(&http, &QObject::destroyed, &loop, &QEventLoop::quit);
  loop.exec(flags);
  return !guard.isNull();
}
