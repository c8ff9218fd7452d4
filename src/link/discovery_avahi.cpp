#include "discovery_avahi.h"

#include "async.h"
#include "avahi_poll.h"
#include "error.h"
#include "wire.h"

#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>

#include <net/if.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Every finish (of a browse or a resolve) runs from a timer of its own and
// never from inside an Avahi callback: freeing a client while its D-Bus
// message is being dispatched is not safe.
class Timers {
public:
    template <typename F>
    void after(std::chrono::milliseconds delay, F f)
    {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, std::move(f));
        timer->start(delay);
        m_timers.push_back(std::move(timer));
    }
    void stopAll()
    {
        for (auto &t : m_timers) t->stop();
    }

private:
    std::vector<std::unique_ptr<QTimer>> m_timers;
};

QString avahiText(int error) { return QString::fromUtf8(avahi_strerror(error)); }

std::chrono::milliseconds browseTime(double seconds)
{
    // NaN and negative times end at once; absurdly long ones at a day.
    if (!(seconds > 0)) return std::chrono::milliseconds(0);
    double ms = std::ceil(seconds * 1000.0);
    return std::chrono::milliseconds(ms > 86'400'000.0 ? 86'400'000LL : (long long)ms);
}

struct BrowseRun {
    AvahiClient *client = nullptr;
    AvahiServiceBrowser *browser = nullptr;
    QList<Endpoint> results;  // the browser's whole current result set
    QList<Endpoint> found;    // after the name filter, as of the last change
    Timers timers;
    Once once;
    async::Deferred<QList<Endpoint>> done;

    ~BrowseRun() { release(); }

    void release()
    {
        timers.stopAll();
        if (browser) avahi_service_browser_free(std::exchange(browser, nullptr));
        if (client) avahi_client_free(std::exchange(client, nullptr));
    }

    void changed()
    {
        const QByteArray wanted = qgetenv("QUILLORA_LINK_DEVICE");
        found.clear();
        for (const Endpoint &e : results)
            if (wanted.isEmpty() || e.name.toUtf8() == wanted) found.append(e);
        if (!found.isEmpty()) timers.after(AvahiDiscovery::settleTime, [this] { finish(); });
    }

    void finish()
    {
        if (!once.claim()) return;
        release();
        // Last: resuming the awaiting coroutine may destroy this run.
        done.resolve(found);
    }

    static void onBrowse(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                         AvahiLookupResultFlags, void *userdata)
    {
        auto *self = static_cast<BrowseRun *>(userdata);
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;  // the state is not watched
        Endpoint e;
        e.name = QString::fromUtf8(name ? name : "");
        e.type = QString::fromUtf8(type ? type : "");
        e.domain = QString::fromUtf8(domain ? domain : "");
        e.interfaceIndex = interface;
        e.protocol = protocol;
        if (event == AVAHI_BROWSER_NEW)
            self->results.append(e);
        else
            self->results.removeAll(e);
        self->changed();
    }
};

struct ResolveRun {
    AvahiClient *client = nullptr;
    AvahiServiceResolver *resolver = nullptr;
    Timers timers;
    Once once;
    std::optional<ResolvedAddress> address;
    QString failure;
    async::Deferred<ResolvedAddress> done;

    ~ResolveRun() { release(); }

    void release()
    {
        timers.stopAll();
        if (resolver) avahi_service_resolver_free(std::exchange(resolver, nullptr));
        if (client) avahi_client_free(std::exchange(client, nullptr));
    }

    // Called from Avahi: the outcome is final, the finish follows on the next
    // loop pass.
    void settle(std::optional<ResolvedAddress> a, QString text)
    {
        if (address || !failure.isEmpty()) return;
        address = std::move(a);
        failure = std::move(text);
        timers.after(std::chrono::milliseconds(0), [this] { finish(); });
    }

    void finish()
    {
        if (!once.claim()) return;
        release();
        if (address)
            done.resolve(*address);
        else
            done.fail(LinkError(failure));
    }

    void timedOut()
    {
        if (!once.claim()) return;
        release();
        done.fail(LinkError(QStringLiteral("ต่อไม่ทันเวลา")));
    }

    static void onClient(AvahiClient *c, AvahiClientState state, void *userdata)
    {
        if (state == AVAHI_CLIENT_FAILURE)
            static_cast<ResolveRun *>(userdata)->settle(std::nullopt,
                                                        QStringLiteral("ต่อไม่ได้: ") + avahiText(avahi_client_errno(c)));
    }

    static void onResolve(AvahiServiceResolver *r, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                          const char *, const char *, const char *, const char *, const AvahiAddress *a,
                          uint16_t port, AvahiStringList *, AvahiLookupResultFlags, void *userdata)
    {
        auto *self = static_cast<ResolveRun *>(userdata);
        if (event != AVAHI_RESOLVER_FOUND || !a) {
            self->settle(std::nullopt, QStringLiteral("ต่อไม่ได้: ")
                                           + avahiText(avahi_client_errno(avahi_service_resolver_get_client(r))));
            return;
        }
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, a);
        QHostAddress host(QString::fromLatin1(text));
        if (host.isNull()) {
            self->settle(std::nullopt, QStringLiteral("ต่อไม่ได้: ") + avahiText(AVAHI_ERR_INVALID_ADDRESS));
            return;
        }
        // A link-local IPv6 address is only usable with its interface.
        if (host.protocol() == QAbstractSocket::IPv6Protocol && interface >= 0) {
            char ifname[IF_NAMESIZE] = {};
            if (if_indextoname(unsigned(interface), ifname)) host.setScopeId(QString::fromLatin1(ifname));
        }
        self->settle(ResolvedAddress{host, port}, QString());
    }
};

void ignoreClientState(AvahiClient *, AvahiClientState, void *) {}

} // namespace

QCoro::Task<QList<Endpoint>> AvahiDiscovery::browse(double seconds)
{
    auto run = std::make_shared<BrowseRun>();
    run->timers.after(browseTime(seconds), [r = run.get()] { r->finish(); });
    int error = 0;
    // Without a daemon (or with any Avahi failure) the browse just runs its
    // full time and finds nothing.
    run->client = avahi_client_new(qtAvahiPoll(), AvahiClientFlags(0), ignoreClientState, nullptr, &error);
    if (run->client) {
        const QByteArray type = serviceType;
        run->browser = avahi_service_browser_new(run->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.constData(),
                                                 nullptr, AvahiLookupFlags(0), BrowseRun::onBrowse, run.get());
        if (!run->browser) avahi_client_free(std::exchange(run->client, nullptr));
    }
    co_return co_await run->done;
}

QCoro::Task<ResolvedAddress> AvahiDiscovery::resolve(Endpoint endpoint)
{
    auto run = std::make_shared<ResolveRun>();
    run->timers.after(m_resolveTimeout, [r = run.get()] { r->timedOut(); });
    int error = 0;
    run->client = avahi_client_new(qtAvahiPoll(), AvahiClientFlags(0), ResolveRun::onClient, run.get(), &error);
    if (!run->client) {
        run->settle(std::nullopt, QStringLiteral("ต่อไม่ได้: ") + avahiText(error));
    } else {
        const QByteArray name = endpoint.name.toUtf8();
        const QByteArray type = endpoint.type.toUtf8();
        const QByteArray domain = endpoint.domain.toUtf8();
        const AvahiProtocol protocol = endpoint.protocol;
        const AvahiProtocol addressProtocol = protocol == AVAHI_PROTO_UNSPEC ? AVAHI_PROTO_INET : protocol;
        run->resolver = avahi_service_resolver_new(run->client, endpoint.interfaceIndex, protocol, name.constData(),
                                                   type.constData(), domain.isEmpty() ? nullptr : domain.constData(),
                                                   addressProtocol, AvahiLookupFlags(0), ResolveRun::onResolve,
                                                   run.get());
        if (!run->resolver)
            run->settle(std::nullopt, QStringLiteral("ต่อไม่ได้: ") + avahiText(avahi_client_errno(run->client)));
    }
    co_return co_await run->done;
}
