#pragma once

#include "fakedesktopservices.h"
#include "memorytokenstore.h"
#include "testtls.h"

#include "api/records.h"
#include "store/appstore.h"

#include <QByteArray>
#include <QSettings>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class DevServer;

// A store wired to the in-process stand-in server: settings in an INI file of a temporary
// folder (sync folder there too, sync switched off unless asked), an in-memory token store and
// the recording desktop fake. Files of the disk are written straight into the server's root.
// In the "_tls" runs the stand-in speaks TLS and the settings name its authority as the extra CA
// file (see TestTls).
class StoreFixture
{
public:
    struct Options {
        bool syncEnabled = false;
        // The whole-disk mode as its raw value ("everywhere"...); empty keeps the default.
        QString globalMode;
    };

    StoreFixture();
    explicit StoreFixture(Options options);
    ~StoreFixture();

    // The token the server accepts.
    QString serverToken() const;
    DevServer &server() { return *m_server; }
    QSettings &settings() { return *m_settings; }
    MemoryTokenStore &tokens() { return m_tokens; }
    FakeDesktopServices &desktop() { return m_desktop; }
    AppStore *store() { return m_store.get(); }
    QString syncFolder() const;

    // Creates the store (any earlier one is destroyed first) with the token store holding
    // storedToken.
    AppStore *createStore(std::optional<QString> storedToken = std::nullopt);
    // A store that starts with the server's token, bootstrapped, with its first refresh done.
    AppStore *createSignedIn();
    // Spins the event loop until scheduled operations have started and no load is running.
    // False on time-out (5 s).
    bool settle();

    // The favourites stored for the account of token (the server's by default).
    QStringList storedFavourites(const QString &token = {});

    // The disk, written directly: path relative to the root ("A/b.txt").
    void putFile(const QString &path, const QByteArray &content = "content");
    void makeFolder(const QString &path);
    bool existsOnDisk(const QString &path) const;
    // A local file outside the disk (for uploads); returns its absolute path.
    QString makeLocalFile(const QString &name, const QByteArray &content = "local");

    // A resource as a row of the store would carry it.
    static DiskResource resource(const QString &path, ResourceType type = ResourceType::File,
                                 std::optional<QString> name = std::nullopt);

private:
    QTemporaryDir m_temp;
    TestTls m_tls;
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<QSettings> m_settings;
    MemoryTokenStore m_tokens;
    FakeDesktopServices m_desktop;
    std::unique_ptr<AppStore> m_store;
};
