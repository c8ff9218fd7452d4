// The handshake and one call's round trip against the stand-in phone on
// loopback, next to a raw TCP echo (plain QTcpSocket, a tiny echo server)
// measured in the same run: connect + echo for the handshake, echo alone for
// the call on an open channel.

#include "link/applink.h"
#include "link/discovery.h"
#include "link/error.h"
#include "link/store.h"
#include "support/fake_discovery.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include "median_reporter.h"

#include <benchmark/benchmark.h>
#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoroiodevice.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// About the size of a request and its answer on the wire.
constexpr int echoSize = 128;

// Echoes every byte back, one connection at a time, on its own thread (the
// phone runs in its own process, so the peer never shares our event loop).
class EchoServer {
public:
    EchoServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero from the value-initialisation, so bind lets the kernel choose a free
        // loopback port, and getsockname below reads the chosen one back into port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listener, 64);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        // Connections are served one at a time. A second client waits in the backlog of 64 until
        // the first one closes. The loop ends only when accept fails, which the destructor brings
        // about.
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(m_listener, nullptr, nullptr);
                if (c < 0) return;
                char buffer[65536];
                ssize_t n;
                // read returns 0 when the client closes and a negative value on error. Either one,
                // or a short write, drops this connection and goes back to accept.
                while ((n = ::read(c, buffer, sizeof buffer)) > 0)
                    if (::write(c, buffer, size_t(n)) != n) break;
                ::close(c);
            }
        });
    }
    // shutdown makes the blocked accept return an error, so the thread leaves its loop. join then
    // waits for it to finish.
    ~EchoServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    // Set by the constructor, and valid from then on.
    quint16 port = 0;

private:
    int m_listener = -1;
    std::thread m_thread;
};

// Our coroutine resumes inside the socket's own readyRead: the socket must
// not be deleted there, only later from the event loop.
struct LaterDelete {
    // abort drops the connection at once. The QTcpSocket object itself is only freed when control
    // returns to the event loop.
    void operator()(QTcpSocket *s) const
    {
        s->abort();
        s->deleteLater();
    }
};
using Socket = std::unique_ptr<QTcpSocket, LaterDelete>;

// Writes the message, then counts the bytes coming back until as many as were sent have arrived,
// since they may come in several reads. Returns false when ten seconds pass with nothing to read.
QCoro::Task<bool> echoOnce(QTcpSocket &socket, const QByteArray &message)
{
    socket.write(message);
    qint64 got = 0;
    while (got < message.size()) {
        // Buffered data is checked first: bytes already waiting raise no new readyRead, so waiting
        // for one could stall until the timeout.
        if (!socket.bytesAvailable() && !co_await qCoro(socket).waitForReadyRead(10000)) co_return false;
        got += socket.readAll().size();
    }
    co_return true;
}

// The socket connects once, before the timed loop, so each iteration is a single echo on an open
// connection. This is the figure call_round_trip is set against.
void rawEcho(benchmark::State &state, quint16 port)
{
    const QByteArray message(echoSize, 'e');
    // waitFor drives the event loop until the coroutine finishes, so the whole timed loop runs
    // inside it.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        Socket socket(new QTcpSocket);
        if (!co_await qCoro(socket.get()).connectToHost(QHostAddress(QHostAddress::LocalHost), port, QIODevice::ReadWrite,
                                                        std::chrono::seconds(10))) {
            state.SkipWithError("cannot connect to the echo server");
            co_return;
        }
        for (auto _ : state)
            if (!co_await echoOnce(*socket, message)) {
                state.SkipWithError("no echo");
                break;
            }
    }());
}

// Each iteration makes a new socket, connects it and does one echo. The socket is dropped at the
// end of the iteration, and its deletion waits for the event loop.
void rawConnectEcho(benchmark::State &state, quint16 port)
{
    const QByteArray message(echoSize, 'e');
    QCoro::waitFor([&]() -> QCoro::Task<> {
        for (auto _ : state) {
            Socket socket(new QTcpSocket);
            if (!co_await qCoro(socket.get()).connectToHost(QHostAddress(QHostAddress::LocalHost), port, QIODevice::ReadWrite,
                                                            std::chrono::seconds(10))
                || !co_await echoOnce(*socket, message)) {
                state.SkipWithError("no echo");
                break;
            }
        }
    }());
}

// The stand-in phone, started once, knowing one pair.
struct Phone {
    // Removed along with its contents when Phone is destroyed. It holds the saved pairing and the
    // phone's state file.
    QTemporaryDir home;
    QProcess process;
    quint16 port = 0;
    SavedPair pair{QStringLiteral("bench-pair"), QByteArray(32, 'b'), QStringLiteral("iPhone")};

    // Saves the pair, hands the same file to the phone as its state, starts it and reads its first
    // output line, a JSON object with the port it listens on. Returns false if the process does
    // not start, prints nothing within ten seconds, or the line has no port.
    bool start(const QString &program)
    {
        // This is set before Store::save, so the pairing file lands in the temporary directory.
        // The phone process also inherits the variable.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        Store::save({pair});
        const QString state = home.filePath(QStringLiteral("phone.json"));
        QFile::copy(Store::file(), state);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {QStringLiteral("--no-publish"), QStringLiteral("--state"), state});
        if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
        // Parsing without exceptions: malformed text gives a value that is not an object, which
        // the next check turns away.
        const Json ready = Json::parse(process.readLine().toStdString(), nullptr, false);
        if (!ready.is_object() || !ready.contains("port")) return false;
        port = quint16(ready["port"].get<int>());
        // Keep its event lines from piling up.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { process.readAllStandardOutput(); });
        return true;
    }
    // Asks the phone to quit over its standard input and closes that channel. If it has not
    // finished after five seconds, it is killed.
    ~Phone()
    {
        process.write("{\"cmd\":\"quit\"}\n");
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) process.kill();
    }
};

// Each iteration is a complete connect to the phone found through the fake discovery, so the
// handshake is timed from the first byte. fake lives until the function returns, which covers the
// whole coroutine.
void handshake(benchmark::State &state, Phone &phone)
{
    testing_support::FakeDiscovery fake;
    fake.add(QStringLiteral("Phone"), phone.port);
    QCoro::waitFor([&]() -> QCoro::Task<> {
        // Named arguments: GCC 12 may destroy a temporary passed by value to an
        // awaited coroutine twice.
        const Endpoint endpoint{QStringLiteral("Phone")};
        const QString mode = QStringLiteral("link");
        for (auto _ : state) {
            try {
                Connection c = co_await connect(endpoint, mode, phone.pair.id, phone.pair.key);
                c.channel->cancel();
            } catch (const LinkError &e) {
                // Leaves the timed loop. The run is marked as an error, MedianReporter drops it,
                // and main then prints 0 for its ratio.
                state.SkipWithError(e.what());
                break;
            }
        }
    }());
}

// The first call sits outside the timed loop, so iterations time only calls on a channel that is
// already open. That is the same footing as raw_echo.
void callRoundTrip(benchmark::State &state, Phone &phone)
{
    testing_support::FakeDiscovery fake;
    fake.add(QStringLiteral("Phone"), phone.port);
    QCoro::waitFor([&]() -> QCoro::Task<> {
        AppLink link;
        try {
            const QString method = QStringLiteral("get_project");
            const Json params = Json::object();
            co_await link.call(method, params);  // opens the channel
            for (auto _ : state) co_await link.call(method, params);
        } catch (const LinkError &e) {
            state.SkipWithError(e.what());
        }
    }());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // One phone process serves both phone benchmarks, passed by reference.
    Phone phone;
    if (!phone.start(QStringLiteral(QUILLORA_PHONE_SIM))) {
        std::fprintf(stderr, "bench_link: the stand-in phone did not start (%s)\n", QUILLORA_PHONE_SIM);
        return 1;
    }
    EchoServer echo;
    // UseRealTime: much of each iteration is spent waiting on another thread or process, which
    // this thread's CPU time would miss.
    benchmark::RegisterBenchmark("raw_connect_echo", rawConnectEcho, echo.port)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("handshake", handshake, std::ref(phone))->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("raw_echo", rawEcho, echo.port)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("call_round_trip", callRoundTrip, std::ref(phone))->UseRealTime()->Unit(benchmark::kMicrosecond);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double hs = reporter.time("handshake"), ce = reporter.time("raw_connect_echo");
    const double call = reporter.time("call_round_trip"), rawEcho = reporter.time("raw_echo");
    // A skipped baseline has a median of 0, so the ratio prints as 0 instead of dividing by zero.
    std::printf("\nhandshake %.1f us vs raw connect + echo %.1f us: %.2fx (goal <= 5x)\n", hs, ce, ce > 0 ? hs / ce : 0);
    std::printf("call round trip %.1f us vs raw echo %.1f us: %.2fx (goal <= 3x)\n", call, rawEcho, rawEcho > 0 ? call / rawEcho : 0);
    benchmark::Shutdown();
    return 0;
}
