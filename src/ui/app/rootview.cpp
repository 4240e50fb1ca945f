#include "rootview.h"

#include "appearance.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

RootView::RootView(AppStore *store, QSettings *settings, QWidget *parent)
    : QWidget(parent), m_store(store), m_settings(settings)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(u"Nimbrel"_s, this), 0, Qt::AlignCenter);
}

RootView::~RootView() = default;

void RootView::showEvent(QShowEvent *event)
{
    Appearance::apply(Appearance::storedValue(m_settings));
    QWidget::showEvent(event);
}
