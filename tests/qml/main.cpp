// The view tests: every tst_*.qml of this folder, headless, against the
// window's real model (see view_driver.h).

#include "view_driver.h"
#include "window_setup.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Quillora_LinkPlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    // Runs once the application exists, before any QML engine.
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        // The driver is created here so that its model exists before qmlEngineAvailable uses it.
        m_driver = std::make_unique<ViewDriver>();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // The engine is prepared over the driver's model, as the real window is.
        WindowSetup::prepare(*engine, *m_driver->model());
        // QML tests reach the driver's slots through the name Driver.
        engine->rootContext()->setContextProperty(QStringLiteral("Driver"), m_driver.get());
    }
    // Frees the driver, with its model and temporary home, before the application ends.
    void cleanupTestCase() { m_driver.reset(); }

private:
    std::unique_ptr<ViewDriver> m_driver;
};

QUICK_TEST_MAIN_WITH_SETUP(quillora_views, Setup)

#include "main.moc"
