#pragma once

// A LinkState whose calls on box are answered by the test, with a clock the
// test sets, and its protected call path opened up.

#include "app/linkstate.h"
#include "link/async.h"
#include "link/linklog.h"
#include "support/testing.h"

#include <QRegularExpression>
#include <QStringList>

#include <deque>
#include <functional>

namespace app_testing {

class ScriptedState : public LinkState {
public:
    using LinkState::ask;
    using LinkState::BoxNoteAfter;
    using LinkState::describeCall;
    using LinkState::NoteOwner;
    using LinkState::takeOverBoxNote;

    // The phone's side of each call: returns the answer or throws.
    std::function<QString(const QString &method, const Json &params)> phone;
    // When set, each call waits until the test answers it through held.
    bool hold = false;
    std::deque<async::Deferred<QString>> held;

    // Milliseconds between the first and the second clock reading of a call.
    qint64 elapsedMs = 0;

    int calls = 0;
    QString lastMethod;
    Json lastParams;
    std::optional<QString> busyDuringCall;

protected:
    QCoro::Task<QString> callBox(QString method, Json params) override
    {
        ++calls;
        lastMethod = method;
        lastParams = params;
        busyDuringCall = busy();
        if (hold) {
            async::Deferred<QString> answer;
            held.push_back(answer);
            co_return co_await answer;
        }
        co_return phone(method, params);
    }

    qint64 clockMs() const override { return 1'700'000'000'000 + (m_reads++ % 2 ? elapsedMs : 0); }

private:
    mutable int m_reads = 0;
};

// The entries of the link log, without their time stamps.
inline QStringList logEntries()
{
    static const QRegularExpression line(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  (.*)$"));
    QStringList entries;
    const QString text = QString::fromUtf8(testing_support::contents(LinkLog::file()));
    for (const QString &l : text.split(u'\n', Qt::SkipEmptyParts)) {
        const auto m = line.match(l);
        entries.append(m.hasMatch() ? m.captured(1) : QStringLiteral("(malformed) ") + l);
    }
    return entries;
}

} // namespace app_testing
