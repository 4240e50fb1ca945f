#pragma once

#include "platform/desktopservices.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// Records every desktop action and answers the panels with prepared values (cancel by default).
class FakeDesktopServices : public DesktopServices
{
public:
    void openUrl(const QUrl &url) override { openedUrls.append(url); }
    void openLocalPath(const QString &localPath) override { openedPaths.append(localPath); }
    void revealFile(const QString &localPath) override
    {
        revealedPaths.append(localPath);
        if (!revealFailure.isEmpty())
            reportFailure(revealFailure);
    }
    void setClipboardText(const QString &text) override
    {
        clipboard = text;
        ++clipboardWrites;
    }
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString suggestedName) override;
    QCoro::Task<QStringList> chooseFilesToUpload() override;
    QCoro::Task<std::optional<QString>> chooseFolder() override;

    // Desktop actions seen, in order.
    QList<QUrl> openedUrls;
    QStringList openedPaths;
    QStringList revealedPaths;
    QString clipboard;
    int clipboardWrites = 0;
    // Names the save panel was pre-filled with, one per panel shown.
    QStringList saveSuggestions;
    int uploadPanels = 0;
    int folderPanels = 0;

    // What the next panels answer; nullopt / empty mean that the user cancelled.
    std::optional<QString> saveLocation;
    QStringList filesToUpload;
    std::optional<QString> folder;
    // Set: revealFile() reports this failure (as a desktop without a file manager does).
    QString revealFailure;
    // Runs while a save or upload panel is open (what the user does meanwhile).
    std::function<void()> whilePanelOpen;
};
