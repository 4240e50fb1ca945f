#pragma once

#include <QObject>

#include <optional>

class QDBusVariant;

// Whether the desktop is in dark mode, independent of any scheme the application forces.
//
// Source, first that answers: the desktop portal's "color-scheme" (org.freedesktop.appearance;
// 1 dark, 2 light, 0 no preference), read asynchronously with a short time-out and followed
// through SettingChanged; otherwise the lightness of the system palette. D-Bus is only used
// when a session bus address is set (no bus is ever autolaunched).
class SystemAppearance : public QObject
{
    Q_OBJECT
public:
    explicit SystemAppearance(QObject *parent = nullptr);
    ~SystemAppearance() override;

    bool isDark() const;
    // The portal's answer, when it gave one other than "no preference".
    std::optional<bool> portalDark() const { return m_portalDark; }

    // Interprets a portal "color-scheme" value (nested variants unwrapped): true dark, false
    // light, nothing for "no preference" or a value of another kind.
    static std::optional<bool> darkFromPortalValue(const QVariant &value);

Q_SIGNALS:
    // isDark() may have changed (emitted only when it did).
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void readPortal();
    void setPortalDark(std::optional<bool> dark);
    void notifyIfChanged();

    std::optional<bool> m_portalDark;
    bool m_lastDark = false;
};
