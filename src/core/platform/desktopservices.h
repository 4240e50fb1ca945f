#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

// Everything the core asks of the desktop: the browser, the file manager, the clipboard and the
// file panels. The core never shows a window itself; the widgets library supplies the real
// implementation, tests a recording fake. Calls come from the UI thread only.
//
// Local paths are absolute paths of the local file system (not file: URLs).
class DesktopServices
{
public:
    virtual ~DesktopServices() = default;

    // Opens url in the default browser (or the application registered for its scheme).
    virtual void openUrl(const QUrl &url) = 0;
    // Opens a local file or folder with the desktop's default application (a folder in the file
    // manager).
    virtual void openLocalPath(const QString &localPath) = 0;
    // Shows the file manager with localPath selected; where no file manager can select it, opens
    // the containing folder.
    virtual void revealFile(const QString &localPath) = 0;
    // Replaces the clipboard's contents with text as plain text.
    virtual void setClipboardText(const QString &text) = 0;

    // The panels wait for the user; the operation that asked resumes once they close.
    // A save panel pre-filled with suggestedName, creating folders allowed; nullopt when the user
    // cancels.
    virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(QString suggestedName) = 0;
    // An open panel for several files and folders; empty when the user cancels.
    virtual QCoro::Task<QStringList> chooseFilesToUpload() = 0;
    // An open panel for one folder (creating folders allowed, confirm button "Выбрать");
    // nullopt when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseFolder() = 0;

    // Where an action that could not be done (no application opened a folder, no file manager
    // showed a file) is told, as a Russian text; the store sets it. Default: nowhere.
    void setFailureHandler(std::function<void(const QString &)> handler) { m_failureHandler = std::move(handler); }

protected:
    void reportFailure(const QString &text) const
    {
        if (m_failureHandler)
            m_failureHandler(text);
    }

private:
    std::function<void(const QString &)> m_failureHandler;
};
