#pragma once

#include <QWidget>

class QDialog;
class QLineEdit;
class QListWidget;
class QPushButton;
class SyncEngine;
class ToneLabel;

// The preferences' "Исключения" sheet: the list of patterns whose files and folders the sync
// leaves alone (see IgnoreRules), with a field to add one, a button to remove the selected
// ones and one that brings the built-in list back. Every change goes to the engine at once
// (stored in the settings; a run follows); the list follows the engine's changes.
class IgnoreRulesEditor : public QWidget
{
    Q_OBJECT
public:
    // engine is not owned and must outlive the editor.
    explicit IgnoreRulesEditor(SyncEngine *engine, QWidget *parent = nullptr);

    // The pattern field's text added to the list (trimmed): false, with the reason shown under
    // the field, when it cannot be used; an entry already there is not added twice.
    bool addPattern();
    void removeSelected();
    void restoreDefaults();

    static QString helpText();
    // "Нет шаблонов", "1 шаблон", "3 шаблона", "18 шаблонов".
    static QString summaryText(qsizetype count);
    // The window-modal sheet "Исключения" over parent with the editor and "Готово"; returns
    // at once (the sheet deletes itself when closed).
    static QDialog *openSheet(SyncEngine *engine, QWidget *parent);

private:
    void refresh();
    void showProblem(const QString &text);

    SyncEngine *m_engine;
    QListWidget *m_list;
    QLineEdit *m_field;
    QPushButton *m_add;
    QPushButton *m_remove;
    ToneLabel *m_problem;
};
