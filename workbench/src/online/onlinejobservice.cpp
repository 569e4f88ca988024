/*
 * Builds the settings-backed description of the online job service and the plain-HTTP requests
 * sent to it. FromSettings reads the host, the PC identifier and three byte limits from the
 * application's QSettings, creating and storing an identifier on first use. The URL helpers join
 * the host, fixed page paths and percent-encoded query values. ServiceExchange is the blocking
 * path: it starts a TJobHttp owned by owner, runs events through WaitForJobHttp, and copies the
 * outcome out before the client is deleted.
 */
#include "onlinejobservice.h"

#include <QPointer>
#include <QSettings>
#include <QUuid>

#include "textcodec.h"

namespace {

const QString kOrganization = QStringLiteral("Vantaris");
const QString kApplication = QStringLiteral("PLUMORA");
const QString kHostKey = QStringLiteral("onlineHost");
const QString kCpuIdKey = QStringLiteral("cpuid");
const QString kDefaultHost = QStringLiteral("online.vantaris.hu");

// Every byte except the unreserved characters is encoded, so "a&b" becomes "a%26b" and cannot
// split the query.
QString Encoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QUrl PageUrl(const QString& host, const QString& path, const QString& query = {}) {
    QUrl url(QStringLiteral("http://") + host + path);
    // In StrictMode an invalid percent sequence makes the URL invalid instead of being corrected.
    if (!query.isEmpty()) url.setQuery(query, QUrl::StrictMode);
    return url;
}

// A missing or non-numeric value sets ok false. "abc", "0" and "-5" all fall back, while "1048576"
// is kept.
qint64 StoredLimit(const QSettings& settings, const QString& key, qint64 fallback) {
    bool ok = false;
    const qint64 value = settings.value(key).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

}  // namespace

TJobService TJobService::FromSettings() {
    TJobService service;
    service.host = StoredHost();
    QSettings settings(kOrganization, kApplication);
    service.cpuid = settings.value(kCpuIdKey).toString();
    if (service.cpuid.isEmpty()) {
        service.cpuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        settings.setValue(kCpuIdKey, service.cpuid);
    }
    service.packageLimit =
        StoredLimit(settings, QStringLiteral("onlinePackageLimit"), kDefaultPackageLimit);
    service.answerLimit =
        StoredLimit(settings, QStringLiteral("onlineAnswerLimit"), kDefaultAnswerLimit);
    service.unpackLimit =
        StoredLimit(settings, QStringLiteral("onlineUnpackLimit"), kDefaultUnpackLimit);
    return service;
}

QString TJobService::StoredHost() {
    const QSettings settings(kOrganization, kApplication);
    // A host of only whitespace counts as missing.
    const QString host = settings.value(kHostKey).toString().trimmed();
    return host.isEmpty() ? kDefaultHost : host;
}

QUrl TJobService::SubNameUrl(const QString& id) const {
    return PageUrl(host, QStringLiteral("/on-line/cr_pcinp.php"),
                   QStringLiteral("cmd=subname&type=pz&mid=") + Encoded(id) +
                       QStringLiteral("&cpuid=") + Encoded(cpuid));
}

QUrl TJobService::PackageUrl(const QString& id) const {
    return PageUrl(
        host, QStringLiteral("/on-line/cr_pcinp.php"),
        QStringLiteral("type=pz&mid=") + Encoded(id) + QStringLiteral("&cpuid=") + Encoded(cpuid));
}

QUrl TJobService::UploadUrl() const {
    return PageUrl(host, QStringLiteral("/on-line/pcresult_upload.php"));
}

QString JobServiceSite(const QString& host) {
    return QStringLiteral("http://") + host + QStringLiteral("/on-line/");
}

TJobHttpRequest JobServiceRequest(const QByteArray& method, const QUrl& url,
                                  const TProxyValues& proxy, int timeoutMs) {
    TJobHttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = {{"Accept", "text/html, */*"},
                       {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}};
    request.proxy = proxy;
    request.stallTimeoutMs = timeoutMs;
    return request;
}

QString DecodeServiceAnswer(const QByteArray& bytes) { return DecodeText(bytes).text; }

TServiceExchange ServiceExchange(QObject* owner, const TJobHttpRequest& request, QIODevice* sink,
                                 qint64 limit, QEventLoop::ProcessEventsFlags flags) {
    TServiceExchange result;
    auto* http = new TJobHttp(owner);
    http->Start(request, sink, limit);
    // On false, the client is left untouched because it was destroyed with owner. error stays
    // None, so callers must test ownerGone first.
    if (!WaitForJobHttp(*http, flags)) {
        result.ownerGone = true;
        return result;
    }
    result.error = http->Error();
    result.failure = http->ErrorText();
    // Error and text are read before deleteLater, which defers destruction to the event loop.
    http->deleteLater();
    return result;
}

QList<TFormPart> WithdrawalForm(const QString& id, const QString& cpuid) {
    TFormPart torles;
    torles.name = QStringLiteral("torles");
    torles.value = QStringLiteral("1");
    TFormPart mid;
    mid.name = QStringLiteral("mid");
    mid.value = id;
    TFormPart pc;
    pc.name = QStringLiteral("cpuid");
    pc.value = cpuid;
    return {torles, mid, pc};
}
