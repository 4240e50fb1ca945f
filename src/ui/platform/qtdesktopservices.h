#pragma once

#include "platform/desktopservices.h"

#include <QObject>

class QWidget;

// The desktop services of a Qt desktop: the browser and default applications through
// QDesktopServices, the file manager's "show this file" through the freedesktop FileManager1
// D-Bus interface (asynchronous, short time-out; the containing folder is opened where no file
// manager answers), the clipboard, and QFileDialog panels shown window-modal over the active
// window without blocking the event loop.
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

    // Time-out of the file manager call.
    static constexpr int revealTimeoutMs = 2000;

private:
    QWidget *panelParent() const;

    QWidget *m_fallbackParent = nullptr;
};
