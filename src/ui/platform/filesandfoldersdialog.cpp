#include "filesandfoldersdialog.h"

#include <QCoreApplication>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTreeView>

using namespace Qt::StringLiterals;

FilesAndFoldersDialog::FilesAndFoldersDialog(QWidget *parent) : QFileDialog(parent)
{
    setObjectName(u"uploadPanel"_s);
    setOption(QFileDialog::DontUseNativeDialog);
    // Files mode: rows of files and folders, several at a time, and the accept button follows
    // the selection; accept() below takes folders instead of opening them.
    setFileMode(QFileDialog::ExistingFiles);
    setWindowTitle(QCoreApplication::translate("FilesAndFoldersDialog", "Загрузить в Nimbrel"));
    setLabelText(QFileDialog::Accept, QCoreApplication::translate("FilesAndFoldersDialog", "Загрузить"));
    setLabelText(QFileDialog::Reject, QCoreApplication::translate("FilesAndFoldersDialog", "Отмена"));
    setLabelText(QFileDialog::FileName, QCoreApplication::translate("FilesAndFoldersDialog", "Файлы и папки:"));
    setLabelText(QFileDialog::FileType, QCoreApplication::translate("FilesAndFoldersDialog", "Показывать:"));
    setNameFilter(QCoreApplication::translate("FilesAndFoldersDialog", "Все файлы и папки (*)"));
    // Qt renames the button "Открыть" while a folder is selected (it would open it); here it
    // takes the folder, so the name stays. Connected after Qt's own update, so it runs last.
    const QString acceptName = labelText(QFileDialog::Accept);
    const auto keepName = [this, acceptName] {
        if (QAbstractButton *button = confirmButton(); button && button->text() != acceptName)
            button->setText(acceptName);
    };
    for (auto *view : findChildren<QAbstractItemView *>()) {
        if (!(qobject_cast<QListView *>(view) || qobject_cast<QTreeView *>(view)))
            continue;
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        if (QItemSelectionModel *selection = view->selectionModel()) {
            connect(selection, &QItemSelectionModel::selectionChanged, this, keepName);
            connect(selection, &QItemSelectionModel::currentChanged, this, keepName);
        }
    }
    if (auto *nameField = findChild<QLineEdit *>(u"fileNameEdit"_s))
        connect(nameField, &QLineEdit::textChanged, this, keepName);
    connect(this, &QFileDialog::directoryEntered, this, keepName);
}

FilesAndFoldersDialog::~FilesAndFoldersDialog() = default;

QAbstractButton *FilesAndFoldersDialog::confirmButton() const
{
    auto *box = findChild<QDialogButtonBox *>(u"buttonBox"_s);
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

QStringList FilesAndFoldersDialog::candidates() const
{
    // selectedFiles() gives the selected rows, or, when none is selected, the names typed.
    QStringList files;
    const QFileInfo shown(directory().absolutePath());
    for (const QString &file : selectedFiles()) {
        const QFileInfo info(file);
        if (info.exists() && info != shown && !files.contains(info.absoluteFilePath()))
            files.append(info.absoluteFilePath());
    }
    return files;
}

QString FilesAndFoldersDialog::typedFolder() const
{
    auto *nameField = findChild<QLineEdit *>(u"fileNameEdit"_s);
    if (!nameField)
        return {};
    QString text = nameField->text().trimmed();
    // A list of names ("a" "b") is a choice, never a place to go.
    if (text.isEmpty() || text.startsWith(u'"'))
        return {};
    // Rows selected with the field not in use: the rows are the choice.
    if (!nameField->hasFocus()) {
        for (auto *view : findChildren<QAbstractItemView *>()) {
            if (view->selectionModel() && view->selectionModel()->hasSelection()
                && (qobject_cast<QListView *>(view) || qobject_cast<QTreeView *>(view)) && view->isVisible())
                return {};
        }
    }
    if (text == u"~"_s || text.startsWith(u"~/"_s))
        text = QDir::homePath() + text.mid(1);
    const QFileInfo typed(QDir(directory().absolutePath()), text);
    if (!typed.isDir())
        return {};
    return typed.absoluteFilePath();
}

void FilesAndFoldersDialog::accept()
{
    // A folder's name or path typed by itself (and Enter) opens it, as in any file dialog; to
    // upload a folder, its row is selected.
    if (const QString folder = typedFolder(); !folder.isEmpty()) {
        setDirectory(folder);
        if (auto *nameField = findChild<QLineEdit *>(u"fileNameEdit"_s))
            nameField->clear();
        return;
    }
    const QStringList files = candidates();
    if (files.isEmpty())
        return; // nothing chosen: the panel stays open
    m_chosen = files;
    QDialog::accept();
}
