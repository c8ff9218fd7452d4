#include "release.h"

#include "link/async.h"
#include "link/buildstamp.h"
#include "link/json_text.h"
#include "link/text.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <limits>

#ifndef QUILLORA_RELEASE_SITE
#error "QUILLORA_RELEASE_SITE is set by the build"
#endif

namespace {

constexpr std::chrono::milliseconds standardTimeout = std::chrono::seconds(8);
// Notes longer than this are cut, in user-perceived characters.
constexpr qsizetype notesLimit = 280;

struct Override {
    QString site;
    std::chrono::milliseconds timeout;
};
std::optional<Override> &override()
{
    static std::optional<Override> value;
    return value;
}

const QString &builtSite()
{
    static const QString site = QStringLiteral(QUILLORA_RELEASE_SITE);
    return site;
}

std::chrono::milliseconds timeout()
{
    return override() ? override()->timeout : standardTimeout;
}

// One piece of a dotted version: the number its leading digits spell, or 0
// when it has none or they do not read as a decimal integer (digits of
// other scripts, too large).
qint64 versionPiece(const QString &piece)
{
    QString run;
    for (char32_t c : piece.toUcs4()) {
        if (!QChar::isDigit(c)) break;
        if (c > u'9') return 0;
        run.append(QChar(c));
    }
    bool ok = false;
    const qint64 n = run.toLongLong(&ok);
    return ok ? n : 0;
}

QList<qint64> versionNumbers(const QString &version)
{
    QList<qint64> numbers;
    for (const QString &piece : version.split(u'.', Qt::SkipEmptyParts)) numbers.append(versionPiece(piece));
    return numbers;
}

// A JSON number as a build number; a fraction is cut off; none for
// anything else, and for a number no 64-bit integer holds.
std::optional<qint64> integerOf(const Json &value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double cut = std::trunc(value.get<double>());
        // 2^63 is the first value beyond the range; -2^63 is inside.
        if (!std::isfinite(cut) || cut >= 9223372036854775808.0 || cut < -9223372036854775808.0) return std::nullopt;
        return qint64(cut);
    }
    return std::nullopt;
}

} // namespace

namespace ReleaseSite {

QString site()
{
    return override() ? override()->site : builtSite();
}

QString host()
{
    return QUrl(site(), QUrl::StrictMode).host(QUrl::FullyEncoded).toLower();
}

QUrl downloadPage()
{
    return QUrl(site() + QStringLiteral("/ios/"), QUrl::StrictMode);
}

std::optional<QUrl> checkedLink(const QString &text)
{
    // The scheme as written, not as the parser folds its case.
    if (!text.startsWith(QStringLiteral("https:"))) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https")) return std::nullopt;
    const QString linkHost = url.host(QUrl::FullyEncoded).toLower();
    const QString siteHost = host();
    if (linkHost.isEmpty() || siteHost.isEmpty()) return std::nullopt;
    if (linkHost == siteHost) return url;
    const QString suffix = u'.' + siteHost;
    if (!linkHost.endsWith(suffix)) return std::nullopt;
    // Only whole labels before the site host: no empty one.
    const QString labels = linkHost.chopped(suffix.size());
    if (labels.isEmpty() || labels.split(u'.').contains(QString())) return std::nullopt;
    return url;
}

qint64 buildNumber(QStringView text)
{
    const QStringView digits = text.startsWith(u'+') || text.startsWith(u'-') ? text.mid(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? n : 0;
}

TestSite::TestSite(QString site, std::chrono::milliseconds timeout)
{
    override() = Override{std::move(site), timeout};
}

TestSite::~TestSite()
{
    override().reset();
}

} // namespace ReleaseSite

QUrl LinkRelease::address()
{
    static const QUrl built(builtSite() + QStringLiteral("/ios/link.json"), QUrl::StrictMode);
    return override() ? QUrl(override()->site + QStringLiteral("/ios/link.json"), QUrl::StrictMode) : built;
}

std::optional<LinkRelease> LinkRelease::parse(const QByteArray &bytes)
{
    const std::optional<Json> notice = JsonText::object(bytes);
    if (!notice) return std::nullopt;
    LinkRelease release;
    const std::optional<QString> version = JsonText::text(*notice, "version");
    if (!version || version->isEmpty()) return std::nullopt;
    release.version = *version;
    if (auto it = notice->find("build"); it != notice->end()) release.build = integerOf(*it).value_or(0);
    std::optional<QUrl> link;
    if (const std::optional<QString> url = JsonText::text(*notice, "url")) link = ReleaseSite::checkedLink(*url);
    release.url = link ? *link : ReleaseSite::downloadPage();
    release.notes = LinkText::first(JsonText::text(*notice, "notes").value_or(QString()), notesLimit);
    return release;
}

bool LinkRelease::isNewer(const QString &thanVersion, qint64 thanBuild) const
{
    const QList<qint64> mine = versionNumbers(version);
    const QList<qint64> theirs = versionNumbers(thanVersion);
    for (qsizetype i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
        const qint64 a = mine.value(i, 0);
        const qint64 b = theirs.value(i, 0);
        if (a != b) return a > b;
    }
    return build > thanBuild;
}

const QString &LinkRelease::runningVersion()
{
    return BuildStamp::version();
}

qint64 LinkRelease::runningBuild()
{
    static const qint64 build = ReleaseSite::buildNumber(BuildStamp::build());
    return build;
}

QCoro::Task<LinkRelease::Fetched> LinkRelease::fetch(QObject *owner)
{
    // A manager of its own for each fetch: no cache, no cookies kept. An
    // owner that goes first takes it along, which ends the transfer and joins
    // the manager's thread: none is left running into the program's exit.
    const QPointer<QNetworkAccessManager> manager = new QNetworkAccessManager(owner);
    const auto drop = qScopeGuard([&manager] { delete manager.data(); });
    QNetworkRequest request(address());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(int(timeout().count()));
    QNetworkReply *const reply = manager->get(request);
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&tooLarge, reply](qint64 received, qint64 total) {
        if (tooLarge || (received <= ReleaseSite::bodyLimit && total <= ReleaseSite::bodyLimit)) return;
        tooLarge = true;
        reply->abort();
    });
    // Ends on the answer, queued so that the manager is never deleted inside
    // the reply's own signal, or when the owner takes the manager away.
    async::Deferred<> ended;
    QObject::connect(reply, &QNetworkReply::finished, reply, [ended]() mutable { ended.resolve(); }, Qt::QueuedConnection);
    QObject::connect(manager, &QObject::destroyed, [ended]() mutable { ended.resolve(); });
    co_await ended;
    if (!manager) co_return Fetched{};

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) co_return Fetched{};
    const int code = status.toInt();
    // A server outage tells nothing about releases: not an answer, so it
    // neither clears the notice kept nor says there is none.
    if (code >= 500 && code <= 599) co_return Fetched{};
    if (tooLarge) co_return Fetched{true, std::nullopt};
    // An error of the transfer itself (time-out, broken connection) after
    // the status line came is no answer either; HTTP error statuses are.
    const int error = reply->error();
    const bool httpError = (error >= 201 && error <= 299) || (error >= 401 && error <= 499);
    if (error != QNetworkReply::NoError && !httpError) co_return Fetched{};
    if (code != 200) co_return Fetched{true, std::nullopt};
    co_return Fetched{true, parse(reply->readAll())};
}
