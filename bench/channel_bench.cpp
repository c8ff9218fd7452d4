// Throughput of a sealed LinkChannel over loopback (one message per iteration,
// client send to server receive) next to sealing and opening the same message
// in memory, with the ratio of the two per message size.

#include "link/channel.h"
#include "link/crypto.h"
#include "link/error.h"

#include <QCoreApplication>
#include <QTcpServer>
#include "median_reporter.h"

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotcpserver.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Each size is registered as a benchmark argument for both the channel and the in-memory run.
constexpr qint64 sizes[] = {
    64 * 1024,
    1024 * 1024,
    LinkChannel::maxPayload - Crypto::overhead, // the largest message that can be sealed
};

QByteArray message(qint64 size) { return Crypto::randomBytes(int(size)); }

struct Loopback {
    QTcpServer server; // declared first: outlives the channels, which own its sockets
    std::unique_ptr<LinkChannel> client;
    std::unique_ptr<LinkChannel> peer;
};

// Listens on port 0 so any free port is used, opens the client, then takes the server's end of the
// connection. Only the client's send key and the peer's receive key are set, because the data
// flows one way only.
QCoro::Task<void> connect(Loopback &link, const QByteArray &key)
{
    if (!link.server.listen(QHostAddress::LocalHost, 0)) throw LinkError(link.server.errorString());
    link.client = std::make_unique<LinkChannel>(QHostAddress(QHostAddress::LocalHost), link.server.serverPort());
    co_await link.client->open(10.0);
    // The connection may already be queued by the time open returns. waitForNewConnection would
    // then wait for one that never comes, so the queue is checked first.
    QTcpSocket *socket = link.server.hasPendingConnections() ? link.server.nextPendingConnection()
                                                             : co_await qCoro(&link.server).waitForNewConnection(10000);
    if (!socket) throw LinkError(QStringLiteral("no connection on the loopback server"));
    link.peer = std::make_unique<LinkChannel>(socket);
    link.client->sendKey = key;
    link.peer->receiveKey = key;
}

QCoro::Task<void> exchange(benchmark::State &state, Loopback &link, const QByteArray &payload)
{
    for (auto _ : state) {
        auto incoming = link.peer->receive(); // waits while the send below goes out
        co_await link.client->send(payload);
        const QByteArray got = co_await incoming;
        // Only the size is compared. The content is opened by the peer's channel with the shared
        // key.
        if (got.size() != payload.size()) {
            state.SkipWithError("received a message of the wrong size");
            break;
        }
    }
}

// Any exception while connecting or exchanging becomes a skip carrying its description. The
// Loopback is torn down when the try block ends.
void channelThroughput(benchmark::State &state)
{
    const QByteArray payload = message(state.range(0));
    const QByteArray key = Crypto::randomBytes(32);
    try {
        Loopback link;
        QCoro::waitFor(connect(link, key));
        QCoro::waitFor(exchange(state, link, payload));
    } catch (...) {
        state.SkipWithError(describe(std::current_exception()).toStdString().c_str());
        return;
    }
    // This feeds the bytes_per_second counter that reporter.rate reads. For example, 100
    // iterations of 1048576 bytes report 104857600 bytes.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void memorySealOpen(benchmark::State &state)
{
    const QByteArray payload = message(state.range(0));
    const QByteArray key = Crypto::randomBytes(32);
    // Counting up gives each seal a fresh nonce, made the same way the channel makes its own.
    quint64 counter = 0;
    for (auto _ : state) {
        const QByteArray box = Crypto::seal(key, LinkChannel::nonce(counter++), payload);
        auto opened = Crypto::open(key, box);
        if (!opened || opened->size() != payload.size()) {
            state.SkipWithError("sealed box did not open");
            break;
        }
        benchmark::DoNotOptimize(opened->data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The argument becomes part of the run's name, for example channel/65536. This is the key that
    // reporter.rate("channel", "65536") looks up below.
    for (qint64 size : sizes) {
        benchmark::RegisterBenchmark("channel", channelThroughput)->Arg(size)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("memory", memorySealOpen)->Arg(size)->UseRealTime()->Unit(benchmark::kMicrosecond);
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-10s %14s %14s %8s\n", "message", "channel MB/s", "memory MB/s", "ratio");
    for (qint64 size : sizes) {
        // A row is printed only when both runs of that size finished without error.
        const double channel = reporter.rate("channel", std::to_string(size)), memory = reporter.rate("memory", std::to_string(size));
        if (channel > 0 && memory > 0)
            std::printf("%-10lld %14.1f %14.1f %7.1f%%\n", static_cast<long long>(size), channel / 1e6, memory / 1e6,
                        100.0 * channel / memory);
    }
    std::printf("goal: ratio >= 60%% for the 1 MiB message\n");
    benchmark::Shutdown();
    return 0;
}
