/*
 * Picks Russian or English for the interface and installs the matching translator. install() joins
 * the steps: it reads the setting, lets choose() weigh it against environmentLanguages(), and
 * hands the result to installLanguage(). The outcome lives in file-level variables that current()
 * reads.
 */
#include "interfacelanguage.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QTranslator>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcInterfaceLanguage, "nimbrel.language", QtInfoMsg)

namespace InterfaceLanguage {

namespace {

Language g_current = Language::russian;
bool g_installed = false;
QTranslator *g_translator = nullptr;

bool isPlainLocale(const QString &name)
{
    // Drops the encoding suffix before comparing, so "C.UTF-8" counts as plain C.
    const QString base = name.section(u'.', 0, 0);
    return base == u"C"_s || base == u"POSIX"_s;
}

} // namespace

Language choose(const QString &setting, const QStringList &languages)
{
    const QString forced = setting.trimmed().toLower();
    if (forced == u"ru"_s)
        return Language::russian;
    if (forced == u"en"_s)
        return Language::english;
    // The first non-empty entry decides and the rest are not consulted: "de_DE" followed by "en"
    // gives Russian.
    for (const QString &language : languages) {
        if (language.isEmpty())
            continue;
        return language.startsWith(u"en"_s, Qt::CaseInsensitive) ? Language::english : Language::russian;
    }
    return Language::russian;
}

QStringList environmentLanguages()
{
    QString locale;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(name);
        if (!locale.isEmpty())
            break;
    }
    QStringList languages;
    // LANGUAGE goes ahead of the locale: "en:ru" with LANG=ru_RU.UTF-8 yields en, ru, ru_RU.UTF-8,
    // and choose() answers English.
    if (!isPlainLocale(locale)) {
        for (const QString &entry : qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts))
            languages.append(entry);
    }
    if (!locale.isEmpty())
        languages.append(locale);
    return languages;
}

bool installLanguage(Language language)
{
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator);
        delete g_translator;
        g_translator = nullptr;
    }
    // Set before the catalogue is loaded, so after a failed load install() keeps returning Russian
    // and does not try again.
    g_installed = true;
    g_current = Language::russian;
    if (language == Language::russian)
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(u":/i18n/nimbrel_en.qm"_s)) {
        qCWarning(lcInterfaceLanguage) << "the English catalogue is missing from the program";
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    g_translator = translator;
    g_current = Language::english;
    return true;
}

Language install(const QSettings *settings)
{
    if (g_installed)
        return g_current;
    const QString setting = settings ? settings->value(QLatin1StringView(SettingKey)).toString() : QString();
    installLanguage(choose(setting, environmentLanguages()));
    return g_current;
}

Language current()
{
    return g_current;
}

QString russianPlural(qint64 count, const QString &one, const QString &few, const QString &many)
{
    // The last two digits are tested first because 11 to 14 break the last-digit rule: 111 ends in
    // 1 but takes many, while 121 takes one.
    const qint64 lastTwo = count % 100;
    const qint64 last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

} // namespace InterfaceLanguage
