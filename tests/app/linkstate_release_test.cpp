// Release notices: reading and comparing them, fetching them over HTTPS from
// a local server whose certificate a CA made for the test signs, and the
// window model's check with its kept notice and its once-a-day rule.
#include "app/linkstate.h"
#include "app/release.h"
#include "link/async.h"
#include "link/buildstamp.h"
#include "support/testing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

// Failures name URLs by their text.
void PrintTo(const QUrl &url, std::ostream *out)
{
    *out << url.toString().toStdString();
}

namespace {

using namespace std::chrono_literals;
using testing_support::runWithin;

// Time bound passed to every runWithin call in this file, so a fetch or check that never ends
// turns into a failed test instead of a stuck run. It is far longer than the 300 ms and 2 s site
// time-outs used below, so those time-outs always fire first.
constexpr auto taskLimit = 10s;

// ---------------------------------------------------------------- certificates

// A CA of the test's own, a server certificate for 127.0.0.1 that it signs,
// and a self-signed one that nobody vouches for. Made once per test program.
struct TestCertificates {
    // The only certificate trustTestAuthority installs as a CA, so it decides which server
    // certificates the fetch accepts.
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey serverKey;
    // Self-signed with the same subject and the same IP subjectAltName as server, so only the
    // missing chain to authority sets it apart.
    QSslCertificate stranger;
    QSslKey strangerKey;
};

// Runs the openssl command-line tool in dir and waits up to 30 seconds. It returns false on a
// time-out, a crash or a non-zero exit, and records a non-fatal test failure with openssl's
// stderr, so certificates() can stop its chain of steps at the first one that fails.
bool openssl(const QString &dir, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Gives an empty array when the file cannot be opened, and a certificate built from empty bytes is
// null.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const TestCertificates &certificates()
{
    // A function-local static is made once, on the first call, and C++ makes that initialisation
    // thread-safe. Any early return leaves a default-constructed set with a null authority, which
    // SetUp turns into a failed test. The temporary folder and every file openssl wrote are
    // deleted when the lambda returns, after their bytes have been read into memory.
    static const TestCertificates made = [] {
        TestCertificates c;
        QTemporaryDir dir;
        const QString d = dir.path();
        // Each req with these arguments makes a new P-256 key, unencrypted because of -nodes, so
        // QSslKey can read it without a passphrase.
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        QFile ext(d + QStringLiteral("/server.ext"));
        // Without the extension file, the server certificate cannot be made, so the set stays
        // empty.
        if (!ext.open(QIODevice::WriteOnly)) return c;
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        ext.close();
        // Four steps, chained by && so a failure skips the rest. First a self-signed CA valid for
        // two days that may sign certificates. Then the server key and its request. Then the CA
        // signs that request with server.ext, which needs the output of both earlier steps. Last,
        // the stranger certificate. -CAcreateserial writes its serial file into the same temporary
        // folder.
        const bool ok =
            openssl(d, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                           QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                       "/CN=Quillora Link test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
            openssl(d, QStringList{QStringLiteral("req")} + ec +
                           QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}) &&
            openssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                        "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}) &&
            openssl(d, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                           QStringList{"-keyout", "stranger.key", "-out", "stranger.pem", "-days", "2", "-subj",
                                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!ok) return c;
        c.authority = QSslCertificate(fileBytes(d + QStringLiteral("/ca.pem")));
        c.server = QSslCertificate(fileBytes(d + QStringLiteral("/server.pem")));
        // Read as EC keys, to match the prime256v1 keys made above.
        c.serverKey = QSslKey(fileBytes(d + QStringLiteral("/server.key")), QSsl::Ec);
        c.stranger = QSslCertificate(fileBytes(d + QStringLiteral("/stranger.pem")));
        c.strangerKey = QSslKey(fileBytes(d + QStringLiteral("/stranger.key")), QSsl::Ec);
        return c;
    }();
    return made;
}

// The test process trusts its own CA and nothing else; the fetch keeps Qt's
// usual certificate checks.
void trustTestAuthority()
{
    // Starts from the process-wide default and replaces only its CA list, so the system roots are
    // dropped and everything else stays as it was. The new default applies to sockets configured
    // after this call, and calling it again in each SetUp sets the same list.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({certificates().authority});
    QSslConfiguration::setDefaultConfiguration(config);
}

// ---------------------------------------------------------------- server

// A small HTTPS server on 127.0.0.1 that gives every request the same
// answer, or none at all.
class NoticeServer : public QTcpServer {
public:
    // vouched presents the CA-signed server certificate. stranger presents the self-signed one.
    enum class Identity { vouched, stranger };

    // Status code and body are read when each request arrives, so a test can change them between
    // cases on one running server.
    int status = 200;
    QByteArray body;
    bool silent = false;  // completes TLS, reads the request, never answers
    // First line of each complete request head, in order of arrival. Tests clear it before each
    // case.
    std::vector<QByteArray> requestLines;

    explicit NoticeServer(Identity identity = Identity::vouched) : m_identity(identity)
    {
        // Port 0, the default, lets the system pick a free port, and serverPort() reports it.
        if (!listen(QHostAddress::LocalHost)) ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    // Passed to ReleaseSite::TestSite, so the code under test builds its notice address on this
    // server.
    QString site() const { return QStringLiteral("https://127.0.0.1:") + QString::number(serverPort()); }

protected:
    // Replaces QTcpServer's own socket creation. The accepted descriptor goes into a QSslSocket
    // that has this server as its parent, so sockets still open are deleted with the server.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        // A socket that did not take over the descriptor is deleted at once.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const TestCertificates &c = certificates();
        const bool vouched = m_identity == Identity::vouched;
        socket->setLocalCertificate(vouched ? c.server : c.stranger);
        socket->setPrivateKey(vouched ? c.serverKey : c.strangerKey);
        // Shared, so the lambda's copy keeps the buffer alive for as long as the connection lasts.
        // Bytes build up across readyRead calls until the blank line that ends the head appears.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0) return;
            requestLines.push_back(request->left(request->indexOf("\r\n")));
            // Cleared, so any further bytes start a new head.
            request->clear();
            // A silent server records the request but never replies, so the client can only stop
            // at its own time-out or when its owner goes.
            if (silent) return;
            // Content-Length tells the client where the body ends. Connection: close and the
            // disconnect below mean each fetch needs a new connection.
            QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Test\r\n"
                              "Content-Type: application/json\r\n"
                              "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
                              "Connection: close\r\n\r\n";
            socket->write(head + body);
            // disconnectFromHost closes only after the pending write has gone out.
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // A failed handshake, such as the client rejecting the stranger certificate, drops the
        // socket before any request is read, so requestLines stays empty.
        connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->abort(); });
        // readyRead only delivers decrypted data, so the request head is read after the handshake
        // completes.
        socket->startServerEncryption();
    }

private:
    Identity m_identity;
};

// ---------------------------------------------------------------- model

// The model with a wall clock the test sets.
class ClockState : public LinkState {
public:
    // The clock stands still at this value unless a test changes it, so once-a-day comparisons and
    // stored lastCheck times are exact.
    qint64 nowMs = 1'800'000'000'000;

protected:
    // Overrides LinkState's clock, so the model's time rules run against nowMs.
    qint64 clockMs() const override { return nowMs; }
};

// The tests seed and inspect these keys directly: lastCheck holds a QDateTime and release holds a
// notice's bytes.
const QString lastCheckKey = QStringLiteral("update.lastCheck");
const QString releaseKey = QStringLiteral("update.release");

// Every test gets empty settings in a folder of its own, under the names the
// program uses, and a server whose site stands in for the release site.
class ReleaseTest : public ::testing::Test {
protected:
    // The certificates must exist before trust is set. The names and setPath then point the
    // default QSettings() at this test's temporary folder for user-scope native settings, and
    // clear() leaves that store empty.
    void SetUp() override
    {
        ASSERT_FALSE(certificates().authority.isNull()) << "no test certificates";
        trustTestAuthority();
        ASSERT_TRUE(m_settingsDir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("Quillora"));
        QCoreApplication::setApplicationName(QStringLiteral("QuilloraLink"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings().clear();
    }

    // A notice with the given fields, as the site would serve it.
    static QByteArray notice(const QString &version, std::optional<qint64> build, const QString &url = {},
                             const QString &notes = {})
    {
        // version is always written. build is written only when given, and url and notes only when
        // not empty, so leaving one out gives the missing-field case. dump() gives compact text
        // with no spaces.
        Json n = Json::object();
        n["version"] = JsonText::utf8(version);
        if (build) n["build"] = *build;
        if (!url.isEmpty()) n["url"] = JsonText::utf8(url);
        if (!notes.isEmpty()) n["notes"] = JsonText::utf8(notes);
        // Converted with an explicit size rather than by looking for a terminating zero.
        const std::string text = n.dump();
        return QByteArray(text.data(), qsizetype(text.size()));
    }

    // Each call opens a fresh QSettings on the store that SetUp set.
    static void keep(const QString &key, const QVariant &value) { QSettings().setValue(key, value); }
    static QVariant kept(const QString &key) { return QSettings().value(key); }
    // UTC times from milliseconds, the form the stored lastCheck is compared in.
    static QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

    // Removed at the end of each test, taking its settings with it.
    QTemporaryDir m_settingsDir;
};

// ---------------------------------------------------------------- parse

struct ParseCase {
    const char *name;
    QByteArray body;
    // nullopt means parse must reject the body.
    std::optional<LinkRelease> expected;
};

TEST_F(ReleaseTest, ParseReadsLenientlyAndOnlyKeepsCheckedLinks)
{
    const QString host = ReleaseSite::host();
    ASSERT_FALSE(host.isEmpty());
    const QUrl page = ReleaseSite::downloadPage();
    // The download page, site + "/ios/", is what every row below expects in place of a link that
    // fails the checks.
    ASSERT_EQ(page.toString(), ReleaseSite::site() + QStringLiteral("/ios/"));
    // Puts the site host into a pattern's %1.
    const auto link = [&](const QString &pattern) { return pattern.arg(host); };
    const auto release = [](QString version, qint64 build, QUrl url, QString notes = {}) {
        return std::optional<LinkRelease>(LinkRelease{std::move(version), build, std::move(url), std::move(notes)});
    };
    // longNotes has 300 of these characters, that is 900 UTF-16 units. The expected 280 characters
    // are 840 units, so the cut counts whole characters; a cut by units would end inside a
    // character.
    const QString cluster = QStringLiteral("กี่");  // one character of three code points
    const QString longNotes = cluster.repeated(300);

    // Links are kept only over https on the site host or a subdomain of it, and any other link
    // becomes page. An upper-case host comes back in lower case while the path keeps its case. A
    // fractional build is cut towards zero (3.9 to 3, -2.5 to -2), and qint64's maximum is kept
    // while one more gives 0. A build that is not a number also gives 0. The version must be a
    // non-empty text, or parse returns nullopt.
    const std::vector<ParseCase> cases{
        {"full notice, link on the site", R"({"version":"1.2.3","build":7,"url":")" + link("https://%1/dl").toUtf8() + R"(","notes":"ใหม่"})",
         release("1.2.3", 7, QUrl(link("https://%1/dl")), QStringLiteral("ใหม่"))},
        {"subdomain link", notice("1.0", 1, link("https://dl.%1/x?y=1")), release("1.0", 1, QUrl(link("https://dl.%1/x?y=1")))},
        {"deeper subdomain in upper case", notice("1.0", 1, QStringLiteral("https://A.B.") + host.toUpper() + QStringLiteral("/X")),
         release("1.0", 1, QUrl(QStringLiteral("https://a.b.") + host + QStringLiteral("/X")))},
        {"http link", notice("1.0", 1, link("http://%1/dl")), release("1.0", 1, page)},
        {"scheme in upper case", notice("1.0", 1, link("HTTPS://%1/dl")), release("1.0", 1, page)},
        {"foreign host", notice("1.0", 1, QStringLiteral("https://evil.example/dl")), release("1.0", 1, page)},
        {"host that only ends with the site's text", notice("1.0", 1, link("https://evil%1/dl")), release("1.0", 1, page)},
        {"site host as a foreign subdomain", notice("1.0", 1, link("https://%1.evil.example/dl")), release("1.0", 1, page)},
        {"site host as user name", notice("1.0", 1, link("https://%1@evil.example/dl")), release("1.0", 1, page)},
        {"empty label before the site host", notice("1.0", 1, link("https://.%1/dl")), release("1.0", 1, page)},
        {"not a URL", notice("1.0", 1, link("https://%1/a b")), release("1.0", 1, page)},
        {"no host", notice("1.0", 1, QStringLiteral("https:///dl")), release("1.0", 1, page)},
        {"javascript link", notice("1.0", 1, QStringLiteral("javascript:alert(1)")), release("1.0", 1, page)},
        {"link not a text", R"({"version":"1.0","url":5})", release("1.0", 0, page)},
        {"no link", R"({"version":"1.0"})", release("1.0", 0, page)},
        {"fraction of a build cut off", R"({"version":"1.0","build":3.9})", release("1.0", 3, page)},
        {"negative fraction cut towards zero", R"({"version":"1.0","build":-2.5})", release("1.0", -2, page)},
        {"largest build", R"({"version":"1.0","build":9223372036854775807})", release("1.0", std::numeric_limits<qint64>::max(), page)},
        {"build too large", R"({"version":"1.0","build":9223372036854775808})", release("1.0", 0, page)},
        {"build far too large", R"({"version":"1.0","build":1e300})", release("1.0", 0, page)},
        {"build as text", R"({"version":"1.0","build":"3"})", release("1.0", 0, page)},
        {"build as boolean", R"({"version":"1.0","build":true})", release("1.0", 0, page)},
        {"notes not a text", R"({"version":"1.0","notes":["a"]})", release("1.0", 0, page)},
        {"300 notes characters cut to 280", notice("1.0", 1, {}, longNotes), release("1.0", 1, page, cluster.repeated(280))},
        {"other keys ignored", R"({"x":1,"version":"2","y":{"z":[]}})", release("2", 0, page)},
        {"empty version", R"({"version":"","build":3})", std::nullopt},
        {"version as number", R"({"version":1.0,"build":3})", std::nullopt},
        {"no version", R"({"build":3})", std::nullopt},
        {"top level a list", R"([{"version":"1.0"}])", std::nullopt},
        {"not JSON", "<html>404</html>", std::nullopt},
        {"cut off", R"({"version":"1.0")", std::nullopt},
        {"empty body", "", std::nullopt},
        {"invalid UTF-8", "{\"version\":\"1.\xff\"}", std::nullopt},
    };
    for (const ParseCase &c : cases) {
        const std::optional<LinkRelease> got = LinkRelease::parse(c.body);
        // ASSERT, so a mismatch in presence stops before the expected value is dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->version, c.expected->version) << c.name;
        EXPECT_EQ(got->build, c.expected->build) << c.name;
        // The received URL is printed as text next to the case name.
        EXPECT_EQ(got->url, c.expected->url) << c.name << ": " << got->url.toString().toStdString();
        EXPECT_EQ(got->notes, c.expected->notes) << c.name;
    }
}

// ---------------------------------------------------------------- isNewer

struct NewerCase {
    const char *version;
    qint64 build;
    const char *than;
    qint64 thanBuild;
    // Whether version and build count as newer than than and thanBuild.
    bool newer;
};

TEST(LinkRelease, IsNewerComparesDottedNumbersThenBuilds)
{
    // Versions split on dots, with empty pieces dropped. Each piece's leading ASCII digits give
    // its number, and it is 0 if there are none or they overflow. A missing piece counts as 0, so
    // "1.2" equals "1.2.0". Only equal versions fall through to the builds, which must be strictly
    // greater. For example, "" against "0" gives [] against [0], which are equal, so build 5 over
    // 4 decides true.
    const std::vector<NewerCase> cases{
        {"1.10", 0, "1.9", 0, true},
        {"1.9", 9, "1.10", 0, false},
        {"2", 0, "1.99.99", 999, true},
        {"1.99.99", 999, "2", 0, false},
        {"1.2", 3, "1.2.0", 2, true},      // equal versions: the builds decide
        {"1.2.0", 2, "1.2", 2, false},
        {"1.0", 0, "1.0", 2, false},       // a notice without a build
        {"1.0", 3, "1.0", 2, true},
        {"1..2", 1, "1.2", 0, true},       // empty pieces dropped
        {"1.2.", 0, "1.2", 0, false},
        {"1.2beta", 0, "1.2", 0, false},   // only the leading digits count
        {"1.3beta", 0, "1.2.9", 0, true},
        {"v2", 0, "1", 0, false},          // no leading digits: 0
        {"1.๒", 5, "1.0", 4, true},        // digits of another script: 0, builds decide
        {"1.๒", 4, "1.1", 4, false},
        {"1.99999999999999999999", 0, "1.1", 0, false},  // too large: 0
        {"1.9223372036854775807", 0, "1.9223372036854775806", 0, true},
        {"", 5, "0", 4, true},
        {"1.0", -1, "1.0", 0, false},
    };
    for (const NewerCase &c : cases) {
        const LinkRelease r{QString::fromUtf8(c.version), c.build, QUrl(), QString()};
        EXPECT_EQ(r.isNewer(QString::fromUtf8(c.than), c.thanBuild), c.newer)
            << c.version << " (" << c.build << ") against " << c.than << " (" << c.thanBuild << ")";
    }
}

// ---------------------------------------------------------------- running build

TEST(LinkRelease, BuildNumbersAreDecimalWithAnOptionalSign)
{
    // Only the whole text counts: one optional sign, then ASCII digits, within qint64. qint64's
    // minimum is accepted, but its maximum plus one gives 0. Spaces, hexadecimal, other scripts,
    // dots and a doubled sign also give 0.
    const std::vector<std::pair<const char *, qint64>> cases{
        {"2", 2},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {" 5", 0},
        {"5 ", 0},
        {"5x", 0},
        {"1.0", 0},
        {"+-5", 0},
        {"๕", 0},
        {"0x10", 0},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ReleaseSite::buildNumber(QString::fromUtf8(text)), expected) << '"' << text << '"';
}

// Ties the running version and build to this build's stamp. BuildStamp::line() must begin with
// "version (build) · ".
TEST(LinkRelease, RunningVersionAndBuildAreTheBuildLines)
{
    EXPECT_FALSE(LinkRelease::runningVersion().isEmpty());
    EXPECT_EQ(LinkRelease::runningVersion(), BuildStamp::version());
    EXPECT_EQ(LinkRelease::runningBuild(), ReleaseSite::buildNumber(BuildStamp::build()));
    EXPECT_TRUE(BuildStamp::line().startsWith(LinkRelease::runningVersion() + QStringLiteral(" (") +
                                              QString::number(LinkRelease::runningBuild()) + QStringLiteral(") · ")))
        << BuildStamp::line().toStdString();
}

// While a TestSite is alive, both the notice address and the host follow it. When it goes out of
// scope, the built-in site returns.
TEST(LinkRelease, AddressIsTheSitesNoticeAndTheBuildsSiteIsHttps)
{
    EXPECT_TRUE(ReleaseSite::site().startsWith(QStringLiteral("https://")));
    EXPECT_EQ(LinkRelease::address(), QUrl(ReleaseSite::site() + QStringLiteral("/ios/link.json")));
    {
        // Port 9 is never contacted, because only strings are compared here.
        const ReleaseSite::TestSite local(QStringLiteral("https://127.0.0.1:9"));
        EXPECT_EQ(LinkRelease::address(), QUrl(QStringLiteral("https://127.0.0.1:9/ios/link.json")));
        EXPECT_EQ(ReleaseSite::host(), QStringLiteral("127.0.0.1"));
    }
    EXPECT_EQ(LinkRelease::address(), QUrl(ReleaseSite::site() + QStringLiteral("/ios/link.json")));
}

// ---------------------------------------------------------------- fetch

struct FetchCase {
    const char *name;
    int status;
    QByteArray body;
    // True when the site gave an answer that counts, even if it held no notice.
    bool answered;
    // True when a release was read from the answer.
    bool notice;
};

// One server serves every case, because each fetch opens its own connection. 2xx and 4xx answers
// count as answered, but only 200 with a valid notice yields a release; 410 with a valid notice
// body still gives none. 5xx answers count as no answer. The oversized body is bodyLimit + 1
// spaces before a valid notice, so only the limit rejects it.
TEST_F(ReleaseTest, FetchTellsAnswersFromFailures)
{
    NoticeServer server;
    const ReleaseSite::TestSite site(server.site());
    const std::vector<FetchCase> cases{
        {"notice", 200, notice("1.0", 3), true, true},
        {"not JSON", 200, "{", true, false},
        {"no version", 200, R"({"build":3})", true, false},
        {"empty body", 200, "", true, false},
        {"not found", 404, "{}", true, false},
        {"gone, with a notice as body", 410, notice("1.0", 3), true, false},
        {"forbidden", 403, "", true, false},
        {"server error", 500, notice("1.0", 3), false, false},
        {"service unavailable", 503, "", false, false},
        {"bad gateway", 502, "", false, false},
        {"body too large", 200, QByteArray(ReleaseSite::bodyLimit + 1, ' ') + notice("1.0", 3), true, false},
    };
    for (const FetchCase &c : cases) {
        server.status = c.status;
        server.body = c.body;
        server.requestLines.clear();
        const LinkRelease::Fetched got = runWithin(taskLimit, LinkRelease::fetch());
        EXPECT_EQ(got.answered, c.answered) << c.name;
        EXPECT_EQ(got.release.has_value(), c.notice) << c.name;
        // Exactly one request per fetch means no retries, and the request line fixes the method
        // and path.
        ASSERT_EQ(server.requestLines.size(), 1u) << c.name;
        EXPECT_EQ(server.requestLines[0], "GET /ios/link.json HTTP/1.1") << c.name;
    }
}

// The handshake fails before any request is sent, and a trust failure counts as no answer, the
// same as an outage.
TEST_F(ReleaseTest, FetchDoesNotTrustACertificateNoCaVouchesFor)
{
    NoticeServer server(NoticeServer::Identity::stranger);
    server.body = notice("9.0", 1);
    const ReleaseSite::TestSite site(server.site());
    const LinkRelease::Fetched got = runWithin(taskLimit, LinkRelease::fetch());
    EXPECT_FALSE(got.answered);
    EXPECT_FALSE(got.release);
    EXPECT_TRUE(server.requestLines.empty());
}

TEST_F(ReleaseTest, FetchGivesUpOnASiteThatNeverAnswersOrIsNotThere)
{
    {
        NoticeServer server;
        server.silent = true;
        // Long enough for the TLS handshake and the request on a slow, busy
        // machine: the site must have been asked before the fetch gives up.
        const ReleaseSite::TestSite site(server.site(), 2s);
        // The fetch must end on its 2 s time-out, well inside taskLimit, with the request recorded
        // but unanswered.
        const LinkRelease::Fetched got = runWithin(taskLimit, LinkRelease::fetch());
        EXPECT_FALSE(got.answered);
        EXPECT_FALSE(got.release);
        EXPECT_EQ(server.requestLines.size(), 1u);
    }
    {
        // A port that was just free: the connection is refused.
        quint16 port = 0;
        {
            NoticeServer gone;
            port = gone.serverPort();
        }
        // The 300 ms time-out bounds this attempt as well.
        const ReleaseSite::TestSite site(QStringLiteral("https://127.0.0.1:") + QString::number(port), 300ms);
        const LinkRelease::Fetched got = runWithin(taskLimit, LinkRelease::fetch());
        EXPECT_FALSE(got.answered);
        EXPECT_FALSE(got.release);
    }
}

// The site time-out is one hour, so only the owner going can end the fetch within taskLimit.
TEST_F(ReleaseTest, FetchEndsWithoutAnAnswerWhenItsOwnerGoesFirst)
{
    // The program quitting mid-request: the transfer goes with its owner at
    // once (not after the site's time-out), and the fetch still ends.
    NoticeServer server;
    server.silent = true;
    const ReleaseSite::TestSite site(server.site(), 1h);
    auto owner = std::make_unique<QObject>();
    // The task is kept here and awaited only after its owner has been destroyed.
    QCoro::Task<LinkRelease::Fetched> fetch = LinkRelease::fetch(owner.get());
    // The server is passed as a parameter, not a capture. The lambda is a temporary, and captures
    // would dangle after its first suspension, while parameters live in the coroutine frame. The
    // poll every 5 ms waits until the request has reached the server, so the transfer is in flight
    // when the owner goes.
    ASSERT_TRUE(runWithin(taskLimit, [](NoticeServer &s) -> QCoro::Task<bool> {
        while (s.requestLines.empty()) co_await async::sleep(5ms);
        co_return true;
    }(server)));
    owner.reset();
    const LinkRelease::Fetched got = runWithin(taskLimit, std::move(fetch));
    EXPECT_FALSE(got.answered);
    EXPECT_FALSE(got.release);
}

// ---------------------------------------------------------------- the check

struct CheckCase {
    const char *name;
    int status;
    QByteArray body;
    // What follows, with a newer notice (9.9) kept from before.
    bool written;                 // update.lastCheck written, update.release replaced or removed
    std::optional<QString> update;  // version of the release offered
    QString note;
};

// Each case starts with a kept 9.9 notice and lastCheck at 1,000 ms, then runs the user's check.
// An answer with a notice stamps lastCheck with nowMs and replaces the kept notice. An answer
// without a notice removes the kept one, so 9.9 is no longer offered.
TEST_F(ReleaseTest, UsersCheckKeepsTheNoticeAndSaysWhatCame)
{
    NoticeServer server;
    const ReleaseSite::TestSite site(server.site());
    const QString running = LinkRelease::runningVersion() + QStringLiteral(" (") +
                            QString::number(LinkRelease::runningBuild()) + u')';
    // The cases rely on this: 1.0 build 3 is newer than 1.0 (2), while 1.0 with no build (0) and
    // 1.0 build 2 are not.
    ASSERT_EQ(running, QStringLiteral("1.0 (2)"));  // the cases below are written against it
    const QString noNotice = QStringLiteral("ยังไม่มีประกาศรุ่นใหม่บนเว็บ · รุ่นที่ใช้อยู่ ") + running;
    const QString latest = QStringLiteral("รุ่นที่ใช้อยู่ ") + running + QStringLiteral(" เป็นรุ่นล่าสุดแล้ว");
    const QString failed = QStringLiteral("เช็คไม่ได้ · ต่ออินเทอร์เน็ตแล้วลองใหม่");
    const QByteArray olderKept = notice("9.9", 1, server.site() + QStringLiteral("/old"));

    const std::vector<CheckCase> cases{
        {"newer build of the same version", 200, notice("1.0", 3), true, QStringLiteral("1.0"), QStringLiteral("มีรุ่นใหม่ 1.0")},
        {"newer version", 200, notice("1.1", std::nullopt), true, QStringLiteral("1.1"), QStringLiteral("มีรุ่นใหม่ 1.1")},
        {"same version without a build", 200, notice("1.0", std::nullopt), true, std::nullopt, latest},
        {"same version and build", 200, notice("1.0", 2), true, std::nullopt, latest},
        {"older version", 200, notice("0.9", 50), true, std::nullopt, latest},
        {"not found", 404, notice("1.0", 3), true, std::nullopt, noNotice},
        {"bad JSON", 200, "{\"version\":", true, std::nullopt, noNotice},
        {"empty version", 200, R"({"version":"","build":3})", true, std::nullopt, noNotice},
        {"version as number", 200, R"({"version":2,"build":3})", true, std::nullopt, noNotice},
        // A server outage is no answer: the kept notice stays and shows.
        {"service unavailable", 503, notice("0.1", 0), false, QStringLiteral("9.9"), failed},
        {"server error", 500, "", false, QStringLiteral("9.9"), failed},
    };
    for (const CheckCase &c : cases) {
        QSettings().clear();
        keep(releaseKey, olderKept);
        // Seeded at 1,000 ms; an unanswered check must leave exactly this value.
        const QDateTime before = at(1'000);
        keep(lastCheckKey, before);
        server.status = c.status;
        server.body = c.body;
        server.requestLines.clear();
        ClockState state;
        runWithin(taskLimit, state.checkUpdate(true));

        EXPECT_EQ(server.requestLines.size(), 1u) << c.name;
        ASSERT_EQ(state.update().has_value(), c.update.has_value()) << c.name;
        if (c.update) {
            EXPECT_EQ(state.update()->version, *c.update) << c.name;
        }
        EXPECT_EQ(state.updateNote(), c.note) << c.name;
        if (!c.written) {
            EXPECT_EQ(kept(lastCheckKey).toDateTime(), before) << c.name;
            EXPECT_EQ(kept(releaseKey).toByteArray(), olderKept) << c.name;
            continue;
        }
        EXPECT_EQ(kept(lastCheckKey).toDateTime(), at(state.nowMs)) << c.name;
        // Bodies of non-200 answers are not read, which is why the 404 case, whose body is a
        // notice, expects the kept notice removed.
        const std::optional<LinkRelease> served = c.status == 200 ? LinkRelease::parse(c.body) : std::nullopt;
        if (served) {
            // Parsed forms are compared here, because the exact bytes are checked by the next
            // test.
            EXPECT_EQ(LinkRelease::parse(kept(releaseKey).toByteArray()), served) << c.name;
        } else {
            EXPECT_FALSE(QSettings().contains(releaseKey)) << c.name;
        }
    }
}

TEST_F(ReleaseTest, KeptNoticeIsCompactJsonWithTheCheckedLink)
{
    NoticeServer server;
    const ReleaseSite::TestSite site(server.site());
    // One code point per character, so 300 becomes 280 both in characters and in UTF-16 units.
    const QString notes = QStringLiteral("ก").repeated(300);
    const std::vector<std::pair<QString, QString>> links{
        {server.site() + QStringLiteral("/get/QuilloraLink.dmg"), server.site() + QStringLiteral("/get/QuilloraLink.dmg")},
        {QStringLiteral("https://evil.example/QuilloraLink.dmg"), server.site() + QStringLiteral("/ios/")},
        {QStringLiteral("http://127.0.0.1/QuilloraLink.dmg"), server.site() + QStringLiteral("/ios/")},
    };
    for (const auto &[served, shown] : links) {
        QSettings().clear();
        server.body = notice("1.0", 3, served, notes);
        ClockState state;
        runWithin(taskLimit, state.checkUpdate(true));
        ASSERT_TRUE(state.update()) << served.toStdString();
        EXPECT_EQ(state.update()->url, QUrl(shown)) << served.toStdString();
        EXPECT_EQ(state.update()->notes, QStringLiteral("ก").repeated(280));
        const QByteArray expected = R"({"version":"1.0","build":3,"url":")" + shown.toUtf8() + R"(","notes":")" +
                                    QStringLiteral("ก").repeated(280).toUtf8() + R"("})";
        EXPECT_EQ(kept(releaseKey).toByteArray(), expected) << served.toStdString();
        EXPECT_EQ(RecordView::of(*state.update()).value(QStringLiteral("url")).toUrl(), QUrl(shown));
    }
}

struct DayCase {
    const char *name;
    // nullopt means the key is never written. Otherwise the value is stored as given, even if it
    // is not a date.
    std::optional<QVariant> lastCheck;  // none: never checked
    bool asks;
};

// The check at start asks only when nowMs minus lastCheck reaches 86,400,000 ms: 86,399,999 ms
// does not ask. A time ahead of the clock does not ask, while a value that is not a date asks as
// if the app had never checked. The kept 1.5 notice is newer than 1.0 (2), so it shows whenever no
// request is made; an asked check shows the served 1.0 build 3.
TEST_F(ReleaseTest, CheckAtStartAsksAtMostOnceADay)
{
    NoticeServer server;
    server.body = notice("1.0", 3);
    const ReleaseSite::TestSite site(server.site());
    const qint64 now = ClockState().nowMs;
    const std::vector<DayCase> cases{
        {"never checked", std::nullopt, true},
        {"86399 seconds ago", QVariant(at(now - 86'399'000)), false},
        {"one millisecond short of a day", QVariant(at(now - 86'399'999)), false},
        {"exactly 86400 seconds ago", QVariant(at(now - 86'400'000)), true},
        {"two days ago", QVariant(at(now - 2 * 86'400'000)), true},
        {"in the future", QVariant(at(now + 3'600'000)), false},
        {"just now", QVariant(at(now)), false},
        {"not a date", QVariant(QStringLiteral("gestern")), true},
    };
    for (const DayCase &c : cases) {
        QSettings().clear();
        keep(releaseKey, notice("1.5", 0));
        if (c.lastCheck) keep(lastCheckKey, *c.lastCheck);
        server.requestLines.clear();
        ClockState state;
        runWithin(taskLimit, state.checkUpdate(false));

        EXPECT_EQ(server.requestLines.size(), c.asks ? 1u : 0u) << c.name;
        EXPECT_FALSE(state.updateNote()) << c.name;  // the check at start never speaks
        ASSERT_TRUE(state.update()) << c.name;
        // Asked: the site's notice replaces the kept one; else the kept one shows.
        EXPECT_EQ(state.update()->version, c.asks ? QStringLiteral("1.0") : QStringLiteral("1.5")) << c.name;
        if (c.asks) {
            EXPECT_EQ(kept(lastCheckKey).toDateTime(), at(now)) << c.name;
        } else {
            // Compared as a QVariant, so the stored value must be left exactly as seeded.
            EXPECT_EQ(kept(lastCheckKey), *c.lastCheck) << c.name;
        }
    }
}

// A failed check at start leaves no note, no update and no lastCheck. requestLines is not cleared,
// so the count of 2 shows that the next start asked again.
TEST_F(ReleaseTest, FailedCheckAtStartStaysSilentAndDoesNotCount)
{
    NoticeServer server;
    server.status = 503;
    const ReleaseSite::TestSite site(server.site());
    ClockState state;
    runWithin(taskLimit, state.checkUpdate(false));
    EXPECT_EQ(server.requestLines.size(), 1u);
    EXPECT_FALSE(state.updateNote());
    EXPECT_FALSE(state.update());
    EXPECT_FALSE(QSettings().contains(lastCheckKey));

    // So the next start asks again.
    server.status = 200;
    server.body = notice("2.0", 0);
    ClockState next;
    runWithin(taskLimit, next.checkUpdate(false));
    EXPECT_EQ(server.requestLines.size(), 2u);
    ASSERT_TRUE(next.update());
    EXPECT_EQ(next.update()->version, QStringLiteral("2.0"));
}

// With a silent server and a 300 ms time-out, the kept 3.0 notice and the in-progress note must be
// visible as soon as the check starts. After the time-out, the failure note replaces the
// in-progress note, the kept notice stays, and lastCheck is not written.
TEST_F(ReleaseTest, KeptNewerNoticeShowsBeforeTheRequestEnds)
{
    NoticeServer server;
    server.silent = true;
    const ReleaseSite::TestSite site(server.site(), 300ms);
    keep(releaseKey, notice("3.0", 1, {}, QStringLiteral("เร็วขึ้น")));
    ClockState state;
    QCoro::Task<> check = state.checkUpdate(true);  // runs up to the request
    ASSERT_TRUE(state.update());
    EXPECT_EQ(state.update()->version, QStringLiteral("3.0"));
    EXPECT_EQ(state.update()->notes, QStringLiteral("เร็วขึ้น"));
    EXPECT_EQ(state.updateNote(), QStringLiteral("กำลังเช็ค…"));
    runWithin(taskLimit, std::move(check));
    EXPECT_EQ(state.updateNote(), QStringLiteral("เช็คไม่ได้ · ต่ออินเทอร์เน็ตแล้วลองใหม่"));
    ASSERT_TRUE(state.update());
    EXPECT_EQ(state.update()->version, QStringLiteral("3.0"));
    EXPECT_FALSE(QSettings().contains(lastCheckKey));
}

// The model is destroyed while the check waits for its request, and the 300 ms time-out then ends
// the task.
TEST_F(ReleaseTest, ModelThatGoesDuringTheRequestIsLeftAlone)
{
    NoticeServer server;
    server.silent = true;
    const ReleaseSite::TestSite site(server.site(), 300ms);
    auto state = std::make_unique<ClockState>();
    QCoro::Task<> check = state->checkUpdate(true);
    state.reset();
    // Ends without touching the gone model (the sanitizer build sees any use).
    runWithin(taskLimit, std::move(check));
    EXPECT_FALSE(QSettings().contains(lastCheckKey));
}

// A kept notice shows only if it parses and is newer than 1.0 (2). A QString value does not count,
// even with a valid notice inside. setUpdate first gives the model a 7.0 release, so each false
// result shows that the check cleared it rather than never setting it.
TEST_F(ReleaseTest, KeptNoticeShowsOnlyWhileNewerThanTheRunningApp)
{
    const std::vector<std::pair<QVariant, bool>> cases{
        {notice("1.0", 3), true},
        {notice("1.0", 2), false},
        {notice("0.9", 99), false},
        {QByteArray("{broken"), false},
        {QStringLiteral(R"({"version":"5.0"})"), false},  // kept as text, not data
    };
    // Were a request made after all, it would reach this server only.
    NoticeServer server;
    const ReleaseSite::TestSite site(server.site());
    for (const auto &[value, shows] : cases) {
        QSettings().clear();
        keep(releaseKey, value);
        // lastCheck at nowMs means the check at start makes no request.
        keep(lastCheckKey, at(ClockState().nowMs));  // so no request is made
        ClockState state;
        state.setUpdate(LinkRelease{QStringLiteral("7.0"), 0, QUrl(), QString()});  // from an earlier check
        runWithin(taskLimit, state.checkUpdate(false));
        EXPECT_EQ(state.update().has_value(), shows) << value.toString().toStdString();
    }
    // The server is shared by all five cases, so this proves that none of them sent a request.
    EXPECT_TRUE(server.requestLines.empty());
}

} // namespace
