// nimbrel-devserver: the local stand-in for the service, serving a folder until killed.
#include "devserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace Qt::StringLiterals;

namespace {

// The token is the file's first line, without the line end; the file must hold nothing
// else but blank lines after it. Empty on failure, with the reason in problem.
QString readTokenFile(const QString &path, QString &problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = u"cannot read "_s + path + u": "_s + file.errorString();
        return {};
    }
    // The read stops at 64 KiB, which bounds memory use whatever path is given.
    const QByteArray content = file.read(64 * 1024);
    QList<QByteArray> lines = content.split('\n');
    // takeFirst() removes the first line from the list, so the loop below checks only the rest.
    // Trimming also drops a CR: "abc\r\n" splits into "abc\r" and "", giving the token "abc" and
    // one blank remainder that passes.
    const QByteArray first = lines.isEmpty() ? QByteArray() : QByteArray(lines.takeFirst()).trimmed();
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty()) {
            problem = u"the file holds more than one line"_s;
            return {};
        }
    }
    for (const char c : first) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and any
        // non-ASCII UTF-8 token would be rejected as a control character.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            problem = u"the token holds a space or a control character"_s;
            return {};
        }
    }
    if (first.isEmpty())
        problem = u"the file is empty"_s;
    return QString::fromUtf8(first);
}

// Takes "--tls CERT KEY" out of the arguments (the parser knows only options of one value).
// False when --tls is not followed by two more arguments.
bool takeTlsFiles(QStringList &arguments, QString &certificate, QString &key)
{
    // Starts at 1 because argument 0 is the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) != u"--tls"_s && arguments.at(i) != u"-tls"_s)
            continue;
        // With "prog --tls C K", i is 1 and the size 4, so 3 >= 4 is false and both files are
        // there; without K the size is 3 and the call fails.
        if (i + 2 >= arguments.size())
            return false;
        certificate = arguments.at(i + 1);
        key = arguments.at(i + 2);
        // Only the first --tls is removed. A second one, or the form "--tls=X", stays in the list
        // for the parser to find, and main() then rejects it.
        arguments.remove(i, 3);
        return true;
    }
    // No --tls at all is a valid command line: both paths stay as the caller passed them.
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Block the stop signals before any server thread starts, so only sigwait() sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"nimbrel-devserver"_s);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Local stand-in for the cloud storage service."_s);
    parser.addHelpOption();
    const QCommandLineOption rootOption(u"root"_s, u"Folder served as the disk."_s, u"DIR"_s);
    const QCommandLineOption portOption(u"port"_s, u"Port (0 = any free port)."_s, u"N"_s, u"0"_s);
    const QCommandLineOption tokenOption(u"token"_s, u"The accepted OAuth token."_s, u"T"_s);
    const QCommandLineOption hostOption(u"host"_s, u"Loopback address to listen on."_s, u"HOST"_s, u"127.0.0.1"_s);
    const QCommandLineOption tokenFileOption(u"token-file"_s,
                                             u"Read the accepted OAuth token from the first line of FILE."_s,
                                             u"FILE"_s);
    const QCommandLineOption demoOption(u"demo"_s, u"Fill an empty root with a demo tree."_s);
    const QCommandLineOption controlsOption(
        u"test-controls"_s, u"Serve the HTTP test controls under /control (faults, request counts)."_s);
    const QCommandLineOption plainOption(u"no-compression"_s, u"Never compress JSON replies."_s);
    parser.addOptions({rootOption, portOption, tokenOption, tokenFileOption, hostOption, demoOption, controlsOption,
                       plainOption});
    // Documented here; "--tls CERT KEY" itself is taken out before the parser sees it.
    const QCommandLineOption tlsHelp(u"tls"_s, u"Serve over TLS with the PEM certificate CERT and key KEY."_s,
                                     u"CERT KEY"_s);
    parser.addOption(tlsHelp);
    QStringList arguments = QCoreApplication::arguments();
    QString tlsCertificate;
    QString tlsKey;
    if (!takeTlsFiles(arguments, tlsCertificate, tlsKey)) {
        std::fprintf(stderr, "nimbrel-devserver: --tls needs a certificate file and a key file\n");
        return 2;
    }
    // process() ends the program itself on --help or an unknown option, so the checks below see
    // only arguments that parsed.
    parser.process(arguments);
    if (parser.isSet(tlsHelp)) {
        std::fprintf(stderr, "nimbrel-devserver: --tls needs a certificate file and a key file\n");
        return 2;
    }

    if (parser.isSet(tokenOption) && parser.isSet(tokenFileOption)) {
        std::fprintf(stderr, "nimbrel-devserver: give either --token or --token-file, not both\n");
        return 2;
    }
    QString token = parser.value(tokenOption);
    if (parser.isSet(tokenFileOption)) {
        QString problem;
        token = readTokenFile(parser.value(tokenFileOption), problem);
        if (token.isEmpty()) {
            std::fprintf(stderr, "nimbrel-devserver: --token-file: %s\n", problem.toLocal8Bit().constData());
            return 2;
        }
    }
    // This also catches an explicitly empty --token value.
    if (!parser.isSet(rootOption) || token.isEmpty()) {
        std::fprintf(stderr, "nimbrel-devserver: --root and --token (or --token-file) are required\n");
        return 2;
    }
    bool portOk = false;
    // Text such as "abc" or "-1" clears portOk, while 70000 parses and fails the range check. What
    // passes fits the quint16 cast below.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "nimbrel-devserver: invalid --port\n");
        return 2;
    }

    DevServer::Options options;
    options.root = parser.value(rootOption);
    options.token = token;
    options.testControls = parser.isSet(controlsOption);
    options.host = parser.value(hostOption);
    options.port = quint16(port);
    options.tlsCertificate = tlsCertificate;
    options.tlsKey = tlsKey;
    options.compressJson = !parser.isSet(plainOption);
    DevServer server(options);
    try {
        if (parser.isSet(demoOption)) {
            const QDir root(options.root);
            // Hidden entries are listed so that a root holding only dot files does not pass for
            // empty.
            const QStringList entries = root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            // A root that is missing, empty or holds just this one entry gets the demo tree.
            // Otherwise --demo is skipped without a message and the existing content is served.
            if (!root.exists() || entries.isEmpty() || entries == QStringList{u".nimbrel-devserver"_s})
                server.populateDemo();
        }
        server.start();
    } catch (const std::exception &e) {
        // Failures while filling or starting exit with 1; bad usage exits with 2.
        std::fprintf(stderr, "nimbrel-devserver: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", server.baseUrl().toString().toUtf8().constData());
    // Stdout is fully buffered when it is a pipe, and the process blocks next, so without the
    // flush a parent process would wait for the URL in vain.
    std::fflush(stdout);

    int signal = 0;
    // A stop signal that arrived earlier, during startup, is still pending because it is blocked,
    // and makes this return at once. stop() then runs as ordinary code, free of the limits on
    // signal handlers.
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
