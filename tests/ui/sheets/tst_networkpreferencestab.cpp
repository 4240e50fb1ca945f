// The "Сеть" tab of the preferences: the store's network settings shown, edited and applied.
#include "storefixture.h"

#include "sheets/networkpreferencestab.h"
#include "sheets/preferencesview.h"

#include "api/diskapiclient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using Mode = NetworkSettings::ProxyMode;

namespace {

// Finds a control by its object name and type. A missing one ends the whole program with its name
// in the message; QVERIFY cannot be used here, because it returns without a value.
template<typename T>
T *child(QWidget &parent, const QString &name)
{
    T *found = parent.findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// QVERIFY2 leaves only this function: with an unknown text the test is marked as failed, but the
// caller goes on with the old selection.
void pick(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
}

} // namespace

// Each test declares its fixture before the tab, so the tab is destroyed first, while the store it
// works on still exists.
class TestNetworkPreferencesTab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void theTabSitsInThePreferences()
    {
        StoreFixture fixture;
        PreferencesView view(fixture.createStore());
        // Tabs are counted from 0, so this is the fourth; a tab inserted before it means changing
        // the index here and below.
        QCOMPARE(view.tabs()->tabText(3), u"Сеть"_s);
        QVERIFY(view.tabs()->widget(3)->findChild<NetworkPreferencesTab *>());
    }

    void defaultsShowTheSystemProxyAndNoLimits()
    {
        StoreFixture fixture;
        NetworkPreferencesTab tab(fixture.createStore());
        QCOMPARE(child<QComboBox>(tab, u"proxyModePicker"_s)->currentText(), u"Как в системе"_s);
        // The host can be edited only with the manual proxy, and a rate only with its toggle on.
        QVERIFY(!child<QLineEdit>(tab, u"proxyHostField"_s)->isEnabled());
        QVERIFY(!child<QCheckBox>(tab, u"limitUploadToggle"_s)->isChecked());
        QVERIFY(!child<QCheckBox>(tab, u"limitDownloadToggle"_s)->isChecked());
        QVERIFY(!child<QSpinBox>(tab, u"uploadRateBox"_s)->isEnabled());
        QCOMPARE(child<QLineEdit>(tab, u"proxyPasswordField"_s)->echoMode(), QLineEdit::Password);
        // An untouched tab has to give back exactly the default settings, so applying it would
        // change nothing.
        QCOMPARE(tab.editedSettings(), NetworkSettings());
    }

    void aManualProxyAndLimitsAreApplied()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createSignedIn();
        MemoryTokenStore passwords;
        // Set before anything is applied, so the saved password can be read from passwords.stored
        // at the end.
        store->setProxyPasswordStore(&passwords);
        NetworkPreferencesTab tab(store);
        // Must come before the typing: a disabled field ignores key events, and the host field is
        // enabled by this choice.
        pick(child<QComboBox>(tab, u"proxyModePicker"_s), u"Вручную"_s);
        QVERIFY(child<QLineEdit>(tab, u"proxyHostField"_s)->isEnabled());
        pick(child<QComboBox>(tab, u"proxyTypePicker"_s), u"SOCKS5"_s);
        QTest::keyClicks(child<QLineEdit>(tab, u"proxyHostField"_s), u"127.0.0.1"_s);
        child<QSpinBox>(tab, u"proxyPortBox"_s)->setValue(1);
        QTest::keyClicks(child<QLineEdit>(tab, u"proxyUserField"_s), u"anna"_s);
        QTest::keyClicks(child<QLineEdit>(tab, u"proxyPasswordField"_s), u"pw-7"_s);
        child<QCheckBox>(tab, u"limitDownloadToggle"_s)->setChecked(true);
        QVERIFY(child<QSpinBox>(tab, u"downloadRateBox"_s)->isEnabled());
        // The box counts in thousands: 250 here is 250'000 in the settings.
        child<QSpinBox>(tab, u"downloadRateBox"_s)->setValue(250);
        // Nothing reaches the store before "Применить".
        QCOMPARE(store->networkSettings(), NetworkSettings());
        QTest::mouseClick(child<QPushButton>(tab, u"applyNetworkButton"_s), Qt::LeftButton);

        const NetworkSettings applied = store->networkSettings();
        QCOMPARE(applied.proxyMode, Mode::manual);
        QCOMPARE(applied.proxyType, NetworkSettings::ProxyType::socks5);
        QCOMPARE(applied.proxyHost, u"127.0.0.1"_s);
        QCOMPARE(applied.proxyPort, 1);
        QCOMPARE(applied.proxyUser, u"anna"_s);
        QCOMPARE(applied.proxyPassword, u"pw-7"_s);
        QCOMPARE(applied.maxDownloadRate, qint64(250'000));
        // The upload toggle was left off, and 0 is how the settings say "no limit".
        QCOMPARE(applied.maxUploadRate, qint64(0));
        // The settings have to get past the store to the API client, and the password also into
        // the password store.
        QCOMPARE(store->api()->networkSettings(), applied);
        QCOMPARE(passwords.stored, std::optional<QString>(u"pw-7"_s));
        // This tab is never shown, so isVisible() would be false whatever the label does;
        // isHidden() tells whether the label itself is hidden.
        QVERIFY(child<QLabel>(tab, u"networkProblemLabel"_s)->isHidden());
    }

    void aRefusedValueShowsWhyAndChangesNothing()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        NetworkPreferencesTab tab(store);
        // Needed for the isVisible() check below, which is true only when the parents are shown as
        // well.
        tab.show();
        pick(child<QComboBox>(tab, u"proxyModePicker"_s), u"Вручную"_s);
        // The port is left as it was, and that starting value is outside 1 to 65535, so applying
        // is refused.
        QTest::keyClicks(child<QLineEdit>(tab, u"proxyHostField"_s), u"proxy.lan"_s);
        QTest::mouseClick(child<QPushButton>(tab, u"applyNetworkButton"_s), Qt::LeftButton);
        auto *problem = child<QLabel>(tab, u"networkProblemLabel"_s);
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), u"Порт прокси-сервера должен быть от 1 до 65535"_s);
        // A refusal is all or nothing: the mode and host, valid by themselves, are not taken over
        // either.
        QCOMPARE(store->networkSettings(), NetworkSettings());

        // Only the port is corrected; the mode and host chosen before the refusal are still in the
        // fields.
        child<QSpinBox>(tab, u"proxyPortBox"_s)->setValue(3128);
        QTest::mouseClick(child<QPushButton>(tab, u"applyNetworkButton"_s), Qt::LeftButton);
        QVERIFY(problem->isHidden());
        QCOMPARE(store->networkSettings().proxyPort, 3128);
    }

    void theFieldsFollowTheStore()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        NetworkPreferencesTab tab(store);
        NetworkSettings value;
        value.proxyMode = Mode::none;
        value.caFile = u"/srv/office-ca.pem"_s;
        value.maxUploadRate = 1'500'000;
        // std::nullopt means the value was accepted. The tab already exists at this point, so its
        // fields have to follow the change in the store by themselves.
        QCOMPARE(store->setNetworkSettings(value), std::nullopt);
        QCOMPARE(child<QComboBox>(tab, u"proxyModePicker"_s)->currentText(), u"Без прокси"_s);
        QCOMPARE(child<QLineEdit>(tab, u"caFileField"_s)->text(), u"/srv/office-ca.pem"_s);
        QVERIFY(child<QCheckBox>(tab, u"limitUploadToggle"_s)->isChecked());
        // The way back divides by a thousand: 1'500'000 is shown as 1500.
        QCOMPARE(child<QSpinBox>(tab, u"uploadRateBox"_s)->value(), 1500);
        // Reading the fields back gives the same value, so showing settings and applying them
        // again loses nothing.
        QCOMPARE(tab.editedSettings(), value);
    }
};

QTEST_MAIN(TestNetworkPreferencesTab)
#include "tst_networkpreferencestab.moc"
