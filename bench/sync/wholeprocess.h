#pragma once

// What the whole-process benchmarks share: a program run to its end and timed as a process
// (wait4's rusage: user + system CPU, and wall time), min/median/max of trials, and the
// stand-in started as a process of its own, and the synced tree they work on.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

struct ProcessCost {
    double cpuMs = -1;
    double wallMs = -1;
    bool ok() const { return cpuMs >= 0; }
    ProcessCost &operator+=(const ProcessCost &other);
};

// Runs command to its end, its standard output to outPath (empty: /dev/null), with env added
// to this process's environment. A cost with cpuMs < 0 when it could not run or exited non-zero.
ProcessCost runTimed(const QStringList &command, const QString &outPath = QString(), const QStringList &env = {});

struct TrialStats {
    double min = 0, median = 0, max = 0;
};
TrialStats statsOf(QList<double> values);
// "what  min …  median …  max …" on one line.
void printStats(const char *what, const QList<double> &values);

bool writeFile(const QString &path, const QByteArray &content);
// The same tree under every root: count folders, ten below each, breadth first ("Папка 0",
// "Папка 0/Папка 3", …), filesPerFolder small files in each, each holding its own path.
bool makeSyncedTree(const QStringList &roots, int count, int filesPerFolder);
// A file of the build tree, from the benchmark's own folder (bench/sync).
QString besideBuild(const QString &relative);

// The stand-in serving root with token, on a free port, with its test controls.
class StandIn
{
public:
    StandIn(const QString &program, const QString &root, const QString &tokenFile);
    ~StandIn();
    bool isRunning() const { return m_api.isValid(); }
    QUrl api() const { return m_api; }       // ".../v1/disk"
    QUrl origin() const { return m_origin; } // scheme, host and port

private:
    QProcess m_process;
    QUrl m_api;
    QUrl m_origin;
};
