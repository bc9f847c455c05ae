#include "platform/linux/avahi_browser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <exception>
#include <map>
#include <memory>

#include "core/unique_handle.h"

namespace tavro::platform {

namespace {

using PollPtr = UniqueHandle<AvahiSimplePoll, avahi_simple_poll_free>;
using ClientPtr = UniqueHandle<AvahiClient, avahi_client_free>;
using BrowserPtr = UniqueHandle<AvahiServiceBrowser, avahi_service_browser_free>;
using ResolverPtr = UniqueHandle<AvahiServiceResolver, avahi_service_resolver_free>;

// What the C callbacks share for one browse. Avahi calls them on this thread, from
// avahi_simple_poll_iterate, so nothing here needs a lock.
struct Session {
  AvahiSimplePoll* poll = nullptr;
  AvahiClient* client = nullptr;
  const std::function<void(const MdnsService&)>* on_service = nullptr;
  bool closed = false;                 // the daemon or the browser went away
  std::exception_ptr failure;          // thrown by on_service; rethrown after clean-up
  std::vector<ResolverPtr> resolvers;  // freed before the client (see browse)
  // Every address seen per instance, in arrival order: Avahi resolves one address per
  // interface and protocol, the caller wants the instance's set.
  std::map<std::string, std::vector<MdnsAddress>> addresses;

  void stop() { avahi_simple_poll_quit(poll); }
};

// "_tavro._tcp.local." -> type "_tavro._tcp", domain "local" (empty: Avahi's default).
void split_service_type(std::string_view full, std::string& type, std::string& domain) {
  while (!full.empty() && full.back() == '.') full.remove_suffix(1);
  size_t first = full.find('.');
  size_t second = first == std::string_view::npos ? first : full.find('.', first + 1);
  if (second == std::string_view::npos) {
    type.assign(full);
    domain.clear();
  } else {
    type.assign(full.substr(0, second));
    domain.assign(full.substr(second + 1));
  }
}

std::vector<MdnsTxtProperty> read_txt(AvahiStringList* txt) {
  std::vector<MdnsTxtProperty> out;
  for (AvahiStringList* l = txt; l; l = avahi_string_list_get_next(l)) {
    char* key = nullptr;
    char* value = nullptr;
    size_t size = 0;
    if (avahi_string_list_get_pair(l, &key, &value, &size) < 0) continue;
    MdnsTxtProperty p;
    p.key = key ? key : "";
    if (value) p.value = std::string(value, size);
    avahi_free(key);
    avahi_free(value);
    out.push_back(std::move(p));
  }
  return out;
}

void on_resolved(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char* name,
                 const char* type, const char* domain, const char* host_name, const AvahiAddress* address,
                 uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
  auto* s = static_cast<Session*>(userdata);
  if (event != AVAHI_RESOLVER_FOUND || s->failure) return;
  try {
    MdnsService svc;
    // The instance name is kept raw (not DNS-escaped), so a "." inside it stays a ".".
    svc.full_name = std::string(name ? name : "") + "." + (type ? type : "") + "." + (domain ? domain : "") + ".";
    svc.host_name = host_name ? host_name : "";
    svc.port = port;
    svc.txt = read_txt(txt);
    auto& known = s->addresses[svc.full_name];
    if (address) {
      char buf[AVAHI_ADDRESS_STR_MAX] = {};
      avahi_address_snprint(buf, sizeof buf, address);
      MdnsAddress a{address->proto == AVAHI_PROTO_INET ? MdnsAddress::Family::V4 : MdnsAddress::Family::V6, buf};
      bool seen = false;
      for (const auto& k : known) seen = seen || (k.family == a.family && k.text == a.text);
      if (!seen) known.push_back(std::move(a));
    }
    svc.addresses = known;
    (*s->on_service)(svc);
  } catch (...) {
    // A C caller cannot unwind: keep the exception for the browsing thread.
    s->failure = std::current_exception();
    s->stop();
  }
}

void on_browse(AvahiServiceBrowser*, AvahiIfIndex iface, AvahiProtocol protocol, AvahiBrowserEvent event,
               const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
  auto* s = static_cast<Session*>(userdata);
  switch (event) {
    case AVAHI_BROWSER_NEW: {
      // Kept open to the end: a changed announcement is resolved again and the later
      // resolution replaces the earlier one.
      AvahiServiceResolver* r = avahi_service_resolver_new(s->client, iface, protocol, name, type, domain,
                                                           AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), on_resolved, s);
      if (r) {
        try {
          s->resolvers.emplace_back(r);
        } catch (...) {
          avahi_service_resolver_free(r);
          s->failure = std::current_exception();
          s->stop();
        }
      }
      break;
    }
    case AVAHI_BROWSER_FAILURE:
      s->closed = true;
      s->stop();
      break;
    default:
      break;
  }
}

void on_client_state(AvahiClient* client, AvahiClientState state, void* userdata) {
  auto* s = static_cast<Session*>(userdata);
  s->client = client;  // called from inside avahi_client_new, before it returns
  if (state == AVAHI_CLIENT_FAILURE) {
    s->closed = true;
    s->stop();
  }
}

}  // namespace

Result<void, MdnsFailure> AvahiBrowser::browse(std::string_view service_type, std::chrono::milliseconds duration,
                                               const std::function<void(const MdnsService&)>& on_service) {
  PollPtr poll(avahi_simple_poll_new());
  if (!poll) return err(MdnsFailure{MdnsFailure::Stage::Create, "out of memory"});

  Session s;
  s.poll = poll.get();
  s.on_service = &on_service;

  int error = 0;
  ClientPtr client(
      avahi_client_new(avahi_simple_poll_get(poll.get()), AvahiClientFlags(0), on_client_state, &s, &error));
  if (!client) return err(MdnsFailure{MdnsFailure::Stage::Create, avahi_strerror(error)});
  s.client = client.get();

  std::string type, domain;
  split_service_type(service_type, type, domain);
  BrowserPtr browser(avahi_service_browser_new(client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                               domain.empty() ? nullptr : domain.c_str(), AvahiLookupFlags(0),
                                               on_browse, &s));
  if (!browser) return err(MdnsFailure{MdnsFailure::Stage::Start, avahi_strerror(avahi_client_errno(client.get()))});

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + duration;
  while (!s.closed && !s.failure) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (avahi_simple_poll_iterate(poll.get(), int(left.count())) != 0) break;
  }

  // Children before their client, the client before its poll.
  s.resolvers.clear();
  browser.reset();
  client.reset();
  poll.reset();
  if (s.failure) std::rethrow_exception(s.failure);
  return {};
}

std::unique_ptr<MdnsBrowser> make_system_mdns_browser() { return std::make_unique<AvahiBrowser>(); }

}  // namespace tavro::platform
