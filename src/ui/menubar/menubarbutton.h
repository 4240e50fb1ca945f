#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>

// A row of the tray panel: the symbol in a 16-wide frame (secondary colour), the title (primary
// colour), flexible space; inset 12 left and right, 6 top and bottom. The whole row takes the
// click, which performs the action. No hover highlight and no pressed look of its own.
class MenuBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    MenuBarButton(QString icon, QString title, std::function<void()> action, QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    QString title() const { return m_title; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QString m_title;
    std::function<void()> m_action;
};
