/*
 * Builds the addresses and requests of the online job service and runs blocking GET and POST calls
 * against it. TJobService holds the host and PC identifier read from the program's QSettings. Its
 * URL methods feed JobServiceRequest, and the request goes to ServiceGet or ServicePost. Both hand
 * the reply to Wait, which spins a local event loop until the reply finishes. Wait then raises a
 * network error or a non-2xx status as a TWorkbenchError through JobServiceFailure, or else
 * returns the raw body for DecodeServiceAnswer.
 */
#include "onlinejobservice.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QUuid>

#include "textcodec.h"
#include "workbencherror.h"

namespace {

const QString kOrganization = QStringLiteral("Vantaris");
const QString kApplication = QStringLiteral("PLUMORA");
const QString kHostKey = QStringLiteral("onlineHost");
const QString kCpuIdKey = QStringLiteral("cpuid");
const QString kDefaultHost = QStringLiteral("online.vantaris.hu");

// Percent-encodes every reserved character, so an id such as "a&b" becomes "a%26b" and cannot
// split the query into extra fields.
QString Encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QUrl PageUrl(const QString& host, const QString& path, const QString& query = {}) {
  QUrl url(QStringLiteral("http://") + host + path);
  // StrictMode takes the query as given, which works because each value was already
  // percent-encoded by Encoded; an empty query leaves the URL without a '?'.
  if (!query.isEmpty()) url.setQuery(query, QUrl::StrictMode);
  return url;
}

QByteArray Wait(QNetworkReply* reply, TWaitMode mode) {
  // The QPointer turns null if the reply is destroyed while the loop runs, so the check after the
  // loop never touches a freed object.
  QPointer<QNetworkReply> guard(reply);
  if (!reply->isFinished()) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The client may go away with the window meanwhile.
    QObject::connect(reply, &QObject::destroyed, &loop, &QEventLoop::quit);
    // ExcludeUserInputEvents keeps timers and network events flowing while clicks and keys wait,
    // so the window cannot start another action during the request.
    loop.exec(mode == TWaitMode::ExcludeUserInput ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
  }
  if (!guard) throw TWorkbenchError(QStringLiteral("A kérés megszakadt."));
  const QString failure = JobServiceFailure(*reply);
  // The body is read only on success, and the reply is scheduled for deletion before the throw, so
  // neither path keeps it.
  const QByteArray bytes = failure.isEmpty() ? reply->readAll() : QByteArray();
  reply->deleteLater();
  if (!failure.isEmpty()) throw TWorkbenchError(failure);
  return bytes;
}

}  // namespace

TJobService TJobService::FromSettings() {
  TJobService service;
  service.host = StoredHost();
  QSettings settings(kOrganization, kApplication);
  service.cpuid = settings.value(kCpuIdKey).toString();
  // A missing identifier is generated once as an upper-case UUID without braces and written back,
  // so later starts send the same cpuid.
  if (service.cpuid.isEmpty()) {
    service.cpuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    settings.setValue(kCpuIdKey, service.cpuid);
  }
  return service;
}

QString TJobService::StoredHost() {
  const QSettings settings(kOrganization, kApplication);
  const QString host = settings.value(kHostKey).toString().trimmed();
  // A value of only whitespace counts as unset.
  return host.isEmpty() ? kDefaultHost : host;
}

QUrl TJobService::SubNameUrl(const QString& id) const {
  // Differs from PackageUrl only by the leading cmd=subname field.
  return PageUrl(host, QStringLiteral("/on-line/cr_pcinp.php"),
                 QStringLiteral("cmd=subname&type=pz&mid=") + Encoded(id) + QStringLiteral("&cpuid=") + Encoded(cpuid));
}

QUrl TJobService::PackageUrl(const QString& id) const {
  return PageUrl(host, QStringLiteral("/on-line/cr_pcinp.php"),
                 QStringLiteral("type=pz&mid=") + Encoded(id) + QStringLiteral("&cpuid=") + Encoded(cpuid));
}

QUrl TJobService::UploadUrl() const { return PageUrl(host, QStringLiteral("/on-line/pcresult_upload.php")); }

QString JobServiceSite(const QString& host) { return QStringLiteral("http://") + host + QStringLiteral("/on-line/"); }

QNetworkRequest JobServiceRequest(const QUrl& url, const TProxyValues& proxy, int timeoutMs) {
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "text/html, */*");
  request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
  // Redirects are not followed, so a 3xx answer reaches JobServiceFailure as a failure, for
  // example "HTTP/1.1 302 Found".
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(timeoutMs);
  proxy.ApplyTo(request);
  return request;
}

QString JobServiceFailure(const QNetworkReply& reply) {
  // A transport error wins over the HTTP status and is reported with Qt's own text.
  if (reply.error() != QNetworkReply::NoError) return reply.errorString();
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status < 200 || status > 299) {
    const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // For 404 with reason "Not Found" this gives "HTTP/1.1 404 Not Found"; with no reason
    // trimmed() drops the trailing space, and a missing status reads as 0.
    return QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(reason).trimmed();
  }
  return {};
}

QString DecodeServiceAnswer(const QByteArray& bytes) { return DecodeText(bytes).text; }

QByteArray ServiceGet(QNetworkAccessManager& client, const QNetworkRequest& request, TWaitMode mode) {
  if (!request.url().isValid() || request.url().host().isEmpty())
    throw TWorkbenchError(QStringLiteral("Hibás cím: ") + request.url().toString());
  return Wait(client.get(request), mode);
}

QByteArray ServicePost(QNetworkAccessManager& client, const QNetworkRequest& request, QHttpMultiPart* body,
                       TWaitMode mode) {
  if (!request.url().isValid() || request.url().host().isEmpty()) {
    // The caller hands over the body, so it is freed here when no request takes it.
    delete body;
    throw TWorkbenchError(QStringLiteral("Hibás cím: ") + request.url().toString());
  }
  QNetworkReply* reply = client.post(request, body);
  // Parented to the reply so the form lives as long as the upload and goes with the reply's
  // deferred deletion in Wait.
  body->setParent(reply);
  return Wait(reply, mode);
}

QHttpMultiPart* WithdrawalForm(const QString& id, const QString& cpuid) {
  // The caller owns the returned form until it is passed to ServicePost.
  auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  const std::pair<QString, QString> fields[] = {
      {QStringLiteral("torles"), QStringLiteral("1")}, {QStringLiteral("mid"), id}, {QStringLiteral("cpuid"), cpuid}};
  for (const auto& [name, value] : fields) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value.toUtf8());
    form->append(part);
  }
  return form;
}
