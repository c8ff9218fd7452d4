#pragma once

// The C++ types the views name, made known to QML. The window's model is
// the singleton App, made by the program before the first view loads.

#include "app/linkrows.h"
#include "app/linkstate.h"
#include "app/rowmodel.h"
#include "app/window_model.h"
#include "worker/worker.h"

#include <QJSEngine>
#include <QQmlEngine>

struct AppForeign {
    Q_GADGET
    QML_FOREIGN(LinkWindowModel)
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

public:
    inline static LinkWindowModel *instance = nullptr;
    static LinkWindowModel *create(QQmlEngine *, QJSEngine *)
    {
        Q_ASSERT(instance);
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }
};

struct LinkStateForeign {
    Q_GADGET
    QML_FOREIGN(LinkState)
    QML_NAMED_ELEMENT(LinkState)
    QML_UNCREATABLE("made by the program")
};

struct WorkerForeign {
    Q_GADGET
    QML_FOREIGN(Worker)
    QML_NAMED_ELEMENT(Worker)
    QML_UNCREATABLE("made by the program")
};

struct RowModelForeign {
    Q_GADGET
    QML_FOREIGN(RowModel)
    QML_NAMED_ELEMENT(RowModel)
    QML_UNCREATABLE("made by the program")
};

struct LinkRowsForeign {
    Q_GADGET
    QML_FOREIGN(LinkRows)
    QML_NAMED_ELEMENT(LinkRows)
    QML_UNCREATABLE("made by the program")
};
