// The English catalogue against the sources: lupdate, run on a copy of
// translations/nimbrel_en.ts, must find every text of the program already translated, with
// its placeholders and plural forms; and no Russian text of the sources may bypass the
// translation. And the choice of the language from settings and locale.

#include "util/interfacelanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>

using namespace Qt::StringLiterals;
using InterfaceLanguage::Language;

namespace {

// Prefers the lupdate that belongs to the Qt in use and falls back to the search path. The result
// is empty when neither place has it, which the caller must check.
QString lupdatePath()
{
    const QString next = QLibraryInfo::path(QLibraryInfo::BinariesPath) + u"/lupdate"_s;
    if (QFile::exists(next))
        return next;
    return QStandardPaths::findExecutable(u"lupdate"_s);
}

// Sorted and without duplicates, so two texts compare equal when they use the same markers in
// whatever order and number: "%1 из %2" and "%2: %1, %1" both give {%1, %2}.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression marker(u"%(?:[1-9]|L[1-9]|n|Ln)"_s);
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    found.sort();
    found.removeDuplicates();
    return found;
}

// One catalogue entry as read from the file. An empty type means a finished translation; lupdate
// writes "unfinished" there for a text it has just added.
struct Message {
    QString context;
    QString source;
    QString type;
    QStringList forms;
    bool numerus = false;
};

// Streams through the XML. *error is written only on failure, so the caller passes an empty string
// and checks it before using the list.
QList<Message> readCatalogue(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read "_s + path;
        return {};
    }
    QXmlStreamReader xml(&file);
    QList<Message> messages;
    QString context;
    Message current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == u"name"_s) {
            // A context's name precedes its messages, so it is kept here and copied into each
            // message that follows, until the next name element.
            context = xml.readElementText();
        } else if (name == u"message"_s) {
            // Starting from a fresh Message drops the source and forms of the one before.
            current = Message{context, {}, {}, {}, xml.attributes().value(u"numerus"_s) == u"yes"_s};
        } else if (name == u"source"_s) {
            current.source = xml.readElementText();
        } else if (name == u"translation"_s) {
            current.type = xml.attributes().value(u"type"_s).toString();
            // An ordinary message holds its text directly in the translation element, so it is
            // complete once that text is read.
            if (!current.numerus) {
                current.forms.append(xml.readElementText());
                messages.append(current);
            }
        } else if (name == u"numerusform"_s) {
            current.forms.append(xml.readElementText());
        }
        if (current.numerus && xml.isEndElement() && xml.name() == u"translation"_s)
            messages.append(current);
    }
    // Entries read before the XML broke off are still returned, so a list that isn't empty is no
    // proof of a whole catalogue.
    if (xml.hasError())
        *error = xml.errorString();
    return messages;
}

bool hasCyrillic(QStringView text)
{
    // The letters А to я are one unbroken range, U+0410 to U+044F; Ё (U+0401) and ё (U+0451) lie
    // outside it and need their own tests.
    for (const QChar c : text) {
        if ((c >= u'\u0410' && c <= u'\u044F') || c == u'\u0401' || c == u'\u0451')
            return true;
    }
    return false;
}

// The calls whose string arguments are translated (or, for russianPlural, are the Russian
// plural forms that the source language chooses in code).
bool translatingCall(const QString &name)
{
    // Compared with the bare name before the parenthesis, without its qualifier:
    // QCoreApplication::translate( arrives here as "translate".
    static const QStringList names{u"tr"_s, u"translate"_s, u"QT_TR_NOOP"_s, u"QT_TRANSLATE_NOOP"_s,
                                   u"QT_TR_N_NOOP"_s, u"QT_TRANSLATE_N_NOOP"_s, u"russianPlural"_s};
    return names.contains(name);
}

// The line is the one where the literal opens. The text keeps the quotes, escapes and raw
// delimiters as written, but neither the prefix (u, R) nor the _s suffix; expected values have to
// be spelled the same way.
struct Literal {
    int line;
    QString text;
};

// The string literals of a C++ file with Cyrillic letters that stand outside every translating
// call (comments skipped; character, raw and adjacent literals read as the compiler does).
QList<Literal> untranslatedLiterals(const QString &code)
{
    QList<Literal> found;
    // Works as a stack: "(" pushes, ")" pops, so at any point it holds the calls still open around
    // position i, outermost first.
    QStringList calls; // the name before each open parenthesis
    int line = 1;
    const qsizetype n = code.size();
    qsizetype i = 0;
    // Moves over a whole comment or literal. The newlines have to be counted before i changes,
    // since the span starts at the old i.
    const auto skipTo = [&](qsizetype end) {
        line += int(QStringView(code).mid(i, end - i).count(u'\n'));
        i = end;
    };
    while (i < n) {
        const QChar c = code.at(i);
        if (c == u'/' && i + 1 < n && code.at(i + 1) == u'/') {
            // Stops at the newline rather than behind it, so that the last branch of the loop
            // counts it.
            const qsizetype end = code.indexOf(u'\n', i);
            skipTo(end < 0 ? n : end);
        } else if (c == u'/' && i + 1 < n && code.at(i + 1) == u'*') {
            const qsizetype end = code.indexOf(u"*/"_s, i + 2);
            skipTo(end < 0 ? n : end + 2);
        } else if (c == u'\'' && !(i > 0 && code.at(i - 1).isDigit())) { // not a digit separator
            // Without this branch the quote in '"' would open a string. A backslash steps over two
            // characters, so '\'' ends at its third quote.
            qsizetype end = i + 1;
            while (end < n && code.at(end) != u'\'')
                end += code.at(end) == u'\\' ? 2 : 1;
            // A backslash as the last character carries end past n, hence the limit.
            skipTo(qMin(end + 1, n));
        } else if (c == u'"') {
            const qsizetype start = i;
            qsizetype end = i + 1;
            if (i > 0 && code.at(i - 1) == u'R') {
                // A raw literal ends only at ")", its delimiter and a quote; quotes and
                // backslashes inside mean nothing. For R"x(a"b)x" the delimiter is x, so the
                // search is for )x" and passes over the inner quote.
                const qsizetype open = code.indexOf(u'(', i);
                const QString close = u')' + code.mid(i + 1, open - i - 1) + u'"';
                end = code.indexOf(close, open);
                end = end < 0 ? n : end + close.size();
            } else {
                // A newline ends the literal too, so an unpaired quote can't swallow the rest of
                // the file.
                while (end < n && code.at(end) != u'"' && code.at(end) != u'\n')
                    end += code.at(end) == u'\\' ? 2 : 1;
                end = qMin(end + 1, n);
            }
            const QString text = code.mid(start, end - start);
            // One translating call anywhere on the stack is enough. In f(tr("Да"), g(u"Нет"_s))
            // the stack at "Да" is {f, tr}, which passes; by "Нет" tr has been popped, leaving {f,
            // g}, and the literal is reported.
            if (hasCyrillic(text) && std::none_of(calls.cbegin(), calls.cend(), translatingCall))
                found.append({line, text});
            skipTo(end);
        } else if (c == u'(') {
            // Walks back over spaces, then over letters, digits and underscores, so tr ("x") also
            // gives "tr".
            qsizetype back = i;
            while (back > 0 && code.at(back - 1).isSpace())
                --back;
            qsizetype begin = back;
            while (begin > 0 && (code.at(begin - 1).isLetterOrNumber() || code.at(begin - 1) == u'_'))
                --begin;
            // A parenthesis with no name before it pushes an empty string, so that its ")" doesn't
            // pop an outer call.
            calls.append(code.mid(begin, back - begin));
            ++i;
        } else if (c == u')') {
            // A surplus ")" is ignored, because removeLast() must not be called on an empty list.
            if (!calls.isEmpty())
                calls.removeLast();
            ++i;
        } else {
            if (c == u'\n')
                ++line;
            ++i;
        }
    }
    return found;
}

} // namespace

// Two of the tests read the source tree named by NIMBREL_SOURCE_DIR and fail without it; the rest
// need only their data rows.
class TestTranslations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyTextHasAnEnglishTranslation();
    void literalScan_data();
    void literalScan();
    void noRussianTextBypassesTheTranslation();
    void choice_data();
    void choice();
    void environment_data();
    void environment();
};

void TestTranslations::everyTextHasAnEnglishTranslation()
{
    const QString source = qEnvironmentVariable("NIMBREL_SOURCE_DIR");
    QVERIFY2(!source.isEmpty(), "NIMBREL_SOURCE_DIR is not set");
    const QString lupdate = lupdatePath();
    QVERIFY2(!lupdate.isEmpty(), "lupdate is not installed");
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(u"nimbrel_en.ts"_s);
    // lupdate rewrites the file it is given, so it works on a copy and the source tree stays as it
    // was.
    QVERIFY(QFile::copy(source + u"/translations/nimbrel_en.ts"_s, copy));
    // QFile::copy carries the permissions over; a read-only source tree would otherwise give a
    // copy that lupdate can't write.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);

    // The same command as the build's update_translations target.
    QProcess run;
    // The folders src and tools/cli in the arguments are relative to this directory.
    run.setWorkingDirectory(source);
    run.start(lupdate, {u"-silent"_s, u"-locations"_s, u"none"_s, u"-no-obsolete"_s, u"-source-language"_s,
                        u"ru_RU"_s, u"-target-language"_s, u"en"_s, u"src"_s, u"tools/cli"_s, u"-ts"_s, copy});
    // Also false when the program could not be started at all.
    QVERIFY(run.waitForFinished(120000));
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
             qPrintable(QString::fromLocal8Bit(run.readAllStandardError())));

    QString error;
    const QList<Message> messages = readCatalogue(copy, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // An empty catalogue would pass the loop below without a single check.
    QVERIFY(!messages.isEmpty());
    QStringList problems;
    for (const Message &message : messages) {
        const QString where = message.context + u": «"_s + message.source + u"»"_s;
        // Such an entry is reported once, and its forms aren't examined further.
        if (!message.type.isEmpty()) {
            problems.append(where + u" is "_s + message.type);
            continue;
        }
        // Order is free but the set must match: a translation of "%1 из %2" that lacks %2 gives
        // {%1} against {%1, %2} and is reported.
        const QStringList wanted = placeholders(message.source);
        if (message.numerus && message.forms.size() != 2)
            problems.append(where + u" needs two English plural forms"_s);
        for (const QString &form : message.forms) {
            if (form.trimmed().isEmpty())
                problems.append(where + u" has an empty translation"_s);
            else if (placeholders(form) != wanted)
                problems.append(where + u" → «"_s + form + u"» changes the placeholders"_s);
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(u"\n"_s + problems.join(u'\n')));
}

void TestTranslations::literalScan_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("bare literal") << uR"(label->setText(u"Готово"_s);)"_s << QStringList{uR"("Готово")"_s};
    QTest::newRow("tr") << uR"(label->setText(tr("Готово"));)"_s << QStringList{};
    QTest::newRow("translate with arg")
        << uR"(x = QCoreApplication::translate("Ctx", "Папка «%1»").arg(name);)"_s << QStringList{};
    // The parenthesis of tr is closed before the "+", so the second literal has no call around it.
    QTest::newRow("glued to a translated text")
        << uR"(x = tr("Папка") + u" создана"_s;)"_s << QStringList{uR"(" создана")"_s};
    QTest::newRow("inside another call in tr's argument list")
        << uR"(x = f(tr("Да"), g(u"Нет"_s));)"_s << QStringList{uR"("Нет")"_s};
    QTest::newRow("russian plural forms") << uR"(russianPlural(n, u"файл"_s, u"файла"_s, u"файлов"_s))"_s
                                          << QStringList{};
    QTest::newRow("comments") << u"// \"Готово\"\n/* \"Готово\" */ x = 1;"_s << QStringList{};
    // If '"' opened a string, that string would end at the quote before Ошибка, and the word
    // itself would fall outside any literal and be missed.
    QTest::newRow("character literal with a quote") << uR"(c = '"'; s = u"Ошибка"_s;)"_s
                                                    << QStringList{uR"("Ошибка")"_s};
    QTest::newRow("digit separator") << uR"(n = 1'000; s = tr("Ок");)"_s << QStringList{};
    // The outer delimiter x is needed because the code holds )" itself, after "ов". The inner
    // parentheses must leave the call stack alone.
    QTest::newRow("parenthesis inside a literal")
        << uR"x(tr("%n объект(ов)", nullptr, n); s = u"Ой"_s;)x"_s << QStringList{uR"("Ой")"_s};
    QTest::newRow("latin only") << uR"(s = u"ready"_s;)"_s << QStringList{};
}

void TestTranslations::literalScan()
{
    QFETCH(QString, code);
    QFETCH(QStringList, found);
    QStringList texts;
    for (const Literal &literal : untranslatedLiterals(code))
        texts.append(literal.text);
    QCOMPARE(texts, found);
}

void TestTranslations::noRussianTextBypassesTheTranslation()
{
    const QString source = qEnvironmentVariable("NIMBREL_SOURCE_DIR");
    QVERIFY2(!source.isEmpty(), "NIMBREL_SOURCE_DIR is not set");
    // Russian on purpose: a line of the autostart entry read by the desktop (it carries no
    // translations of its own) and a language's name written in that language.
    const QMultiHash<QString, QString> deliberate{
        {u"src/ui/platform/autostart.cpp"_s, u"\"Comment=Синхронизация папки с облачным диском\\n\""_s},
        {u"src/ui/sheets/preferencesview.cpp"_s, u"\"Русский\""_s},
    };
    QStringList problems;
    int files = 0;
    for (const QString &folder : { u"src"_s, u"tools/cli"_s }) {
        // Only .cpp and .h files are scanned, at any depth below the two folders.
        QDirIterator it(source + u'/' + folder, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            ++files;
            const QString relative = QDir(source).relativeFilePath(file.fileName());
            for (const Literal &literal : untranslatedLiterals(QString::fromUtf8(file.readAll()))) {
                // File and literal must both match, so the same words in another file, or other
                // words in the same file, are still reported.
                if (!deliberate.contains(relative, literal.text))
                    problems.append(relative + u':' + QString::number(literal.line) + u": "_s + literal.text);
            }
        }
    }
    // Guards against a wrong path or filter, with which nothing would be scanned and nothing
    // found.
    QVERIFY(files > 100);
    QVERIFY2(problems.isEmpty(), qPrintable(u"Russian texts outside tr()/translate:\n"_s + problems.join(u'\n')));
}

void TestTranslations::choice_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<bool>("english");
    QTest::newRow("english locale") << u"auto"_s << QStringList{u"en_US.UTF-8"_s} << true;
    QTest::newRow("british, no setting") << QString() << QStringList{u"en_GB"_s} << true;
    QTest::newRow("russian locale") << u"auto"_s << QStringList{u"ru_RU.UTF-8"_s} << false;
    QTest::newRow("C locale") << QString() << QStringList{u"C.UTF-8"_s} << false;
    QTest::newRow("POSIX") << QString() << QStringList{u"POSIX"_s} << false;
    QTest::newRow("nothing set") << QString() << QStringList{} << false;
    // Only the first language counts: the en_US behind de_DE doesn't bring English.
    QTest::newRow("german") << QString() << QStringList{u"de_DE.UTF-8"_s, u"en_US.UTF-8"_s} << false;
    QTest::newRow("first wanted counts") << QString() << QStringList{u"en"_s, u"ru_RU.UTF-8"_s} << true;
    QTest::newRow("forced russian") << u"ru"_s << QStringList{u"en_US.UTF-8"_s} << false;
    QTest::newRow("forced english") << u"en"_s << QStringList{u"C.UTF-8"_s} << true;
    QTest::newRow("forced english, case") << u" EN "_s << QStringList{u"ru_RU"_s} << true;
    // A value that is neither ru nor en acts like "auto".
    QTest::newRow("unknown setting follows the locale") << u"fr"_s << QStringList{u"en_US"_s} << true;
}

void TestTranslations::choice()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, languages);
    QFETCH(bool, english);
    QCOMPARE(InterfaceLanguage::choose(setting, languages) == Language::english, english);
}

void TestTranslations::environment_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("all");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("english");
    QTest::newRow("LANG english") << QString() << QString() << u"en_US.UTF-8"_s << true;
    QTest::newRow("LANG russian") << QString() << QString() << u"ru_RU.UTF-8"_s << false;
    QTest::newRow("LANG C") << QString() << QString() << u"C.UTF-8"_s << false;
    // The first entry of the colon-separated LANGUAGE list decides, even against a Russian LANG.
    QTest::newRow("LANGUAGE before LANG") << u"en_GB:ru"_s << QString() << u"ru_RU.UTF-8"_s << true;
    QTest::newRow("LANGUAGE russian first") << u"ru:en"_s << QString() << u"en_US.UTF-8"_s << false;
    QTest::newRow("LANGUAGE ignored under C") << u"en"_s << QString() << u"C"_s << false;
    QTest::newRow("LC_ALL over LANG") << QString() << u"en_US.UTF-8"_s << u"ru_RU.UTF-8"_s << true;
}

void TestTranslations::environment()
{
    QFETCH(QString, language);
    QFETCH(QString, all);
    QFETCH(QString, lang);
    QFETCH(bool, english);
    // An empty column removes the variable instead of setting it to an empty value. All four
    // variables are set or removed for each row, so nothing remains from the previous row or from
    // the shell that started the test.
    const auto set = [](const char *name, const QString &value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    };
    set("LANGUAGE", language);
    set("LC_ALL", all);
    set("LC_MESSAGES", QString());
    set("LANG", lang);
    QCOMPARE(InterfaceLanguage::choose(u"auto"_s, InterfaceLanguage::environmentLanguages()) == Language::english,
             english);
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
