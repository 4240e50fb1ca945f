#include "fakedesktopservices.h"

QCoro::Task<std::optional<QString>> FakeDesktopServices::chooseSaveLocation(QString suggestedName)
{
    saveSuggestions.append(suggestedName);
    if (whilePanelOpen)
        whilePanelOpen();
    // A copy: co_return of a member lvalue moves from it under QCoro.
    co_return std::optional<QString>(saveLocation);
}

QCoro::Task<QStringList> FakeDesktopServices::chooseFilesToUpload()
{
    ++uploadPanels;
    if (whilePanelOpen)
        whilePanelOpen();
    co_return QStringList(filesToUpload);
}

QCoro::Task<std::optional<QString>> FakeDesktopServices::chooseFolder()
{
    ++folderPanels;
    co_return std::optional<QString>(folder);
}
