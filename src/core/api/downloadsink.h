#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryFile;

// Where a download's bytes go: a hidden temporary file next to the destination, renamed over it
// by commit() once the whole body is there and written through to the disk.
//
// Nothing is created before the first byte of a successful reply arrives (or commit() for an
// empty body): the missing parent folders and the temporary file are made then. Unless
// committed, the destructor removes the temporary file and every folder this sink created
// (when still empty), so a failed download leaves the disk as it found it. A write failure
// sets errorString() to the user-facing text ("Недостаточно места на диске: «…»", …).
class DownloadSink : public QIODevice
{
public:
    explicit DownloadSink(QString destination);
    ~DownloadSink() override;

    // True for the names of the temporary files; such a file is never a user's file.
    static bool isPartialName(const QString &fileName);
    // Throws FileError when the destination is a folder with contents: a file never replaces
    // one, so a download there is refused before it starts.
    static void checkDestination(const QString &destination);

    bool isSequential() const override { return true; }
    // Writes the file through to the disk and renames it over the destination (an empty folder
    // in the way is removed). Throws FileError.
    void commit();

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool prepare();

    QString m_destination;
    QString m_folder;
    QStringList m_createdFolders; // outermost first
    std::unique_ptr<QTemporaryFile> m_file;
    bool m_committed = false;
};
