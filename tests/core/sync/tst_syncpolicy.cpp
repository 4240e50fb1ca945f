// SyncMode texts, the policy lookup and its JSON form, and SyncState equality.

#include "sync/syncmode.h"
#include "sync/syncpolicystore.h"
#include "sync/syncstate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

using Overrides = QMap<QString, SyncMode>;
// The alias above keeps the map type free of a bare comma, which the macro would otherwise take
// for a second argument.
Q_DECLARE_METATYPE(SyncMode)
Q_DECLARE_METATYPE(Overrides)

class TestSyncPolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void modeTexts_data();
    void modeTexts();
    void modeOrderAndRawValues();
    void lookup_data();
    void lookup();
    void lookupFollowsEditsOfACopy();
    void wholeDiskAndOverridesBelow_data();
    void wholeDiskAndOverridesBelow();
    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void jsonRejected_data();
    void jsonRejected();
    void stateEquality();
};

// The raw text is also the form used in the policy's JSON, as jsonRoundTrip() checks, so changing
// one would make stored policies unreadable. The other three texts are for display.
void TestSyncPolicy::modeTexts_data()
{
    QTest::addColumn<SyncMode>("mode");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("description");
    QTest::newRow("everywhere") << SyncMode::everywhere << u"everywhere"_s << u"Везде"_s << u"Везде"_s
                                << u"Файлы есть и на компьютере, и в облаке. Двусторонняя синхронизация."_s;
    QTest::newRow("computerOnly") << SyncMode::computerOnly << u"computerOnly"_s
                                  << u"Только на компьютере"_s << u"На компьютере"_s
                                  << u"Сохранять на компьютере; новые файлы из облака также скачиваются."_s;
    QTest::newRow("cloudOnly") << SyncMode::cloudOnly << u"cloudOnly"_s << u"Только в облаке"_s
                               << u"В облаке"_s << u"Оставить только в облаке: локальная копия удаляется."_s;
}

void TestSyncPolicy::modeTexts()
{
    QFETCH(SyncMode, mode);
    QFETCH(QString, raw);
    QCOMPARE(rawValue(mode), raw);
    QFETCH(QString, name);
    QFETCH(QString, shortName);
    QFETCH(QString, description);
    QCOMPARE(label(mode), name);
    QCOMPARE(shortLabel(mode), shortName);
    QCOMPARE(detail(mode), description);
    // The way back must give the same mode, so no two modes may share a raw text.
    QCOMPARE(syncModeFromRawValue(raw), std::optional<SyncMode>(mode));
}

void TestSyncPolicy::modeOrderAndRawValues()
{
    // The list comparison depends on order, so this fixes the sequence as well as the set of
    // modes.
    QCOMPARE(allSyncModes(),
             (QList<SyncMode>{SyncMode::everywhere, SyncMode::computerOnly, SyncMode::cloudOnly}));
    // The match is exact: another letter case, a shortened name, empty text and a leading space
    // are each refused, with no trimming and no fallback to a default mode.
    for (const QString &bad : {u"Everywhere"_s, u"cloud"_s, QString(), u" everywhere"_s})
        QVERIFY2(!syncModeFromRawValue(bad), qPrintable(bad));
}

// A row gives the global mode, the overrides and one path. The expected mode differs from the
// global one wherever an override should decide, or equals it where none should, unless both could
// not be told apart.
void TestSyncPolicy::lookup_data()
{
    QTest::addColumn<SyncMode>("global");
    QTest::addColumn<Overrides>("overrides");
    QTest::addColumn<QString>("path");
    QTest::addColumn<SyncMode>("expected");

    const auto E = SyncMode::everywhere, C = SyncMode::computerOnly, O = SyncMode::cloudOnly;
    // The outer folder and the one inside it have different modes, and the rows that use this map
    // have a third as the global mode. The result therefore shows which of the three levels
    // answered.
    const Overrides nested{{u"disk:/A"_s, C}, {u"disk:/A/B"_s, O}};
    QTest::newRow("no overrides: root") << E << Overrides{} << u"/"_s << E;
    QTest::newRow("no overrides: deep") << C << Overrides{} << u"disk:/x/y/z"_s << C;
    // Going up from /A/B/c.txt, /A/B is met before /A, so cloudOnly wins over computerOnly.
    QTest::newRow("nearest ancestor wins") << E << nested << u"disk:/A/B/c.txt"_s << O;
    QTest::newRow("outer override") << E << nested << u"disk:/A/x"_s << C;
    QTest::newRow("uncovered sibling") << E << nested << u"disk:/C"_s << E;
    QTest::newRow("exact match wins") << E << nested << u"disk:/A/B"_s << O;

    // The global mode in these rows is cloudOnly, so an answer of everywhere can only have come
    // from the override of the root.
    const Overrides root{{u"/"_s, E}};
    QTest::newRow("root override: root itself") << O << root << u"/"_s << E;
    // "/" is the whole disk: its override governs everything no deeper override covers.
    QTest::newRow("root override: inherited (plain)") << O << root << u"/A"_s << E;
    QTest::newRow("root override: inherited (service)") << O << root << u"disk:/A/b.txt"_s << E;
    QTest::newRow("root override: service root is the root") << O << root << u"disk:/"_s << E;
    QTest::newRow("root override: a deeper override wins")
        << O << Overrides{{u"/"_s, E}, {u"disk:/A"_s, C}} << u"disk:/A/b"_s << C;
    // The reverse of the rows above: here the key has the service's notation of the root and the
    // path is plain.
    QTest::newRow("service root key: inherited") << O << Overrides{{u"disk:/"_s, C}} << u"/A/b"_s << C;

    // Both notations of one folder are one key, in either direction.
    QTest::newRow("plain key, service path") << E << Overrides{{u"/A"_s, C}} << u"disk:/A/B"_s << C;
    QTest::newRow("service key, plain path") << E << Overrides{{u"disk:/A"_s, O}} << u"/A/B/c"_s << O;
    QTest::newRow("service key, plain exact") << E << Overrides{{u"disk:/A"_s, O}} << u"/A"_s << O;

    // /A and /a are different folders, so the override does not apply and the global mode answers.
    QTest::newRow("letter case matters") << E << Overrides{{u"disk:/A"_s, O}} << u"disk:/a/x"_s << E;
    QTest::newRow("trailing slash ignored by parent")
        << E << Overrides{{u"disk:/A"_s, O}} << u"disk:/A/B/"_s << O;
    // A key with a trailing slash names the same folder.
    QTest::newRow("trailing slash in the key: below") << E << Overrides{{u"/A/"_s, C}} << u"/A/b.txt"_s << C;
    QTest::newRow("trailing slash in the key: itself") << E << Overrides{{u"disk:/A/"_s, O}} << u"/A"_s << O;
    // "disk:/A" is a prefix of "disk:/AB" as text but not as a folder. Ancestors have to be
    // compared by whole path segments.
    QTest::newRow("name prefix is no ancestor") << E << Overrides{{u"disk:/A"_s, O}} << u"disk:/AB"_s << E;
    // "Café" precomposed in the key, decomposed in the path.
    QTest::newRow("canonical equivalence")
        << E << Overrides{{u"disk:/Caf\u00e9"_s, O}} << u"disk:/Cafe\u0301/x"_s << O;
}

// The store's public fields are filled directly, with no setter to announce the change, so mode()
// has to answer from the fields as they are at the time of the call.
void TestSyncPolicy::lookup()
{
    QFETCH(SyncMode, global);
    QFETCH(Overrides, overrides);
    QFETCH(QString, path);
    QFETCH(SyncMode, expected);
    SyncPolicyStore policy;
    policy.globalMode = global;
    policy.pathModes = overrides;
    QCOMPARE(policy.mode(path), expected);
}

void TestSyncPolicy::lookupFollowsEditsOfACopy()
{
    // The lookup index must never answer for a map it was not built from.
    SyncPolicyStore policy;
    policy.globalMode = SyncMode::everywhere;
    policy.pathModes.insert(u"disk:/A"_s, SyncMode::cloudOnly);
    // Asking before the copy is made matters: any index the lookup keeps has been built for this
    // map by the time the store is copied.
    QCOMPARE(policy.mode(u"/A/x"_s), SyncMode::cloudOnly);
    SyncPolicyStore copy = policy;
    copy.pathModes.remove(u"disk:/A"_s);
    // One override is removed and one added, so the copy's map has a single entry, as before. A
    // check for staleness that only compared sizes would miss the edit and still answer cloudOnly
    // for /A/x.
    copy.pathModes.insert(u"disk:/B"_s, SyncMode::computerOnly);
    QCOMPARE(copy.mode(u"/A/x"_s), SyncMode::everywhere);
    QCOMPARE(copy.mode(u"/B/x"_s), SyncMode::computerOnly);
    // The original is asked again after the copy has answered, to show that the two do not share
    // their lookup state.
    QCOMPARE(policy.mode(u"/A/x"_s), SyncMode::cloudOnly);
    QCOMPARE(policy.mode(u"/B/x"_s), SyncMode::everywhere);
}

// Two separate questions about a path: whether it has no override of its own or above it other
// than the root's, and whether a deeper override keeps something on the computer. The rows show
// that the answers are independent, as each combination of the two occurs.
void TestSyncPolicy::wholeDiskAndOverridesBelow_data()
{
    QTest::addColumn<Overrides>("overrides");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("wholeDisk");
    QTest::addColumn<bool>("keptBelow");

    const auto E = SyncMode::everywhere, C = SyncMode::computerOnly, O = SyncMode::cloudOnly;
    // One override keeps a folder three levels down and the other, /X, keeps nothing on the
    // computer. At the root only the first can make the second answer true.
    const Overrides deep{{u"disk:/A/B/C"_s, E}, {u"disk:/X"_s, O}};
    QTest::newRow("no overrides") << Overrides{} << u"/A"_s << true << false;
    QTest::newRow("root has a deep override") << deep << u"/"_s << true << true;
    QTest::newRow("ancestor of the override") << deep << u"disk:/A"_s << true << true;
    QTest::newRow("parent of the override") << deep << u"/A/B"_s << true << true;
    // "Below" leaves out the folder itself: /A/B/C has its own override, so it no longer follows
    // the whole disk, and nothing deeper is kept.
    QTest::newRow("the override itself") << deep << u"/A/B/C"_s << false << false;
    QTest::newRow("below the override") << deep << u"/A/B/C/d"_s << false << false;
    // /A/B/CD shares the text of /A/B/C but is its sibling, so it neither inherits that override
    // nor contains it.
    QTest::newRow("a sibling name prefix") << deep << u"/A/B/CD"_s << true << false;
    QTest::newRow("cloud-only override is not kept") << deep << u"/X"_s << false << false;
    // An override of "/" is the setting of the whole disk, so a folder that inherits it still
    // follows the whole disk.
    QTest::newRow("root override is the whole disk") << Overrides{{u"/"_s, C}} << u"/A"_s << true << false;
    // /A itself goes to the cloud while /A/B stays on the computer. Code that frees /A has to
    // notice this, or it would remove files the user chose to keep.
    QTest::newRow("kept below a cloud-only folder")
        << Overrides{{u"/A"_s, O}, {u"/A/B"_s, C}} << u"disk:/A"_s << false << true;
}

void TestSyncPolicy::wholeDiskAndOverridesBelow()
{
    QFETCH(Overrides, overrides);
    QFETCH(QString, path);
    QFETCH(bool, wholeDisk);
    QFETCH(bool, keptBelow);
    SyncPolicyStore policy;
    // The global mode keeps its default, since the expected answers come from the overrides alone.
    policy.pathModes = overrides;
    QCOMPARE(policy.followsWholeDisk(path), wholeDisk);
    QCOMPARE(policy.keepsSomethingBelow(path), keptBelow);
}

void TestSyncPolicy::jsonRoundTrip_data()
{
    QTest::addColumn<SyncMode>("global");
    QTest::addColumn<Overrides>("overrides");
    QTest::newRow("no overrides") << SyncMode::cloudOnly << Overrides{};
    // The keys cover the root, letters outside ASCII and a trailing slash. Each must survive as an
    // entry of its own.
    QTest::newRow("overrides") << SyncMode::everywhere
                               << Overrides{{u"/"_s, SyncMode::cloudOnly},
                                            {u"disk:/Фото"_s, SyncMode::computerOnly},
                                            {u"/a/"_s, SyncMode::everywhere}};
}

void TestSyncPolicy::jsonRoundTrip()
{
    QFETCH(SyncMode, global);
    QFETCH(Overrides, overrides);
    SyncPolicyStore policy;
    policy.globalMode = global;
    policy.pathModes = overrides;
    const QByteArray json = policy.toJson();
    // The encoded policy has to fit on one line.
    QVERIFY(!json.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QCOMPARE(object.value(u"globalMode"_s).toString(), rawValue(global));
    QVERIFY(object.value(u"pathModes"_s).isObject()); // written even when empty
    // Equal counts show that no override was dropped or merged with another while writing.
    QCOMPARE(object.value(u"pathModes"_s).toObject().size(), overrides.size());
    const auto decoded = SyncPolicyStore::fromJson(json);
    QVERIFY(decoded);
    QCOMPARE(*decoded, policy);
}

// Reading is all or nothing: a missing member, a wrong type or an unknown mode gives no policy at
// all, not one partly filled with defaults.
void TestSyncPolicy::jsonRejected_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("no pathModes") << QByteArray(R"({"globalMode":"everywhere"})");
    QTest::newRow("no globalMode") << QByteArray(R"({"pathModes":{}})");
    QTest::newRow("unknown global mode") << QByteArray(R"({"globalMode":"sometimes","pathModes":{}})");
    // The override for "/a" is valid, but the unknown mode of "/b" rejects the whole document.
    // Skipping the bad entry would silently give that folder another mode.
    QTest::newRow("unknown override mode")
        << QByteArray(R"({"globalMode":"everywhere","pathModes":{"/a":"cloudOnly","/b":"never"}})");
    QTest::newRow("override not text")
        << QByteArray(R"({"globalMode":"everywhere","pathModes":{"/a":1}})");
    QTest::newRow("globalMode not text") << QByteArray(R"({"globalMode":0,"pathModes":{}})");
    QTest::newRow("pathModes an array") << QByteArray(R"({"globalMode":"everywhere","pathModes":[]})");
    QTest::newRow("null member") << QByteArray(R"({"globalMode":null,"pathModes":{}})");
    QTest::newRow("not an object") << QByteArray(R"(["everywhere"])");
    QTest::newRow("not JSON") << QByteArray("globalMode=everywhere");
    QTest::newRow("empty") << QByteArray();
}

void TestSyncPolicy::jsonRejected()
{
    QFETCH(QByteArray, json);
    QVERIFY(!SyncPolicyStore::fromJson(json));
}

void TestSyncPolicy::stateEquality()
{
    // A default-constructed state is idle, so a new holder of a state needs no explicit start
    // value.
    QCOMPARE(SyncState(), SyncState::idle());
    QCOMPARE(SyncState::error(u"a"_s), SyncState::error(u"a"_s));
    QVERIFY(SyncState::error(u"a"_s) != SyncState::error(u"b"_s));
    QVERIFY(SyncState::success() != SyncState::idle());
    // The text is the same and the kind differs, so the kind has to be compared first.
    QVERIFY(SyncState::offline(u"x"_s) != SyncState::error(u"x"_s));
    QCOMPARE(SyncState::offline(u"x"_s), SyncState::offline(u"y"_s)); // only errors compare texts

    // Members with other names are ignored.
    const auto policy = SyncPolicyStore::fromJson(
        R"({"globalMode":"computerOnly","pathModes":{"/a":"cloudOnly"},"version":3})");
    QVERIFY(policy);
    QCOMPARE(policy->globalMode, SyncMode::computerOnly);
    QCOMPARE(policy->pathModes.value(u"/a"_s), SyncMode::cloudOnly);
}

QTEST_GUILESS_MAIN(TestSyncPolicy)
#include "tst_syncpolicy.moc"
