/*
 * Gives a headless AppStore the two services it is handed by pointer. The token lives only in an
 * optional member, so a save replaces it and a load after a delete yields nullopt, while the
 * desktop side ignores what it is told to open.
 */
#pragma once

#include "auth/tokenstore.h"
#include "platform/desktopservices.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// A token store in memory and a desktop that does nothing: what a benchmark's store needs to
// run headless.
class BenchTokenStore : public TokenStore
{
public:
    explicit BenchTokenStore(QString token) : m_token(std::move(token)) {}
    std::optional<QString> loadToken() override { return m_token; }
    void saveToken(const QString &token) override { m_token = token; }
    void deleteToken() override { m_token.reset(); }

private:
    std::optional<QString> m_token;
};

class NoDesktop : public DesktopServices
{
public:
    void openUrl(const QUrl &) override {}
    void openLocalPath(const QString &) override {}
    void revealFile(const QString &) override {}
    void setClipboardText(const QString &) override {}
    // Each chooser finishes without suspending, so an awaiting caller carries on at once with an
    // empty answer.
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString) override { co_return std::nullopt; }
    QCoro::Task<QStringList> chooseFilesToUpload() override { co_return QStringList{}; }
    QCoro::Task<std::optional<QString>> chooseFolder() override { co_return std::nullopt; }
};
