#pragma once

#include "platform/desktopservices.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QSettings;
class QWidget;

// The desktop services of a Qt desktop: the browser and default applications through
// QDesktopServices, the file manager's "show this file" through the freedesktop FileManager1
// D-Bus interface (asynchronous, short time-out; the containing folder is opened where no file
// manager answers), the clipboard, and QFileDialog panels shown window-modal over the active
// window without blocking the event loop. Each kind of panel opens where the last one of its
// kind was confirmed (kept in the settings when given, else for the session). A folder or file
// that no application could show is reported through reportFailure().
class QtDesktopServices : public QObject, public DesktopServices
{
    Q_OBJECT
public:
    explicit QtDesktopServices(QObject *parent = nullptr);
    ~QtDesktopServices() override;

    void openUrl(const QUrl &url) override;
    void openLocalPath(const QString &localPath) override;
    void revealFile(const QString &localPath) override;
    void setClipboardText(const QString &text) override;

    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString suggestedName) override;
    QCoro::Task<QStringList> chooseFilesToUpload() override;
    QCoro::Task<std::optional<QString>> chooseFolder() override;

    // The window the panels are attached to: the active window, else the given fallback.
    void setFallbackParent(QWidget *window);
    // Where the panels' last folders are kept ("LastFolders/…"); not owned, may be null.
    void setSettings(QSettings *settings);

    // Time-out of the file manager call.
    static constexpr int revealTimeoutMs = 2000;

private:
    QWidget *panelParent() const;
    // The folder a panel of kind starts in: the last one confirmed, while it exists; else fallback.
    QString startFolder(const QString &kind, const QString &fallback) const;
    void rememberFolder(const QString &kind, const QString &folder);
    // Opens localPath; false (after reporting failureText) when no application took it.
    bool open(const QString &localPath, const QString &failureText);

    QWidget *m_fallbackParent = nullptr;
    QSettings *m_settings = nullptr;
    QHash<QString, QString> m_lastFolders;
};
