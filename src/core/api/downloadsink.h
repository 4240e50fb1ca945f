#pragma once

#include <QFuture>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "transfercontrol.h"

#include <functional>
#include <memory>

class QTemporaryFile;
class StreamDigest;

// Where a download's bytes go: a hidden temporary file next to the destination, renamed over it
// by commit() once the whole body is there and written through to the disk. The bytes are
// started on their way to the disk while the download goes on, so that the flush at the end has
// little left to wait for.
//
// Nothing is created before the first byte of a successful reply arrives (or commit() for an
// empty body): the missing parent folders and the temporary file are made then. Unless
// committed, the destructor removes the temporary file and every folder this sink created
// (when still empty), so a failed download leaves the disk as it found it. A write failure
// sets errorString() to the user-facing text ("Недостаточно места на диске: «…»", …).
//
// With computeMd5(), the file's MD5 is computed on a thread of its own that reads back what
// was written, so the writer is never held up by the hash.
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
    // Before the first write: compute the MD5 of the bytes written (see md5()). A cancel stops
    // the hash early.
    void computeMd5(std::shared_ptr<TransferCancel> cancel);
    // After the last write: the lowercase hex MD5 of every byte written, once it is computed.
    // Empty when cancelled, or when reading the file back failed (md5ErrorNumber() says why).
    QFuture<QString> md5();
    int md5ErrorNumber() const;
    // The bytes written so far (a resumed download asks for the rest).
    qint64 written() const { return m_written; }
    // Forgets every byte written (a download that starts over): the temporary file is emptied
    // and a running MD5 begins again. False (errorString() set) when the file cannot be emptied.
    bool restart();
    // After the last write: starts writing the file through to the disk (and ending the
    // write-back under way) on a worker thread, so that the disk takes the bytes while the MD5
    // ends and the caller's event loop goes on. commit() waits for it (and starts it when not
    // called before).
    void startFlush();
    // Waits for the flush and renames the file over the destination on the caller's thread (an
    // empty folder in the way is removed). Throws FileError. The caller has waited for md5()
    // first, if one runs. The sink must stay alive until the task ends.
    QCoro::Task<void> commit();
    // Before the first write. On: the bytes go straight into the destination, a name of the
    // caller's own that is made anew (an entry already there fails the download), and commit()
    // neither writes them through nor renames the file, it only gives it its permissions: whoever
    // placed it flushes it and gives it its name. Off (as made): a temporary file, written
    // through and renamed over the destination.
    void setInPlace(bool on) { m_inPlace = on; }
    // Runs on the worker thread right before the flush (a test holds the flush with it).
    void setBeforeFlush(std::function<void()> hook) { m_beforeFlush = std::move(hook); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool prepare();
    bool makeFolders();
    int handle() const;
    void commitInPlace();
    void place();

    QString m_destination;
    QString m_folder;
    QStringList m_createdFolders; // outermost first
    std::unique_ptr<QTemporaryFile> m_file;
    bool m_committed = false;
    bool m_inPlace = false;
    int m_inPlaceFd = -1; // the destination itself, when in place
    bool m_wantMd5 = false;
    std::shared_ptr<TransferCancel> m_cancel;
    std::function<void()> m_beforeFlush;
    qint64 m_written = 0;
    qint64 m_writtenBack = 0;
    std::unique_ptr<StreamDigest> m_digest; // reads m_file: stopped before the file closes
    class WriteBack;
    std::unique_ptr<WriteBack> m_writeBack;
    bool m_flushStarted = false;
    QFuture<int> m_flushing; // 0, or the errno of the failed flush
};
