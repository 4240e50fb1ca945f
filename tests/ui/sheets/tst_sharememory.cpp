/*
 * Publishes links through the share sheet or directly through the store, then checks the request
 * that the dev server received and what is remembered in the settings. A file is put on the
 * server, the store signs in, prepareShare() selects a row, and only then is a sheet opened or
 * publishShare() run. The requests are cleared before a step whose count matters.
 */
#include "storefixture.h"

#include "asynctest.h"
#include "devserver.h"

#include "menubar/tonelabel.h"
#include "sheets/sharesheetview.h"
#include "store/sharememory.h"
#include "sync/syncengine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Selects by visible text and sends activated() by hand, since Qt does not emit it for
// setCurrentIndex().
void pick(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// Returns a copy of the listed item, so it has to be called again to see a link added later. A
// path that is not listed gives a default resource, which lets a QTRY condition simply poll until
// the listing catches up.
DiskResource rowOf(AppStore *store, const QString &path)
{
    for (const DiskResource &item : store->items()) {
        if (item.path == path)
            return item;
    }
    return {};
}

// Gives the public_settings object of the latest publish request, or an empty object if there was
// none.
QJsonObject lastPublishSettings(DevServer &server)
{
    const auto publishes = server.requests(u"PUT /v1/disk/resources/publish"_s);
    if (publishes.isEmpty())
        return {};
    return QJsonDocument::fromJson(publishes.last().body).object().value(u"public_settings"_s).toObject();
}

} // namespace

// The share sheet keeps what this computer applied to a link, shows it again, and never drops
// the link's password or expiry behind the person's back.
class TestShareMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void reopenedSheetShowsWhatWasApplied()
    {
        StoreFixture f;
        f.putFile(u"план.txt"_s);
        AppStore *store = f.createSignedIn();
        store->prepareShare(rowOf(store, u"disk:/план.txt"_s));
        {
            // The inner scope destroys this sheet before a second one is opened, so what that one
            // shows comes from the store and not from old widgets.
            ShareSheetView sheet(store);
            sheet.show();
            QVERIFY(sheet.findChild<ToneLabel *>(u"rememberedLabel"_s)->isHidden());
            auto *password = sheet.findChild<QLineEdit *>(u"passwordField"_s);
            password->setText(u"секрет"_s);
            // setText() does not emit textEdited(), which Qt reserves for typing, so it is sent by
            // hand.
            Q_EMIT password->textEdited(password->text());
            pick(sheet.findChild<QComboBox *>(u"expiryPicker"_s), u"7 дней"_s);
            sheet.findChild<QPushButton *>(u"shareButton"_s)->click();
            QTRY_VERIFY(store->shareURL().has_value() && store->statusMessage().has_value());
        }
        // The password is not kept on this computer, only that there is one.
        for (const QString &key : f.settings().allKeys())
            QVERIFY2(!f.settings().value(key).toString().contains(u"секрет"_s), qPrintable(key));
        // Writes pending changes out, because the file is read directly below.
        f.settings().sync();
        QFile stored(f.settings().fileName());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(!stored.readAll().contains(QByteArray("секрет")));

        store->setShowShareSheet(false);
        // The listing gains the link only after a refresh, and the second prepareShare() needs the
        // row that already carries it.
        QTRY_VERIFY(rowOf(store, u"disk:/план.txt"_s).publicUrl.has_value());
        store->prepareShare(rowOf(store, u"disk:/план.txt"_s));
        ShareSheetView sheet(store);
        sheet.show();
        auto *remembered = sheet.findChild<ToneLabel *>(u"rememberedLabel"_s);
        QVERIFY(!remembered->isHidden());
        QVERIFY(remembered->text().startsWith(u"Как задано на этом компьютере"_s));
        auto *expiry = sheet.findChild<QComboBox *>(u"expiryPicker"_s);
        // The remembered expiry appears as a date beginning with "до" and not as the "7 дней"
        // picked earlier.
        QVERIFY2(expiry->currentText().startsWith(u"до "_s), qPrintable(expiry->currentText()));
        auto *drop = sheet.findChild<QCheckBox *>(u"dropPasswordToggle"_s);
        QVERIFY(!drop->isHidden());
        QCOMPARE(sheet.findChild<QLineEdit *>(u"passwordField"_s)->placeholderText(),
                 u"Пароль задан — введите его снова"_s);

        // Saving without the password does not silently remove it.
        f.server().clearRequests();
        sheet.findChild<QPushButton *>(u"shareButton"_s)->click();
        QTRY_VERIFY(store->errorMessage().has_value());
        QVERIFY(store->errorMessage()->contains(u"пароль"_s));
        QCOMPARE(f.server().requestCount(u"PUT /v1/disk/resources/publish"_s), 0);

        // Changing only the rights keeps the expiry where it was.
        pick(sheet.findChild<QComboBox *>(u"rightsPicker"_s), u"Просмотр без скачивания"_s);
        auto *password = sheet.findChild<QLineEdit *>(u"passwordField"_s);
        password->setText(u"секрет"_s);
        Q_EMIT password->textEdited(password->text());
        sheet.findChild<QPushButton *>(u"shareButton"_s)->click();
        QTRY_COMPARE(f.server().requestCount(u"PUT /v1/disk/resources/publish"_s), 1);
        const QJsonObject sent = lastPublishSettings(f.server());
        QCOMPARE(sent.value(u"password"_s).toString(), u"секрет"_s);
        // The expiry is sent as seconds remaining. Seven days are 7 * 86400 = 604800, and the
        // range of 120 seconds below that allows for the time the test has taken.
        const qint64 left = sent.value(u"available_until"_s).toInteger();
        QVERIFY2(left > 604800 - 120 && left <= 604800, qPrintable(QString::number(left)));
    }

    // A link loses its password when that is asked for explicitly, and withdrawing the link clears
    // the memory of it.
    void droppingThePasswordIsAChoice()
    {
        StoreFixture f;
        f.putFile(u"a.txt"_s);
        AppStore *store = f.createSignedIn();
        DiskResource row = rowOf(store, u"disk:/a.txt"_s);
        store->prepareShare(row);
        ShareAccessSettings withPassword;
        withPassword.password = u"p"_s;
        store->setShareSettings(withPassword);
        runTask(store->publishShare());
        QTRY_VERIFY(rowOf(store, u"disk:/a.txt"_s).publicUrl.has_value());
        store->prepareShare(rowOf(store, u"disk:/a.txt"_s));
        QVERIFY(store->rememberedShare() && store->rememberedShare()->passwordSet);
        // This flag is what lets the publish go through without a password; the sheet test above
        // is stopped with an error instead.
        store->setShareDropsPassword(true);
        f.server().clearRequests();
        runTask(store->publishShare());
        QCOMPARE(f.server().requestCount(u"PUT /v1/disk/resources/publish"_s), 1);
        // The key has to be absent, which an empty string under it would not satisfy.
        QVERIFY(!lastPublishSettings(f.server()).contains(u"password"_s));
        QVERIFY(!store->rememberedShare()->passwordSet);

        // Withdrawn: nothing is remembered any more.
        runTask(store->unpublishShare(rowOf(store, u"disk:/a.txt"_s)));
        // A new ShareMemory on the same settings reads what is stored, independently of the
        // store's own state. Entries are looked up by account and path together.
        QVERIFY(!ShareMemory(&f.settings()).recall(store->syncEngine()->accountKey(), u"disk:/a.txt"_s));
    }
};

QTEST_MAIN(TestShareMemory)
#include "tst_sharememory.moc"
