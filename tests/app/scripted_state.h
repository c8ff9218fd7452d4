#pragma once

// A LinkState whose calls on box are answered by the test, with a clock the
// test sets, and its protected call path opened up.

#include "app/linkstate.h"
#include "link/async.h"
#include "link/error.h"
#include "link/linklog.h"
#include "support/testing.h"

#include <QRegularExpression>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace app_testing {

class ScriptedState : public LinkState {
public:
    using LinkState::ask;
    using LinkState::BoxNoteAfter;
    using LinkState::describeCall;
    using LinkState::NoteOwner;
    using LinkState::take;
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
    // Every call in order, with what the model showed while it ran.
    struct Sent {
        QString method;
        Json params;
        std::optional<QString> busy;
        std::optional<QString> boxNote;
    };
    std::vector<Sent> sent;
    QStringList methods() const
    {
        QStringList out;
        for (const Sent &s : sent) out.append(s.method);
        return out;
    }

protected:
    QCoro::Task<QString> callBox(QString method, Json params) override
    {
        ++calls;
        lastMethod = method;
        lastParams = params;
        busyDuringCall = busy();
        sent.push_back({method, params, busy(), boxNote()});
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

// One row of a "projects_json" answer, and the whole answer with its rows
// and any further keys ("trusted", "work").
inline Json projectRow(const char *id, bool open = false)
{
    return {{"id", id}, {"line", std::string("line ") + id}, {"open", open}};
}
inline QString projectList(std::vector<Json> rows, const Json &extra = Json::object())
{
    Json list = {{"projects", Json(std::move(rows))}};
    for (const auto &item : extra.items()) list[item.key()] = item.value();
    return QString::fromStdString(list.dump());
}
// The ids of the model's rows, in order.
inline QStringList ids(const QList<ProjectRow> &rows)
{
    QStringList out;
    for (const ProjectRow &r : rows) out.append(r.id);
    return out;
}

// One phone answer: a text, or a link failure thrown with that text.
struct Reply {
    QString text;
    bool throws = false;
    static Reply failure(QString text) { return {std::move(text), true}; }
};
inline Reply refusal(const QString &reason)
{
    return {refusalPrefix + reason};
}

// A phone that answers each method the same way every time; a method it was
// not given fails the call, so an unexpected call shows in the test.
inline std::function<QString(const QString &, const Json &)> answering(std::map<QString, Reply> replies)
{
    return [replies = std::move(replies)](const QString &method, const Json &) -> QString {
        auto it = replies.find(method);
        if (it == replies.end()) throw LinkError(QStringLiteral("unexpected call: ") + method);
        if (it->second.throws) throw LinkError(it->second.text);
        return it->second.text;
    };
}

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
