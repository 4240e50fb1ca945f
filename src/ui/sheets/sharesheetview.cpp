#include "sharesheetview.h"

ShareSheetView::ShareSheetView(AppStore *store, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
}

ShareSheetView::~ShareSheetView() = default;
