#pragma once

#include <QString>

// Moves a file to the desktop's trash. True only when the file really is in a trash folder
// now; false leaves it where it was.
//
// QFile::moveToTrash (Qt 6.4, freedesktop) "succeeds" when no trash folder can be established
// by moving the file into "files/" under the current working directory. This makes sure the
// home trash exists first, and undoes any move that did not land in an absolute trash path.
bool moveToDesktopTrash(const QString &path);

// Whether a desktop trash can take files now (the home trash exists or can be made).
bool desktopTrashAvailable();
