#include "preferencesview.h"

PreferencesView::PreferencesView(AppStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setFixedSize(520, 420);
}

PreferencesView::~PreferencesView() = default;
