/*
 * Shows the sync engine's ignore patterns in a list and turns additions, removals and the reset
 * into new lists for the engine. The engine holds the patterns; the list items are a copy of them.
 * An edit builds a complete list, passes it to setIgnorePatterns and leaves the rows alone; they
 * change when ignoreRulesChanged calls refresh. A typed pattern goes through
 * IgnoreRules::patternProblem first, and a refused one is explained under the field without
 * reaching the engine.
 */
#include "ignoreruleseditor.h"

#include "menubar/panelstyle.h"
#include "menubar/tonelabel.h"
#include "sync/ignorerules.h"
#include "sync/syncengine.h"
#include "util/interfacelanguage.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using PanelStyle::TextStyle;
using PanelStyle::Tone;

IgnoreRulesEditor::IgnoreRulesEditor(SyncEngine *engine, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_list(new QListWidget(this))
    , m_field(new QLineEdit(this))
    , m_add(new QPushButton(tr("Добавить"), this))
    , m_remove(new QPushButton(tr("Удалить"), this))
    , m_problem(new ToneLabel(QString(), Tone::Red, TextStyle::Caption, this))
{
    setObjectName(u"ignoreRulesEditor"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto *intro = new ToneLabel(tr("Файлы и папки, подходящие под эти шаблоны, не загружаются в облако, не скачиваются "
                                "и не удаляются ни на одной стороне."),
                                Tone::Primary, TextStyle::Body, this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    m_list->setObjectName(u"ignorePatternList"_s);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setUniformItemSizes(true);
    column->addWidget(m_list, 1);

    auto *entry = new QHBoxLayout;
    entry->setSpacing(6);
    m_field->setObjectName(u"ignorePatternField"_s);
    m_field->setPlaceholderText(tr("Новый шаблон, например *.tmp"));
    m_field->setClearButtonEnabled(true);
    entry->addWidget(m_field, 1);
    m_add->setObjectName(u"addIgnorePatternButton"_s);
    entry->addWidget(m_add);
    m_remove->setObjectName(u"removeIgnorePatternButton"_s);
    entry->addWidget(m_remove);
    column->addLayout(entry);

    m_problem->setObjectName(u"ignorePatternProblem"_s);
    m_problem->setWordWrap(true);
    m_problem->hide();
    column->addWidget(m_problem);

    auto *help = new ToneLabel(helpText(), Tone::Secondary, TextStyle::Caption, this);
    help->setObjectName(u"ignorePatternHelp"_s);
    help->setWordWrap(true);
    column->addWidget(help);

    auto *defaults = new QPushButton(tr("Восстановить список по умолчанию"), this);
    defaults->setObjectName(u"restoreIgnoreDefaultsButton"_s);
    column->addWidget(defaults, 0, Qt::AlignLeft);

    connect(m_add, &QPushButton::clicked, this, &IgnoreRulesEditor::addPattern);
    connect(m_field, &QLineEdit::returnPressed, this, &IgnoreRulesEditor::addPattern);
    // Runs on typing and on clear() alike: the reason shown for the old text goes away, and the
    // button needs more than spaces. Enter is not held back by the button, so addPattern can also
    // be called with an empty field.
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        m_problem->hide();
        m_add->setEnabled(!m_field->text().trimmed().isEmpty());
    });
    connect(m_remove, &QPushButton::clicked, this, &IgnoreRulesEditor::removeSelected);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_remove->setEnabled(!m_list->selectedItems().isEmpty()); });
    connect(defaults, &QPushButton::clicked, this, &IgnoreRulesEditor::restoreDefaults);
    connect(m_engine, &SyncEngine::ignoreRulesChanged, this, &IgnoreRulesEditor::refresh);
    m_add->setEnabled(false);
    // refresh() returns early when the engine has no patterns, since the new list is empty too, so
    // the button has to be disabled here.
    m_remove->setEnabled(false);
    refresh();
}

QString IgnoreRulesEditor::helpText()
{
    return tr("* — любые символы, ? — один символ, [abc] — один из символов; «/» в конце — только папки, «/» в "
           "начале — только в корне папки синхронизации; (?i) в начале — без учёта регистра.");
}

QString IgnoreRulesEditor::summaryText(qsizetype count)
{
    if (count == 0)
        return tr("Нет шаблонов");
    // Russian needs one of three forms by the count (1 шаблон, 3 шаблона, 18 шаблонов), chosen by
    // russianPlural; other languages get theirs from the translation through %n.
    if (InterfaceLanguage::current() != InterfaceLanguage::Language::russian)
        return tr("%n шаблон(ов)", nullptr, int(count));
    return QString::number(count) + u' ' + InterfaceLanguage::russianPlural(count, u"шаблон"_s, u"шаблона"_s, u"шаблонов"_s);
}

QDialog *IgnoreRulesEditor::openSheet(SyncEngine *engine, QWidget *parent)
{
    // Closing deletes the sheet, so a caller that keeps the returned pointer needs a guard such as
    // QPointer. "Готово" just closes: the edits have already gone to the engine.
    auto *sheet = new QDialog(parent);
    sheet->setObjectName(u"exclusionsSheet"_s);
    sheet->setWindowTitle(tr("Исключения"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(new IgnoreRulesEditor(engine, sheet), 1);
    auto *buttons = new QDialogButtonBox(sheet);
    buttons->addButton(tr("Готово"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
    column->addWidget(buttons);
    sheet->resize(480, 440);
    sheet->show();
    return sheet;
}

void IgnoreRulesEditor::refresh()
{
    const QStringList patterns = m_engine->ignoreRules().patterns();
    QStringList shown;
    for (int i = 0; i < m_list->count(); ++i)
        shown.append(m_list->item(i)->data(Qt::UserRole).toString());
    // With nothing changed the rows stay, which keeps the user's selection and scroll position. A
    // different order counts as a change.
    if (shown == patterns)
        return;
    m_list->clear();
    for (const QString &pattern : patterns) {
        // Control characters are shown as escapes, never raw.
        QString text = pattern;
        text.replace(u'\t', u"\\t"_s);
        auto *item = new QListWidgetItem(text, m_list);
        // The row's text can differ from the pattern (a tab is shown as two characters), so
        // comparing and removing use this exact copy.
        item->setData(Qt::UserRole, pattern);
    }
    m_remove->setEnabled(false);
}

void IgnoreRulesEditor::showProblem(const QString &text)
{
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
}

bool IgnoreRulesEditor::addPattern()
{
    const QString pattern = m_field->text().trimmed();
    if (const std::optional<QString> problem = IgnoreRules::patternProblem(pattern)) {
        showProblem(*problem);
        return false;
    }
    QStringList patterns = m_engine->ignoreRules().patterns();
    // Compared exactly, case included: *.tmp and *.TMP are two entries. A duplicate still clears
    // the field and counts as success.
    if (!patterns.contains(pattern)) {
        patterns.append(pattern);
        m_engine->setIgnorePatterns(patterns);
    }
    m_field->clear();
    showProblem({});
    return true;
}

void IgnoreRulesEditor::removeSelected()
{
    // Starts from the engine's list, not from the rows, and drops one equal entry per selected
    // row; a pattern already gone is passed over. The engine is told after the loop, because
    // refresh deletes the items the loop reads.
    QStringList patterns = m_engine->ignoreRules().patterns();
    for (const QListWidgetItem *item : m_list->selectedItems())
        patterns.removeOne(item->data(Qt::UserRole).toString());
    m_engine->setIgnorePatterns(patterns);
}

void IgnoreRulesEditor::restoreDefaults()
{
    // Replaces the complete list, so patterns the user added are dropped without a question.
    m_engine->setIgnorePatterns(IgnoreRules::defaultPatterns());
}
