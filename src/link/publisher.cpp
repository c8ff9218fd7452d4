/*
 * Registers one service with the Avahi daemon and reports the outcome as Qt signals. start()
 * builds a fresh Impl owning the Avahi client. The client's state callback creates and commits an
 * entry group once the daemon runs, and the group's callback turns registration or collision into
 * established() or failed(). Both callbacks receive the Impl as userdata, so it must outlive the
 * client and group that release() frees. stop() and the destructor drop the Impl, which withdraws
 * the service.
 */
#include "publisher.h"

#include "avahi_poll.h"
#include "discovery.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>

#include <QMetaObject>

struct ServicePublisher::Impl {
    ServicePublisher *owner = nullptr;
    AvahiClient *client = nullptr;
    AvahiEntryGroup *group = nullptr;
    // Set by the first failure report; later ones are dropped, so failed() is emitted at most once
    // per Impl, that is once per start().
    bool reported = false;

    ~Impl() { release(); }

    void release()
    {
        // The group is freed before the client it was made from.
        if (group) avahi_entry_group_free(std::exchange(group, nullptr));
        if (client) avahi_client_free(std::exchange(client, nullptr));
    }

    // Signals leave through the event loop so that a receiver may stop or
    // delete the publisher without doing so inside an Avahi callback.
    void reportEstablished()
    {
        // The lambda captures the owner pointer, not the Impl, so it still works when the Impl is
        // freed before the queued call runs; with owner as context, Qt discards the call if the
        // publisher itself is deleted.
        QMetaObject::invokeMethod(owner, [o = owner] { emit o->established(); }, Qt::QueuedConnection);
    }
    void reportFailure(const QString &text)
    {
        if (std::exchange(reported, true)) return;
        QMetaObject::invokeMethod(owner, [o = owner, text] { emit o->failed(text); }, Qt::QueuedConnection);
    }

    void publish(AvahiClient *c)
    {
        // The group is made once and kept across resets, so a re-run after a host rename registers
        // into the same group.
        if (!group) group = avahi_entry_group_new(c, onGroup, this);
        if (!group) return reportFailure(QString::fromUtf8(avahi_strerror(avahi_client_errno(c))));
        // A non-empty group already holds the service, so a repeated RUNNING state adds nothing.
        if (!avahi_entry_group_is_empty(group)) return;
        const QByteArray name = owner->m_name.toUtf8();
        int error = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                  name.constData(), serviceType, nullptr, nullptr, owner->m_port,
                                                  nullptr);
        // Commit only after a successful add; an error from either step becomes the failure text.
        if (error >= 0) error = avahi_entry_group_commit(group);
        if (error < 0) reportFailure(QString::fromUtf8(avahi_strerror(error)));
    }

    static void onClient(AvahiClient *c, AvahiClientState state, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->publish(c);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The daemon renames the host; the service is registered again
            // once it runs.
            if (self->group) avahi_entry_group_reset(self->group);
            break;
        case AVAHI_CLIENT_FAILURE:
            self->reportFailure(QString::fromUtf8(avahi_strerror(avahi_client_errno(c))));
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    static void onGroup(AvahiEntryGroup *g, AvahiEntryGroupState state, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self->reportEstablished();
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            self->reportFailure(QString::fromUtf8(avahi_strerror(AVAHI_ERR_COLLISION)));
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->reportFailure(
                QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g)))));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }
};

ServicePublisher::ServicePublisher(QString name, quint16 port, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_port(port)
{
}

ServicePublisher::~ServicePublisher() = default;

void ServicePublisher::start()
{
    stop();
    d = std::make_unique<Impl>();
    d->owner = this;
    int error = 0;
    d->client = avahi_client_new(qtAvahiPoll(), AvahiClientFlags(0), Impl::onClient, d.get(), &error);
    if (!d->client) d->reportFailure(QString::fromUtf8(avahi_strerror(error)));
}

void ServicePublisher::stop() { d.reset(); }
