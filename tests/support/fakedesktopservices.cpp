#include "fakedesktopservices.h"

QCoro::Task<std::optional<QString>> FakeDesktopServices::chooseSaveLocation(QString suggestedName)
{
    saveSuggestions.append(suggestedName);
    co_return saveLocation;
}

QCoro::Task<QStringList> FakeDesktopServices::chooseFilesToUpload()
{
    ++uploadPanels;
    co_return filesToUpload;
}

QCoro::Task<std::optional<QString>> FakeDesktopServices::chooseFolder()
{
    ++folderPanels;
    co_return folder;
}
