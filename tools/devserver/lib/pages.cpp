// Pages for a person with a browser: the start page, the authorisation road, public links.
#include "devserverprivate.h"

#include <QUrl>

using namespace Qt::StringLiterals;
using DevWire::HttpError;

namespace {

// Put inside the style element of each page as it stands. With user-select:all, one click selects
// the whole token.
const char *const Style =
    "body{font-family:sans-serif;margin:3em auto;max-width:40em;color:#222}"
    "button{font-size:1.2em;padding:.5em 1.5em;background:#ed0036;color:#fff;border:0;border-radius:6px}"
    ".token{font-size:2em;font-family:monospace;word-break:break-all;background:#f3f3f3;padding:.5em;"
    "border-radius:6px;user-select:all}";

} // namespace

void DevServer::Private::html(DevCall &call, int status, const QString &title, const QString &bodyHtml)
{
    // The title is escaped here but bodyHtml is inserted as markup, so callers must escape any
    // text they place in it.
    const QString page = u"<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>"_s
        + title.toHtmlEscaped() + u"</title><style>"_s + QLatin1StringView(Style) + u"</style></head><body>"_s
        + bodyHtml + u"</body></html>"_s;
    call.res.status = status;
    call.res.set_content(page.toStdString(), "text/html; charset=utf-8");
}

void DevServer::Private::page(DevCall &call)
{
    // Every page is read-only, so other methods get 405 before the path is looked at.
    if (call.req.method != "GET" && call.req.method != "HEAD")
        throw HttpError(405, u"Метод не поддерживается."_s, u"MethodNotAllowed"_s);
    const QByteArray &path = call.path;

    if (path == "/") {
        html(call, 200, u"Nimbrel"_s,
             u"<h1>Nimbrel: локальный сервер</h1><p>API: <code>"_s + baseText().toHtmlEscaped()
                 + u"</code></p>"_s);
        return;
    }
    if (path == "/authorize") {
        const QString clientId = call.param(u"client_id"_s);
        // Only the token response type is supported, and a client_id is required. The error is
        // shown as a page, because a person in a browser is reading it.
        if (call.param(u"response_type"_s) != u"token"_s || clientId.isEmpty()) {
            html(call, 400, u"Ошибка"_s,
                 u"<h1>Некорректный запрос</h1><p>Нужны параметры response_type=token и client_id.</p>"_s);
            return;
        }
        html(call, 200, u"Доступ к Диску"_s,
             u"<h1>Приложение запрашивает доступ к Диску</h1><p>Идентификатор приложения: <code>"_s
                 + clientId.toHtmlEscaped()
                 + u"</code></p><form method=\"get\" action=\"/authorize/allow\">"
                   "<input type=\"hidden\" name=\"client_id\" value=\""_s
                 + clientId.toHtmlEscaped() + u"\"><button type=\"submit\">Разрешить</button></form>"_s);
        return;
    }
    if (path == "/authorize/allow") {
        // The token travels in the fragment, as an implicit grant hands it out.
        const QString fragment = u"access_token="_s
            + QString::fromLatin1(DevWire::encodeComponent(options.token))
            + u"&token_type=bearer&expires_in=31536000"_s;
        call.res.status = 302;
        // A browser keeps the fragment to itself and does not send it with the next request, so
        // /authorize/token takes the token from the options instead.
        call.res.set_header("Location", QString(u"/authorize/token#"_s + fragment).toStdString());
        // Both answers that carry the token forbid caching, so it is not left in a browser or
        // proxy cache.
        call.res.set_header("Cache-Control", "no-store");
        return;
    }
    if (path == "/authorize/token") {
        call.res.set_header("Cache-Control", "no-store");
        html(call, 200, u"Токен"_s,
             u"<h1>Доступ разрешён</h1><p>Скопируйте токен (или адрес этой страницы) и вставьте его в Nimbrel:</p>"
             "<p class=\"token\">"_s
                 + options.token.toHtmlEscaped() + u"</p>"_s);
        return;
    }
    if (path.startsWith("/d/")) {
        // The whole path is passed on; publicLookup cuts the key out after "/d/" itself.
        const std::optional<DiskStore::Loc> loc = store().publicLookup(QString::fromUtf8(path));
        if (!loc) {
            html(call, 404, u"Не найдено"_s, u"<h1>Ссылка недействительна</h1>"_s);
            return;
        }
        // The root has no last path part to show, so it gets a fixed title.
        const QString name = loc->rel.isEmpty() ? u"Диск"_s : loc->rel.mid(loc->rel.lastIndexOf(u'/') + 1);
        html(call, 200, name, u"<h1>"_s + name.toHtmlEscaped() + u"</h1><p>Публичный ресурс.</p>"_s);
        return;
    }
    // The second test includes the slash, so "/client/diskette" does not match.
    if (path == "/client/disk" || path.startsWith("/client/disk/")) {
        // "/client/disk" is 12 characters long, so "/client/disk/docs" shows "/docs" and the bare
        // address shows an empty paragraph.
        html(call, 200, u"Диск"_s,
             u"<h1>Диск</h1><p>"_s + QString::fromUtf8(path.mid(12)).toHtmlEscaped() + u"</p>"_s);
        return;
    }
    throw DevWire::notFound();
}
