/*
 * Holds the plumbing that the commands share: a process-wide command list, the per-run context,
 * and output as JSON or tab-separated lines. Commands add themselves through static initialisers,
 * and main() later looks one up by name in the sorted copy. The command then strips its options
 * from the context's argument list, checks what is left with positional(), and asks for the
 * client. Resources that come back are turned into JSON recursively, since a folder can embed a
 * list of further resources.
 */
#include "cli.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A function-local static is built on the first call, so the list exists even when a static
// initialiser in another source file registers before this file's own statics are set up.
QList<CliCommandInfo> &registry()
{
    static QList<CliCommandInfo> commands;
    return commands;
}

template<typename T>
void insertOptional(QJsonObject &object, QLatin1StringView key, const std::optional<T> &value)
{
    // Tests presence, not truth: a limit of 0 is still written, while an unset value leaves its
    // key out instead of giving null.
    if (value)
        object.insert(key, QJsonValue(*value));
}

template<typename Text>
void insertOptional(QJsonObject &object, QLatin1StringView key, const OptionalTextReads<Text> &value)
{
    if (value)
        object.insert(key, *value);
}

QJsonValue toJson(const ResourceList &list)
{
    QJsonObject object;
    if (list.items)
        object.insert("items"_L1, toJson(*list.items));
    insertOptional(object, "limit"_L1, list.limit);
    insertOptional(object, "offset"_L1, list.offset);
    insertOptional(object, "path"_L1, list.path);
    insertOptional(object, "total"_L1, list.total);
    return object;
}

} // namespace

bool registerCommand(QString name, QString usage, CliCommand run)
{
    registry().append({std::move(name), std::move(usage), run});
    return true;
}

QList<CliCommandInfo> registeredCommands()
{
    QList<CliCommandInfo> commands = registry();
    std::sort(commands.begin(), commands.end(),
              [](const CliCommandInfo &a, const CliCommandInfo &b) { return a.name < b.name; });
    return commands;
}

CliContext::CliContext(QStringList args, ServiceConfig config, QString token, bool json,
                       QTextStream &out, QTextStream &err)
    : args(std::move(args))
    , config(std::move(config))
    , token(std::move(token))
    , json(json)
    , out(out)
    , err(err)
{
}

std::shared_ptr<DiskAPIClient> CliContext::client()
{
    if (!m_client) {
        m_client = std::make_shared<DiskAPIClient>(token, config);
        // The network settings are handed over only here, so they must be set before the first
        // client() call; later changes to token, config or network do not reach the existing
        // client.
        m_client->setNetworkSettings(network);
    }
    return m_client;
}

std::optional<QString> CliContext::takeOption(const QString &name)
{
    // Takes the first occurrence only, so a repeatable option is read by calling this until it
    // returns nullopt. With args {"--mode", "cloudOnly", "/a"} it returns "cloudOnly" and leaves
    // {"/a"}.
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return std::nullopt;
    if (at + 1 >= args.size())
        throw CliUsageError(u"option "_s + name + u" needs a value"_s);
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

bool CliContext::takeFlag(const QString &name)
{
    // Removes repeats too, so a flag given twice does not later fail in positional().
    return args.removeAll(name) > 0;
}

QStringList CliContext::positional(qsizetype count)
{
    // Call this after every takeOption() and takeFlag(), because any "--" argument still present
    // counts as unknown. Checking that before the count names a mistyped option in the error.
    for (const QString &arg : std::as_const(args)) {
        if (arg.startsWith(u"--"_s))
            throw CliUsageError(u"unknown option "_s + arg);
    }
    if (args.size() != count)
        throw CliUsageError(u"expected "_s + QString::number(count) + u" argument(s)"_s);
    return args;
}

QJsonValue toJson(const DiskResource &r)
{
    QJsonObject object;
    insertOptional(object, "name"_L1, r.name);
    insertOptional(object, "created"_L1, optionalText(r.created));
    insertOptional(object, "modified"_L1, optionalText(r.modified));
    object.insert("path"_L1, r.path);
    if (r.type)
        object.insert("type"_L1, wireText(*r.type));
    insertOptional(object, "md5"_L1, optionalText(r.md5));
    insertOptional(object, "size"_L1, r.size);
    insertOptional(object, "mime_type"_L1, r.mimeType);
    insertOptional(object, "preview"_L1, r.preview);
    insertOptional(object, "public_key"_L1, r.publicKey);
    insertOptional(object, "public_url"_L1, r.publicUrl);
    insertOptional(object, "origin_path"_L1, r.originPath);
    if (r.embedded)
        object.insert("_embedded"_L1, toJson(*r.embedded));
    return object;
}

QJsonValue toJson(const QList<DiskResource> &resources)
{
    QJsonArray array;
    for (const DiskResource &r : resources)
        array.append(toJson(r));
    return array;
}

void printJson(CliContext &context, const QJsonValue &value)
{
    // A JSON document holds an array or an object at the top; any other value would come out as an
    // empty object.
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray())
                                                   : QJsonDocument(value.toObject());
    context.out << QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

void printResources(CliContext &context, const QList<DiskResource> &resources)
{
    if (context.json) {
        printJson(context, toJson(resources));
        return;
    }
    for (const DiskResource &r : resources) {
        const QString type = r.type ? wireText(*r.type) : u"-"_s;
        const QString size = r.size ? QString::number(*r.size) : u"-"_s;
        const QString modified = r.modified ? r.modified->text() : u"-"_s;
        context.out << type << '\t' << size << '\t' << modified << '\t' << r.displayName() << '\n';
    }
}
