// Proxy settings: reading them at start, the check box and the dialog, the
// password kept in the keyring (or only in memory when there is none, never
// in the settings), and every HTTP client of the online jobs going through
// a proxy stand-in on 127.0.0.1 with the basic credentials from the start.
#include <qt6keychain/keychain.h>

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include "mainwindow.h"
#include "onlinejob.h"
#include "onlinejobhttp.h"
#include "onlinejobstandin.h"
#include "proxysettings.h"
#include "proxysettingsform.h"
#include "resultpackage.h"
#include "resultpackagethreads.h"
#include "scripteddialogs.h"
#include "workbenchpages.h"
#include "windowkit.h"

namespace {

// The organization and application names the tests use for every QSettings read and write.
// initTestCase redirects their files into the scratch folder.
const QString kOrg = QStringLiteral("Vantaris");
const QString kApp = QStringLiteral("PLUMORA");

// A keyring of our own: answers come a moment later, as from the real one,
// or only when the test releases them (a keyring slow to unlock).
class TMemorySecretStore : public TSecretStore {
public:
    // When false, each read and write answers Unavailable, and a write stores nothing. It is
    // checked when the answer runs, not when Read or Write is called.
    bool available = true;
    // While true, answers queue in held_ instead of being posted. This is how the tests model a
    // keyring that is slow to unlock, until Release posts them.
    bool hold = false;
    // The stored secrets by key. Tests seed "proxyPass" here before building a TFixture, so the
    // read at start can find it.
    QHash<QString, QString> values;

    // The outcome is decided inside the deferred answer, so changing available or values between
    // the call and the answer changes what the caller gets.
    void Read(const QString& key, QObject* context,
              std::function<void(const TSecretResult&)> done) override {
        Answer(context, [this, key, done] {
            TSecretResult result;
            if (!available) {
                result.status = TSecretResult::Unavailable;
            } else if (values.contains(key)) {
                result.status = TSecretResult::Ok;
                result.value = values.value(key);
            } else {
                result.status = TSecretResult::NotFound;
            }
            done(result);
        });
    }
    // Like Read, availability is checked only when the answer runs. The value reaches values only
    // with an Ok result, so a failed write leaves an older entry untouched.
    void Write(const QString& key, const QString& value, QObject* context,
               std::function<void(const TSecretResult&)> done) override {
        Answer(context, [this, key, value, done] {
            TSecretResult result;
            result.status = available ? TSecretResult::Ok : TSecretResult::Unavailable;
            if (available) values[key] = value;
            done(result);
        });
    }
    // Lets the held answers come.
    void Release() {
        // hold is cleared first, so answers requested after this go straight to the event loop.
        // std::exchange empties held_ at once, so Held() reads 0 right after. An answer whose
        // context has been destroyed is dropped rather than run against a dead fixture.
        hold = false;
        for (const auto& [context, answer] : std::exchange(held_, {}))
            if (context) QTimer::singleShot(0, context, answer);
    }
    // The number of answers waiting for Release. dialogWhileKeyringSlow uses it to tell whether a
    // keyring write was queued.
    qsizetype Held() const { return held_.size(); }

private:
    // In both paths the callback runs later from the event loop, never inside the Read or Write
    // call, as with an asynchronous keyring. singleShot with a context skips the answer if that
    // context is gone.
    void Answer(QObject* context, std::function<void()> answer) {
        if (hold)
            held_.append({context, std::move(answer)});
        else
            QTimer::singleShot(0, context, std::move(answer));
    }
    // Each context is held through QPointer, so Release can tell when the object that asked was
    // deleted meanwhile.
    QList<QPair<QPointer<QObject>, std::function<void()>>> held_;
};

// Member order matters: w is built before pages, whose initializer installs the pages into it, and
// page is taken from pages.online only after that.
struct TFixture {
    TMainWindow w;
    TWorkbenchPages pages;
    TOnlineJobPage* page;
    TFixture() : pages(InstallWorkbenchPages(w)), page(pages.online) {
        // Bounds each online request, so a failing request ends well inside the tests' own
        // timeouts.
        page->requestTimeoutMs = 5000;
    }
    // Lets the keyring's answer to the read at start arrive.
    void SettleKeyring() { QTRY_VERIFY_WITH_TIMEOUT(!page->proxy->PasswordPending(), 5000); }
};

// Acts on the proxy dialog once it shows (opened by the click that follows);
// a dialog the action leaves open is cancelled.
void WhenDialogShows(TProxyForm* form, std::function<void(TProxyForm&)> act) {
    // The dialog is modal, so the click that opens it does not return until the dialog closes. A
    // 10 ms timer, parented to the form, does the acting from inside that modal loop.
    auto* timer = new QTimer(form);
    // The counter lives on the heap because the lambda copies its captures. The pointer stays
    // shared and is freed once the timer stops.
    auto* tries = new int(0);
    QObject::connect(timer, &QTimer::timeout, form, [=] {
        // Keeps polling while the dialog is hidden, for up to 500 ticks (about five seconds). On
        // the tick it shows, or after the last try, polling stops.
        if (!form->isVisible() && ++*tries < 500) return;
        timer->stop();
        timer->deleteLater();
        delete tries;
        // On timeout the dialog never showed, so act is not called.
        if (!form->isVisible()) return;
        act(*form);
        // Rejecting any dialog the action left open ends the modal loop, so the test's click
        // returns.
        if (form->isVisible()) form->reject();
    });
    timer->start(10);
}

// Joins the raw bytes of every file under the folder, subfolders included. A test can then search
// for a secret whatever format QSettings used. Files that cannot be opened are skipped.
QByteArray SettingsFileBytes(const QString& configDir) {
    QByteArray all;
    QDirIterator it(configDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    return all;
}

// A fresh QSettings on each call, so the result reflects what has been written so far.
QStringList Keys() { return QSettings(kOrg, kApp).allKeys(); }

}  // namespace

// Each private slot is one test. Qt Test calls initTestCase once, then init before and cleanup
// after every test, including each data row.
class TProxyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noKeyAtStart();
    void readAtStart_data();
    void readAtStart();
    void dialogRoundTrip();
    void cancelEscAndCloseButton();
    void olderPasswordLeavesSettingsForKeyringOnly_data();
    void olderPasswordLeavesSettingsForKeyringOnly();
    void withoutKeyringPasswordStaysInMemory();
    void realKeyringNeverWritesSettings();
    void clientsUseProxyWithCredentials();
    void proxyRefusesWrongCredentials();
    void credentialsSentAsTyped_data();
    void credentialsSentAsTyped();
    void jobWaitsForSlowKeyring();
    void noPasswordNoRequest();
    void dialogWhileKeyringSlow_data();
    void dialogWhileKeyringSlow();
    void secretsNeverShownOrLogged();

private:
    // Temporary folder for the config files, the work folders and the result zips. It is removed
    // when the test object goes.
    QTemporaryDir scratch_;
    QString configDir_;
    // One in-memory keyring shared by all tests. init resets it before each one.
    TMemorySecretStore keyring_;
};

void TProxyTest::initTestCase() {
    QVERIFY(scratch_.isValid());
    configDir_ = scratch_.filePath("config");
    // Our settings go to a folder of their own, never to the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir_);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir_);
}

void TProxyTest::init() {
    // Each test starts with no settings key at all.
    QSettings(kOrg, kApp).clear();
    // Answers still held by the previous test are released first. Those whose fixture was
    // destroyed are dropped, and hold ends up false.
    keyring_.Release();
    keyring_.available = true;
    keyring_.values.clear();
    // From here the code under test reaches the in-memory keyring. cleanup puts nullptr back after
    // each test.
    SetSecretStore(&keyring_);
}

void TProxyTest::cleanup() { SetSecretStore(nullptr); }

void TProxyTest::noKeyAtStart() {
    TFixture f;
    f.SettleKeyring();
    QVERIFY(!Named<QCheckBox>(*f.page, "cbProxy")->isChecked());
    QVERIFY(!Named<QPushButton>(*f.page, "sbSetproxy")->isEnabled());
    // With no stored settings the port falls back to 3128 and the text fields stay empty.
    QCOMPARE(f.page->proxy->proxyPort, 3128);
    QVERIFY(f.page->proxy->proxyServer.isEmpty() && f.page->proxy->proxyUser.isEmpty() &&
            f.page->proxy->proxyPass.isEmpty());
    // Reading at start writes no defaults back.
    QCOMPARE(Keys(), QStringList());  // reading writes nothing

    // The first click creates the key with proxyOn only.
    Named<QCheckBox>(*f.page, "cbProxy")->click();
    QVERIFY(Named<QPushButton>(*f.page, "sbSetproxy")->isEnabled());
    QCOMPARE(Keys(), QStringList({"proxyOn"}));
    // proxyOn is stored as 1 or 0, not as a bool.
    QCOMPARE(QSettings(kOrg, kApp).value("proxyOn").toInt(), 1);
    Named<QCheckBox>(*f.page, "cbProxy")->click();
    QVERIFY(!Named<QPushButton>(*f.page, "sbSetproxy")->isEnabled());
    QCOMPARE(QSettings(kOrg, kApp).value("proxyOn").toInt(), 0);
}

// Each row gives the settings to store, the keyring password (empty means none is seeded), and the
// values the window should show after start.
void TProxyTest::readAtStart_data() {
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("keyringPass");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    const QVariantMap all{
        {"proxyOn", 1}, {"proxyServer", "proxy.helyi"}, {"proxyPort", 8080}, {"proxyUser", "béla"}};
    QTest::newRow("all, on") << all << "jelszó" << true << "proxy.helyi" << 8080 << "béla"
                             << "jelszó";
    QVariantMap off = all;
    off["proxyOn"] = 0;
    QTest::newRow("all, off") << off << "jelszó" << false << "proxy.helyi" << 8080 << "béla"
                              << "jelszó";
    QVariantMap noOn = all;
    noOn.remove("proxyOn");
    // Without proxyOn the proxy is off and the stored port 8080 gives way to 3128. Server, user
    // and password are still read.
    QTest::newRow("no proxyOn") << noOn << "jelszó" << false << "proxy.helyi" << 3128 << "béla"
                                << "jelszó";
    QVariantMap badPort = all;
    badPort["proxyPort"] = "nyolc";
    // A port that is not a number discards everything but the server: off, 3128, no user and no
    // password, even though the keyring holds one.
    QTest::newRow("port no number") << badPort << "jelszó" << false << "proxy.helyi" << 3128 << ""
                                    << "";
    QVariantMap noServer = all;
    noServer.remove("proxyServer");
    // Without a server the other stored values are dropped the same way.
    QTest::newRow("no server") << noServer << "jelszó" << false << "" << 3128 << ""
                               << "";
    QVariantMap older = all;
    // An older password kept in the settings in complement form. No keyring entry is seeded, so
    // the password must come from the settings.
    older["proxyPass"] = EnDeCrypt("régi titok");
    QTest::newRow("complement form") << older << "" << true << "proxy.helyi" << 8080 << "béla"
                                     << "régi titok";
    // The keyring answers NotFound. The proxy is still on, with an empty password.
    QTest::newRow("no password in the keyring")
        << all << QString() << true << "proxy.helyi" << 8080 << "béla"
        << "";
}

void TProxyTest::readAtStart() {
    QFETCH(QVariantMap, stored);
    QFETCH(QString, keyringPass);
    QFETCH(bool, on);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, pass);
    {
        QSettings settings(kOrg, kApp);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    // An empty column leaves the keyring without an entry, so its read answers NotFound.
    if (!keyringPass.isEmpty()) keyring_.values["proxyPass"] = keyringPass;
    TFixture f;
    f.SettleKeyring();
    QCOMPARE(Named<QCheckBox>(*f.page, "cbProxy")->isChecked(), on);
    QCOMPARE(Named<QPushButton>(*f.page, "sbSetproxy")->isEnabled(), on);
    QCOMPARE(f.page->proxy->proxyServer, server);
    QCOMPARE(f.page->proxy->proxyPort, port);
    QCOMPARE(f.page->proxy->proxyUser, user);
    QCOMPARE(f.page->proxy->proxyPass, pass);
    // The check box writes proxyOn back as it was.
    QCOMPARE(QSettings(kOrg, kApp).value("proxyOn"), stored.value("proxyOn"));
}

void TProxyTest::dialogRoundTrip() {
    {
        TFixture f;
        // The check box has to be ticked first, because sbSetproxy is disabled otherwise.
        Named<QCheckBox>(*f.page, "cbProxy")->click();
        // Armed before the click that opens the modal dialog, because that click blocks until the
        // dialog closes.
        WhenDialogShows(Named<TProxyForm>(*f.page, "ProxyForm"), [](TProxyForm& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Proxy szerver paraméterek"));
            QCOMPARE(d.seProxyPort->value(), 3128);
            QCOMPARE(d.seProxyPort->minimum(), 1);
            QCOMPARE(d.seProxyPort->maximum(), 65535);
            QCOMPARE(d.eProxyPass->echoMode(), QLineEdit::Password);
            // The keyring answers but holds no password yet.
            QCOMPARE(d.lbPassStore->text(),
                     QStringLiteral("A jelszót az OK gomb a rendszer kulcstartójába menti."));
            d.eProxyServer->setText("10.0.0.8");
            // The spin box clamps 70000 to its maximum, so 65535 is what gets stored.
            d.seProxyPort->setValue(70000);  // kept within bounds
            d.eProxyUser->setText("géza");
            d.eProxyPass->setText("Jelszó-ŐŰ-1");
            d.btnOK->click();
        });
        Named<QPushButton>(*f.page, "sbSetproxy")->click();
        // OK sets changed, and the typed values then reach the window's fields.
        QVERIFY(Named<TProxyForm>(*f.page, "ProxyForm")->changed);
        QCOMPARE(f.page->proxy->proxyServer, QStringLiteral("10.0.0.8"));
        QCOMPARE(f.page->proxy->proxyPort, 65535);
        QCOMPARE(f.page->proxy->proxyUser, QStringLiteral("géza"));
        QCOMPARE(f.page->proxy->proxyPass, QStringLiteral("Jelszó-ŐŰ-1"));
        // The keyring write is answered asynchronously, so this waits for it.
        QTRY_COMPARE_WITH_TIMEOUT(keyring_.values.value("proxyPass"), QStringLiteral("Jelszó-ŐŰ-1"),
                                  5000);
        // After OK the hidden dialog keeps no copy of the password.
        QVERIFY(Named<TProxyForm>(*f.page, "ProxyForm")
                    ->eProxyPass->text()
                    .isEmpty());  // not kept in the hidden dialog
    }
    // Checked after the first fixture is destroyed.
    const QSettings settings(kOrg, kApp);
    QCOMPARE(settings.value("proxyOn").toInt(), 1);
    QCOMPARE(settings.value("proxyServer").toString(), QStringLiteral("10.0.0.8"));
    QCOMPARE(settings.value("proxyPort").toInt(), 65535);
    QCOMPARE(settings.value("proxyUser").toString(), QStringLiteral("géza"));
    // The password goes to the keyring only: it is not under proxyPass and appears nowhere in the
    // settings files' bytes.
    QVERIFY(!settings.contains("proxyPass"));
    QVERIFY(!SettingsFileBytes(configDir_).contains("Jelszó"));

    // The next start reads everything back; the dialog shows the stored values.
    TFixture f;
    f.SettleKeyring();
    QVERIFY(Named<QCheckBox>(*f.page, "cbProxy")->isChecked());
    QCOMPARE(f.page->proxy->proxyPass, QStringLiteral("Jelszó-ŐŰ-1"));
    WhenDialogShows(Named<TProxyForm>(*f.page, "ProxyForm"), [](TProxyForm& d) {
        QCOMPARE(d.eProxyServer->text(), QStringLiteral("10.0.0.8"));
        QCOMPARE(d.seProxyPort->value(), 65535);
        QCOMPARE(d.eProxyUser->text(), QStringLiteral("géza"));
        QCOMPARE(d.eProxyPass->text(), QStringLiteral("Jelszó-ŐŰ-1"));
        QCOMPARE(d.lbPassStore->text(), QStringLiteral("A jelszót a rendszer kulcstartója őrzi."));
        d.btnCancel->click();
    });
    Named<QPushButton>(*f.page, "sbSetproxy")->click();
}

// "Mégsem" and Esc change nothing; the close button leaves changed as it
// was, so after an earlier OK the typed values reach the window's fields
// (but only OK stores them).
void TProxyTest::cancelEscAndCloseButton() {
    {
        QSettings settings(kOrg, kApp);
        settings.setValue("proxyOn", 1);
        settings.setValue("proxyServer", "a");
        settings.setValue("proxyPort", 1000);
        settings.setValue("proxyUser", "u");
    }
    keyring_.values["proxyPass"] = "p";
    TFixture f;
    f.SettleKeyring();
    // A snapshot of the settings files. No step below, not even the final take-over, may change
    // it.
    const QByteArray before = SettingsFileBytes(configDir_);
    auto edit = [](TProxyForm& d) {
        d.eProxyServer->setText("b");
        d.seProxyPort->setValue(2000);
        d.eProxyUser->setText("v");
        d.eProxyPass->setText("q");
    };
    auto fields = [&] {
        return QStringList{f.page->proxy->proxyServer, QString::number(f.page->proxy->proxyPort),
                           f.page->proxy->proxyUser, f.page->proxy->proxyPass};
    };
    // The values stored before the test, in the order fields() lists them.
    const QStringList stored{"a", "1000", "u", "p"};
    WhenDialogShows(Named<TProxyForm>(*f.page, "ProxyForm"), [&](TProxyForm& d) {
        edit(d);
        d.btnCancel->click();
    });
    Named<QPushButton>(*f.page, "sbSetproxy")->click();
    // Cancel leaves changed false, so the window keeps its values.
    QVERIFY(!Named<TProxyForm>(*f.page, "ProxyForm")->changed);
    QCOMPARE(fields(), stored);
    WhenDialogShows(Named<TProxyForm>(*f.page, "ProxyForm"), [&](TProxyForm& d) {
        edit(d);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    Named<QPushButton>(*f.page, "sbSetproxy")->click();
    QVERIFY(!Named<TProxyForm>(*f.page, "ProxyForm")->changed);
    QCOMPARE(fields(), stored);
    // The close button with changed cleared: nothing is taken.
    WhenDialogShows(Named<TProxyForm>(*f.page, "ProxyForm"), [&](TProxyForm& d) {
        edit(d);
        d.close();
    });
    Named<QPushButton>(*f.page, "sbSetproxy")->click();
    QVERIFY(!Named<TProxyForm>(*f.page, "ProxyForm")->changed);
    QCOMPARE(fields(), stored);
    // After an earlier OK the close button keeps changed set, and the fields
    // are taken over.
    Named<TProxyForm>(*f.page, "ProxyForm")->changed = true;
    WhenDialogShows(Named<TProxyForm>(*f.page, "ProxyForm"), [&](TProxyForm& d) {
        edit(d);
        d.close();
    });
    Named<QPushButton>(*f.page, "sbSetproxy")->click();
    QVERIFY(Named<TProxyForm>(*f.page, "ProxyForm")->changed);
    // The closed dialog's values reach the window's fields.
    QCOMPARE(fields(), QStringList({"b", "2000", "v", "q"}));
    // Taking them over writes neither the settings nor the keyring.
    QCOMPARE(SettingsFileBytes(configDir_), before);
    QCOMPARE(keyring_.values.value("proxyPass"), QStringLiteral("p"));
}

void TProxyTest::olderPasswordLeavesSettingsForKeyringOnly_data() {
    QTest::addColumn<bool>("keyringTakesIt");
    QTest::newRow("keyring takes it") << true;
    QTest::newRow("keyring fails") << false;
}

// An older password in the settings (complement form) goes from there only
// once the keyring holds its successor; while the keyring has not answered,
// and when it could not take it, the older one stays for the next start.
void TProxyTest::olderPasswordLeavesSettingsForKeyringOnly() {
    QFETCH(bool, keyringTakesIt);
    // Applying EnDeCrypt twice returns the input, so one function both encodes and decodes.
    QCOMPARE(EnDeCrypt(EnDeCrypt("őű x")), QStringLiteral("őű x"));
    // 'A' is 0x0041 and 0xFFFF minus that is 0xFFBE, which matches each UTF-16 unit being
    // complemented.
    QCOMPARE(EnDeCrypt("A").at(0).unicode(), char16_t(0xFFBE));
    // The dialog's static EnDeCrypt and the free function agree.
    QCOMPARE(TProxyForm::EnDeCrypt("A"), EnDeCrypt("A"));
    {
        QSettings settings(kOrg, kApp);
        settings.setValue("proxyOn", 1);
        settings.setValue("proxyServer", "p");
        settings.setValue("proxyPort", 3128);
        settings.setValue("proxyUser", "u");
        settings.setValue("proxyPass", EnDeCrypt("régi"));
    }
    {
        TFixture f;
        // There is no SettleKeyring here: the older password from the settings is there right
        // after start.
        QCOMPARE(f.page->proxy->proxyPass, QStringLiteral("régi"));
        // These are set after start, so the read at start is already posted rather than held. Its
        // availability is still checked when it runs.
        keyring_.available = keyringTakesIt;
        keyring_.hold = true;
        WhenDialogShows(Named<TProxyForm>(*f.page, "ProxyForm"), [](TProxyForm& d) {
            QCOMPARE(d.eProxyPass->text(), QStringLiteral("régi"));
            d.btnOK->click();
        });
        Named<QPushButton>(*f.page, "sbSetproxy")->click();
        // The keyring write is held, so the older password must still be in the settings.
        QVERIFY(QSettings(kOrg, kApp).contains("proxyPass"));  // the keyring has not answered yet
        keyring_.Release();
        // Waits until the outcome of the keyring write is known.
        QTRY_VERIFY_WITH_TIMEOUT(f.page->proxy->passStore != TProxySettings::TPassStore::Pending,
                                 5000);
        QCOMPARE(keyring_.values.value("proxyPass"),
                 keyringTakesIt ? QStringLiteral("régi") : QString());
        // The settings entry goes only if the keyring took the password. Otherwise it stays for
        // the next start.
        QCOMPARE(QSettings(kOrg, kApp).contains("proxyPass"), !keyringTakesIt);
    }
    // The next start still has the password.
    keyring_.available = true;
    TFixture f;
    f.SettleKeyring();
    QCOMPARE(f.page->proxy->proxyPass, QStringLiteral("régi"));
}

void TProxyTest::withoutKeyringPasswordStaysInMemory() {
    // Every keyring read and write now answers Unavailable.
    keyring_.available = false;
    {
        TFixture f;
        Named<QCheckBox>(*f.page, "cbProxy")->click();
        WhenDialogShows(Named<TProxyForm>(*f.page, "ProxyForm"), [](TProxyForm& d) {
            d.eProxyServer->setText("px");
            d.eProxyPass->setText("csak-memoria");
            d.btnOK->click();
        });
        Named<QPushButton>(*f.page, "sbSetproxy")->click();
        // The failed write leaves the password in memory only.
        QTRY_COMPARE_WITH_TIMEOUT(f.page->proxy->passStore, TProxySettings::TPassStore::MemoryOnly,
                                  5000);
        QCOMPARE(f.page->proxy->proxyPass, QStringLiteral("csak-memoria"));
        QVERIFY(Named<TProxyForm>(*f.page, "ProxyForm")
                    ->lbPassStore->text()
                    .startsWith("Nem érhető el kulcstartó"));
        // The password is searched for both as raw bytes and as a key.
        QVERIFY(!SettingsFileBytes(configDir_).contains("csak-memoria"));
        QVERIFY(!QSettings(kOrg, kApp).contains("proxyPass"));
    }
    // The next session knows the proxy but not the password, and says why.
    TFixture f;
    f.SettleKeyring();
    QVERIFY(Named<QCheckBox>(*f.page, "cbProxy")->isChecked());
    QCOMPARE(f.page->proxy->proxyServer, QStringLiteral("px"));
    // Only the proxy itself was stored, so the password is gone.
    QVERIFY(f.page->proxy->proxyPass.isEmpty());
    WhenDialogShows(Named<TProxyForm>(*f.page, "ProxyForm"), [](TProxyForm& d) {
        QVERIFY(d.lbPassStore->text().contains("csak a program futása alatt marad meg"));
        d.btnCancel->click();
    });
    Named<QPushButton>(*f.page, "sbSetproxy")->click();
}

// The desktop keyring itself: a secret goes there or nowhere (in CI no
// keyring service answers), never into a settings file.
void TProxyTest::realKeyringNeverWritesSettings() {
    // With no store set, SecretStore() goes to the desktop keyring rather than the in-memory one.
    SetSecretStore(nullptr);
    // Random key and secret, so runs do not collide and a search for the secret cannot match
    // anything else.
    const QString key =
        QStringLiteral("plumora-teszt-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString secret =
        QStringLiteral("titok-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QObject context;
    std::optional<TSecretResult> written;
    SecretStore().Write(key, secret, &context, [&](const TSecretResult& r) { written = r; });
    QTRY_VERIFY_WITH_TIMEOUT(written.has_value(), 20000);
    std::optional<TSecretResult> read;
    SecretStore().Read(key, &context, [&](const TSecretResult& r) { read = r; });
    QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 20000);
    // Two outcomes are accepted: a keyring that stores and reads back, or one that is Unavailable
    // for both.
    if (written->status == TSecretResult::Ok) {
        QCOMPARE(read->status, TSecretResult::Ok);
        QCOMPARE(read->value, secret);
        // The test entry is removed from the real keyring, and the test waits for that to finish.
        auto* remove = new QKeychain::DeletePasswordJob(KeyringService());
        remove->setKey(key);
        bool removed = false;
        connect(remove, &QKeychain::Job::finished, &context, [&] { removed = true; });
        remove->start();
        QTRY_VERIFY_WITH_TIMEOUT(removed, 20000);
    } else {
        QCOMPARE(written->status, TSecretResult::Unavailable);
        QVERIFY(read->status != TSecretResult::Ok);
    }
    QVERIFY(!SettingsFileBytes(configDir_).contains(secret.toUtf8()));
    // Also searches the home ~/.config tree, which lies outside the redirected folder.
    QVERIFY(!SettingsFileBytes(QDir::homePath() + "/.config").contains(secret.toUtf8()));
}

// The job's requests, the withdrawal and the upload thread all go to the
// proxy with the basic credentials from the first request on.
void TProxyTest::clientsUseProxyWithCredentials() {
    TServiceStandIn proxyStandIn;
    // POST (the upload) gets "1". Every other request gets "2", which ends the job after one
    // request.
    proxyStandIn.Answer = [](const TReceived& r) -> TStandInReply {
        if (r.method == "POST") return {200, "1"};
        return {200, "2"};  // no such job: the job ends after its first request
    };
    {
        QSettings settings(kOrg, kApp);
        settings.setValue("onlineHost", "feladat.example.invalid");
        settings.setValue("cpuid", "PC-PROXY");
        settings.setValue("proxyOn", 1);
        settings.setValue("proxyServer", "127.0.0.1");
        settings.setValue("proxyPort", proxyStandIn.Port());
        settings.setValue("proxyUser", "józsef");
    }
    // A colon in the password tests that it is not read as the user/password separator.
    keyring_.values["proxyPass"] = "tit:ok";
    // The Basic value is the base64 of "user:password" exactly, the password's own colon included.
    const QByteArray credentials = "Basic " + QByteArray("józsef:tit:ok").toBase64();
    TFixture f;
    f.SettleKeyring();
    QVERIFY(Named<QCheckBox>(*f.page, "cbProxy")->isChecked());

    Named<QSpinBox>(*f.page, "rxspID")->setValue(42);
    // The withdrawal, the first request the proxy sees.
    f.page->sbOnlineDel->click();
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
             QStringLiteral("OK, ID:42 feladat törölve."));

    Named<QLineEdit>(*f.page, "DirectoryEdit1")->setText(scratch_.path());
    // Start with ID 42 sends the second request and stops on the "no such job" answer.
    f.page->sbOnlineStart->click();
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
             QStringLiteral("Nincs ilyen futó ON-LINE feladat ID:42!"));

    TJobLink link;
    bool done = false;
    link.SetImdone = [&] { done = true; };
    link.SetUpres = [](const QString&) {};
    link.ShowStatus = [](const QString&) {};
    const QString zip = scratch_.filePath("42-result.zip");
    // Builds a result zip from the scratch folder. The predicate never asks it to stop.
    WriteResultPackage(zip, scratch_.path(), {}, [] { return false; });
    TUploadRequest request;
    request.url = QUrl("http://feladat.example.invalid/on-line/pcresult_upload.php");
    request.cpuid = "PC-PROXY";
    // The upload thread takes the same proxy values the page uses.
    request.proxy = f.page->proxy->Values(true);
    request.transferTimeoutMs = 5000;
    {
        TUploadThread thread(zip, "42", request, &link);
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        // Waits for the thread to end before the block destroys it.
        WaitForThreadEnd(&thread, &link);
    }

    // Exactly three requests: withdrawal, start query and upload. They carry absolute URLs as
    // targets, which is the form sent to a proxy.
    QCOMPARE(proxyStandIn.received.size(), 3);
    QCOMPARE(proxyStandIn.received[0].target,
             QByteArray("http://feladat.example.invalid/on-line/pcresult_upload.php"));
    QCOMPARE(proxyStandIn.received[1].target,
             QByteArray("http://feladat.example.invalid/on-line/"
                        "cr_pcinp.php?cmd=subname&type=pz&mid=42&cpuid=PC-PROXY"));
    QCOMPARE(proxyStandIn.received[2].method, QByteArray("POST"));
    // Every request carries the credentials from the start, with no unauthenticated first try.
    for (const TReceived& r : proxyStandIn.received)
        QCOMPARE(r.Header("Proxy-Authorization"), credentials);

    // With the box cleared the clients connect directly, without credentials.
    Named<QCheckBox>(*f.page, "cbProxy")->click();
    TServiceStandIn service;
    service.Answer = [](const TReceived&) { return TStandInReply{200, "4"}; };
    QSettings(kOrg, kApp).setValue("onlineHost", service.Host());
    f.page->sbOnlineDel->click();
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
             QStringLiteral("Az ID:42 feladat erről a PC-ről nem törölhető"));
    QCOMPARE(service.received.size(), 1);
    // A direct request names only the path, and carries no proxy credentials.
    QCOMPARE(service.received[0].target, QByteArray("/on-line/pcresult_upload.php"));
    QVERIFY(service.received[0].Header("Proxy-Authorization").isEmpty());
    QCOMPARE(proxyStandIn.received.size(), 3);
}

namespace {

// A proxy stand-in that lets through only requests with these credentials.
void DemandCredentials(TServiceStandIn& proxy, const QByteArray& credentials,
                       const QByteArray& answer) {
    proxy.Answer = [credentials, answer](const TReceived& r) -> TStandInReply {
        // Any other or missing Proxy-Authorization value gets 407 with a body.
        if (r.Header("Proxy-Authorization") != credentials) return {407, "azonosítás kell"};
        return {200, answer};
    };
}

// Points the settings at a local proxy. The password is left for the keyring, which each test
// seeds.
void StoreProxy(quint16 port, const QString& user) {
    QSettings settings(kOrg, kApp);
    settings.setValue("onlineHost", "feladat.example.invalid");
    settings.setValue("cpuid", "PC-PROXY");
    settings.setValue("proxyOn", 1);
    settings.setValue("proxyServer", "127.0.0.1");
    settings.setValue("proxyPort", port);
    settings.setValue("proxyUser", user);
}

}  // namespace

// A proxy that refuses the credentials: every client reports it once,
// without asking again.
void TProxyTest::proxyRefusesWrongCredentials() {
    TServiceStandIn proxyStandIn;
    // The proxy expects one password while the keyring holds another, so every request gets 407.
    DemandCredentials(proxyStandIn, "Basic " + QByteArray("józsef:jó").toBase64(), "1");
    StoreProxy(proxyStandIn.Port(), "józsef");
    keyring_.values["proxyPass"] = "rossz";
    TFixture f;
    f.SettleKeyring();
    f.page->sbOnlineDel->click();
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
             QStringLiteral("Hiba a feladat.example.invalid oldalhoz kapcsolódás közben!"));
    // One request only: the 407 was reported, not retried.
    QCOMPARE(proxyStandIn.received.size(), 1);

    TJobLink link;
    bool done = false;
    QString status;
    link.SetImdone = [&] { done = true; };
    link.SetUpres = [](const QString&) {};
    link.ShowStatus = [&](const QString& text) { status = text; };
    const QString zip = scratch_.filePath("7-result.zip");
    WriteResultPackage(zip, scratch_.path(), {}, [] { return false; });
    TUploadRequest request;
    request.url = QUrl("http://feladat.example.invalid/on-line/pcresult_upload.php");
    request.proxy = f.page->proxy->Values(true);
    request.transferTimeoutMs = 5000;
    {
        TUploadThread thread(zip, "7", request, &link);
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        WaitForThreadEnd(&thread, &link);
    }
    // The upload thread names the 407 in its status.
    QCOMPARE(status, QStringLiteral("A proxy szerver nem fogadta el a belépési adatokat (407)"));
    // Exactly one request from the upload, again without a retry.
    QCOMPARE(proxyStandIn.received.size(), 2);
}

void TProxyTest::credentialsSentAsTyped_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    QTest::newRow("accents and colons") << QStringLiteral("józsef") << QStringLiteral("tit:ok:");
    QTest::newRow("percent signs") << QStringLiteral("a%41b") << QStringLiteral("%3A%zz%");
    QTest::newRow("spaces and at signs") << QStringLiteral("x y@z") << QStringLiteral(" p@w ");
    // Both empty: the header then holds the base64 of ":" alone.
    QTest::newRow("empty") << QString() << QString();
}

// The proxy gets the user name and password exactly as typed, nothing in
// them taken for an escape or a separator.
void TProxyTest::credentialsSentAsTyped() {
    QFETCH(QString, user);
    QFETCH(QString, pass);
    TServiceStandIn proxyStandIn;
    proxyStandIn.Answer = [](const TReceived&) { return TStandInReply{200, "1"}; };
    TJobHttpRequest request;
    request.url = QUrl("http://feladat.example.invalid/on-line/cr_pcinp.php?mid=1");
    // An explicit proxy value for this one client, with no settings involved.
    request.proxy = {true, "127.0.0.1", proxyStandIn.Port(), user, pass};
    request.stallTimeoutMs = 5000;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    TJobHttp http;
    http.Start(request, &sink, 1024);
    QVERIFY(WaitForJobHttp(http));
    // An empty error text means the request succeeded through the proxy.
    QCOMPARE(http.ErrorText(), QString());
    QCOMPARE(sink.data(), QByteArray("1"));
    QCOMPARE(proxyStandIn.received.size(), 1);
    QCOMPARE(proxyStandIn.received[0].target,
             QByteArray("http://feladat.example.invalid/on-line/cr_pcinp.php?mid=1"));
    QCOMPARE(proxyStandIn.received[0].Header("Proxy-Authorization"),
             "Basic " + (user + u':' + pass).toUtf8().toBase64());
}

// A job started while the keyring has not yet handed the proxy password over
// waits for it, here longer than the five seconds after which an empty
// password used to go out, and then sends the right credentials.
void TProxyTest::jobWaitsForSlowKeyring() {
    TServiceStandIn proxyStandIn;
    DemandCredentials(proxyStandIn, "Basic " + QByteArray("józsef:lassú").toBase64(), "2");
    StoreProxy(proxyStandIn.Port(), "józsef");
    keyring_.values["proxyPass"] = "lassú";
    // The read at start is held, so the password stays pending.
    keyring_.hold = true;
    TFixture f;
    QVERIFY(f.page->proxy->PasswordPending());
    QString shownWhileWaiting;
    qsizetype sentWhileWaiting = -1;
    // After 5.5 s this records the panel text and the request count, then releases the keyring. It
    // runs inside the event loop of the blocking click below.
    QTimer::singleShot(5500, f.page, [&] {
        shownWhileWaiting = Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text();
        sentWhileWaiting = proxyStandIn.received.size();
        keyring_.Release();
    });
    Named<QLineEdit>(*f.page, "DirectoryEdit1")->setText(scratch_.path());
    Named<QSpinBox>(*f.page, "rxspID")->setValue(42);
    // Returns only when the job has ended, so the checks that follow see its outcome.
    f.page->sbOnlineStart->click();

    QCOMPARE(shownWhileWaiting,
             QStringLiteral("Várakozás a proxy jelszavára a rendszer kulcstartójából..."));
    // Nothing was sent before the password arrived.
    QCOMPARE(sentWhileWaiting, 0);
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
             QStringLiteral("Nincs ilyen futó ON-LINE feladat ID:42!"));
    // One request with the right credentials, whose "2" answer ends the job.
    QCOMPARE(proxyStandIn.received.size(), 1);
}

// A keyring that does not answer in time, or a "STOP" while the job waits
// for it: the user is told, and no request goes out without the password.
void TProxyTest::noPasswordNoRequest() {
    TServiceStandIn proxyStandIn;
    DemandCredentials(proxyStandIn, "Basic " + QByteArray("józsef:titok").toBase64(), "1");
    StoreProxy(proxyStandIn.Port(), "józsef");
    keyring_.values["proxyPass"] = "titok";
    keyring_.hold = true;
    TFixture f;
    // The wait for the keyring is cut to 300 ms, so the timeout is reached quickly.
    f.page->keyringWaitMs = 300;
    Named<QSpinBox>(*f.page, "rxspID")->setValue(42);
    f.page->sbOnlineDel->click();
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
             QStringLiteral("A proxy jelszava nem érkezett meg a rendszer kulcstartójából!"));
    // After the timeout both buttons work again.
    QVERIFY(f.page->sbOnlineDel->isEnabled() && f.page->sbOnlineStart->isEnabled());

    // A fresh folder, so the test can prove the failed start wrote nothing into it.
    const QString workDir = scratch_.filePath("jelszo-nelkul");
    QVERIFY(QDir().mkpath(workDir));
    Named<QLineEdit>(*f.page, "DirectoryEdit1")->setText(workDir);
    f.page->sbOnlineStart->click();
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
             QStringLiteral("A proxy jelszava nem érkezett meg a rendszer kulcstartójából!"));

    // Sixty seconds, so only the STOP click below can end the wait.
    f.page->keyringWaitMs = 60000;
    // Fires 200 ms into the wait. The second click on the same button acts as STOP.
    QTimer::singleShot(200, f.page, [&] { f.page->sbOnlineStart->click(); });
    f.page->sbOnlineStart->click();
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(), QStringLiteral("Leállítva"));
    QVERIFY(f.page->sbOnlineStart->isEnabled());
    // No request reached the proxy at any point.
    QCOMPARE(proxyStandIn.received.size(), 0);
    // Stopping during the wait leaves the work folder empty.
    QCOMPARE(QDir(workDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TProxyTest::dialogWhileKeyringSlow_data() {
    QTest::addColumn<bool>("answerWhileOpen");
    QTest::newRow("answer while the dialog shows") << true;
    QTest::newRow("OK before the answer") << false;
}

// The dialog opened before the keyring has handed the stored password over:
// its field waits for it, and OK before the answer keeps the stored one
// instead of storing an empty password over it.
void TProxyTest::dialogWhileKeyringSlow() {
    QFETCH(bool, answerWhileOpen);
    StoreProxy(3128, "u");
    keyring_.values["proxyPass"] = "tárolt";
    keyring_.hold = true;
    TFixture f;
    WhenDialogShows(Named<TProxyForm>(*f.page, "ProxyForm"), [&](TProxyForm& d) {
        // While the keyring is pending the password field is disabled and empty.
        QVERIFY(!d.eProxyPass->isEnabled());
        QVERIFY(d.eProxyPass->text().isEmpty());
        QCOMPARE(d.lbPassStore->text(),
                 QStringLiteral("A rendszer kulcstartója még nem válaszolt."));
        if (answerWhileOpen) {
            // Released from inside the dialog, and QTRY keeps the modal loop running until the
            // answer arrives.
            keyring_.Release();
            QTRY_VERIFY_WITH_TIMEOUT(d.eProxyPass->isEnabled(), 5000);
            QCOMPARE(d.eProxyPass->text(), QStringLiteral("tárolt"));
            QCOMPARE(d.lbPassStore->text(),
                     QStringLiteral("A jelszót a rendszer kulcstartója őrzi."));
        }
        // A change to the user, so OK has something to store.
        d.eProxyUser->setText("v");
        d.btnOK->click();
    });
    Named<QPushButton>(*f.page, "sbSetproxy")->click();
    // In the OK-before-answer row the one held answer is the read at start; a queued write would
    // make two. In the other row hold is already false, so nothing is held.
    QCOMPARE(keyring_.Held(), answerWhileOpen ? 0 : 1);  // no write of an empty password is waiting
    keyring_.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!f.page->proxy->PasswordPending(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(f.page->proxy->passStore, TProxySettings::TPassStore::Keyring, 5000);
    QCOMPARE(f.page->proxy->proxyUser, QStringLiteral("v"));
    // The stored password survives the OK and is not overwritten with an empty one.
    QCOMPARE(f.page->proxy->proxyPass, QStringLiteral("tárolt"));
    QCOMPARE(keyring_.values.value("proxyPass"), QStringLiteral("tárolt"));
    QVERIFY(Named<TProxyForm>(*f.page, "ProxyForm")->eProxyPass->text().isEmpty());
}

namespace {
// Every Qt message text, collected while CollectMessage is installed.
QStringList g_messages;
// Records only the text; type and context are ignored.
void CollectMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_messages << text;
}
}  // namespace

// A proxy that cannot be reached: the failures are shown, the password and
// the credentials nowhere.
void TProxyTest::secretsNeverShownOrLogged() {
    const QString password = QStringLiteral("Nagyon-Titkos-77");
    {
        QSettings settings(kOrg, kApp);
        settings.setValue("onlineHost", "feladat.example.invalid");
        settings.setValue("proxyOn", 1);
        settings.setValue("proxyServer", "127.0.0.1");
        // The proxy points to the port returned by ClosedPort().
        settings.setValue("proxyPort", ClosedPort());
        settings.setValue("proxyUser", "admin");
    }
    keyring_.values["proxyPass"] = password;
    g_messages.clear();
    // The previous handler is kept so it can be restored afterwards.
    const QtMessageHandler previous = qInstallMessageHandler(CollectMessage);
    QStringList shown;
    {
        TFixture f;
        // Collects the message boxes shown while the fixture lives.
        TScriptedDialogs boxes;
        f.SettleKeyring();
        Named<QLineEdit>(*f.page, "DirectoryEdit1")->setText(scratch_.path());
        f.page->sbOnlineStart->click();
        shown << Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text();
        f.page->sbOnlineDel->click();
        shown << Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text();
        // The window's run log and every message box text are added to what was shown.
        shown << f.w.RunLogLines() << boxes.MessageTexts();
    }
    // Restored before the checks, so any failure output goes through the usual handler.
    qInstallMessageHandler(previous);
    // The start and the withdrawal each leave their own failure text in the panel.
    QCOMPARE(shown.mid(0, 2),
             QStringList({"Hiba a feladat.example.invalid oldalhoz kacsolódás közben!",
                          "Hiba a feladat.example.invalid oldalhoz kapcsolódás közben!"}));
    // The form a Basic header would carry. It must not appear in any text either.
    const QString base64 = QString::fromLatin1(("admin:" + password).toUtf8().toBase64());
    // Searches everything shown and every logged message. A failing text is printed with the
    // failure.
    for (const QString& text : shown + g_messages) {
        QVERIFY2(!text.contains(password) && !text.contains(base64), qPrintable(text));
    }
    QVERIFY(!SettingsFileBytes(configDir_).contains(password.toUtf8()));
}

// Builds the application object and runs every slot of TProxyTest.
QTEST_MAIN(TProxyTest)
#include "tst_proxy.moc"
