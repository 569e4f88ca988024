#include "qgislink.h"

#include <QDateTime>
#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "calcpage.h"
#include "datetimetext.h"
#include "mainwindow.h"
#include "workbencherror.h"

using namespace qgislink;

namespace {

QString Stamp() { return DateTimeToStr(QDateTime::currentDateTime()); }

}  // namespace

quint16 TQgisLink::ConfiguredPort() {
    const QSettings settings(QStringLiteral("Vantaris"), QStringLiteral("PLUMORA"));
    bool ok = false;
    const uint port = settings.value(QStringLiteral("QGIS/Port"), kDefaultPort).toUInt(&ok);
    return ok && port <= 65535 ? static_cast<quint16>(port) : kDefaultPort;
}

TQgisLink::TQgisLink(TMainWindow& window, TCalcPage& page)
    : QObject(&page), w_(window), page_(page) {
    setObjectName(QStringLiteral("QgisLink"));
    QgisTimer = new QTimer(this);
    QgisTimer->setObjectName(QStringLiteral("QgisTimer"));
    QgisTimer->setInterval(2000);
    connect(QgisTimer, &QTimer::timeout, this, &TQgisLink::QgisTimerTimer);
    page_.QgisTimer = QgisTimer;

    PzServer = new QTcpServer(this);
    PzServer->setObjectName(QStringLiteral("PzServer"));
    connect(PzServer, &QTcpServer::newConnection, this, &TQgisLink::PzServerConnect);
    // The plug-in runs on this machine: nothing from outside may start runs.
    const quint16 port = ConfiguredPort();
    if (!PzServer->listen(QHostAddress::LocalHost, port))
        w_.RunLogAdd(Stamp() + u' ' +
                     ListenFailureText(port, PzServer->serverError(), PzServer->errorString()));
}

TQgisLink::~TQgisLink() {
    // The page may already be gone (the link is its child): its timer
    // pointer clears itself when the timer goes.
    if (alive_) *alive_ = false;
    if (!peer_) return;
    // Its end must not reach the window. The socket may be delivering the
    // line of the request in progress: it goes once that delivery is over.
    peer_->disconnect(this);
    peer_->setParent(nullptr);
    peer_->abort();
    peer_->deleteLater();
}

quint16 TQgisLink::ListeningPort() const {
    return PzServer->isListening() ? PzServer->serverPort() : 0;
}

// ---- Connections ---------------------------------------------------------------

void TQgisLink::PzServerConnect() {
    while (QTcpSocket* socket = PzServer->nextPendingConnection()) {
        // One plug-in at a time; a remembered peer (also one whose end waits
        // for its request) keeps the place.
        if (!QgisIP.isEmpty() || peer_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        w_.RunLogAdd(Stamp() + QStringLiteral(" QGIS kapcsolódás"));
        QgisIP = socket->peerAddress().toString();
        QgisPort = socket->peerPort();
        peer_ = socket;
        socket->setParent(this);
        received_.clear();
        state_ = TState::Request;
        closing_ = false;
        disconnected_ = false;
        connect(socket, &QTcpSocket::readyRead, this, &TQgisLink::PzServerExecute);
        connect(socket, &QTcpSocket::disconnected, this, &TQgisLink::PzServerDisconnect);
        // Lines that came with the connection.
        if (socket->bytesAvailable() > 0) QTimer::singleShot(0, this, &TQgisLink::PzServerExecute);
    }
}

void TQgisLink::PzServerDisconnect() {
    if (sender() != peer_ || !peer_) return;
    disconnected_ = true;
    // A request in progress ends first (the heartbeat finds the peer gone and
    // stops it); its end forgets the peer.
    if (serving_) return;
    ForgetPeer();
}

void TQgisLink::ForgetPeer() {
    w_.RunLogAdd(Stamp() + QStringLiteral(" QGIS befejezés"));
    QgisIP.clear();
    QgisPort = 0;
    if (peer_) {
        peer_->disconnect(this);
        peer_->deleteLater();
    }
    peer_ = nullptr;
    received_.clear();
    disconnected_ = false;
}

void TQgisLink::CloseConnection(bool at_once) {
    closing_ = true;
    received_.clear();
    if (!peer_) return;
    // The disconnected signal may come from inside these calls.
    if (at_once)
        peer_->abort();
    else
        peer_->disconnectFromHost();
}

bool TQgisLink::Send(const QString& line) {
    if (!peer_ || peer_->state() != QAbstractSocket::ConnectedState) return false;
    // A peer that reads nothing gets no endless queue.
    if (peer_->bytesToWrite() > kMaxUnsentBytes) return false;
    const QByteArray bytes = ToWire(line);
    return peer_->write(bytes) == bytes.size();
}

// ---- Lines ---------------------------------------------------------------------

void TQgisLink::PzServerExecute() {
    if (!peer_ || closing_) return;
    received_ += peer_->readAll();
    if (received_.size() > kMaxBufferedBytes) {
        CloseConnection(true);
        return;
    }
    if (!serving_) HandleLines();
}

void TQgisLink::HandleLines() {
    while (peer_ && !closing_ && !serving_) {
        const qsizetype end = received_.indexOf('\n');
        if (end < 0) {
            if (received_.size() > kMaxLineBytes) CloseConnection(true);
            return;
        }
        if (end > kMaxLineBytes + 1) {
            CloseConnection(true);
            return;
        }
        QByteArray raw = received_.left(end);
        received_.remove(0, end + 1);
        if (raw.endsWith('\r')) raw.chop(1);
        if (!HandleLine(TrimLine(FromWire(raw)))) return;
    }
}

bool TQgisLink::HandleLine(const QString& line) {
    switch (state_) {
        case TState::Request: {
            // The position is read first: a line without one ends the connection,
            // whatever it begins with.
            int position = 0;
            if (!RequestPosition(line, position)) {
                CloseConnection(false);
                return true;
            }
            if (!line.startsWith(u"GO")) return true;
            pending_ = {};
            pending_.Fselpol = position;
            Send(kIdentWord);
            state_ = TState::Path;
            return true;
        }
        case TState::Path:
            pending_.Finputfile = UnescapePath(line);
            Send(QStringLiteral("Hajra: ") + pending_.Finputfile);
            state_ = TState::Averaging;
            return true;
        case TState::Averaging:
            pending_.Favgtime = line;
            state_ = TState::Request;
            return Serve(pending_);
    }
    return true;
}

bool TQgisLink::Serve(const TQgisRequest& request) {
    bool alive = true;
    alive_ = &alive;
    serving_ = true;
    QString failure;
    try {
        RunQgisJob(request);
    } catch (const TWorkbenchError& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!alive) return false;  // the window went away meanwhile
    alive_ = nullptr;
    serving_ = false;
    page_.Qgisrunning = false;
    if (!failure.isEmpty()) {
        // A request that broke off (a file that cannot be read, a scan error)
        // is logged and ends the connection.
        w_.RunLogAdd(Stamp() + QStringLiteral(" QGIS számítás: HIBA(") + Printable(failure) + u')');
        CloseConnection(false);
    } else if (!disconnected_ && !closing_) {
        Send(w_.RunLogLastLine().contains(u"HIBA(") ? QStringLiteral("HIBA")
                                                    : QStringLiteral("OK"));
    }
    if (disconnected_) ForgetPeer();
    return true;
}

// ---- Heartbeat -----------------------------------------------------------------

void TQgisLink::QgisTimerTimer() {
    if (!peer_ || disconnected_ || peer_->state() != QAbstractSocket::ConnectedState ||
        !Send(QStringLiteral(".")))
        QgisTimer->stop();
}
