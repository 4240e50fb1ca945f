#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

// Keeps one running Nimbrel per user (and per settings folder): the first start holds a lock
// file and listens on a local socket; a later start finds the lock taken, hands its command-line
// arguments to the running process over the socket and is told to exit.
//
// Both files live in the per-user runtime folder ($XDG_RUNTIME_DIR, which only the user can
// enter), and the socket is opened to its user only, so another user can neither reach the
// running instance nor take its name. A lock left by a process that died is taken over (the
// lock file records the owner's process id); a socket file it left is removed before listening.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process runs the application
        Secondary, // another one does and has the arguments now: exit
        Failed,    // another one holds the lock but did not take the arguments in time
    };

    // key names the instance: the files are "<key>.lock" and "<key>.socket" in folder (the
    // runtime folder when empty). Tests pass their own.
    explicit SingleInstance(QString key = defaultKey(), QString folder = QString(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // The instance's name for the current settings folder: "nimbrel", or "nimbrel-" and a short
    // hash of NIMBREL_SETTINGS_DIR when a separate profile is used (each profile syncs its own
    // folder, so each may run once).
    static QString defaultKey();

    // Takes the primary role, or hands arguments (the command line without the program name)
    // to the primary and reports Secondary once it has confirmed them. Waits at most timeoutMs
    // for a primary that holds the lock but is not listening yet. Call once.
    Role start(const QStringList &arguments, int timeoutMs = 5000);

    QString socketPath() const { return m_socketPath; }
    QString lockPath() const { return m_lockPath; }

Q_SIGNALS:
    // On the primary: another start handed over these arguments.
    void argumentsReceived(const QStringList &arguments);

private:
    bool listen();
    bool handOver(const QStringList &arguments, int timeoutMs);
    void acceptConnections();
    void readMessage(QLocalSocket *socket);

    QString m_socketPath;
    QString m_lockPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
