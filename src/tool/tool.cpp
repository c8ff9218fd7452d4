#include "tool/tool.h"
#include "link/wire.h"

#include "link/applink.h"
#include "link/buildstamp.h"
#include "link/discovery.h"
#include "link/error.h"
#include "link/pairing.h"
#include "link/store.h"
#include "tool/mcp.h"
#include "tool/output.h"
#include "worker/worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGTERM, SIGINT and SIGHUP while "work" runs: the handler only writes the
// signal's number into a pipe (all it may safely do there); the event loop
// reads it and cancels the token.
int stopPipe[2] = {-1, -1};

void onStopSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &number, 1);
    errno = saved;
}

class StopSignals : public QObject {
public:
    StopSignals()
    {
        // Close-on-exec: Claude Code and its children must not hold it.
        if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        auto *notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            unsigned char number = 0;
            while (::read(stopPipe[0], &number, 1) == 1)
                if (!m_signal) m_signal = number;
            token.cancel();
        });
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    }

    // Cancelled by the first of the signals; which one it was.
    async::CancelToken token;
    int signal() const { return m_signal; }

private:
    int m_signal = 0;
};

// Runs the command to its end and leaves the event loop with its exit code.
QCoro::Task<void> runCommand(QStringList args)
{
    int code = 1;
    try {
        code = co_await Main::main(std::move(args));
    } catch (...) {
        log(describe(std::current_exception()));
    }
    QCoreApplication::exit(code);
}

} // namespace

int Main::run(int argc, char **argv)
{
    // Before anything is printed, the version answer included.
    prepareStandardStreams();
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    // The version answer starts nothing: no event loop, no network.
    if (!args.isEmpty() && (args.first() == QLatin1String("--version") || args.first() == QLatin1String("version"))) {
        say(BuildStamp::line());
        return 0;
    }
    QCoreApplication app(argc, argv);
    // Started from inside the loop, so that a command that finishes at once
    // can still end it.
    QTimer::singleShot(0, &app, [args] { runCommand(args); });
    return app.exec();
}

QCoro::Task<int> Main::main(QStringList args)
{
    if (args.isEmpty()) co_return co_await Mcp::mcpServer();
    const QString first = args.first();
    if (first == QLatin1String("--version") || first == QLatin1String("version")) {
        say(BuildStamp::line());
        co_return 0;
    }
    if (first == QLatin1String("pair")) co_return co_await pairCommand(args.mid(1).join(QString()));
    if (first == QLatin1String("status")) co_return co_await statusCommand();
    if (first == QLatin1String("forget")) co_return forgetCommand();
    if (first == QLatin1String("work")) co_return co_await workCommand();
    if (first == QLatin1String("call")) co_return co_await callCommand(args.value(1), args.value(2));
    if (first == QLatin1String("mcp")) co_return co_await Mcp::mcpServer();
    say(usage);
    co_return 2;
}

QCoro::Task<int> Main::pairCommand(QString typed)
{
    const std::optional<QString> code = LinkWire::normalize(typed);
    if (!code) {
        say(codeNotValid);
        co_return 2;
    }
    const QList<Endpoint> found = co_await browse(5);
    if (found.isEmpty()) {
        say(noPhone);
        co_return 1;
    }
    // A pairing that cannot be saved stops there: the code is spent on that
    // phone, and another attempt with it would only be refused.
    const Pairing::Result result =
        co_await Pairing::pairWith(found, *code, {mismatch, Pairing::AfterSaveFailure::stop});
    if (!result.pair) {
        say(pairFailed + result.failure);
        co_return 1;
    }
    say(paired(result.pair->device));
    co_return 0;
}

QCoro::Task<int> Main::statusCommand()
{
    co_return co_await callCommand(QStringLiteral("get_project"), QString());
}

int Main::forgetCommand()
{
    // The set-aside copies of a damaged file hold pair keys as well.
    const QStringList failures = Store::removeAll();
    for (const QString &failure : failures) log(failure);
    if (!failures.isEmpty()) return 1;
    say(forgetDone);
    return 0;
}

Json Main::callParams(const QString &text)
{
    std::optional<Json> params = Mcp::parseObject(text.toUtf8());
    return params ? std::move(*params) : Json::object();
}

QCoro::Task<int> Main::callCommand(QString method, QString params)
{
    AppLink link;
    std::exception_ptr error;
    QString answer;
    try {
        answer = co_await link.call(method, callParams(params));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        say(describe(error));
        co_return 1;
    }
    say(answer);
    co_return 0;
}

QCoro::Task<int> Main::workCommand()
{
    using namespace std::chrono_literals;
    StopSignals stop;
    Worker &worker = Worker::shared();
    // Every note, as the worker makes it: its log keeps only the newest.
    QStringList notes;
    QObject::connect(&worker, &Worker::noted, &stop, [&notes](const QString &line) { notes << line; });
    QString shown;
    const auto look = [&] {
        if (worker.status() != shown) {
            shown = worker.status();
            say(QStringLiteral("· ") + shown);
        }
        for (const QString &line : std::exchange(notes, {})) say(line);
    };

    worker.set(true);
    while (!stop.token.isCancelled()) {
        look();
        co_await async::sleep(500ms, &stop.token);
    }

    // Stopped: no run may outlive the tool, nor leave its folder behind.
    // Runs end within their grace periods; the limit only guards against a
    // child that cannot be killed at all.
    worker.set(false);
    const QDeadlineTimer limit(30s);
    while (worker.hasRuns() && !limit.hasExpired())
        co_await qCoro(&worker, &Worker::runsEnded, std::chrono::milliseconds(limit.remainingTime()));
    look();
    co_return 128 + stop.signal();
}
