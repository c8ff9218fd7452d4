#include "support/testing.h"

#include <QDir>

namespace testing_support {

TempHome::TempHome()
    : m_oldHome(qgetenv("HOME")), m_oldData(qgetenv("XDG_DATA_HOME")), m_oldTmp(qgetenv("TMPDIR"))
{
    QDir(m_dir.path()).mkpath("data");
    QDir(m_dir.path()).mkpath("tmp");
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("TMPDIR", (m_dir.path() + "/tmp").toUtf8());
}

TempHome::~TempHome()
{
    auto restore = [](const char *name, const QByteArray &old) {
        if (old.isNull()) qunsetenv(name); else qputenv(name, old);
    };
    restore("HOME", m_oldHome);
    restore("XDG_DATA_HOME", m_oldData);
    restore("TMPDIR", m_oldTmp);
}

QString TempHome::dataHome() const { return m_dir.path() + "/data"; }

} // namespace testing_support
