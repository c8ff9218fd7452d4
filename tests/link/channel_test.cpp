/*
 * Tests LinkChannel, its length-prefixed frame format and the FrameReader that splits a byte
 * stream into frames. The fixture opens a LinkChannel client against a local QTcpServer and drives
 * the accepted socket by hand, or hands it to a second LinkChannel that plays the phone's side.
 * Plain frames are a 4-byte big-endian length and the payload. With keys set, each payload is a
 * sealed box whose nonce comes from the sent or received counter. The tests cover size limits,
 * counter ordering, refused boxes, and every way a connection can end.
 */
#include "link/async.h"
#include "link/channel.h"
#include "link/crypto.h"
#include "link/error.h"
#include "support/testing.h"

#include <QTcpServer>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>


using testing_support::failureOf;
using testing_support::run;

namespace {

// Expected failure texts, compared exactly with the LinkError description that failureOf returns.
const QString tooLarge = QStringLiteral("ข้อมูลใหญ่เกินไป");
const QString malformed = QStringLiteral("ข้อมูลผิดรูปแบบ");
const QString outOfOrder = QStringLiteral("ลำดับข้อมูลผิด");
const QString unreadable = QStringLiteral("ถอดรหัสไม่ได้ (รหัสจับคู่ไม่ตรง หรือไม่ใช่เครื่องที่จับคู่ไว้)");
const QString peerClosed = QStringLiteral("อีกฝั่งปิดการเชื่อม");

// Builds a full frame: the payload's size as a 4-byte big-endian length, then the payload, so
// "hello" becomes 00000005 followed by the five bytes.
QByteArray frame(const QByteArray &payload)
{
    QByteArray f(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), f.data());
    return f + payload;
}

// Builds only the length prefix, for lengths that have no matching payload (refused or unfinished
// frames).
QByteArray header(quint32 length)
{
    QByteArray f(4, Qt::Uninitialized);
    qToBigEndian(length, f.data());
    return f;
}

// A client LinkChannel connected over loopback to a raw socket we drive.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        connectPair();
    }
    // Also called again by tests that need a fresh connection. The accepted socket may already be
    // pending once open returns; the wait is needed only when it is not.
    void connectPair()
    {
        client = std::make_shared<LinkChannel>(QHostAddress(QHostAddress::LocalHost), server.serverPort());
        run(client->open(5));
        if (!server.hasPendingConnections()) {
            ASSERT_TRUE(server.waitForNewConnection(5000));
        }
        peer = server.nextPendingConnection();
        ASSERT_NE(peer, nullptr);
    }

    // Bytes the peer has received, waiting until at least count arrived.
    QByteArray peerRead(qsizetype count)
    {
        // Gives up after 5 s without data, so it can return fewer than count bytes and the
        // comparison then fails instead of hanging.
        while (peer->bytesAvailable() < count)
            if (!peer->waitForReadyRead(5000)) break;
        return peer->read(count);
    }
    void peerWrite(const QByteArray &bytes)
    {
        peer->write(bytes);
        peer->flush();
    }
    // The phone's side of a keyed channel on the same connection.
    std::unique_ptr<LinkChannel> adoptPeer()
    {
        // The new LinkChannel takes over the socket, and peer is cleared so the fixture no longer
        // writes to it.
        auto side = std::make_unique<LinkChannel>(peer);
        peer = nullptr;
        return side;
    }

    QTcpServer server;
    std::shared_ptr<LinkChannel> client;
    QTcpSocket *peer = nullptr;
    // A 32-byte key for each direction: c2s seals what the client sends and s2c what it receives.
    const QByteArray c2s = QByteArray(32, 'a');
    const QByteArray s2c = QByteArray(32, 'b');
};

TEST_F(ChannelTest, PlainFramesAreLengthAndBytesAndLeaveCountersAlone)
{
    run(client->send("hello"));
    EXPECT_EQ(peerRead(9), QByteArray::fromHex("00000005") + "hello");
    peerWrite(frame("{\"nonce\":1}"));
    EXPECT_EQ(run(client->receive()), QByteArray("{\"nonce\":1}"));
    EXPECT_EQ(client->sent, 0u);
    EXPECT_EQ(client->received, 0u);
}

TEST_F(ChannelTest, SealedFramesCarryCounterNoncesInBothDirections)
{
    client->sendKey = c2s;
    client->receiveKey = s2c;
    run(client->send("one"));
    run(client->send("two"));
    // Each sealed frame is 4 length bytes, then a 12-byte counter nonce, the 3-byte ciphertext and
    // a 16-byte tag; 28 is the overhead.
    const QByteArray first = peerRead(4 + 3 + 28), second = peerRead(4 + 3 + 28);
    EXPECT_EQ(first.mid(4, 12), QByteArray(12, '\0'));
    EXPECT_EQ(second.mid(4, 12), QByteArray::fromHex("000000000000000000000001"));
    EXPECT_EQ(Crypto::open(c2s, first.mid(4)), std::optional<QByteArray>("one"));
    EXPECT_EQ(Crypto::open(c2s, second.mid(4)), std::optional<QByteArray>("two"));
    EXPECT_EQ(client->sent, 2u);

    auto phone = adoptPeer();
    phone->sendKey = s2c;
    phone->receiveKey = c2s;
    // The client has already sealed two frames with c2s, so the phone must expect nonce 2 next, or
    // "three" would fail as out of order.
    phone->received = 2;
    run(phone->send("answer"));
    EXPECT_EQ(run(client->receive()), QByteArray("answer"));
    EXPECT_EQ(client->received, 1u);
    run(client->send("three"));
    EXPECT_EQ(run(phone->receive()), QByteArray("three"));
}

struct BadSealedCase {
    const char *name;
    QByteArray (*payload)(const QByteArray &key);
    const QString *expected;
};

class BadSealedFrame : public ChannelTest, public ::testing::WithParamInterface<BadSealedCase> {};

TEST_P(BadSealedFrame, FailsWithItsTextAndLeavesReceivedAlone)
{
    client->receiveKey = s2c;
    peerWrite(frame(GetParam().payload(s2c)));
    EXPECT_EQ(failureOf(client->receive()), *GetParam().expected);
    EXPECT_EQ(client->received, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, BadSealedFrame,
    ::testing::Values(
        BadSealedCase{"CounterAhead", [](const QByteArray &k) { return Crypto::seal(k, LinkChannel::nonce(1), "x"); }, &outOfOrder},
        BadSealedCase{"WrongKey", [](const QByteArray &) { return Crypto::seal(QByteArray(32, 'z'), LinkChannel::nonce(0), "x"); },
                      &unreadable},
        BadSealedCase{"TamperedTag",
                      [](const QByteArray &k) {
                          QByteArray box = Crypto::seal(k, LinkChannel::nonce(0), "x");
                          box[box.size() - 1] = char(box.back() ^ 1);
                          return box;
                      },
                      &unreadable},
        BadSealedCase{"TwentySevenBytes", [](const QByteArray &) { return QByteArray(27, '\0'); }, &unreadable},
        BadSealedCase{"OneByte", [](const QByteArray &) { return QByteArray(1, '\0'); }, &unreadable}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChannelTest, ReceiveRefusesLengthZeroAndOverTheLimit)
{
    // 0 and anything above 8388672 (8 MiB plus 64) must be refused; 0xffffffff also checks that
    // the largest prefix does not wrap.
    for (quint32 length : {0u, 8388673u, 0xffffffffu}) {
        connectPair();  // a fresh connection per case: the stream is left mid-frame
        peerWrite(header(length));
        EXPECT_EQ(failureOf(client->receive()), malformed) << length;
    }
}

TEST_F(ChannelTest, ReceiveAcceptsTheLargestFrame)
{
    const QByteArray big(8388672, 'q');
    peerWrite(frame(big));
    EXPECT_EQ(run(client->receive()).size(), big.size());
}

TEST_F(ChannelTest, PlainSendTakesEightMebibytesAndRefusesOneByteMore)
{
    // The plain send limit is 8388608 bytes, which is 00800000 in the length prefix.
    EXPECT_EQ(failureOf(client->send(QByteArray(8388609, 'x'))), tooLarge);
    run(client->send(QByteArray(8388608, 'x')));
    const QByteArray got = peerRead(4 + 8388608);
    EXPECT_EQ(got.first(4), QByteArray::fromHex("00800000"));
    EXPECT_EQ(got.size(), 4 + 8388608);
}

TEST_F(ChannelTest, RefusedSealedMessageDoesNotUseUpItsCounter)
{
    client->sendKey = c2s;
    // Once sealed, the largest payload plus the 28-byte overhead is exactly 8388608. One byte more
    // must fail before the counter is used, or the receiver would lose step.
    const qsizetype largest = 8388608 - Crypto::overhead;
    EXPECT_EQ(failureOf(client->send(QByteArray(largest + 1, 'x'))), tooLarge);
    EXPECT_EQ(client->sent, 0u);

    auto phone = adoptPeer();
    phone->receiveKey = c2s;
    run(client->send("after"));
    EXPECT_EQ(run(phone->receive()), QByteArray("after")) << "the peer must still be in step";
    run(client->send(QByteArray(largest, 'y')));
    EXPECT_EQ(run(phone->receive()).size(), largest);
}

TEST_F(ChannelTest, LaggingReaderStillGetsEveryFrame)
{
    // More than the read buffer arrives while nobody receives: reading must
    // go on once the receiver comes back, whatever it left in the buffer.
    const QByteArray big(5 * 1024 * 1024, 'L');
    // Three frames of 5 MiB plus a tag byte, about 15 MiB, are queued while nobody reads. The 1 s
    // sleep lets them fill the client's read buffer.
    for (char tag : {'1', '2', '3'}) peerWrite(frame(tag + big));
    run(async::sleep(std::chrono::milliseconds(1000)));
    QTimer::singleShot(10000, client.get(), [this] { client->cancel(); });  // a stall fails, not hangs
    for (char tag : {'1', '2', '3'}) {
        QByteArray got;
        ASSERT_NO_THROW(got = run(client->receive())) << "frame " << tag;
        EXPECT_EQ(got.size(), big.size() + 1);
        EXPECT_EQ(got.front(), tag);
    }
}

TEST_F(ChannelTest, ResetWhileTheFrameIsQueuedFailsTheSend)
{
    // The peer takes almost nothing, so most of a large frame waits in our
    // buffer; then it resets the connection.
    peer->setReadBufferSize(1024);
    // SO_LINGER with a zero timeout makes the close of the raw descriptor a reset instead of a
    // normal shutdown. The 1024-byte read buffer keeps most of the 8 MiB send waiting in the
    // client.
    QTimer::singleShot(200, peer, [this] {
        const linger hard{1, 0};
        ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(int(peer->socketDescriptor()));
    });
    QTimer::singleShot(10000, client.get(), [this] { client->cancel(); });
    const QString failure = failureOf(client->send(QByteArray(8 * 1024 * 1024, 's')));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("ส่งไม่ได้: "))) << failure.toStdString();
}

// However the connection ends while a receive waits, the receive fails with
// its text, so does the next one, and Qt prints nothing (no read of a socket
// that is already closed).
TEST_F(ChannelTest, EndDuringAReceiveFailsItQuietly)
{
    // An empty failure marks a case whose text comes from the socket error, so only the fact that
    // it failed is checked.
    struct Case {
        const char *name;
        std::function<void()> end;
        QString failure;
    };
    const QString closed = QStringLiteral("การเชื่อมถูกปิด");
    const std::vector<Case> cases = {
        {"peer closes before a header", [this] { peer->close(); }, peerClosed},
        {"peer closes mid-payload",
         [this] {
             peerWrite(header(100) + QByteArray(40, 'p'));
             peer->disconnectFromHost();
         },
         peerClosed},
        {"peer resets",
         [this] {
             const linger hard{1, 0};
             ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
             peer->abort();
         },
         QString()},
        {"we cancel", [this] { client->cancel(); }, closed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::QtMessages messages;
        auto pending = client->receive();
        // The end comes 50 ms later, so the receive is already waiting when the connection goes.
        QTimer::singleShot(50, client.get(), c.end);
        const QString failure = failureOf(std::move(pending));
        if (c.failure.isEmpty()) {
            EXPECT_NE(failure, QStringLiteral("(no failure)"));
        } else {
            EXPECT_EQ(failure, c.failure);
        }
        EXPECT_EQ(failureOf(client->receive()), failure) << "the next receive fails the same way";
        const QString sendFailure = failureOf(client->send("x"));
        EXPECT_NE(sendFailure, QStringLiteral("(no failure)"));
        if (c.failure == closed) EXPECT_EQ(sendFailure, closed);
        // QtMessages collects Qt's warnings during the case; any text means a closed socket was
        // still touched.
        EXPECT_EQ(messages.texts().join(u'\n').toStdString(), "");
        // The fixture still owns the raw peer socket, so it is deleted before a fresh pair
        // replaces it.
        delete peer;
        connectPair();
    }
}

TEST(ChannelOpen, RefusedConnectionCarriesTheSocketError)
{
    // The server is destroyed at the end of the block, so nothing listens on this port and the
    // connect is refused.
    quint16 port;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost));
        port = s.serverPort();
    }
    LinkChannel channel(QHostAddress(QHostAddress::LocalHost), port);
    EXPECT_EQ(failureOf(channel.open(5)), QStringLiteral("ต่อไม่ได้: Connection refused"));
}

TEST(ChannelOpen, EndpointThatNeverBecomesReadyTimesOut)
{
    testing_support::StuckListener stuck;
    LinkChannel channel(QHostAddress(QHostAddress::LocalHost), stuck.port());
    EXPECT_EQ(failureOf(channel.open(0.5)), QStringLiteral("ต่อไม่ทันเวลา"));
    channel.cancel();
}

TEST(ChannelOpen, CancelWhileOpeningIsClosed)
{
    QTcpServer s;
    ASSERT_TRUE(s.listen(QHostAddress::LocalHost));
    LinkChannel channel(QHostAddress(QHostAddress::LocalHost), s.serverPort());
    channel.cancel();
    EXPECT_EQ(failureOf(channel.open(5)), QStringLiteral("การเชื่อมถูกปิด"));
}

} // namespace

namespace {

// Feeds a stream to a reader in chunks of at most chunk bytes and collects
// the payloads, as the channel does with what the socket hands it.
QList<QByteArray> cut(const QByteArray &stream, qsizetype chunk)
{
    FrameReader reader;
    QList<QByteArray> payloads;
    qsizetype at = 0;
    while (at < stream.size()) {
        // A chunk is also capped by the reader's free room, so a large chunk can be fed over
        // several turns of the loop.
        const qsizetype n = std::min({chunk, reader.room(), stream.size() - at});
        std::memcpy(reader.space(), stream.constData() + at, size_t(n));
        at += n;
        reader.advance(n);
        if (auto p = reader.take()) payloads.append(*p);
    }
    return payloads;
}

TEST(FrameReader, CutsFramesWhateverTheChunksOfTheStream)
{
    const QList<QByteArray> sent = {"a", QByteArray(70000, 'b'), "{\"x\":1}"};
    QByteArray stream;
    for (const QByteArray &p : sent) stream += frame(p);
    for (qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(4), qsizetype(5), qsizetype(4096), stream.size()})
        EXPECT_EQ(cut(stream, chunk), sent) << "chunks of " << chunk;
}

TEST(FrameReader, RefusesABadLengthAsSoonAsTheHeaderIsComplete)
{
    for (quint32 length : {0u, 8388673u}) {
        // Fed one byte at a time, the header is complete only at the fourth byte, and the
        // LinkError must come then.
        EXPECT_THROW(cut(header(length), 1), LinkError) << length;
    }
    EXPECT_EQ(cut(header(8388672), 4), QList<QByteArray>()) << "the largest length waits for its payload";
}

} // namespace
