#include "menubarview.h"

MenuBarView::MenuBarView(AppStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setFixedWidth(320);
}

MenuBarView::~MenuBarView() = default;
