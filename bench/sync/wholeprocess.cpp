/*
 * Runs programs as child processes and charges each one its own CPU and wall time, then reduces
 * repeated runs to min, median and max. The same code prepares what those runs need: identical
 * folder trees, small files, paths into the build tree and a server process that lives as long as
 * its object. Failure travels as a value: a negative CPU figure, false, an empty path or an
 * invalid URL, which callers have to check before using the result.
 */
#include "wholeprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

using namespace Qt::StringLiterals;

ProcessCost &ProcessCost::operator+=(const ProcessCost &other)
{
    // A failure on either side sticks, so a sum over several processes is ok only when every part
    // was.
    if (!ok() || !other.ok()) {
        cpuMs = -1;
        return *this;
    }
    cpuMs += other.cpuMs;
    wallMs += other.wallMs;
    return *this;
}

ProcessCost runTimed(const QStringList &command, const QString &outPath, const QStringList &env)
{
    QList<QByteArray> args;
    for (const QString &arg : command)
        args << QFile::encodeName(arg);
    // These pointers reach into the byte arrays of args, which must stay alive and unchanged until
    // the spawn.
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    QList<QByteArray> envs;
    for (char **e = environ; *e; ++e)
        envs << QByteArray(*e);
    for (const QString &e : env)
        envs << e.toUtf8();
    std::vector<char *> envp;
    for (QByteArray &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(outPath.isEmpty() ? u"/dev/null"_s : outPath);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Started before the spawn, so the wall time includes process creation.
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ProcessCost cost;
    if (spawned != 0)
        return cost;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage would add up all children waited
    // for so far.
    if (wait4(pid, &status, 0, &usage) != pid)
        return cost;
    cost.wallMs = double(wall.nsecsElapsed()) / 1e6;
    // wallMs is already set here, but cpuMs stays -1, so ok() is still false.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s exited with %d\n", argv.front(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return cost;
    }
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    cost.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return cost;
}

TrialStats statsOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return {};
    // With an even count this is the upper of the two middle values: four values give index 2, the
    // third smallest.
    return {values.first(), values.at(values.size() / 2), values.last()};
}

void printStats(const char *what, const QList<double> &values)
{
    const TrialStats s = statsOf(values);
    std::printf("%-30s min %9.2f  median %9.2f  max %9.2f\n", what, s.min, s.median, s.max);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool makeSyncedTree(const QStringList &roots, int count, int filesPerFolder)
{
    QStringList folders;
    QStringList level{QString()};
    // Each pass adds one depth: for 10,000 folders the levels hold 10, 100, 1,000 and the
    // remaining 8,890.
    while (folders.size() < count) {
        QStringList next;
        for (const QString &parent : std::as_const(level)) {
            for (int i = 0; i < 10 && folders.size() < count; ++i) {
                const QString folder = (parent.isEmpty() ? QString() : parent + u'/') + u"Папка %1"_s.arg(i);
                folders << folder;
                next << folder;
            }
        }
        level = next;
    }
    for (const QString &root : roots) {
        for (const QString &folder : std::as_const(folders)) {
            if (!QDir().mkpath(root + u'/' + folder))
                return false;
            for (int f = 0; f < filesPerFolder; ++f) {
                const QString name = u"документ %1.txt"_s.arg(f);
                // The content is the path below the root, so the copies under different roots are
                // byte for byte equal.
                if (!writeFile(root + u'/' + folder + u'/' + name, (folder + u'/' + name).toUtf8()))
                    return false;
            }
        }
    }
    return true;
}

QString besideBuild(const QString &relative)
{
    // canonicalFilePath gives an empty string when the file doesn't exist, which is how a caller
    // notices an unbuilt program.
    return QFileInfo(QCoreApplication::applicationDirPath() + u"/../../"_s + relative).canonicalFilePath();
}

StandIn::StandIn(const QString &program, const QString &root, const QString &tokenFile)
{
    m_process.setProgram(program);
    m_process.setArguments({u"--root"_s, root, u"--port"_s, u"0"_s, u"--token-file"_s, tokenFile, u"--test-controls"_s});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(20'000))
        return;
    // Its first line is its API address.
    QElapsedTimer timer;
    timer.start();
    // Ends at a whole line, at the process's exit or after 20 s; without a line m_api stays
    // invalid and isRunning() is false.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && timer.elapsed() < 20'000)
        m_process.waitForReadyRead(200);
    if (m_process.canReadLine())
        m_api = QUrl(QString::fromUtf8(m_process.readLine()).trimmed());
    m_origin = m_api;
    m_origin.setPath(QString());
}

StandIn::~StandIn()
{
    m_process.terminate();
    m_process.waitForFinished(10'000);
}
