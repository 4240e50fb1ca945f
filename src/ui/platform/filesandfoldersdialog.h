#pragma once

#include <QFileDialog>
#include <QStringList>

class QAbstractButton;

// The upload panel: Qt's own file dialog (the desktop's chooser cannot take files and folders
// in one selection) set up so files and folders are chosen alike. It lists both, several rows
// can be selected, "Загрузить" is enabled as soon as anything is selected, a double click opens a
// folder, and confirming takes exactly the selected rows (or the names typed in the name
// field), never the folder being shown. One folder's name or path typed in the name field (and
// Enter) opens that folder instead of taking it. Its texts are Russian (Qt's own ones come from Qt's
// translation, see QtTranslations).
class FilesAndFoldersDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit FilesAndFoldersDialog(QWidget *parent = nullptr);
    ~FilesAndFoldersDialog() override;

    // What was confirmed: absolute paths, in selection order; empty until then.
    QStringList chosen() const { return m_chosen; }
    // The confirm button ("Загрузить").
    QAbstractButton *confirmButton() const;

    void accept() override;

private:
    // The paths the dialog would take now: the selected rows, else the typed names; existing
    // entries only, the folder being shown excluded.
    QStringList candidates() const;
    // The folder the name field names when it holds one name or path (absolute, "~/…", or
    // relative to the folder shown) of an existing folder, and is what confirming would take;
    // empty otherwise.
    QString typedFolder() const;

    QStringList m_chosen;
};
