#include "storefixture.h"

#include "devserver.h"

#include "menubar/tonelabel.h"
#include "sheets/sharesheetview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Sheet {
    // Shows the view at once, because isVisible() on a child is true only while its ancestors are
    // shown too. Without this the visibility checks on the link row and the buttons would read
    // false whatever the target.
    explicit Sheet(AppStore *store)
        : view(store)
    {
        view.show();
    }
    // findChild() gives null when no child has both this type and this object name, and callers
    // dereference the result directly. Renaming a widget in the view therefore crashes these tests
    // instead of failing a comparison.
    template<typename T>
    T *child(const QString &name) { return view.findChild<T *>(name); }
    QPushButton *button(const QString &name) { return child<QPushButton>(name); }

    ShareSheetView view;
};

// Imitates a user's choice in a combo box. setCurrentIndex() alone does not emit activated(),
// which Qt reserves for user interaction, so the signal is emitted by hand for handlers that
// listen to it.
void pick(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    // findText() returns -1 for an unknown text, and the message then names the entry that was
    // looked for.
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

} // namespace

class TestShareSheetView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void layout()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        // The target is prepared before the sheet is built, so the sheet has a resource to show
        // from the start.
        store->prepareShare(StoreFixture::resource(u"disk:/Документы/план.txt"_s));
        Sheet sheet(store);
        QCOMPARE(sheet.view.width(), ShareSheetView::sheetWidth);
        QCOMPARE(sheet.view.windowModality(), Qt::WindowModal);
        auto *rights = sheet.child<QComboBox>(u"rightsPicker"_s);
        QStringList labels;
        for (int i = 0; i < rights->count(); ++i)
            labels << rights->itemText(i);
        // Compares the whole list, so a changed order fails as well as a missing or renamed entry.
        QCOMPARE(labels, QStringList({u"Просмотр"_s, u"Редактирование"_s, u"Просмотр без скачивания"_s,
                                      u"По паролю"_s, u"По паролю, без скачивания"_s}));
        auto *password = sheet.child<QLineEdit>(u"passwordField"_s);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(password->placeholderText(), u"Пароль (необязательно)"_s);
        // Being the default button is what lets Return in the password field publish, which
        // publishLeavesTheLinkOnTheClipboard() depends on.
        QVERIFY(sheet.button(u"shareButton"_s)->isDefault());
        QCOMPARE(sheet.child<QLabel>(u"targetLabel"_s)->text(), u"план.txt"_s);
    }

    void linkRowAndUnpublishRules_data()
    {
        QTest::addColumn<std::optional<QString>>("publicUrl");
        QTest::addColumn<bool>("linkRow");
        QTest::addColumn<bool>("unpublish");
        QTest::newRow("not published") << std::optional<QString>() << false << false;
        QTest::newRow("published") << std::optional<QString>(u"http://127.0.0.1/d/abc"_s) << true << true;
        // The optional holds a value here, but the string in it is empty. The resource counts as
        // published, so it can be withdrawn, yet there is no address to show. Testing has_value()
        // alone or the text alone would get one of the two columns wrong.
        QTest::newRow("empty address") << std::optional<QString>(QString()) << false << true;
    }

    void linkRowAndUnpublishRules()
    {
        QFETCH(std::optional<QString>, publicUrl);
        QFETCH(bool, linkRow);
        QFETCH(bool, unpublish);
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        DiskResource target = StoreFixture::resource(u"disk:/a.txt"_s);
        target.publicUrl = publicUrl;
        store->prepareShare(target);
        Sheet sheet(store);
        QCOMPARE(sheet.child<QWidget>(u"linkRow"_s)->isVisible(), linkRow);
        QCOMPARE(sheet.button(u"unpublishButton"_s)->isVisible(), unpublish);
        // Dereferencing publicUrl below relies on this condition: the one row with linkRow set
        // also carries an address.
        if (linkRow) {
            auto *field = sheet.child<QLineEdit>(u"linkField"_s);
            QCOMPARE(field->text(), *publicUrl);
            QVERIFY(!field->isEnabled());
            sheet.button(u"copyButton"_s)->click();
            // The clipboard belongs to the fixture's desktop object, so the check reads what the
            // store handed over there.
            QCOMPARE(fixture.desktop().clipboard, field->text());
        }
    }

    void expiryStored_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<std::optional<qint64>>("stored");
        // An empty optional means no limit. Starting from 42 seconds, this row passes only if the
        // choice clears the stored value.
        QTest::newRow("unlimited") << u"Без ограничений"_s << std::optional<qint64>();
        // The figures are durations in seconds, not points in time: 1 hour is 60 × 60 = 3600, 1
        // day is 24 × 3600 = 86400, 7 days are 604800 and 30 days are 2592000.
        QTest::newRow("hour") << u"1 час"_s << std::optional<qint64>(3600);
        QTest::newRow("day") << u"1 день"_s << std::optional<qint64>(86400);
        QTest::newRow("week") << u"7 дней"_s << std::optional<qint64>(604800);
        QTest::newRow("month") << u"30 дней"_s << std::optional<qint64>(2592000);
    }

    void expiryStored()
    {
        QFETCH(QString, choice);
        QFETCH(std::optional<qint64>, stored);
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        store->prepareShare(StoreFixture::resource(u"disk:/a.txt"_s));
        // Start from a value that differs from every choice's.
        ShareAccessSettings settings = store->shareSettings();
        settings.availableUntilSeconds = 42;
        // Must come after prepareShare(), which resets the settings to their defaults, and before
        // the sheet is built, so that the picker first reads the odd value.
        store->setShareSettings(settings);
        Sheet sheet(store);
        auto *expiry = sheet.child<QComboBox>(u"expiryPicker"_s);
        // A value that is none of the choices selects nothing.
        QCOMPARE(expiry->currentIndex(), -1);
        pick(expiry, choice);
        QCOMPARE(store->shareSettings().availableUntilSeconds, stored);
        QCOMPARE(expiry->currentText(), choice);
    }

    void controlsEditTheStoreAndCancelKeepsEdits()
    {
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        store->prepareShare(StoreFixture::resource(u"disk:/a.txt"_s));
        // Raises the flag first, so that finding it false after Escape shows that closing the
        // sheet lowered it.
        store->setShowShareSheet(true);
        Sheet sheet(store);
        pick(sheet.child<QComboBox>(u"rightsPicker"_s), u"По паролю"_s);
        sheet.child<QCheckBox>(u"everyoneToggle"_s)->click();
        QTest::keyClicks(sheet.child<QLineEdit>(u"passwordField"_s), u"s3cret"_s);
        // A copy taken before the sheet closes. It is compared with the store afterwards to show
        // that cancelling neither reverts nor clears the edits.
        const ShareAccessSettings edited = store->shareSettings();
        QCOMPARE(edited.rights, ShareRight::ReadWithPassword);
        QCOMPARE(edited.everyone, false);
        QCOMPARE(edited.password, u"s3cret"_s);

        QTest::keyClick(&sheet.view, Qt::Key_Escape);
        QVERIFY(!sheet.view.isVisible());
        QVERIFY(!store->showShareSheet());
        QCOMPARE(store->shareSettings(), edited);
        // The next preparation starts from the defaults, and the controls follow.
        store->prepareShare(StoreFixture::resource(u"disk:/b.txt"_s));
        QCOMPARE(sheet.child<QLineEdit>(u"passwordField"_s)->text(), QString());
        QCOMPARE(sheet.child<QComboBox>(u"rightsPicker"_s)->currentText(), u"Просмотр"_s);
        QVERIFY(sheet.child<QCheckBox>(u"everyoneToggle"_s)->isChecked());
    }

    void publishLeavesTheLinkOnTheClipboard()
    {
        StoreFixture fixture;
        // The file is put on the server before the store signs in and before anything tries to
        // publish it.
        fixture.putFile(u"отчёт.pdf"_s, "pdf");
        AppStore *store = fixture.createSignedIn();
        store->prepareShare(StoreFixture::resource(u"disk:/отчёт.pdf"_s));
        Sheet sheet(store);
        QTest::keyClicks(sheet.child<QLineEdit>(u"passwordField"_s), u"pw-1"_s);
        pick(sheet.child<QComboBox>(u"expiryPicker"_s), u"1 день"_s);
        // Return presses the default button.
        QTest::keyClick(sheet.child<QLineEdit>(u"passwordField"_s), Qt::Key_Return);

        // Publishing is asynchronous, so this keeps the event loop running until the link row
        // appears, for at most 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(sheet.child<QWidget>(u"linkRow"_s)->isVisible(), 10000);
        const QString key = fixture.server().publicKeyFor(u"disk:/отчёт.pdf"_s);
        QVERIFY(!key.isEmpty());
        const QString link = sheet.child<QLineEdit>(u"linkField"_s)->text();
        QVERIFY(link.endsWith(key));
        // Polled as well, so the test does not depend on whether the clipboard is filled before or
        // after the row is shown.
        QTRY_COMPARE(fixture.desktop().clipboard, link);
        QVERIFY(sheet.view.isVisible());
        const QByteArray sent = fixture.server().publicSettingsFor(u"disk:/отчёт.pdf"_s);
        QVERIFY2(sent.contains("pw-1"), sent.constData());
        // Published during this sheet: the target still has no address, so no withdrawal offer.
        QVERIFY(!sheet.button(u"unpublishButton"_s)->isVisible());
    }

    void unpublishClosesTheSheet()
    {
        StoreFixture fixture;
        fixture.putFile(u"a.txt"_s, "a");
        // Published before the store is created, because the listing is read right after sign-in
        // with no further wait and must already carry the public address.
        const QString key = fixture.server().publish(u"disk:/a.txt"_s);
        AppStore *store = fixture.createSignedIn();
        const auto it = std::find_if(store->items().cbegin(), store->items().cend(),
                                     [](const DiskResource &r) { return r.path == u"disk:/a.txt"_s; });
        QVERIFY(it != store->items().cend());
        QVERIFY(it->publicUrl.has_value());
        // Passes on the listed resource, not one made from a path, since its publicUrl is what
        // makes the sheet offer withdrawal.
        store->prepareShare(*it);
        Sheet sheet(store);
        QVERIFY(sheet.button(u"unpublishButton"_s)->isVisible());
        sheet.button(u"unpublishButton"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.view.isVisible(), 10000);
        QVERIFY(!store->showShareSheet());
        QVERIFY(fixture.server().publicKeyFor(u"disk:/a.txt"_s).isEmpty());
        QCOMPARE(store->statusMessage(), std::optional<QString>(u"Публичный доступ закрыт"_s));
        Q_UNUSED(key);
    }

    void headerName_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("name") << std::optional<QString>(u"Отчёт"_s) << u"Отчёт"_s;
        // An empty name is treated like a missing one: the header falls back to the last part of
        // the path, so disk:/dir/file.txt shows as file.txt.
        QTest::newRow("empty name") << std::optional<QString>(QString()) << u"file.txt"_s;
        QTest::newRow("no name") << std::optional<QString>() << u"file.txt"_s;
    }

    void headerName()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, shown);
        StoreFixture fixture;
        AppStore *store = fixture.createStore();
        DiskResource target = StoreFixture::resource(u"disk:/dir/file.txt"_s);
        target.name = name;
        store->prepareShare(target);
        Sheet sheet(store);
        QCOMPARE(sheet.child<QLabel>(u"targetLabel"_s)->text(), shown);
    }
};

QTEST_MAIN(TestShareSheetView)
#include "tst_sharesheetview.moc"
