#pragma once
// Proxy settings of the online jobs. The values live in
// QSettings("Vantaris", "PLUMORA"): proxyOn, proxyServer, proxyPort and
// proxyUser. The password never goes there: it is kept in the desktop
// keyring, and where no keyring service answers it stays in memory for the
// session only. Older settings kept it in complement form under proxyPass;
// that value is still read, and removed once the keyring holds its successor.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

inline constexpr int kDefaultProxyPort = 3128;

// What an HTTP client of the online jobs takes over before it sends.
struct TProxyValues {
    bool on = false;
    QString server;
    int port = kDefaultProxyPort;
    QString user;
    QString pass;
};

// The complement form of older settings: every UTF-16 code unit replaced by
// its bitwise complement; its own inverse.
QString EnDeCrypt(const QString& text);

// ---- Keyring -------------------------------------------------------------

struct TSecretResult {
    enum TStatus { Ok, NotFound, Unavailable };
    TStatus status = Unavailable;
    QString value;
};

// A store of secrets. Results arrive later, on the caller's thread, and only
// while context lives.
class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    virtual void Read(const QString& key, QObject* context,
                      std::function<void(const TSecretResult&)> done) = 0;
    virtual void Write(const QString& key, const QString& value, QObject* context,
                       std::function<void(const TSecretResult&)> done) = 0;
};

// The store in force: the desktop keyring unless a test has set another.
TSecretStore& SecretStore();
// Sets the store (not owned); nullptr restores the keyring.
void SetSecretStore(TSecretStore* store);
// The keyring's name for this program's secrets.
QString KeyringService();

// ---- Settings ----------------------------------------------------------------

// The proxy values of the main window, read once at start and written on
// every change of the check box and every OK of the dialog.
class TProxySettings : public QObject {
    Q_OBJECT

public:
    // Where the password in force is kept.
    enum class TPassStore {
        Unknown,    // the keyring has not been asked
        Pending,    // the keyring has not answered yet (a read or a write)
        Keyring,    // the keyring holds it
        NotHeld,    // the keyring answers but does not hold it (none stored, or it came from older
                    // settings)
        MemoryOnly  // no keyring answers: it lives for this session only
    };

    explicit TProxySettings(QObject* parent = nullptr);

    QString proxyServer;
    int proxyPort = kDefaultProxyPort;
    QString proxyUser;
    QString proxyPass;  // in clear, in memory only
    TPassStore passStore = TPassStore::Unknown;

    // Reads the settings as at start and returns the state of the check box:
    // server, port, user, password and on-flag in this order; a value that is
    // missing or of the wrong type stops the reading there, leaving the proxy
    // off with port 3128 (texts read before it keep their values). The
    // password comes from the keyring a moment later (see PasswordPending);
    // an older complement-form value in the settings is still read.
    bool ReadAtStart();
    // proxyOn := on; the key is created when missing.
    void WriteProxyOn(bool on);
    // OK of the dialog: proxyOn 1, server, port and user in the settings, the
    // password in the keyring; an older password in the settings is removed
    // once the keyring has taken the new one, and kept when it could not.
    // Without pass the password stays as it is (it was still being read when
    // the dialog showed). Takes the values into the fields too.
    void SaveFromDialog(const QString& server, int port, const QString& user,
                        const std::optional<QString>& pass);

    // Asks the keyring for the password when nobody has yet (the dialog shows
    // where the password is kept); an answer never replaces a password that
    // came from the settings or the dialog.
    void ProbeKeyring();
    // The keyring has not answered the read of the password yet.
    bool PasswordPending() const { return readPending_; }

    TProxyValues Values(bool on) const;

signals:
    // The keyring answered (read or write); passStore may have changed.
    void PassStoreChanged();

private:
    void StartPasswordRead();
    void SetPassStore(TPassStore store);

    bool readPending_ = false;
    bool passKnown_ = false;  // the password came from the settings or the dialog
    int writes_ = 0;          // keyring writes issued; the latest one decides passStore
};
