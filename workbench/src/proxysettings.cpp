/*
 * Keeps the proxy server, port, user and password, and turns them into Qt proxy settings. The
 * server, port, user and on switch come from QSettings. The password comes either from an older
 * complement-coded setting or, asynchronously, from the desktop keyring through the replaceable
 * TSecretStore. TProxySettings tracks a pending keyring read and where the password lives
 * (passStore), and emits PassStoreChanged when a read or a save's write answers. WaitForPassword
 * lets a caller block briefly for that answer, and Values packs the current fields into a
 * TProxyValues for ApplyTo.
 */
#include "proxysettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

const QString kOrganization = QStringLiteral("Vantaris");
const QString kApplication = QStringLiteral("PLUMORA");
const QString kPassKey = QStringLiteral("proxyPass");

// The desktop keyring through qtkeychain. The plain-text fallback of the
// library stays off: without a keyring service the answer is Unavailable.
class TKeyringStore : public TSecretStore {
 public:
  void Read(const QString& key, QObject* context, std::function<void(const TSecretResult&)> done) override {
    // The job deletes itself once finished; the callback is bound to context, so it is dropped if
    // context is destroyed before the keyring answers.
    auto* job = new QKeychain::ReadPasswordJob(KeyringService());
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, context, [done](QKeychain::Job* finished) {
      TSecretResult result;
      // NotFound is kept apart from other errors because it still shows that a keyring answered;
      // every other error is taken as no usable keyring.
      switch (finished->error()) {
        case QKeychain::NoError:
          result.status = TSecretResult::Ok;
          result.value = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
          break;
        case QKeychain::EntryNotFound: result.status = TSecretResult::NotFound; break;
        default: result.status = TSecretResult::Unavailable; break;
      }
      done(result);
    });
    job->start();
  }

  void Write(const QString& key, const QString& value, QObject* context,
             std::function<void(const TSecretResult&)> done) override {
    auto* job = new QKeychain::WritePasswordJob(KeyringService());
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, context, [done](QKeychain::Job* finished) {
      TSecretResult result;
      // Every write error, whatever its kind, is reported as Unavailable.
      result.status = finished->error() == QKeychain::NoError ? TSecretResult::Ok : TSecretResult::Unavailable;
      done(result);
    });
    job->start();
  }
};

// Set by SetSecretStore; while it is null, SecretStore returns the keyring-backed store.
TSecretStore* g_store = nullptr;

// An integer value; false when it is missing or no integer.
bool ReadInt(const QSettings& settings, const QString& name, int& value) {
  if (!settings.contains(name)) return false;
  bool ok = false;
  // A stored "8080" converts; a stored "abc" fails and leaves value untouched.
  const int v = settings.value(name).toInt(&ok);
  if (ok) value = v;
  return ok;
}

bool ReadText(const QSettings& settings, const QString& name, QString& value) {
  if (!settings.contains(name)) return false;
  const QVariant v = settings.value(name);
  if (!v.canConvert<QString>()) return false;
  value = v.toString();
  return true;
}

}  // namespace

void TProxyValues::ApplyTo(QNetworkAccessManager& client) const {
  // With the switch off, NoProxy makes the manager connect directly instead of using any
  // application-wide proxy.
  if (on)
    client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, server, static_cast<quint16>(port), user, pass));
  else
    client.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void TProxyValues::ApplyTo(QNetworkRequest& request) const {
  if (!on) return;
  // Basic credentials are the base64 of "user:pass" in UTF-8, so user "a" and password "b" give
  // "Basic YTpi".
  request.setRawHeader("Proxy-Authorization", "Basic " + (user + u':' + pass).toUtf8().toBase64());
}

QString EnDeCrypt(const QString& text) {
  QString out(text.size(), Qt::Uninitialized);
  // Each UTF-16 unit is bitwise complemented, so applying the function twice returns the input:
  // 0x0041 becomes 0xFFBE and then 0x0041 again.
  for (qsizetype i = 0; i < text.size(); ++i) out[i] = QChar(char16_t(~text.at(i).unicode()));
  return out;
}

TSecretStore& SecretStore() {
  static TKeyringStore keyring;
  // The keyring store is a function-local static, created on first use and shared by every caller.
  return g_store ? *g_store : keyring;
}

void SetSecretStore(TSecretStore* store) { g_store = store; }

QString KeyringService() { return QStringLiteral("Vantaris PLUMORA"); }

TProxySettings::TProxySettings(QObject* parent) : QObject(parent) {}

bool TProxySettings::ReadAtStart() {
  const QSettings settings(kOrganization, kApplication);
  // A missing or malformed value resets the port to kDefaultProxyPort and reports the proxy as
  // off; fields read before the failure keep their new values, and later ones are not read.
  auto failed = [this] {
    proxyPort = kDefaultProxyPort;
    return false;
  };
  if (!ReadText(settings, QStringLiteral("proxyServer"), proxyServer)) return failed();
  if (!ReadInt(settings, QStringLiteral("proxyPort"), proxyPort)) return failed();
  if (!ReadText(settings, QStringLiteral("proxyUser"), proxyUser)) return failed();
  // A password under the old key wins and counts as known, so no keyring read starts.
  if (settings.contains(kPassKey)) {
    // Older settings kept the complement form; the next OK moves it to the keyring.
    proxyPass = EnDeCrypt(settings.value(kPassKey).toString());
    passKnown_ = true;
  } else {
    StartPasswordRead();
  }
  int on = 0;
  // proxyOn is read last, so the password lookup has already begun even when the switch is
  // missing.
  if (!ReadInt(settings, QStringLiteral("proxyOn"), on)) return failed();
  return on != 0;
}

void TProxySettings::StartPasswordRead() {
  // readPending_ stays true until the keyring answers; ProbeKeyring and WaitForPassword depend on
  // it.
  readPending_ = true;
  SecretStore().Read(kPassKey, this, [this](const TSecretResult& result) {
    readPending_ = false;
    // A password saved from the dialog meanwhile has set passKnown_ and is not overwritten by the
    // stored one.
    if (result.status == TSecretResult::Ok && !passKnown_) proxyPass = result.value;
    // A write that answered meanwhile knows better.
    if (passStore == TPassStore::Unknown)
      passStore = result.status == TSecretResult::Unavailable ? TPassStore::MemoryOnly : TPassStore::Keyring;
    // Emitted on every answer, which also ends a WaitForPassword loop.
    emit PassStoreChanged();
  });
}

void TProxySettings::ProbeKeyring() {
  // Starts a read only when nothing has settled the store and no read is running, so repeated
  // calls do not stack jobs.
  if (passStore == TPassStore::Unknown && !readPending_) StartPasswordRead();
}

void TProxySettings::WriteProxyOn(bool on) {
  QSettings settings(kOrganization, kApplication);
  settings.setValue(QStringLiteral("proxyOn"), on ? 1 : 0);
}

void TProxySettings::SaveFromDialog(const QString& server, int port, const QString& user, const QString& pass) {
  {
    // Scoped so the settings object is destroyed, and its values written, before the keyring write
    // begins.
    QSettings settings(kOrganization, kApplication);
    settings.setValue(QStringLiteral("proxyOn"), 1);
    settings.setValue(QStringLiteral("proxyServer"), server);
    settings.setValue(QStringLiteral("proxyPort"), port);
    settings.setValue(QStringLiteral("proxyUser"), user);
    // Dropping the complement-coded password makes the next ReadAtStart ask the keyring instead.
    settings.remove(kPassKey);
  }
  proxyServer = server;
  proxyPort = port;
  proxyUser = user;
  proxyPass = pass;
  passKnown_ = true;
  // proxyPass keeps the password whether or not the keyring write succeeds; only passStore records
  // the outcome.
  SecretStore().Write(kPassKey, pass, this, [this](const TSecretResult& result) {
    passStore = result.status == TSecretResult::Ok ? TPassStore::Keyring : TPassStore::MemoryOnly;
    emit PassStoreChanged();
  });
}

void TProxySettings::WaitForPassword(int timeoutMs) {
  // Without a running read this returns at once; otherwise it waits for PassStoreChanged or
  // timeoutMs, whichever comes first, and processes all events meanwhile.
  if (!readPending_) return;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(this, &TProxySettings::PassStoreChanged, &loop, &QEventLoop::quit);
  timer.start(timeoutMs);
  loop.exec();
}

TProxyValues TProxySettings::Values(bool on) const {
  TProxyValues values;
  // on comes from the caller, not from the stored switch, so values can be built with the proxy
  // off whatever the settings say.
  values.on = on;
  values.server = proxyServer;
  values.port = proxyPort;
  values.user = proxyUser;
  values.pass = proxyPass;
  return values;
}
