#pragma once

// A second computer on the account of a SyncFixture: its own settings profile, sync folder and
// journal, against the same stand-in server (the fixture's computer is the first).

#include "syncfixture.h"

struct SecondComputer {
    SyncFixture &f;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<SyncEngine> engine;

    explicit SecondComputer(SyncFixture &fixture, SyncMode globalMode = SyncMode::everywhere)
        : f(fixture)
    {
        settings = std::make_unique<QSettings>(f.dir.filePath(QStringLiteral("settings-b.ini")), QSettings::IniFormat);
        SyncPolicyStore policy;
        policy.globalMode = globalMode;
        settings->setValue(QStringLiteral("SyncPolicyStore"), policy.toJson());
        engine = std::make_unique<SyncEngine>(settings.get());
        engine->setSyncFolder(root());
        engine->setJournalFolder(f.dir.filePath(QStringLiteral("journal-b")));
        engine->setAccountKey(QStringLiteral("test-account"));
        engine->setApi(f.makeClient(QStringLiteral("sync-test-token")));
    }

    QString root() const { return f.dir.filePath(QStringLiteral("local-b")); }
    void run() { runTask(engine->syncNow()); }
    bool file(const QString &rel, const QByteArray &content) const { return SyncFixture::write(root() + u'/' + rel, content); }
    QByteArray read(const QString &rel) const { return SyncFixture::read(root() + u'/' + rel); }
    bool has(const QString &rel) const
    {
        const QFileInfo info(root() + u'/' + rel);
        return info.exists() || info.isSymLink();
    }
};
