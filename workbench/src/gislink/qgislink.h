#pragma once
// TQgisLink: the workbench as calculation server of the GIS plug-in. The
// TCP server PzServer listens on the loopback address, on the port of the
// setting "QGIS/Port" (default 9005), and serves one plug-in at a time with
// 7-bit ASCII lines ended by CR LF: "GO" with the pollutant position, the
// input file's path, the averaging. Each request runs on the main thread as
// the user would run it: the file is loaded and scanned, the engine runs as
// "FUTTATÁS" starts it, then the contouring; the answer is "HIBA" when the
// run log's last line then holds "HIBA(", else "OK". While a request runs,
// and afterwards while the plug-in stays, QgisTimer sends "." every 2 s;
// once the plug-in is gone (or the page's "STOP" switches the timer off) a
// running request is stopped.
//
// Everything happens on the main thread: the socket's events and the
// heartbeat arrive while the request waits for its runs, so sends never
// interleave. A request line that arrives meanwhile waits its turn.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "qgislinkprotocol.h"

class QTcpServer;
class QTcpSocket;
class QTimer;
class TCalcPage;
class TDosCommandZk;
class TMainWindow;

// One calculation request of the plug-in, as received.
struct TQgisRequest {
    QString Finputfile;  // path, escapes replaced
    QString Favgtime;    // averaging text
    int Fselpol = 0;     // pollutant position in the scanned list
};

class TQgisLink : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 9005;
    // The port of the setting "QGIS/Port" in QSettings("Vantaris", "PLUMORA");
    // 0 takes any free port.
    static quint16 ConfiguredPort();

    // Starts listening at once; the page gets QgisTimer.
    TQgisLink(TMainWindow& window, TCalcPage& page);
    ~TQgisLink() override;

    QTcpServer* PzServer;
    QTimer* QgisTimer;  // 2 s heartbeat; off = stop the request
    QString QgisIP;     // address of the connected plug-in; empty: none
    quint16 QgisPort = 0;

    // The port listened on; 0 when the server could not listen.
    quint16 ListeningPort() const;
    // A request is being computed (the socket's later lines wait).
    bool Serving() const { return serving_; }

    void QgisTimerTimer();
    // The request on the main thread: load, scan, choose, run the engine and
    // the contouring. Ends with Qgisrunning cleared and no run of its own
    // left in progress. Throws (and the connection is then closed) on an
    // input file that cannot be loaded, an unusable averaging, a changed
    // project that cannot be saved or a scan error.
    void RunQgisJob(const TQgisRequest& request);

private:
    enum class TState { Request, Path, Averaging };

    void PzServerConnect();
    void PzServerExecute();
    void PzServerDisconnect();
    // Handles the complete lines received, one by one, unless a request runs.
    void HandleLines();
    // False when this object went away during a request.
    bool HandleLine(const QString& line);
    bool Serve(const TQgisRequest& request);
    // Forgets the peer after logging its end.
    void ForgetPeer();
    void CloseConnection(bool at_once);
    bool Send(const QString& line);

    // Parts of the job.
    // Waits for the run in progress to end while the heartbeat lives; false
    // when it went off (the run was then stopped when it was our runner's).
    bool WaitForRun(TDosCommandZk* runner);
    // Processes window messages; false when this object went away meanwhile.
    bool ProcessMessages(bool wait);

    TMainWindow& w_;
    TCalcPage& page_;
    QPointer<QTcpSocket> peer_;
    QByteArray received_;
    TState state_ = TState::Request;
    bool closing_ = false;       // no further lines of this peer are read
    bool disconnected_ = false;  // the peer's end waits for the request
    bool serving_ = false;
    bool* alive_ = nullptr;  // cleared by the destructor during a request
    TQgisRequest pending_;
};
