#pragma once
// A stand-in of our own for the online job service (and, for the proxy
// tests, for an HTTP proxy): a small HTTP/1.1 server on 127.0.0.1 at a free
// port that records every request and answers as the test says, or
// misbehaves as it says (drops the connection, breaks off its answer, sends
// too much). The answer closes the connection unless keepAlive is set.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <functional>

struct TReceived {
    QByteArray method;
    QByteArray target;  // as sent: a path, or a whole URL through a proxy
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray Header(const QByteArray& name) const {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        return {};
    }
    // The path and query of the target.
    QByteArray PathAndQuery() const {
        if (!target.startsWith("http://")) return target;
        const qsizetype slash = target.indexOf('/', 7);
        return slash < 0 ? QByteArray("/") : target.mid(slash);
    }
};

struct TStandInReply {
    TStandInReply(int status_ = 200, QByteArray body_ = {}, bool hang_ = false,
                  std::function<void(QTcpSocket*)> act_ = nullptr)
        : status(status_), body(std::move(body_)), hang(hang_), act(std::move(act_)) {}

    int status;
    QByteArray body;
    bool hang;  // never answer; the connection stays open
    // Takes over the connection instead: writes what it likes, when it likes,
    // and closes or drops it.
    std::function<void(QTcpSocket*)> act;
};

// Answers that break the rules.
inline TStandInReply DropConnection() {
    return {200, {}, false, [](QTcpSocket* s) { s->abort(); }};
}
inline TStandInReply RawAnswer(const QByteArray& bytes) {
    return {200, {}, false, [bytes](QTcpSocket* s) {
                s->write(bytes);
                s->disconnectFromHost();
            }};
}
// A head that announces more than the body that follows before the close.
inline TStandInReply BrokenOffAnswer() {
    return RawAnswer(
        "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nOK reszle");
}

struct TFormField {
    QByteArray name;
    QByteArray filename;
    QByteArray contentType;
    QByteArray data;
};

// The fields of a multipart/form-data body, in order.
inline QList<TFormField> ParseMultipart(const TReceived& request) {
    QList<TFormField> fields;
    const QByteArray type = request.Header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0) return fields;
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = request.body;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") break;
        pos += 2;  // CR LF
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd);
        if (headerEnd < 0 || next < 0) break;
        TFormField field;
        for (const QByteArray& line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-type:")) field.contentType = l.mid(13).trimmed();
            if (!l.toLower().startsWith("content-disposition:")) continue;
            auto param = [&l](const QByteArray& key) -> QByteArray {
                const qsizetype p = l.indexOf("; " + key + "=\"");
                if (p < 0) return {};
                const qsizetype start = p + key.size() + 4;
                return l.mid(start, l.indexOf('"', start) - start);
            };
            field.name = param("name");
            field.filename = param("filename");
        }
        field.data = body.mid(headerEnd + 4, next - headerEnd - 4);
        fields << field;
        pos = next + 2;
    }
    return fields;
}

class TServiceStandIn {
public:
    TServiceStandIn() {
        QVERIFY(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { Read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 Port() const { return server_.serverPort(); }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }

    // Decides the answer of each request; the default answers 404.
    std::function<TStandInReply(const TReceived&)> Answer;
    QList<TReceived> received;
    // Keeps a connection open after an answer, as a server does for a client
    // that does not ask to close it.
    bool keepAlive = false;

    // Waits (processing events) until n requests have come, at most ms.
    bool WaitForRequests(qsizetype n, int ms = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (received.size() < n && timer.elapsed() < ms) QTest::qWait(10);
        return received.size() >= n;
    }

private:
    void Read(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0) return;
            TReceived request;
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.append(
                        {line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            const qsizetype length = request.Header("Content-Length").toLongLong();
            if (buffer.size() < headerEnd + 4 + length) return;
            request.body = buffer.mid(headerEnd + 4, length);
            buffer.remove(0, headerEnd + 4 + length);
            received << request;
            const TStandInReply reply = Answer ? Answer(request) : TStandInReply{404, "nincs"};
            if (reply.hang) return;
            if (reply.act) {
                buffers_.remove(socket);
                reply.act(socket);
                return;
            }
            // A connection is kept for further requests only when both sides want it.
            const bool keep = keepAlive && request.Header("Connection").toLower() != "close";
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) +
                             (reply.status == 200 ? " OK" : " Hiba") +
                             "\r\nContent-Type: text/html\r\nContent-Length: " +
                             QByteArray::number(reply.body.size()) +
                             (keep ? "\r\nConnection: keep-alive" : "\r\nConnection: close") +
                             "\r\n\r\n" + reply.body;
            socket->write(out);
            if (!keep) {
                buffers_.remove(socket);
                socket->disconnectFromHost();
                return;
            }
        }
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// A free port on 127.0.0.1 where nothing listens.
inline quint16 ClosedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
