// Publishing over real HTTP: the body built from the share settings, the query, the read-back
// and its link fallbacks, and unpublishing.

#include "apifixture.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using Kind = DiskAPIError::Kind;

namespace {

// Parses with Qt's parser, so two texts that differ in member order or spacing compare equal. Text
// that is not a JSON object comes back as an empty object, which is why body() also checks the
// outer keys.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Fills all four fields in one expression, so that a data row stays a single chain. An absent
// lifetime is std::nullopt, not 0.
ShareAccessSettings settings(ShareRight rights, QString password, std::optional<qint64> lifetime,
                             bool everyone)
{
    ShareAccessSettings s;
    s.rights = rights;
    s.password = std::move(password);
    s.availableUntilSeconds = lifetime;
    s.everyone = everyone;
    return s;
}

// A canned answer for addFault(), leaving the other fields of the fault at their defaults.
DevServer::Fault reply(int status, QByteArray body)
{
    DevServer::Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    return fault;
}

} // namespace

// Lets the settings travel through QVariant, which carries the columns of a data row. The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(ShareAccessSettings)

class TestApiPublishing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void body_data()
    {
        QTest::addColumn<ShareAccessSettings>("share");
        QTest::addColumn<QByteArray>("settingsJson");
        // Ends inside the open "rights" array. A row appends its right and then "]}]}", which
        // closes the array, the access entry, "accesses" and the whole settings object.
        const QByteArray all = "\"accesses\":[{\"macros\":[\"all\"],\"rights\":[";
        QTest::newRow("defaults") << ShareAccessSettings() << "{" + all + "\"read\"]}]}";
        // A password turns Read into "read_with_password". The Cyrillic password also has to pass
        // through the body as UTF-8.
        QTest::newRow("read with password and lifetime")
            << settings(ShareRight::Read, u"секрет"_s, 86400, true)
            << "{\"available_until\":86400,\"password\":\"секрет\"," + all + "\"read_with_password\"]}]}";
        // The password is sent beside the right, but ReadOnly has no password variant here and
        // keeps its own name.
        QTest::newRow("read-only with password keeps its right")
            << settings(ShareRight::ReadOnly, u"p"_s, std::nullopt, true)
            << "{\"password\":\"p\"," + all + "\"read_without_download\"]}]}";
        QTest::newRow("write with password")
            << settings(ShareRight::Write, u"p"_s, std::nullopt, true)
            << "{\"password\":\"p\"," + all + "\"write\"]}]}";
        // The right speaks of a password while none is given: the name goes out unchanged and the
        // "password" member is left out, not sent empty.
        QTest::newRow("password without download")
            << settings(ShareRight::ReadWithPasswordNoDownload, QString(), 3600, true)
            << "{\"available_until\":3600," + all + "\"read_with_password_without_download\"]}]}";
        // Without everyone there is no "accesses" member at all, so the right is not sent either.
        QTest::newRow("not everyone, password only")
            << settings(ShareRight::Read, u"p"_s, std::nullopt, false) << QByteArray("{\"password\":\"p\"}");
        // Even Write leaves no trace here, but the settings object itself is still sent, empty.
        QTest::newRow("not everyone, nothing else")
            << settings(ShareRight::Write, QString(), std::nullopt, false) << QByteArray("{}");
    }
    void body()
    {
        QFETCH(ShareAccessSettings, share);
        QFETCH(QByteArray, settingsJson);
        ApiFixture f;
        f.writeFile(u"Отчёт.pdf"_s, "pdf");
        const auto outcome = runTask(f.client->publish(u"/Отчёт.pdf"_s, share));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));

        const auto requests = f.server->requests(u"PUT /v1/disk/resources/publish"_s);
        QCOMPARE(requests.size(), 1);
        const auto &r = requests.first();
        // The list comparison fixes the order as well as the values. The "disk:" prefix is added
        // by the client, since publish() was given "/Отчёт.pdf".
        QCOMPARE(r.queryItems(), (QList<QPair<QString, QString>>{{u"path"_s, u"disk:/Отчёт.pdf"_s},
                                                                  {u"allow_address_access"_s, u"true"_s}}));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject sent = object(r.body);
        QCOMPARE(sent.keys(), QStringList{u"public_settings"_s});
        QCOMPARE(sent.value("public_settings"_L1).toObject(), object(settingsJson));
        if (share.availableUntilSeconds) { // a JSON integer, not text or a fraction
            // Parsing hides how a number was written, so this looks at the raw bytes. For 86400
            // they must contain "available_until":86400, with neither 86400.0 nor 86400e0 in its
            // place.
            const QByteArray member = "\"available_until\":"
                + QByteArray::number(*share.availableUntilSeconds);
            QVERIFY(r.body.contains(member));
            QVERIFY(!r.body.contains(QByteArray(member + '.')) && !r.body.contains(QByteArray(member + 'e')));
        }
        // Proves the compact form. This works because no row has a space in its password; one that
        // did would fail here.
        QVERIFY(!r.body.contains(' '));

        // The server's own read-back gives the address it published.
        QVERIFY(outcome.value->endsWith(f.server->publicKeyFor(u"disk:/Отчёт.pdf"_s)));
        // Gives the check above its meaning, because endsWith() is true for an empty key.
        QVERIFY(!f.server->publicKeyFor(u"disk:/Отчёт.pdf"_s).isEmpty());
    }

    void readBack_data()
    {
        QTest::addColumn<QByteArray>("resource");
        QTest::addColumn<QString>("link");   // a leading "+" means: the prefix followed by the rest
        QTest::addColumn<QString>("error");
        // The slashes are escaped as \/ in the JSON and must come out plain. With both members
        // present the address wins over the key.
        QTest::newRow("public url") << QByteArray("{\"path\":\"disk:/a\",\"public_url\":\"https:\\/\\/x\\/d\\/u\",\"public_key\":\"k\"}")
                                    << u"https://x/d/u"_s << QString();
        QTest::newRow("key only") << QByteArray("{\"path\":\"disk:/a\",\"public_key\":\"k1\"}") << u"+k1"_s << QString();
        // An empty address counts as a missing one and does not end the search for a link.
        QTest::newRow("empty url falls back to key")
            << QByteArray("{\"path\":\"disk:/a\",\"public_url\":\"\",\"public_key\":\"k2\"}") << u"+k2"_s << QString();
        // An empty key, unlike an empty address, is accepted: the link is then the bare prefix.
        QTest::newRow("empty key") << QByteArray("{\"path\":\"disk:/a\",\"public_key\":\"\"}") << u"+"_s << QString();
        QTest::newRow("neither") << QByteArray("{\"path\":\"disk:/a\"}") << QString() << u"Ссылка не создана"_s;
        // The key alone would be enough for a link, but the resource lacks its "path" and so fails
        // to decode first.
        QTest::newRow("read-back undecodable") << QByteArray("{\"public_key\":\"k\"}") << QString()
                                               << u"Ошибка разбора ответа"_s;
    }
    void readBack()
    {
        QFETCH(QByteArray, resource);
        QFETCH(QString, link);
        QFETCH(QString, error);
        ApiFixture f;
        // Both steps get canned answers, so the link depends on the row's resource alone and no
        // file "a" has to exist.
        f.server->addFault(u"PUT /v1/disk/resources/publish"_s, reply(200, "{\"href\":\"x\"}"));
        f.server->addFault(u"GET /v1/disk/resources"_s, reply(200, resource));
        const auto outcome = runTask(f.client->publish(u"a"_s, ShareAccessSettings()));
        if (error.isEmpty()) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
            // "+k1" becomes the configured prefix followed by "k1"; a link without the plus is
            // compared as it stands.
            const QString expected = link.startsWith(u'+')
                ? f.client->config().publicLinkPrefix + link.mid(1)
                : link;
            QCOMPARE(*outcome.value, expected);
        } else {
            QCOMPARE(outcome.errorText(), error);
        }
        const auto readBacks = f.server->requests(u"GET /v1/disk/resources"_s);
        QCOMPARE(readBacks.size(), 1);
        // The read-back is an ordinary resource request, with the same limit and offset that a
        // first listing page carries.
        QCOMPARE(readBacks.first().queryItems(),
                 (QList<QPair<QString, QString>>{{u"path"_s, u"disk:/a"_s}, {u"limit"_s, u"500"_s}, {u"offset"_s, u"0"_s}}));
    }

    void failedPublishSkipsTheReadBack()
    {
        ApiFixture f;
        const auto outcome = runTask(f.client->publish(u"/missing"_s, ShareAccessSettings()));
        QCOMPARE(errorKind(outcome), int(Kind::NotFound));
        // The publish error is returned at once; a read-back after it could replace the NotFound
        // with an error of its own.
        QCOMPARE(f.server->requestCount(u"GET /v1/disk/resources"_s), 0);
    }

    void unpublish()
    {
        ApiFixture f;
        f.writeFile(u"a.txt"_s, "a");
        QVERIFY(runTask(f.client->publish(u"/a.txt"_s, ShareAccessSettings())).ok());
        // Shows that there is a key to remove, otherwise the emptiness check after unpublish()
        // would prove nothing.
        QVERIFY(!f.server->publicKeyFor(u"disk:/a.txt"_s).isEmpty());
        // Drops the publish and its read-back from the record, so that the count below covers
        // unpublish() alone.
        f.server->clearRequests();
        QVERIFY(runTask(f.client->unpublish(u"/a.txt"_s)).ok());
        QVERIFY(f.server->publicKeyFor(u"disk:/a.txt"_s).isEmpty());
        // Asked without a route, so that a stray request of another kind would be counted too.
        const auto requests = f.server->requests();
        QCOMPARE(requests.size(), 1); // no read-back
        QCOMPARE(requests.first().route(), u"PUT /v1/disk/resources/unpublish"_s);
        QVERIFY(requests.first().body.isEmpty());
        QCOMPARE(errorKind(runTask(f.client->unpublish(u"/missing"_s))), int(Kind::NotFound));
    }
};

// Runs the slots under a QCoreApplication, with no display needed. The .moc include follows
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestApiPublishing)
#include "tst_apipublishing.moc"
