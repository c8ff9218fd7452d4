#include "linkstate.h"

#include "app/release.h"
#include "link/json_text.h"

#include <QDateTime>
#include <QPointer>
#include <QSettings>

namespace {

const QString lastCheckKey = QStringLiteral("update.lastCheck");
const QString releaseKey = QStringLiteral("update.release");
// The check at start asks the site at most once in this many milliseconds
// after its last answer.
constexpr qint64 checkInterval = 86400 * qint64(1000);

bool newerThanRunning(const LinkRelease &release)
{
    return release.isNewer(LinkRelease::runningVersion(), LinkRelease::runningBuild());
}

// The notice as it is kept between starts; none when it cannot be written.
std::optional<QByteArray> cacheText(const LinkRelease &release)
{
    try {
        Json notice = Json::object();
        notice["version"] = JsonText::utf8(release.version);
        notice["build"] = release.build;
        notice["url"] = JsonText::utf8(release.url.toString(QUrl::FullyEncoded));
        notice["notes"] = JsonText::utf8(release.notes);
        const std::string text = notice.dump();
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

QString runningText()
{
    return LinkRelease::runningVersion() + QStringLiteral(" (") + QString::number(LinkRelease::runningBuild()) +
           u')';
}

} // namespace

QCoro::Task<> LinkState::checkUpdate(bool now)
{
    {
        // A known newer release shows before any request.
        const QSettings settings;
        const QVariant kept = settings.value(releaseKey);
        std::optional<LinkRelease> cached;
        if (kept.typeId() == QMetaType::QByteArray) cached = LinkRelease::parse(kept.toByteArray());
        setUpdate(cached && newerThanRunning(*cached) ? cached : std::nullopt);

        if (now) {
            setUpdateNote(QStringLiteral("กำลังเช็ค…"));
        } else {
            const QVariant last = settings.value(lastCheckKey);
            // A date in the future also waits.
            if (last.typeId() == QMetaType::QDateTime && last.toDateTime().isValid() &&
                clockMs() - last.toDateTime().toMSecsSinceEpoch() < checkInterval)
                co_return;
        }
    }

    const QPointer<LinkState> alive(this);
    // A model that goes has no use for the answer: the request goes with it.
    const LinkRelease::Fetched fetched = co_await LinkRelease::fetch(this);
    // The window may have gone while the request ran.
    if (!alive) co_return;
    if (!fetched.answered) {
        // Not written down as a check: the next start tries again.
        if (now) setUpdateNote(QStringLiteral("เช็คไม่ได้ · ต่ออินเทอร์เน็ตแล้วลองใหม่"));
        co_return;
    }

    {
        // Another check may have written meanwhile: a fresh view of the store.
        QSettings settings;
        settings.setValue(lastCheckKey, QDateTime::fromMSecsSinceEpoch(clockMs(), Qt::UTC));
        const std::optional<QByteArray> text = fetched.release ? cacheText(*fetched.release) : std::nullopt;
        if (text)
            settings.setValue(releaseKey, *text);
        else
            settings.remove(releaseKey);
    }

    setUpdate(fetched.release && newerThanRunning(*fetched.release) ? fetched.release : std::nullopt);
    if (!now) co_return;
    if (m_update)
        setUpdateNote(QStringLiteral("มีรุ่นใหม่ ") + m_update->version);
    else if (!fetched.release)
        setUpdateNote(QStringLiteral("ยังไม่มีประกาศรุ่นใหม่บนเว็บ · รุ่นที่ใช้อยู่ ") + runningText());
    else
        setUpdateNote(QStringLiteral("รุ่นที่ใช้อยู่ ") + runningText() + QStringLiteral(" เป็นรุ่นล่าสุดแล้ว"));
}
