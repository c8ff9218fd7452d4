#pragma once

// The layout editor's geometry, read-outs and part colours for the views, as
// the singleton StageRules; the rules themselves are in app/layout_stage.h.

#include "app/layout_stage.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class StageRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double nearestEdge READ nearestEdge CONSTANT)
    Q_PROPERTY(double farthestEdge READ farthestEdge CONSTANT)

public:
    using QObject::QObject;

    static double nearestEdge() { return LayoutStage::nearestEdge; }
    static double farthestEdge() { return LayoutStage::farthestEdge; }

    Q_INVOKABLE static double heightFor(double width) { return LayoutStage::heightFor(width); }
    Q_INVOKABLE static QSizeF box(const QString &id, double scale, double width)
    {
        return LayoutStage::box(id, scale, width);
    }
    Q_INVOKABLE static double clampPosition(double fraction) { return LayoutStage::clampPosition(fraction); }
    // {from, to} of the size slider.
    Q_INVOKABLE static QVariantMap scaleRange(double min, double max)
    {
        const auto [from, to] = LayoutStage::scaleRange(min, max);
        return {{QStringLiteral("from"), from}, {QStringLiteral("to"), to}};
    }
    Q_INVOKABLE static QString whole(double value) { return LayoutStage::whole(value); }
    Q_INVOKABLE static int within(double value, int from, int to) { return LayoutStage::within(value, from, to); }
    Q_INVOKABLE static QString percent(double fraction) { return LayoutStage::percent(fraction); }
    Q_INVOKABLE static QColor partColor(const QString &id) { return LayoutStage::partColor(id); }
    // A short mark of a preview's bytes for its picture's address: new bytes,
    // new address, so the row reloads its preview.
    Q_INVOKABLE static QString previewStamp(const QByteArray &bytes)
    {
        return QString::number(qHash(bytes), 16) + u'-' + QString::number(bytes.size());
    }
};
