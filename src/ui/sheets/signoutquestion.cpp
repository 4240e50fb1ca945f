/*
 * Puts a confirmation in front of the store's logout. ask() builds the box, opens it without
 * blocking and returns it; the answer arrives later through buttonClicked, whose handler compares
 * the clicked button with the leave button before it calls logout().
 */
#include "signoutquestion.h"

#include "store/appstore.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

QString SignOutQuestion::questionText(const QString &accountName)
{
    if (accountName.isEmpty())
        return tr("Выйти из аккаунта?");
    return tr("Выйти из аккаунта «%1»?").arg(accountName);
}

QMessageBox *SignOutQuestion::ask(AppStore *store, QWidget *parent)
{
    const std::optional<DiskInfo> &info = store->diskInfo();
    // Without disk info, or with info that has no name, the name stays empty and questionText()
    // picks the nameless wording.
    const QString name = info && info->accountName ? *info->accountName : QString();
    auto *box = new QMessageBox(parent);
    box->setObjectName(u"signOutQuestion"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(tr("Выход из аккаунта"));
    box->setText(questionText(name));
    box->setInformativeText(tr("Синхронизация остановится. Файлы в папке синхронизации останутся на "
                               "компьютере. Чтобы вернуться, понадобится снова войти через браузер."));
    QPushButton *leave = box->addButton(tr("Выйти"), QMessageBox::DestructiveRole);
    leave->setObjectName(u"signOutButton"_s);
    QPushButton *cancel = box->addButton(tr("Отмена"), QMessageBox::RejectRole);
    cancel->setObjectName(u"cancelButton"_s);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // The click comes after ask() has returned, so the handler holds a QPointer and does nothing
    // if the store is already gone.
    QPointer<AppStore> target(store);
    connect(box, &QMessageBox::buttonClicked, box, [target, leave](QAbstractButton *button) {
        if (button == leave && target)
            target->logout();
    });
    box->open();
    return box;
}
