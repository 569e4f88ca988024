#pragma once
// The online job service: its host and the PC identifier (both kept in
// QSettings("Vantaris", "PLUMORA") as onlineHost and cpuid), the addresses
// of its two pages, the request headers and the blocking requests of the
// job and the withdrawal.
#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include "proxysettings.h"

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

struct TJobService {
  QString host;   // host name, optionally ":" and a port
  QString cpuid;  // PC identifier

  // The stored values; a PC without an identifier gets a new one, which is
  // stored at once.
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

// A request to the service: the job client's User-Agent and Accept headers,
// the proxy credentials when the proxy is on, no automatic redirects, and a
// transfer that stalls for timeoutMs fails.
QNetworkRequest JobServiceRequest(const QUrl& url, const TProxyValues& proxy, int timeoutMs);

// Empty when the reply succeeded (2xx), else its error text.
QString JobServiceFailure(const QNetworkReply& reply);

// An answer's text: UTF-8 when valid, else Windows-1250.
QString DecodeServiceAnswer(const QByteArray& bytes);

enum class TWaitMode {
  ProcessAll,       // the window stays usable (the job's requests)
  ExcludeUserInput  // the window takes no input (the withdrawal)
};

// GET and POST that wait for the answer, processing events as the mode
// says. Throw TWorkbenchError with the failure's text.
QByteArray ServiceGet(QNetworkAccessManager& client, const QNetworkRequest& request, TWaitMode mode);
QByteArray ServicePost(QNetworkAccessManager& client, const QNetworkRequest& request, QHttpMultiPart* body,
                       TWaitMode mode);

// The multipart form of a withdrawal: "torles" = "1", "mid", "cpuid".
QHttpMultiPart* WithdrawalForm(const QString& id, const QString& cpuid);
