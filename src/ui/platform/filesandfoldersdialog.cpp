#include "filesandfoldersdialog.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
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
    setWindowTitle(u"Загрузить в Nimbrel"_s);
    setLabelText(QFileDialog::Accept, u"Загрузить"_s);
    setLabelText(QFileDialog::Reject, u"Отмена"_s);
    setLabelText(QFileDialog::FileName, u"Файлы и папки:"_s);
    setLabelText(QFileDialog::FileType, u"Показывать:"_s);
    setNameFilter(u"Все файлы и папки (*)"_s);
    // Qt renames the button "Открыть" while a folder is selected (it would open it); here it
    // takes the folder, so the name stays. Connected after Qt's own update, so it runs last.
    const auto keepName = [this] {
        if (QAbstractButton *button = confirmButton(); button && button->text() != u"Загрузить"_s)
            button->setText(u"Загрузить"_s);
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

void FilesAndFoldersDialog::accept()
{
    const QStringList files = candidates();
    if (files.isEmpty()) {
        // A folder path typed by itself opens it, as in any file dialog; nothing chosen
        // otherwise, and the panel stays open.
        auto *nameField = findChild<QLineEdit *>(u"fileNameEdit"_s);
        const QFileInfo typed(nameField ? nameField->text().trimmed() : QString());
        if (typed.isAbsolute() && typed.isDir()) {
            setDirectory(typed.absoluteFilePath());
            nameField->clear();
        }
        return;
    }
    m_chosen = files;
    QDialog::accept();
}
