/*
 * Puts a tray item on the session bus through QtDBus: registerItem() attaches an adaptor to the
 * item, exports it at a fixed path, takes a bus name and then announces that name to the tray
 * watcher. The host reads the adaptor's properties for icon and texts and calls its slots for
 * clicks, which come back out as the item's activated() signal. setIcon() and setToolTip() store
 * their value first and signal the host only once an adaptor exists, so both can be used before
 * registerItem().
 */
#include "statusnotifieritem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QLoggingCategory>
#include <QtEndian>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcTray, "nimbrel.tray")

namespace {

// One icon image as the protocol carries it: width, height, ARGB32 pixels in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using SniPixmapList = QList<SniPixmap>;

// The field order is the wire order, D-Bus signature (sa(iiay)ss), so it has to match both
// operators below.
struct SniToolTip {
    QString iconName;
    SniPixmapList pixmaps;
    QString title;
    QString text;
};

// Gives the signature (iiay); the reading operator must take the fields in the same order.
QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &pixmap)
{
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.bytes;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &pixmap)
{
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.bytes;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip)
{
    arg.beginStructure();
    arg << tip.iconName << tip.pixmaps << tip.title << tip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

SniPixmapList pixmapsOf(const QIcon &icon)
{
    SniPixmapList list;
    for (int side : {16, 22, 32, 48}) {
        // QIcon may hand back a size other than the one asked for, so the code below uses the
        // image's own width and height.
        QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        // An icon without any image gives a null pixmap here; with a null QIcon the list ends up
        // empty.
        if (image.isNull())
            continue;
        SniPixmap pixmap{image.width(), image.height(), {}};
        // Four bytes a pixel: a 22 x 22 image takes 1936 bytes.
        pixmap.bytes.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(pixmap.bytes.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            // A pixel 0xAARRGGBB is stored as the bytes A, R, G, B whatever the host's byte order;
            // on a big-endian machine the call changes nothing.
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        list.append(pixmap);
    }
    return list;
}

// The watcher is told only a bus name, so hosts look for the object at this conventional path.
const QString itemPath = u"/StatusNotifierItem"_s;
const QString watcherPath = u"/StatusNotifierWatcher"_s;

} // namespace

// Needed for the types to travel as property values in a QVariant; the list gets its metatype from
// its element type.
Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)

// The org.kde.StatusNotifierItem interface of the item's object.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(SniPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(SniPixmapList OverlayIconPixmap READ emptyPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(SniPixmapList AttentionIconPixmap READ emptyPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // Being a child of the item, the adaptor is deleted with it. The pixmaps are rendered once
    // here and kept, so a host reading IconPixmap doesn't cause a new rendering each time.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item)
        : QDBusAbstractAdaptor(item)
        , m_item(item)
        , m_pixmaps(pixmapsOf(item->icon()))
    {
    }

    QString category() const { return u"ApplicationStatus"_s; }
    QString id() const { return m_item->id(); }
    QString title() const { return m_item->title(); }
    QString status() const { return u"Active"_s; }
    int windowId() const { return 0; }
    // The empty name leaves the host to draw IconPixmap.
    QString iconName() const { return {}; }
    SniPixmapList iconPixmap() const { return m_pixmaps; }
    QString emptyName() const { return {}; }
    SniPixmapList emptyPixmaps() const { return {}; }
    SniToolTip toolTip() const { return SniToolTip{{}, {}, m_item->title(), m_item->toolTip()}; }
    bool itemIsMenu() const { return false; }
    // An object path can't be empty in D-Bus, so this names a path where no menu is exported.
    QDBusObjectPath menu() const { return QDBusObjectPath(u"/NO_DBUSMENU"_s); }

    // The item's icon changed: the host reads the new pixmaps when told.
    void iconChanged()
    {
        // Rendered before the signal, because the host may read IconPixmap as soon as it hears
        // NewIcon.
        m_pixmaps = pixmapsOf(m_item->icon());
        Q_EMIT NewIcon();
    }
    void toolTipChanged() { Q_EMIT NewToolTip(); }

public Q_SLOTS:
    void Activate(int x, int y) { report(x, y); }
    // Empty, like Scroll: the host's call gets a normal reply and nothing else happens.
    void SecondaryActivate(int, int) { }
    void ContextMenu(int x, int y) { report(x, y); }
    void Scroll(int, const QString &) { }

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    void report(int x, int y)
    {
        // Some hosts send 0,0 when they know no position.
        Q_EMIT m_item->activated(x == 0 && y == 0 ? QPoint() : QPoint(x, y));
    }

    StatusNotifierItem *m_item;
    SniPixmapList m_pixmaps;
};

StatusNotifierItem::StatusNotifierItem(QString id, QString title, QIcon icon, QObject *parent)
    : QObject(parent)
    , m_id(std::move(id))
    , m_title(std::move(title))
    , m_icon(std::move(icon))
{
    // QtDBus can marshal these types only after they are registered, and doing it here puts that
    // before any registerItem().
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmapList>();
    qDBusRegisterMetaType<SniToolTip>();
}

void StatusNotifierItem::setIcon(QIcon icon)
{
    m_icon = std::move(icon);
    if (m_adaptor)
        m_adaptor->iconChanged();
}

void StatusNotifierItem::setToolTip(QString text)
{
    if (m_toolTip == text)
        return;
    m_toolTip = std::move(text);
    if (m_adaptor)
        m_adaptor->toolTipChanged();
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Taken off the bus here, while the item is still whole; the adaptor child goes later, in
    // QObject's destructor.
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(itemPath);
        bus.unregisterService(m_serviceName);
    }
}

bool StatusNotifierItem::registerItem()
{
    if (m_registered)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;

    // Numbers the names within the process: with pid 4321 the first is
    // org.kde.StatusNotifierItem-4321-1.
    static int counter = 0;
    m_serviceName = u"org.kde.StatusNotifierItem-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(++counter);
    // Created before registerObject(), whose default options export an object's adaptors and not
    // its own slots.
    m_adaptor = new StatusNotifierItemAdaptor(this);
    // The object goes first, so whoever sees the name appear already finds the item behind it.
    if (!bus.registerObject(itemPath, this) || !bus.registerService(m_serviceName)) {
        qCWarning(lcTray) << "cannot register the tray item on the session bus";
        bus.unregisterObject(itemPath);
        return false;
    }
    m_registered = true;

    // A restarted tray host forgets its items: register again with each new watcher.
    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(watcherService), bus,
                                        QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierItem::registerWithWatcher);
    // The service watcher reports only later registrations, so a tray watcher already running has
    // to be told directly.
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService), watcherPath,
                                                       QString::fromLatin1(watcherService),
                                                       u"RegisterStatusNotifierItem"_s);
    call << m_serviceName;
    // Asynchronous: a slow tray host never blocks the window.
    QDBusConnection::sessionBus().asyncCall(call, 3000);
}

#include "statusnotifieritem.moc"
