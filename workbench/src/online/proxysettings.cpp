/*
 * Keeps the proxy values in QSettings and the password in a secret store, which is the desktop
 * keyring unless another store is set. ReadAtStart reads the settings and, unless an older
 * complement-form password is found, starts an asynchronous keyring read; SaveFromDialog writes
 * the settings and starts a keyring write. The answers to both arrive through callbacks on this
 * object, which update passStore and emit PassStoreChanged. readPending_, passKnown_ and the write
 * counter decide whether an answer may replace the password or the store shown.
 */
#include "proxysettings.h"

#include <QPointer>
#include <QSettings>
#include <qt6keychain/keychain.h>

namespace {

const QString kOrganization = QStringLiteral("Vantaris");
const QString kApplication = QStringLiteral("PLUMORA");
const QString kPassKey = QStringLiteral("proxyPass");

// The desktop keyring through qtkeychain. The plain-text fallback of the
// library stays off: without a keyring service the answer is Unavailable.
class TKeyringStore : public TSecretStore {
public:
    void Read(const QString& key, QObject* context,
              std::function<void(const TSecretResult&)> done) override {
        // The job deletes itself once finished; the callback is bound to context, so it is dropped
        // when context is destroyed before the answer arrives.
        auto* job = new QKeychain::ReadPasswordJob(KeyringService());
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, context, [done](QKeychain::Job* finished) {
            TSecretResult result;
            switch (finished->error()) {
                case QKeychain::NoError:
                    result.status = TSecretResult::Ok;
                    result.value = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
                    break;
                case QKeychain::EntryNotFound:
                    result.status = TSecretResult::NotFound;
                    break;
                // Any other error, including a missing keyring service, reads as Unavailable.
                default:
                    result.status = TSecretResult::Unavailable;
                    break;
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
            // A failed write of any kind counts as Unavailable; NotFound is never given here.
            result.status = finished->error() == QKeychain::NoError ? TSecretResult::Ok
                                                                    : TSecretResult::Unavailable;
            done(result);
        });
        job->start();
    }
};

// Not owned; nullptr means the keyring.
TSecretStore* g_store = nullptr;

// An integer value; false when it is missing or no integer.
bool ReadInt(const QSettings& settings, const QString& name, int& value) {
    if (!settings.contains(name)) return false;
    bool ok = false;
    // On failure value is left untouched, so callers keep what they had.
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

QString EnDeCrypt(const QString& text) {
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) out[i] = QChar(char16_t(~text.at(i).unicode()));
    return out;
}

TSecretStore& SecretStore() {
    // Created on the first call and kept from then on; a set g_store takes precedence over it.
    static TKeyringStore keyring;
    return g_store ? *g_store : keyring;
}

void SetSecretStore(TSecretStore* store) { g_store = store; }

QString KeyringService() { return QStringLiteral("Vantaris PLUMORA"); }

TProxySettings::TProxySettings(QObject* parent) : QObject(parent) {}

bool TProxySettings::ReadAtStart() {
    const QSettings settings(kOrganization, kApplication);
    // Every failure leaves the port at its default and the check box off; fields read before it
    // keep their values.
    auto failed = [this] {
        proxyPort = kDefaultProxyPort;
        return false;
    };
    if (!ReadText(settings, QStringLiteral("proxyServer"), proxyServer)) return failed();
    if (!ReadInt(settings, QStringLiteral("proxyPort"), proxyPort)) return failed();
    if (!ReadText(settings, QStringLiteral("proxyUser"), proxyUser)) return failed();
    if (settings.contains(kPassKey)) {
        // Older settings kept the complement form; the next OK moves it to the keyring.
        proxyPass = EnDeCrypt(settings.value(kPassKey).toString());
        passKnown_ = true;
    } else {
        // The answer arrives later; until then proxyPass stays as it is.
        StartPasswordRead();
    }
    int on = 0;
    // The keyring read started above goes on even when this read fails.
    if (!ReadInt(settings, QStringLiteral("proxyOn"), on)) return failed();
    return on != 0;
}

void TProxySettings::SetPassStore(TPassStore store) {
    passStore = store;
    // Emitted on every call, including when the value does not change.
    emit PassStoreChanged();
}

void TProxySettings::StartPasswordRead() {
    readPending_ = true;
    // While a write is in flight its answer owns passStore, so the read does not show Pending over
    // it.
    if (writes_ == 0) passStore = TPassStore::Pending;
    SecretStore().Read(kPassKey, this, [this](const TSecretResult& result) {
        readPending_ = false;
        // With passKnown_ set, the password came from the settings or the dialog, and the keyring
        // answer must not replace it.
        const bool fromSettings = passKnown_;
        if (result.status == TSecretResult::Ok && !passKnown_) proxyPass = result.value;
        TPassStore store = passStore;
        // A write issued meanwhile knows better.
        if (writes_ == 0) {
            // Example: the settings gave "abc" and the keyring answers Ok with "abc", giving
            // Keyring; an answer of "xyz" gives NotHeld and proxyPass stays "abc". NotFound gives
            // NotHeld.
            if (result.status == TSecretResult::Unavailable)
                store = TPassStore::MemoryOnly;
            else if (result.status == TSecretResult::Ok &&
                     (!fromSettings || result.value == proxyPass))
                store = TPassStore::Keyring;
            else
                store = TPassStore::NotHeld;
        }
        SetPassStore(store);
    });
}

void TProxySettings::ProbeKeyring() {
    // Only one read runs at a time, and only before anything has set passStore.
    if (passStore == TPassStore::Unknown && !readPending_) StartPasswordRead();
}

void TProxySettings::WriteProxyOn(bool on) {
    QSettings settings(kOrganization, kApplication);
    settings.setValue(QStringLiteral("proxyOn"), on ? 1 : 0);
}

void TProxySettings::SaveFromDialog(const QString& server, int port, const QString& user,
                                    const std::optional<QString>& pass) {
    {
        QSettings settings(kOrganization, kApplication);
        settings.setValue(QStringLiteral("proxyOn"), 1);
        settings.setValue(QStringLiteral("proxyServer"), server);
        settings.setValue(QStringLiteral("proxyPort"), port);
        settings.setValue(QStringLiteral("proxyUser"), user);
    }
    proxyServer = server;
    proxyPort = port;
    proxyUser = user;
    // With nullopt the keyring read is still pending, so the password and passStore stay as they
    // are.
    if (!pass) return;
    proxyPass = *pass;
    passKnown_ = true;
    // Each write gets a number, and only the answer to the latest one sets passStore. For example,
    // two OKs in a row give 1 and 2, and a late answer to write 1 changes nothing that is shown.
    const int write = ++writes_;
    SetPassStore(TPassStore::Pending);
    SecretStore().Write(kPassKey, *pass, this, [this, write](const TSecretResult& result) {
        const bool held = result.status == TSecretResult::Ok;
        // The older clear form goes only once the keyring holds the password.
        if (held) QSettings(kOrganization, kApplication).remove(kPassKey);
        if (write == writes_) SetPassStore(held ? TPassStore::Keyring : TPassStore::MemoryOnly);
    });
}

TProxyValues TProxySettings::Values(bool on) const {
    TProxyValues values;
    values.on = on;
    values.server = proxyServer;
    values.port = proxyPort;
    values.user = proxyUser;
    values.pass = proxyPass;
    return values;
}
