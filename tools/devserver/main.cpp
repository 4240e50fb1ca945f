// nimbrel-devserver: the local stand-in for the service, serving a folder until killed.
#include "devserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace Qt::StringLiterals;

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
    const QCommandLineOption demoOption(u"demo"_s, u"Fill an empty root with a demo tree."_s);
    parser.addOptions({rootOption, portOption, tokenOption, hostOption, demoOption});
    parser.process(app);

    if (!parser.isSet(rootOption) || !parser.isSet(tokenOption) || parser.value(tokenOption).isEmpty()) {
        std::fprintf(stderr, "nimbrel-devserver: --root and --token are required\n");
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "nimbrel-devserver: invalid --port\n");
        return 2;
    }

    DevServer::Options options;
    options.root = parser.value(rootOption);
    options.token = parser.value(tokenOption);
    options.host = parser.value(hostOption);
    options.port = quint16(port);
    DevServer server(options);
    try {
        if (parser.isSet(demoOption)) {
            const QDir root(options.root);
            const QStringList entries = root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            if (!root.exists() || entries.isEmpty() || entries == QStringList{u".nimbrel-devserver"_s})
                server.populateDemo();
        }
        server.start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "nimbrel-devserver: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", server.baseUrl().toString().toUtf8().constData());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
