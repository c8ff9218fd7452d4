#include "window_setup.h"

#include "app/layout_stage.h"
#include "app/poster.h"
#include "window_types.h"

#include <QFontDatabase>
#include <QMutex>
#include <QQuickImageProvider>
#include <QUrlQuery>

namespace {

// The address of a picture the views ask for: "<key, percent-encoded>?<query>",
// with the query's "r" the corner radius in pixels.
struct PictureAddress {
    QString key;
    qreal radius = 0;

    explicit PictureAddress(const QString &id)
    {
        const qsizetype mark = id.indexOf(QLatin1Char('?'));
        key = QUrl::fromPercentEncoding((mark < 0 ? id : id.left(mark)).toUtf8());
        const QUrlQuery query(mark < 0 ? QString() : id.mid(mark + 1));
        radius = qMax(0.0, query.queryItemValue(QStringLiteral("r")).toDouble());
    }
};

// The size a view asked for, or fallback when it asked for none.
QSize wanted(const QSize &requested, const QSize &fallback)
{
    return requested.width() > 0 && requested.height() > 0 ? requested : fallback;
}

// Posters by project id, read from the model, cut and rounded at the size a
// tile asks for. An id is "<project id, percent-encoded>?s=<stamp>&r=<corner
// radius in pixels>": a new stamp gives a new address, so the tile reloads.
// Views load them synchronously: the provider reads the model on the main
// thread.
class PosterImages : public QQuickImageProvider {
public:
    explicit PosterImages(LinkState &state) : QQuickImageProvider(QQuickImageProvider::Image), m_state(state) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        const PictureAddress address(id);
        const QImage poster = m_state.posters().value(address.key);
        if (poster.isNull()) return {};
        QImage out = Poster::tile(poster, wanted(requestedSize, poster.size()), address.radius);
        if (size) *size = out.size();
        return out;
    }

private:
    LinkState &m_state;
};

// Layout set previews by set id, "<set id, percent-encoded>?v=<stamp of the
// bytes>&r=<corner radius in pixels>", stretched to the size the row asks
// for. Read from the model on the main thread like the posters; the decoding
// is bounded by LayoutStage::preview.
class LayoutPreviews : public QQuickImageProvider {
public:
    explicit LayoutPreviews(LinkState &state) : QQuickImageProvider(QQuickImageProvider::Image), m_state(state) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        const PictureAddress address(id);
        for (const LayoutItem &item : m_state.layouts()) {
            if (item.id != address.key || !item.preview) continue;
            std::optional<QImage> out =
                LayoutStage::preview(*item.preview, wanted(requestedSize, QSize(63, 112)), address.radius);
            if (!out) return {};
            if (size) *size = out->size();
            return *out;
        }
        return {};
    }

private:
    LinkState &m_state;
};

// Qt Quick packs small pictures into one shared texture, which it sizes to
// the window when the first such picture shows: 2048x1024 RGBA (8 MiB,
// allocated and cleared before the first frame) at 1180x820. The window's
// small pictures are the logo and the poster tiles, which 512x512 (1 MiB)
// holds; a picture over half that side gets a texture of its own. Qt reads
// these when the window's scene graph starts; values the user set stay.
void limitPictureAtlas()
{
    for (const char *name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"})
        if (!qEnvironmentVariableIsSet(name)) qputenv(name, "512");
}

} // namespace

namespace WindowSetup {

void loadFonts()
{
    static const bool loaded = [] {
        return QFontDatabase::addApplicationFont(QStringLiteral(":/quillora/fonts/MaterialIcons-Regular.ttf")) >= 0;
    }();
    if (!loaded) qWarning("the icon font could not be loaded; icons will not show");
}

void useModel(LinkWindowModel *model)
{
    AppForeign::instance = model;
}

void prepare(QQmlEngine &engine, LinkWindowModel &model)
{
    loadFonts();
    reportDisabledItems();
    limitPictureAtlas();
    useModel(&model);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("poster"), new PosterImages(*model.state()));
    engine.addImageProvider(QStringLiteral("layout"), new LayoutPreviews(*model.state()));
}

} // namespace WindowSetup
