#pragma once

#include <QObject>

class AppStore;
class QMessageBox;
class QWidget;

// "Выйти из аккаунта?" before anyone is signed out: a window-modal question over parent with
// "Выйти" and "Отмена". Only "Выйти" calls the store's logout(); "Отмена", Escape or closing the
// box leave the account signed in. The question names the account when the service gave its
// name.
class SignOutQuestion : public QObject
{
    Q_OBJECT
public:
    // Opens the question and returns at once (the box deletes itself when answered). store is
    // not owned and must outlive the box.
    static QMessageBox *ask(AppStore *store, QWidget *parent);

    // The question's text: "Выйти из аккаунта «name»?" or, without a name, "Выйти из аккаунта?".
    static QString questionText(const QString &accountName);
};
