#include "tool/tool.h"

#include "link/applink.h"
#include "link/buildstamp.h"
#include "link/discovery.h"
#include "link/error.h"
#include "link/store.h"
#include "tool/mcp.h"
#include "tool/output.h"
#include "worker/worker.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>

namespace {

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
    if (first == QLatin1String("work")) {
        co_await workCommand();
        co_return 0;
    }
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
    const QByteArray secret = LinkWire::codeKey(*code);
    QString failure;
    for (const Endpoint &endpoint : found) {
        std::exception_ptr error;
        Json hello;
        try {
            Connection connection = co_await connect(endpoint, QStringLiteral("pair"), QString(), secret);
            // Only the hello answer is needed.
            connection.channel->cancel();
            hello = std::move(connection.hello);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            failure = describe(error);
            if (failure.contains(QStringLiteral("ปิดการเชื่อม"))) failure = mismatch;
            continue;
        }
        const std::optional<QString> pairID = JsonText::text(hello, "pairID");
        const std::optional<QString> keyText = JsonText::text(hello, "key");
        const std::optional<QByteArray> key = keyText ? JsonText::base64(*keyText) : std::nullopt;
        if (!pairID || !key || key->size() != LinkWire::keySize) {
            failure = badAnswer;
            continue;
        }
        const QString device = JsonText::text(hello, "device").value_or(QStringLiteral("iPhone"));
        QList<SavedPair> pairs = Store::read();
        pairs.removeIf([&](const SavedPair &p) { return p.device == device; });
        pairs.append(SavedPair{*pairID, *key, device});
        try {
            Store::save(pairs);
        } catch (...) {
            // The code is spent on this phone: another attempt with it
            // would only be refused.
            say(pairFailed + describe(std::current_exception()));
            co_return 1;
        }
        say(paired(device));
        co_return 0;
    }
    say(pairFailed + failure);
    co_return 1;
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

QCoro::Task<void> Main::workCommand()
{
    using namespace std::chrono_literals;
    Worker &worker = Worker::shared();
    worker.set(true);
    QString shown;
    quint64 seen = 0;
    for (;;) {
        const QString status = worker.status();
        if (status != shown) {
            shown = status;
            say(QStringLiteral("· ") + status);
        }
        // The log keeps only its newest lines, and two of them may be equal:
        // count notes instead of comparing texts.
        const quint64 count = worker.noteCount();
        const QStringList lines = worker.log();
        const qsizetype added = qsizetype(std::min<quint64>(count - seen, quint64(lines.size())));
        for (qsizetype i = added - 1; i >= 0; --i) say(lines.at(i));
        seen = count;
        co_await async::sleep(500ms);
    }
}
