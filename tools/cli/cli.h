#pragma once

#include "api/diskapiclient.h"
#include "platform/serviceconfig.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

// What one command of nimbrel-cli gets: its own arguments (the command name and the global
// options removed), the service addresses, the token and the two output streams.
struct CliContext {
    CliContext(QStringList args, ServiceConfig config, QString token, bool json, QTextStream &out,
               QTextStream &err);

    QStringList args;
    ServiceConfig config;
    QString token;
    bool json = false;
    NetworkSettings network; // the proxy, CA file and rate limits of the client
    QTextStream &out;
    QTextStream &err;

    // The API client for config and token, created on first use and shared afterwards.
    std::shared_ptr<DiskAPIClient> client();

    // Removes "--name VALUE" from args and returns VALUE; std::nullopt when the option is not
    // given. A missing value is a usage error.
    std::optional<QString> takeOption(const QString &name);
    // Removes "--name" from args; true when it was there.
    bool takeFlag(const QString &name);
    // The remaining arguments, which must be exactly count positional ones (no "--option").
    QStringList positional(qsizetype count);

private:
    std::shared_ptr<DiskAPIClient> m_client;
};

// A wrong command line; main() prints the message and the command's usage and exits with 2.
class CliUsageError : public std::runtime_error
{
public:
    explicit CliUsageError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

using CliCommand = QCoro::Task<int> (*)(CliContext &context);

struct CliCommandInfo {
    QString name;
    QString usage; // arguments after the name, e.g. "FROM TO"
    CliCommand run = nullptr;
};

// Adds a command; meant for static initialisers in each cmd_*.cpp:
//   static const bool registered = registerCommand(u"ls"_s, u"PATH"_s, &runLs);
bool registerCommand(QString name, QString usage, CliCommand run);
// Every registered command, sorted by name.
QList<CliCommandInfo> registeredCommands();

// The token kept by the desktop app in the system credential store, or empty when there is
// none (or no credential store answers).
QString tokenFromCredentialStore();

// Output helpers shared by the commands.
QJsonValue toJson(const DiskResource &resource);
QJsonValue toJson(const QList<DiskResource> &resources);
// One line per resource: type, size, modified, name, separated by tabs ("-" where absent);
// --json prints the decoded records instead.
void printResources(CliContext &context, const QList<DiskResource> &resources);
void printJson(CliContext &context, const QJsonValue &value);
