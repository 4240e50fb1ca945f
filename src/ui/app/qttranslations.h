#pragma once

// Qt's own texts (the file dialogs, the standard buttons, the line edit's context menu) in
// Russian, like everything else the program shows: Qt's translation "qtbase_ru" from its
// translations folder (Debian: qt6-translations-l10n). Missing files leave Qt's English.
namespace QtTranslations {

// Installs the translation on the running application once; true when it was found.
bool install();

} // namespace QtTranslations
