// nimbrel-cli [--api URL] [--token T | --token-file FILE] [--json] COMMAND ARGS...
//
// The core from the command line, for scripts and headless machines. Addresses come from the
// same settings as the app (ServiceConfig::load), --api replacing the API base address; the
// token from --token, else --token-file (a file, or "-" for standard input), else
// NIMBREL_TOKEN, else the credential store; an empty --token or --token-file fails, it never
// falls back. A command line is visible to every local user, so
// --token is the least private of them. Text that holds no usable token (control characters,
// line breaks inside) is refused. A failure prints the error's user-facing text on stderr and
// exits with 1; a wrong command line exits with 2.
//
// The network settings are the app's saved ones (proxy, extra CA file, rate limits), changed by
// --proxy http://[USER@]HOST:PORT or socks5://[USER@]HOST:PORT (the password from
// NIMBREL_PROXY_PASSWORD, else the app's credential-store item; never on the command line),
// --no-proxy, --system-proxy, --ca-file FILE, --max-upload-rate RATE and --max-download-rate RATE
// (bytes a second, "500k", "2M"; 0: no limit).

#include "cli.h"

#include "auth/keychainstore.h"
#include "auth/oauthmanager.h"
#include "store/networkpreferences.h"
#include "util/interfacelanguage.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>

#include <QCoroTask>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void printUsage(QTextStream &stream)
{
    stream << "usage: nimbrel-cli [--api URL] [--token TOKEN | --token-file FILE] [--json]\n"
              "                   [--proxy URL | --no-proxy | --system-proxy] [--ca-file FILE]\n"
              "                   [--max-upload-rate RATE] [--max-download-rate RATE] COMMAND ...\n\ncommands:\n";
    for (const CliCommandInfo &command : registeredCommands())
        stream << "  " << command.name << (command.usage.isEmpty() ? u""_s : u" "_s + command.usage) << '\n';
}

QCoro::Task<int> runGuarded(CliCommandInfo command, CliContext *context)
{
    try {
        co_return co_await command.run(*context);
    } catch (const CliUsageError &error) {
        context->err << "nimbrel-cli " << command.name << ": " << QString::fromStdString(error.what())
                     << "\nusage: nimbrel-cli " << command.name << ' ' << command.usage << '\n';
        co_return 2;
    } catch (...) {
        context->err << describeError(std::current_exception()) << '\n';
        co_return 1;
    }
}

// The token text of a file, or of standard input for "-"; nullopt when it cannot be read. At
// most 64 KiB are read: a token is far shorter.
std::optional<QString> readTokenFile(const QString &path)
{
    QFile file;
    const bool opened = path == u"-"_s ? file.open(stdin, QIODevice::ReadOnly)
                                       : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        return std::nullopt;
    const QByteArray data = file.read(64 * 1024);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(data);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Nimbrel"_s);
    QCoreApplication::setApplicationName(u"Nimbrel"_s);
    {
        // The app's language: its settings' choice (in the folder NIMBREL_SETTINGS_DIR moves them
        // to, as for the app), else the locale's.
        if (const QString dir = qEnvironmentVariable("NIMBREL_SETTINGS_DIR"); !dir.isEmpty())
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
        const QSettings languageSettings;
        InterfaceLanguage::install(&languageSettings);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = QCoreApplication::arguments().mid(1);
    std::optional<QString> api;
    std::optional<QString> token;
    std::optional<QString> tokenFile;
    bool json = false;
    std::optional<QString> proxy;
    std::optional<NetworkSettings::ProxyMode> proxyMode;
    std::optional<QString> caFile;
    std::optional<QString> uploadRate;
    std::optional<QString> downloadRate;
    while (!args.isEmpty() && args.first().startsWith(u"-"_s)) {
        const QString option = args.takeFirst();
        if (option == u"--json"_s) {
            json = true;
        } else if (option == u"--no-proxy"_s || option == u"--system-proxy"_s) {
            proxyMode = option == u"--no-proxy"_s ? NetworkSettings::ProxyMode::none : NetworkSettings::ProxyMode::system;
        } else if ((option == u"--proxy"_s || option == u"--ca-file"_s || option == u"--max-upload-rate"_s
                    || option == u"--max-download-rate"_s)
                   && !args.isEmpty()) {
            (option == u"--proxy"_s         ? proxy
             : option == u"--ca-file"_s     ? caFile
             : option == u"--max-upload-rate"_s ? uploadRate
                                                : downloadRate) = args.takeFirst();
        } else if ((option == u"--api"_s || option == u"--token"_s || option == u"--token-file"_s)
                   && !args.isEmpty()) {
            (option == u"--api"_s ? api : option == u"--token"_s ? token : tokenFile) = args.takeFirst();
        } else if (option == u"--help"_s || option == u"-h"_s) {
            printUsage(out);
            return 0;
        } else {
            err << "nimbrel-cli: bad option " << option << '\n';
            printUsage(err);
            return 2;
        }
    }
    if (args.isEmpty()) {
        printUsage(err);
        return 2;
    }
    const QString name = args.takeFirst();
    const QList<CliCommandInfo> commands = registeredCommands();
    const auto command = std::find_if(commands.cbegin(), commands.cend(),
                                      [&](const CliCommandInfo &c) { return c.name == name; });
    if (command == commands.cend()) {
        err << "nimbrel-cli: unknown command " << name << '\n';
        printUsage(err);
        return 2;
    }

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ServiceConfig config = ServiceConfig::load(env);
    if (api) {
        const QUrl url(*api, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) {
            err << "nimbrel-cli: bad address " << *api << '\n';
            return 2;
        }
        config.baseURL = url;
    }
    if (proxy && proxyMode) {
        err << "nimbrel-cli: give one of --proxy, --no-proxy and --system-proxy\n";
        return 2;
    }
    QSettings settings;
    NetworkSettings network = NetworkPreferences::load(settings, nullptr);
    try {
        if (proxy)
            NetworkPreferences::applyProxyAddress(network, *proxy);
        if (proxyMode)
            network.proxyMode = *proxyMode;
        if (caFile)
            network.caFile = *caFile;
        if (uploadRate)
            network.maxUploadRate = NetworkPreferences::parseRate(*uploadRate);
        if (downloadRate)
            network.maxDownloadRate = NetworkPreferences::parseRate(*downloadRate);
    } catch (const std::invalid_argument &error) {
        err << "nimbrel-cli: " << QString::fromStdString(error.what()) << '\n';
        return 2;
    }
    if (network.proxyMode == NetworkSettings::ProxyMode::manual && !network.proxyUser.isEmpty()) {
        network.proxyPassword = env.value(u"NIMBREL_PROXY_PASSWORD"_s);
        if (network.proxyPassword.isEmpty()) {
            KeychainStore passwords(KeychainStore::applicationService(),
                                    QString::fromLatin1(NetworkPreferences::PasswordKey));
            network.proxyPassword = passwords.loadToken().value_or(QString());
        }
    }

    if (!token && tokenFile) {
        token = readTokenFile(*tokenFile);
        if (!token) {
            err << QCoreApplication::translate("Cli", "Не удалось прочитать файл токена «%1»").arg(*tokenFile) << '\n';
            return 1;
        }
        // A file that was asked for and holds nothing is a mistake, not a cue to use another
        // account's token from the credential store.
        if (token->trimmed().isEmpty()) {
            err << QCoreApplication::translate("Cli", "Файл токена «%1» пуст").arg(*tokenFile) << '\n';
            return 1;
        }
    }
    // A token given on the command line is the one to use, even an empty one.
    const bool givenHere = token.has_value();
    if (!token)
        token = env.value(u"NIMBREL_TOKEN"_s);
    if (token->trimmed().isEmpty() && !givenHere)
        token = tokenFromCredentialStore();
    if (token->trimmed().isEmpty()) {
        err << QCoreApplication::translate("Cli", "Не задан токен: укажите --token-file или NIMBREL_TOKEN, или войдите в приложении")
            << '\n';
        return 1;
    }
    // The same rules as the sign-in field: a pasted address gives its token, and text that no
    // header could carry is no token.
    token = OAuthManager::signInToken(*token);
    if (!token) {
        err << QCoreApplication::translate("Cli", "Не удалось распознать токен") << '\n';
        return 1;
    }

    CliContext context{args, config, *token, json, out, err};
    context.network = network;
    context.json = context.takeFlag(u"--json"_s) || context.json;
    const int code = QCoro::waitFor(runGuarded(*command, &context));
    out.flush();
    err.flush();
    return code;
}
