#pragma once

// Drives the stand-in phone app (quillora-phone-sim) from a test.
//
//   testing_support::PhoneSim phone;            // --no-publish, temp state file
//   ASSERT_TRUE(phone.start()) << phone.failure();
//   // a fake Discovery that resolves to 127.0.0.1:phone.port(), or with
//   // options.publish = true (netns tests only) the real Avahi browse
//   phone.send({{"cmd", "answer"}, {"method", "get_project"}, {"result", "x"}});
//   auto request = phone.waitFor("request");    // the next "request" event
//
// Events are the JSON lines the program prints (ready, code, pair, link,
// refused, request, register, beat, answer, message, sent, drop, error, and
// from the phone app ask, open, copy, stamp, proposals, resolved, work,
// trusted, layout, applied, template, current); see tools/phone-sim/main.cpp for the commands it takes on stdin.
// Every event is kept in events(); waitFor()/next() take events one at a
// time, in order.
//
// The program path is $QUILLORA_BUILD_DIR/tools/phone-sim/quillora-phone-sim
// (CTest sets QUILLORA_BUILD_DIR).

#include "link/json_text.h"
#include "link/store.h"

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace testing_support {

class PhoneSim : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString name = QStringLiteral("Quillora Test Phone");  // service name
        QString code;          // empty: the program draws one (see code())
        QString device;        // empty: the program's Thai default
        QString stateFile;     // empty: a file in a temp folder owned by this object
        QString fixturesFile;  // optional: method -> answer fields
        bool publish = false;  // true publishes with Avahi: netns tests only
        quint16 port = 0;      // 0: any free port
        bool trusted = true;   // false: opening a project waits for allow()/deny()
        std::optional<double> allowTimeout;  // seconds the allow question waits (none: the program's 60)
        std::optional<double> workSeconds;   // how long a started job shows as "work" (0: until setWork())
        QStringList extraArgs;
    };
    using Match = std::function<bool(const Json &)>;

    PhoneSim();
    explicit PhoneSim(Options options);
    // Quits the program (or kills it when it does not end).
    ~PhoneSim() override;

    static QString executable();

    // Starts the program and waits for its ready event. On false, failure()
    // says why. May be called again after stop() or kill(): the same state
    // file is used, so the phone keeps its pairs.
    bool start(int timeoutMs = 30000);
    // Sends the quit command and waits for the exit.
    void stop(int timeoutMs = 10000);
    // Ends the program at once, like a phone app that is closed.
    void kill();
    bool isRunning() const;
    QString failure() const { return m_failure; }

    quint16 port() const { return m_port; }
    // The code the phone shows now (follows "code" events).
    QString code() const { return m_code; }
    QString stateFile() const { return m_options.stateFile; }
    Options &options() { return m_options; }

    // The pairs file of the phone: a JSON array of {"id","key","device"},
    // the same shape as the computer's pairing file. writeState() before start().
    Json state() const;
    void writeState(const Json &pairs) const;
    // Pairs this computer with the phone before start(): pair alone in the
    // phone's pairs file and in the computer's pairing file.
    void pairWith(const SavedPair &pair) const;

    // The params of every request for method the phone received so far,
    // oldest first (from the "request" events).
    std::vector<Json> requests(const QString &method) const;

    // One command line on the program's stdin.
    void send(const Json &command);
    // Shortcut for {"cmd":"answer","method":method, ...fields}: every later
    // request for method gets {"id", ...fields} (or fields["raw"] as the frame),
    // from the moment this returns.
    void answer(const QString &method, const Json &fields);

    // The user on the phone's own screen (each a stdin command):
    // answers the allow question(s) waiting on screen ("ask" events),
    void allow() { send({{"cmd", "allow"}}); }
    void deny() { send({{"cmd", "deny"}}); }
    // makes a new poster for a project (new stamp; poster: whether it has one),
    void touch(const QString &id, std::optional<bool> poster = std::nullopt);
    // lets the computer open projects unasked, or not,
    void trust(bool on) { send({{"cmd", "trust"}, {"on", on}}); }
    // sets or clears the job line of the project list,
    void setWork(const std::optional<QString> &text);
    // opens a project on the phone (none: back to the list, none open).
    void openOnPhone(const std::optional<QString> &id);

    // Takes the oldest event not taken yet whose "event" is name (any event when
    // name is empty) and that match accepts; waits for it while running the Qt
    // event loop. None after the time-out.
    std::optional<Json> waitFor(const QString &name, int timeoutMs = 30000, Match match = {});
    // The same for use inside a coroutine.
    QCoro::Task<std::optional<Json>> event(QString name, int timeoutMs = 30000, Match match = {});
    // Waits until every event the program printed before now has been read
    // (a ping/pong round trip). The program prints a connection's event before
    // it answers, so after a call returned, sync() makes its events visible.
    bool sync(int timeoutMs = 30000);
    // Every event seen so far (taken or not) with that name, or all when empty.
    QList<Json> events(const QString &name = {}) const;
    // Everything the program wrote to standard error so far.
    QByteArray errors() const { return m_errors; }
    int count(const QString &name) const { return int(events(name).size()); }

signals:
    void eventArrived();

private:
    std::optional<Json> take(const QString &name, const Match &match);
    void readOutput();

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_buffer;
    QByteArray m_errors;
    QList<Json> m_all;
    std::deque<Json> m_pending;
    QString m_failure;
    QString m_code;
    quint16 m_port = 0;
};

// Only the phone named is used by the programs (QUILLORA_LINK_DEVICE) while
// this lives, whatever else a namespace's daemon still remembers.
class OnlyPhone {
public:
    explicit OnlyPhone(const QString &name) { qputenv("QUILLORA_LINK_DEVICE", name.toUtf8()); }
    ~OnlyPhone() { qunsetenv("QUILLORA_LINK_DEVICE"); }
    OnlyPhone(const OnlyPhone &) = delete;
    OnlyPhone &operator=(const OnlyPhone &) = delete;
};

} // namespace testing_support
