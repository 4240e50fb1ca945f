#pragma once

#include <QString>

#include <optional>

// Path arithmetic of the store on cloud paths ("disk:/A/b", "/A/b", "trash:/x").
namespace CloudPaths {

// "/" + name under "/", else folder + "/" + name.
QString child(const QString &folder, const QString &name);
// path without its last component: "disk:/a.txt" -> "disk:", "/a.txt" -> "/", "disk:/A/b" ->
// "disk:/A"; trailing slashes are ignored.
QString parent(const QString &path);
// path with a leading "disk:" removed: "disk:/A/b" and "/A/b" both give "/A/b".
QString diskRelative(const QString &path);
// The name of a copy beside the original: "Отчёт.pdf" -> "Отчёт — копия.pdf",
// "Фото" -> "Фото — копия".
QString copyName(const QString &displayName);
// The last component of a local path ("/a/b/" gives "b").
QString localFileName(const QString &localPath);
// Why name cannot be one name on the service (Russian text for errorMessage), or nullopt when
// it can: empty, "." or "..", holding "/" (it would nest or move things) or a control character
// (U+0000-U+001F, U+007F-U+009F, the line and paragraph separators).
std::optional<QString> nameProblem(const QString &name);
// name fit to suggest in a save panel: "/" and control characters become "_" ("файл" when
// nothing is left).
QString safeLocalName(const QString &name);

} // namespace CloudPaths
