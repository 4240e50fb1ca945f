#include "rootview.h"

#include "appearance.h"
#include "main/mainsplitview.h"
#include "sheets/syncsetupdialog.h"
#include "store/appstore.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

RootView::RootView(AppStore *store, QSettings *settings, QWidget *parent)
    : QWidget(parent), m_store(store), m_settings(settings),
      m_splitView(new MainSplitView(store, this))
{
    setObjectName(u"rootView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitView);
    // After the first sign-in on this computer, the step that sets sync up.
    connect(store, &AppStore::signedIn, this, [this] {
        SyncSetupDialog::offer(m_store, isVisible() ? window() : nullptr);
    }, Qt::QueuedConnection);
}

RootView::~RootView() = default;

void RootView::showEvent(QShowEvent *event)
{
    Appearance::apply(Appearance::storedValue(m_settings));
    QWidget::showEvent(event);
    // Queued on the event loop; only the store's first bootstrap() does any work.
    QPointer<AppStore> store(m_store);
    // The zero delay lets the show event finish before bootstrap() runs. With the store as
    // context, the call is dropped if the store is destroyed first.
    QTimer::singleShot(0, m_store, [store] {
        if (store)
            store->bootstrap();
    });
}
