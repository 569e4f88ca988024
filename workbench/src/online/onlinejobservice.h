#pragma once
// The online job service: its host, the PC identifier and the limits of
// what the workbench takes from it (all kept in QSettings("Vantaris",
// "PLUMORA"): onlineHost, cpuid, onlinePackageLimit, onlineAnswerLimit and
// onlineUnpackLimit, the limits in bytes), the addresses of its two pages,
// the request headers and the requests of the job and the withdrawal.
#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QString>
#include <QUrl>

#include "onlinejobhttp.h"
#include "proxysettings.h"

class QIODevice;
class QObject;

inline constexpr qint64 kDefaultPackageLimit = qint64(2) << 30;  // 2 GiB
inline constexpr qint64 kDefaultAnswerLimit = qint64(64) << 10;  // 64 KiB
inline constexpr qint64 kDefaultUnpackLimit = qint64(8) << 30;   // 8 GiB

struct TJobService {
    QString host;                                // host name, optionally ":" and a port
    QString cpuid;                               // PC identifier
    qint64 packageLimit = kDefaultPackageLimit;  // the downloaded job package
    qint64 answerLimit = kDefaultAnswerLimit;  // the one-line answers: sub-name, upload, withdrawal
    qint64 unpackLimit = kDefaultUnpackLimit;  // the files unpacked from a job package together

    // The stored values; a PC without an identifier gets a new one, which is
    // stored at once. A limit that is missing or not a positive whole number
    // takes its default.
    static TJobService FromSettings();
    // The host alone, without creating an identifier.
    static QString StoredHost();

    // "http://" + host + "/on-line/cr_pcinp.php?cmd=subname&type=pz&mid=" ...
    QUrl SubNameUrl(const QString& id) const;
    // "http://" + host + "/on-line/cr_pcinp.php?type=pz&mid=" ...
    QUrl PackageUrl(const QString& id) const;
    // "http://" + host + "/on-line/pcresult_upload.php"
    QUrl UploadUrl() const;
};

// The web address of the online modelling site shown at start.
QString JobServiceSite(const QString& host);

// A request to the service with the job client's Accept and User-Agent; a
// transfer that stalls for timeoutMs fails.
TJobHttpRequest JobServiceRequest(const QByteArray& method, const QUrl& url,
                                  const TProxyValues& proxy, int timeoutMs);

// An answer's text: UTF-8 when valid, else Windows-1250.
QString DecodeServiceAnswer(const QByteArray& bytes);

// How one request ended.
struct TServiceExchange {
    bool ownerGone = false;  // the owner went away while it waited
    TJobHttpError error = TJobHttpError::None;
    QString failure;  // Hungarian; empty on success
};

// Sends the request once and waits for its end, handling events as flags
// say; the answer's body goes to sink, at most limit bytes. The client is a
// child of owner.
TServiceExchange ServiceExchange(QObject* owner, const TJobHttpRequest& request, QIODevice* sink,
                                 qint64 limit, QEventLoop::ProcessEventsFlags flags);

// The form of a withdrawal: "torles" = "1", "mid", "cpuid".
QList<TFormPart> WithdrawalForm(const QString& id, const QString& cpuid);
