#pragma once

#include <QWidget>

class AppStore;
class QLabel;
class QLineEdit;
class QToolButton;

// Back, refresh, the breadcrumb title and the search field (bound to the store's searchText).
class PathBar : public QWidget
{
    Q_OBJECT
public:
    // store is not owned and must outlive the view.
    explicit PathBar(AppStore *store, QWidget *parent = nullptr);
    ~PathBar() override;

    QToolButton *backButton() const { return m_back; }
    QToolButton *refreshButton() const { return m_refresh; }
    QLabel *title() const { return m_title; }
    QLineEdit *searchField() const { return m_search; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshIcons();

    AppStore *m_store;
    QToolButton *m_back;
    QToolButton *m_refresh;
    QLabel *m_title;
    QLineEdit *m_search;
    QString m_fullTitle;
};
