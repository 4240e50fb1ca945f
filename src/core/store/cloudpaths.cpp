/*
 * Splits, joins and checks path strings without touching a disk or the network. No function keeps
 * state, so they can be called in any order; nameProblem and safeLocalName share one
 * control-character test, the first to reject a name, the second to replace what it finds.
 */
#include "cloudpaths.h"

#include <QCoreApplication>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

} // namespace

namespace CloudPaths {

QString child(const QString &folder, const QString &name)
{
    // The root already ends in a slash, so the general form would give "//a".
    if (folder == u"/"_s)
        return u"/"_s + name;
    return folder + u'/' + name;
}

QString parent(const QString &path)
{
    QString trimmed = path;
    // Stopping at one character keeps "/" itself, whose parent is then "/" by the slash == 0 case.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    if (slash == 0)
        return u"/"_s;
    return trimmed.left(slash);
}

QString diskRelative(const QString &path)
{
    if (path.startsWith(u"disk:"_s))
        return path.mid(5);
    return path;
}

QString copyName(const QString &displayName)
{
    const qsizetype dot = displayName.lastIndexOf(u'.');
    // Only the last dot counts: "a.tar.gz" becomes "a.tar — копия.gz", while "a." has an empty
    // extension and is treated as having none.
    const QString extension = dot >= 0 ? displayName.mid(dot + 1) : QString();
    if (extension.isEmpty())
        return QCoreApplication::translate("CloudPaths", "%1 — копия").arg(displayName);
    // Both arguments go in one call, so a "%2" inside the name is not taken for a placeholder.
    return QCoreApplication::translate("CloudPaths", "%1 — копия.%2").arg(displayName.left(dot), extension);
}

QString localFileName(const QString &localPath)
{
    QString trimmed = localPath;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    // Without a slash lastIndexOf gives -1, and mid(0) returns the whole string.
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

std::optional<QString> nameProblem(const QString &name)
{
    if (name.isEmpty())
        return QCoreApplication::translate("CloudPaths", "Имя не может быть пустым");
    if (name == u"."_s || name == u".."_s)
        return QCoreApplication::translate("CloudPaths", "Имена «.» и «..» недопустимы");
    if (name.contains(u'/'))
        return QCoreApplication::translate("CloudPaths", "Имя не может содержать символ «/»");
    if (std::any_of(name.cbegin(), name.cend(), isControl))
        return QCoreApplication::translate("CloudPaths", "Имя не может содержать управляющие символы");
    return std::nullopt;
}

QString safeLocalName(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe) {
        if (c == u'/' || isControl(c))
            c = u'_';
    }
    if (safe.isEmpty() || safe == u"."_s || safe == u".."_s)
        return QCoreApplication::translate("CloudPaths", "файл");
    return safe;
}

} // namespace CloudPaths
