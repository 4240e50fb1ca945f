/*
 * Lays out the navigation row and ties it to the store in both directions: typing writes the
 * search text, and store changes rewrite the field, the title and the back button. Both search
 * handlers compare before writing, which ends the echo between them. The full title is kept apart
 * from the label, because the label holds a shortened copy that has to be cut again whenever the
 * width changes.
 */
#include "pathbar.h"

#include "app/symbolicons.h"
#include "sectiontexts.h"
#include "store/appstore.h"
#include "util/async.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

PathBar::PathBar(AppStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_back(new QToolButton(this)),
      m_refresh(new QToolButton(this)), m_title(new QLabel(this)), m_search(new QLineEdit(this))
{
    setObjectName(u"pathBar"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    m_back->setObjectName(u"backButton"_s);
    m_back->setToolTip(QCoreApplication::translate("PathBar", "Назад"));
    m_back->setAutoRaise(true);
    m_refresh->setObjectName(u"refreshButton"_s);
    m_refresh->setToolTip(QCoreApplication::translate("PathBar", "Обновить"));
    m_refresh->setAutoRaise(true);
    refreshIcons();

    m_title->setObjectName(u"breadcrumb"_s);
    // Folder names can contain characters that look like markup; plain text shows them literally.
    m_title->setTextFormat(Qt::PlainText);
    // With the Ignored policy a long path does not widen the window through the label's size hint;
    // the label takes whatever the layout's stretch leaves.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);

    m_search->setObjectName(u"searchField"_s);
    m_search->setPlaceholderText(QCoreApplication::translate("PathBar", "Поиск"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(180);

    layout->addWidget(m_back);
    layout->addWidget(m_refresh);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_search);

    connect(m_back, &QToolButton::clicked, store, &AppStore::goBack);
    connect(m_refresh, &QToolButton::clicked, this,
            [store] { launchDetached(store->refreshAll(), u"refresh"_s); });
    // Only a real change is written, so an unchanged value refreshes nothing.
    connect(m_search, &QLineEdit::textChanged, this, [store](const QString &text) {
        if (text != store->searchText())
            store->setSearchText(text);
    });
    // Covers changes of the search text made elsewhere. Skipping an equal text also keeps the
    // cursor in place while the user types, since setText() would move it to the end.
    connect(store, &AppStore::searchTextChanged, this, [this](const QString &text) {
        if (m_search->text() != text)
            m_search->setText(text);
    });
    connect(store, &AppStore::sidebarSelectionChanged, this, &PathBar::refresh);
    connect(store, &AppStore::currentPathChanged, this, &PathBar::refresh);
    connect(store, &AppStore::pathStackChanged, this, &PathBar::refresh);
    // The handlers are already connected, but the text set here equals the store's, so nothing is
    // written back.
    m_search->setText(store->searchText());
    refresh();
}

PathBar::~PathBar() = default;

void PathBar::refresh()
{
    // The stack's last entry is the place being shown, so going back needs two: with one entry the
    // button is off, with two it is on, except in the trash, where it stays off.
    m_back->setEnabled(m_store->pathStack().size() >= 2
                       && m_store->sidebarSelection() != SidebarItem::trash);
    m_fullTitle = SectionTexts::breadcrumb(m_store);
    m_title->setToolTip(m_fullTitle);
    // Elision on the left keeps the end of the path, the part naming the current folder; the
    // tooltip has the whole title.
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideLeft,
                                                       qMax(0, m_title->width())));
}

void PathBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout has already given the label its new width by now. Cutting from m_fullTitle rather
    // than the label's text lets a title grow back when the bar widens.
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideLeft,
                                                       qMax(0, m_title->width())));
}

void PathBar::refreshIcons()
{
    m_back->setIcon(SymbolIcons::icon(u"chevron.left"_s, palette().color(QPalette::ButtonText)));
    m_refresh->setIcon(SymbolIcons::icon(u"arrow.clockwise"_s, palette().color(QPalette::ButtonText)));
}

void PathBar::changeEvent(QEvent *event)
{
    // The button icons are tinted with the palette's text colour when made, so a theme switch has
    // to rebuild them.
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    QWidget::changeEvent(event);
}
