#include "discovery_avahi.h"
#include "once.h"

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

#include <algorithm>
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
        const Endpoint::Instance where{interface, protocol};
        // One endpoint per service, where it first appeared; its instances
        // come and go with the browser's reports.
        auto known = std::find_if(self->results.begin(), self->results.end(),
                                  [&](const Endpoint &r) { return r.sameService(e); });
        if (event == AVAHI_BROWSER_NEW) {
            if (known == self->results.end()) {
                e.instances = {where};
                self->results.append(e);
            } else if (!known->instances.contains(where)) {
                known->instances.append(where);
            }
        } else if (known != self->results.end()) {
            known->instances.removeAll(where);
            if (known->instances.isEmpty()) self->results.erase(known);
        }
        self->changed();
    }
};

QString cannotConnect(const QString &reason) { return QStringLiteral("ต่อไม่ได้: ") + reason; }

struct ResolveRun;

// The resolve of one instance (interface and protocol) of the service.
struct Lookup {
    ResolveRun *run = nullptr;
    Endpoint::Instance where;
    AvahiServiceResolver *resolver = nullptr;
    bool settled = false;
    std::optional<ResolvedAddress> address;
    QString failure;

    static void onResolve(AvahiServiceResolver *r, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                          const char *, const char *, const char *, const char *, const AvahiAddress *a,
                          uint16_t port, AvahiStringList *, AvahiLookupResultFlags, void *userdata);
};

struct ResolveRun {
    AvahiClient *client = nullptr;
    std::vector<std::unique_ptr<Lookup>> lookups;
    Timers timers;
    QMetaObject::Connection onCancel;
    Once once;
    async::Deferred<QList<ResolvedAddress>> done;

    ~ResolveRun() { release(); }

    void release()
    {
        timers.stopAll();
        QObject::disconnect(onCancel);
        for (auto &l : lookups)
            if (l->resolver) avahi_service_resolver_free(std::exchange(l->resolver, nullptr));
        if (client) avahi_client_free(std::exchange(client, nullptr));
    }

    // Called from Avahi: one instance's outcome is final; any finish follows
    // from a timer, outside the callback.
    void settle(Lookup &l, std::optional<ResolvedAddress> a, QString text)
    {
        if (l.settled) return;
        l.settled = true;
        l.address = std::move(a);
        l.failure = std::move(text);
        const bool all = std::all_of(lookups.begin(), lookups.end(), [](const auto &x) { return x->settled; });
        if (all)
            timers.after(std::chrono::milliseconds(0), [this] { finish(); });
        else if (l.address)
            // An instance that never answers must not hold up one that did.
            timers.after(AvahiDiscovery::graceTime, [this] { finish(); });
    }

    void settleAll(const QString &text)
    {
        for (auto &l : lookups) settle(*l, std::nullopt, text);
    }

    // IPv4 first, then IPv6, each in the browser's order and each once.
    QList<ResolvedAddress> addresses() const
    {
        QList<ResolvedAddress> out;
        for (const bool v4 : {true, false})
            for (const auto &l : lookups) {
                if (!l->address || (l->address->host.protocol() == QAbstractSocket::IPv4Protocol) != v4) continue;
                const bool seen = std::any_of(out.begin(), out.end(), [&](const ResolvedAddress &r) {
                    return r.port == l->address->port && r.host.toString() == l->address->host.toString();
                });
                if (!seen) out.append(*l->address);
            }
        return out;
    }

    // With no address at all: the first instance's own failure.
    void finish()
    {
        if (!once.claim()) return;
        const QList<ResolvedAddress> found = addresses();
        QString failure;
        for (const auto &l : lookups)
            if (failure.isEmpty()) failure = l->failure;
        release();
        // Last: resuming the awaiting coroutine may destroy this run.
        if (!found.isEmpty())
            done.resolve(found);
        else
            done.fail(LinkError(failure));
    }

    void timedOut()
    {
        if (!once.claim()) return;
        const QList<ResolvedAddress> found = addresses();
        release();
        if (!found.isEmpty())
            done.resolve(found);
        else
            done.fail(LinkError(QStringLiteral("ต่อไม่ทันเวลา")));
    }

    void cancelled()
    {
        if (!once.claim()) return;
        release();
        done.fail(LinkError(QStringLiteral("การเชื่อมถูกปิด")));
    }

    static void onClient(AvahiClient *c, AvahiClientState state, void *userdata)
    {
        if (state == AVAHI_CLIENT_FAILURE)
            static_cast<ResolveRun *>(userdata)->settleAll(cannotConnect(avahiText(avahi_client_errno(c))));
    }
};

void Lookup::onResolve(AvahiServiceResolver *r, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                       const char *, const char *, const char *, const char *, const AvahiAddress *a, uint16_t port,
                       AvahiStringList *, AvahiLookupResultFlags, void *userdata)
{
    auto *self = static_cast<Lookup *>(userdata);
    if (event != AVAHI_RESOLVER_FOUND || !a) {
        self->run->settle(*self, std::nullopt,
                          cannotConnect(avahiText(avahi_client_errno(avahi_service_resolver_get_client(r)))));
        return;
    }
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(text, sizeof text, a);
    QHostAddress host(QString::fromLatin1(text));
    if (host.isNull()) {
        self->run->settle(*self, std::nullopt, cannotConnect(avahiText(AVAHI_ERR_INVALID_ADDRESS)));
        return;
    }
    // A link-local IPv6 address is only usable with its interface.
    if (host.protocol() == QAbstractSocket::IPv6Protocol && interface >= 0) {
        char ifname[IF_NAMESIZE] = {};
        if (if_indextoname(unsigned(interface), ifname)) host.setScopeId(QString::fromLatin1(ifname));
    }
    self->run->settle(*self, ResolvedAddress{host, port}, QString());
}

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

QCoro::Task<QList<ResolvedAddress>> AvahiDiscovery::resolve(Endpoint endpoint, const async::CancelToken *cancel)
{
    if (cancel && cancel->isCancelled()) throw LinkError(QStringLiteral("การเชื่อมถูกปิด"));
    auto run = std::make_shared<ResolveRun>();
    if (cancel)
        run->onCancel = QObject::connect(cancel, &async::CancelToken::cancelled, [r = run.get()] { r->cancelled(); });
    // An endpoint made by name alone: any interface, over each protocol.
    QList<Endpoint::Instance> instances = endpoint.instances;
    if (instances.isEmpty())
        instances = {{AVAHI_IF_UNSPEC, AVAHI_PROTO_INET}, {AVAHI_IF_UNSPEC, AVAHI_PROTO_INET6}};
    for (const Endpoint::Instance &where : instances) {
        auto lookup = std::make_unique<Lookup>();
        lookup->run = run.get();
        lookup->where = where;
        run->lookups.push_back(std::move(lookup));
    }
    run->timers.after(m_resolveTimeout, [r = run.get()] { r->timedOut(); });

    int error = 0;
    run->client = avahi_client_new(qtAvahiPoll(), AvahiClientFlags(0), ResolveRun::onClient, run.get(), &error);
    if (!run->client) {
        run->settleAll(cannotConnect(avahiText(error)));
    } else {
        const QByteArray name = endpoint.name.toUtf8();
        const QByteArray type = endpoint.type.toUtf8();
        const QByteArray domain = endpoint.domain.toUtf8();
        for (auto &l : run->lookups) {
            // The address of the protocol the instance was seen on: a phone
            // found over IPv6 answers for its IPv6 address there.
            const AvahiProtocol protocol = l->where.protocol;
            l->resolver = avahi_service_resolver_new(run->client, l->where.interfaceIndex, protocol, name.constData(),
                                                     type.constData(), domain.isEmpty() ? nullptr : domain.constData(),
                                                     protocol, AvahiLookupFlags(0), Lookup::onResolve, l.get());
            if (!l->resolver) run->settle(*l, std::nullopt, cannotConnect(avahiText(avahi_client_errno(run->client))));
        }
    }
    co_return co_await run->done;
}
