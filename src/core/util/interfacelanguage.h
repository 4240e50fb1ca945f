#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The language of the interface. Every text is written in Russian in the source; the English
// catalogue (translations/nimbrel_en.ts, compiled into the program as :/i18n/nimbrel_en.qm)
// replaces them under an English locale. The settings key "InterfaceLanguage" ("auto", "ru",
// "en") forces either language; "auto" or anything else follows the environment.
namespace InterfaceLanguage {

enum class Language { russian, english };

inline constexpr char SettingKey[] = "InterfaceLanguage";

// The choice for a stored setting and the environment's message languages, most wanted first
// (see environmentLanguages): English when the first of them starts with "en", Russian for
// anything else, the C and POSIX locales included.
Language choose(const QString &setting, const QStringList &languages);

// The message languages of the process environment as gettext reads them: LANGUAGE's list
// (unless the locale is C or POSIX, where gettext ignores it), else LC_ALL, LC_MESSAGES, LANG.
QStringList environmentLanguages();

// Reads the setting, chooses and installs the translation on the running application. Only
// the first call installs; later calls return what that one chose.
Language install(const QSettings *settings);

// Installs the catalogue of the given language (English: the embedded one; Russian: nothing,
// the source texts are Russian). True when the texts now come out in that language.
bool installLanguage(Language language);

// The language installed by install/installLanguage; Russian before either.
Language current();

// A counted noun's Russian form for count: one (1, 21, 101), few (2–4, 22–24) or many (0, 5–20,
// 11–14, 25–30). Russian is the source language and has no catalogue, so its plural forms are
// chosen in code; another language takes the "%n" form from its catalogue.
QString russianPlural(qint64 count, const QString &one, const QString &few, const QString &many);

} // namespace InterfaceLanguage
