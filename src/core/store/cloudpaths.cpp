#include "cloudpaths.h"

using namespace Qt::StringLiterals;

namespace CloudPaths {

QString child(const QString &folder, const QString &name)
{
    if (folder == u"/"_s)
        return u"/"_s + name;
    return folder + u'/' + name;
}

QString parent(const QString &path)
{
    QString trimmed = path;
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
    const QString extension = dot >= 0 ? displayName.mid(dot + 1) : QString();
    if (extension.isEmpty())
        return displayName + u" — копия"_s;
    return displayName.left(dot) + u" — копия."_s + extension;
}

QString localFileName(const QString &localPath)
{
    QString trimmed = localPath;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

} // namespace CloudPaths
