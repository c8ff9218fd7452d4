#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <functional>

namespace testing_support {

// Runs a task to its end on a nested Qt event loop and returns its value
// (or rethrows its exception).
template <typename T>
T run(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

// Points HOME, XDG_DATA_HOME and TMPDIR at a fresh temporary folder for one test.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString dataHome() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData, m_oldTmp;
};

} // namespace testing_support
