/*
 * Publishes one DNS-SD service through Avahi's client library, running on a threaded poll. publish
 * stores the record in Impl and creates the poll and the client. It then adds the entry group at
 * once if the client is already running; otherwise clientCallback adds it once the client reaches
 * that state. Entry group callbacks report success or failure; on a name collision they pick an
 * alternative name and add the service again. Impl's fields are shared with the poll thread:
 * setTxtRecord changes them under the poll's lock, and publishedName reads the name under Impl's
 * mutex. teardown stops the thread before freeing anything.
 */
#include "platform/net/ServicePublisher.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

namespace pw::net {

struct ServicePublisher::Impl {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    std::string name, type, domain;
    uint16_t port = 0;
    TxtRecord txt;
    ResultHandler handler;
    mutable std::mutex mutex; // guards `name` for publishedName()

    // Builds a fresh list from every key/value pair on each call; the caller frees it.
    AvahiStringList* txtList() const {
        AvahiStringList* list = nullptr;
        for (auto& [k, v] : txt)
            list = avahi_string_list_add_pair(list, k.c_str(), v.c_str());
        return list;
    }

    void report(bool ok, const std::string& err) {
        if (handler)
            handler(ok, err);
    }

    // On the publishing thread (or under its lock).
    void createServices() {
        // Made once per client and reused; after a collision reset it is empty again.
        if (!group)
            group = avahi_entry_group_new(client, &Impl::groupCallback, this);
        if (!group) {
            report(false, avahi_strerror(avahi_client_errno(client)));
            return;
        }
        // A group already holding the service is left alone. This way createServices adds it once
        // even when both publish and clientCallback call it.
        if (!avahi_entry_group_is_empty(group))
            return;
        AvahiStringList* list = txtList();
        // A null domain lets Avahi use its default. The call does not keep the list, so it is
        // freed right after.
        int r = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                     name.c_str(), type.c_str(),
                                                     domain.empty() ? nullptr : domain.c_str(), nullptr, port, list);
        avahi_string_list_free(list);
        // Commit runs only if the add succeeded; r then holds whichever call failed.
        if (r < 0 || (r = avahi_entry_group_commit(group)) < 0)
            report(false, avahi_strerror(r));
    }

    static void groupCallback(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            self->report(true, {});
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            // Avahi derives a new name from the old one. It is stored under the mutex because
            // publishedName reads it from other threads.
            char* alt = avahi_alternative_service_name(self->name.c_str());
            {
                std::lock_guard lock(self->mutex);
                self->name = alt;
            }
            avahi_free(alt);
            // Reset empties the group, so createServices passes its emptiness check and adds the
            // service under the new name.
            avahi_entry_group_reset(g);
            self->createServices();
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            self->report(false, avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g))));
        }
    }

    static void clientCallback(AvahiClient* c, AvahiClientState state, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        // Stored here as well as in publish, because this callback can run inside avahi_client_new
        // before publish has the returned pointer, and createServices needs it.
        self->client = c;
        if (state == AVAHI_CLIENT_S_RUNNING) {
            self->createServices();
        } else if (state == AVAHI_CLIENT_FAILURE) {
            self->report(false, avahi_strerror(avahi_client_errno(c)));
        }
    }

    // Can be called more than once: every step checks for null and every pointer is cleared.
    // Stopping the poll first keeps callbacks from running while the client is freed.
    void teardown() {
        if (poll)
            avahi_threaded_poll_stop(poll);
        if (client)
            avahi_client_free(client); // frees its groups too
        if (poll)
            avahi_threaded_poll_free(poll);
        poll = nullptr;
        client = nullptr;
        group = nullptr;
        handler = nullptr; // the thread is gone: nothing reports any more
    }
};

ServicePublisher::ServicePublisher() : m_impl(std::make_unique<Impl>()) {}

ServicePublisher::~ServicePublisher() {
    m_impl->teardown();
}

bool ServicePublisher::publish(const std::string& name, const std::string& type, const std::string& domain,
                               uint16_t port, const TxtRecord& txt, ResultHandler handler, std::string* error) {
    // Any earlier publication is torn down first, so a publisher carries at most one record.
    stop();
    auto& d = *m_impl;
    d.type = type;
    // Trailing dots are stripped: "_http._tcp." becomes "_http._tcp".
    while (!d.type.empty() && d.type.back() == '.')
        d.type.pop_back();
    d.domain = (domain == "local." || domain == "local") ? std::string() : domain;
    d.port = port;
    d.txt = txt;
    d.handler = std::move(handler);
    d.poll = avahi_threaded_poll_new();
    if (!d.poll) {
        if (error)
            *error = "Unable to create the publishing thread";
        return false;
    }
    int err = 0;
    d.client = avahi_client_new(avahi_threaded_poll_get(d.poll), AvahiClientFlags(0), &Impl::clientCallback, &d, &err);
    if (!d.client) {
        if (error)
            *error = avahi_strerror(err);
        d.teardown();
        return false;
    }
    {
        std::lock_guard lock(d.mutex);
        // An empty name takes the host's name from the client.
        d.name = name.empty() ? avahi_client_get_host_name(d.client) : name;
    }
    // The poll thread has not started yet, so this call needs no lock. A client that is not yet
    // running adds the service later, through clientCallback.
    if (avahi_client_get_state(d.client) == AVAHI_CLIENT_S_RUNNING)
        d.createServices();
    if (avahi_threaded_poll_start(d.poll) < 0) {
        if (error)
            *error = "Unable to start the publishing thread";
        d.teardown();
        return false;
    }
    return true;
}

void ServicePublisher::setTxtRecord(const TxtRecord& txt) {
    auto& d = *m_impl;
    // Before publish or after stop, only the stored record changes; the next publish uses it.
    if (!d.poll) {
        d.txt = txt;
        return;
    }
    // The poll's lock keeps the callback thread from reading txt or name while they change.
    avahi_threaded_poll_lock(d.poll);
    d.txt = txt;
    if (d.group) {
        AvahiStringList* list = d.txtList();
        avahi_entry_group_update_service_txt_strlst(d.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                    d.name.c_str(), d.type.c_str(),
                                                    d.domain.empty() ? nullptr : d.domain.c_str(), list);
        avahi_string_list_free(list);
    }
    avahi_threaded_poll_unlock(d.poll);
}

std::string ServicePublisher::publishedName() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->name;
}

void ServicePublisher::stop() {
    m_impl->teardown();
}

} // namespace pw::net
