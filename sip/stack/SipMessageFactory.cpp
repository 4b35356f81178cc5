#include "SipMessageFactory.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "SipDigest.h"
#include "SipLocalAddress.h"
#include "SipRandom.h"
#include "SipStatus.h"

namespace sipstack {

namespace {

constexpr const char* kSipVersion = "SIP/2.0";
constexpr int kInitialCseq = 1;

std::string hostForUri(const std::string& ip) {
    if (ip.find(':') != std::string::npos && ip.front() != '[') return "[" + ip + "]";
    return ip;
}

bool isWildcard(const std::string& a) { return a.empty() || a == "0.0.0.0" || a == "::" || a == "[::]"; }

// Texts from callers must not carry line breaks or other control characters.
bool safeText(const char* text) {
    if (text == nullptr) return false;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 && c != '\t') return false;
        if (c == 0x7f) return false;
    }
    return true;
}

bool isToken(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && std::strchr("-.!%*_+`'~", c) == nullptr) return false;
    }
    return true;
}

bool needsContact(const char* method) {
    static const char* const methods[] = {"INVITE", "SUBSCRIBE", "NOTIFY", "UPDATE", "REFER", "REGISTER"};
    for (const char* m : methods)
        if (std::strcmp(method, m) == 0) return true;
    return false;
}

std::string tagOf(osip_list_t* params) {
    osip_generic_param_t* tag = nullptr;
    osip_uri_param_get_byname(params, const_cast<char*>("tag"), &tag);
    return tag != nullptr && tag->gvalue != nullptr ? tag->gvalue : "";
}

bool hasParam(osip_list_t* params, const char* name) {
    osip_uri_param_t* p = nullptr;
    osip_uri_param_get_byname(params, const_cast<char*>(name), &p);
    return p != nullptr;
}

void setText(char*& field, const std::string& value) {
    osip_free(field);
    field = osip_strdup(value.c_str());
}

// Moves the top Via and our own Contact to the address of another family.
void moveToFamily(SipStack& s, osip_message_t* m, int family) {
    const int current = defaultFamily(s);
    if (family == current || family == 0) return;
    const std::string oldHost = hostForUri(localHost(s, current));
    const std::string host = hostForUri(localHost(s, family));
    const std::string port = std::to_string(localPort(s, family));
    osip_via_t* via = nullptr;
    osip_message_get_via(m, 0, &via);
    if (via != nullptr) {
        setText(via->host, host);
        setText(via->port, port);
    }
    osip_contact_t* contact = nullptr;
    osip_message_get_contact(m, 0, &contact);
    if (contact != nullptr && contact->url != nullptr && contact->url->host != nullptr &&
        oldHost == contact->url->host) {
        setText(contact->url->host, host);
        setText(contact->url->port, port);
    }
    osip_message_force_update(m);
}

std::string displayName(const std::string& raw) {
    std::string clean;
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean.push_back(c);
    if (clean.size() > kMaxTextField) clean.resize(kMaxTextField);
    if (clean.size() >= 2 && clean.front() == '"' && clean.back() == '"') {
        std::string inner = unquote(clean.c_str());
        std::string quoted;
        quoteString(inner, quoted);
        return quoted;
    }
    std::string quoted;
    quoteString(clean, quoted);
    return quoted;
}

}  // namespace

int defaultFamily(SipStack& s) {
    if (s.preferredFamily != 0 && s.transport.hasFamily(s.preferredFamily)) return s.preferredFamily;
    if (s.transport.hasFamily(AF_INET)) return AF_INET;
    if (s.transport.hasFamily(AF_INET6)) return AF_INET6;
    return AF_INET;
}

std::string localHost(SipStack& s, int family) {
    if (!s.masqueradeIp.empty()) return s.masqueradeIp;
    if (!s.learnedIp.empty()) return s.learnedIp;
    std::string bound = s.transport.boundAddress(family);
    if (bound.size() >= 2 && bound.front() == '[' && bound.back() == ']') bound = bound.substr(1, bound.size() - 2);
    if (!isWildcard(bound)) return bound;
    std::string guessed;
    guessLocalIp(family, guessed);
    return guessed;
}

int localPort(SipStack& s, int family) {
    if (!s.masqueradeIp.empty() && s.masqueradePort > 0) return s.masqueradePort;
    if (!s.learnedIp.empty() && s.learnedPort > 0) return s.learnedPort;
    return s.transport.localPort(family);
}

std::string contactValue(SipStack& s, const std::string& user, int family) {
    std::string v;
    if (!s.opts.contactDisplayName.empty()) v = displayName(s.opts.contactDisplayName) + " ";
    v += "<sip:";
    if (!user.empty()) v += user + "@";
    v += hostForUri(localHost(s, family)) + ":" + std::to_string(localPort(s, family));
    if (s.transport.proto() == kProtoTcp) v += ";transport=tcp";
    if (s.opts.outbound) v += ";ob";
    v += ">";
    return v;
}

int setVia(SipStack& s, osip_message_t* m, int family) {
    osip_list_special_free(&m->vias, reinterpret_cast<void (*)(void*)>(&osip_via_free));
    osip_list_init(&m->vias);
    const std::string via = std::string(kSipVersion) + "/" + (s.transport.proto() == kProtoTcp ? "TCP" : "UDP") +
                            " " + hostForUri(localHost(s, family)) + ":" + std::to_string(localPort(s, family)) +
                            ";rport;branch=" + newBranch();
    return osip_message_set_via(m, via.c_str());
}

void addUserAgent(SipStack& s, osip_message_t* m) {
    if (s.userAgent.empty()) return;
    replaceHeader(m, "User-Agent", s.userAgent);
}

void addMaxForwards(osip_message_t* m) {
    osip_header_t* present = nullptr;
    if (!MSG_IS_REQUEST(m) || osip_message_get_max_forwards(m, 0, &present) >= 0) return;
    osip_message_set_max_forwards(m, std::to_string(kMaxForwards).c_str());
}

void addContact(SipStack& s, osip_message_t* m, int family) {
    if (!osip_list_eol(&m->contacts, 0)) return;
    std::string user;
    if (m->from != nullptr && m->from->url != nullptr && m->from->url->username != nullptr)
        user = m->from->url->username;
    osip_message_set_contact(m, contactValue(s, user, family).c_str());
}

int buildRequest(SipStack& s, const char* method, const char* to, const char* from, const char* route,
                 osip_message_t** out) {
    if (out == nullptr) return OSIP_BADPARAMETER;
    *out = nullptr;
    if (!isToken(method) || !safeText(to) || !safeText(from) || (route != nullptr && !safeText(route)))
        return OSIP_BADPARAMETER;
    osip_to_t* toHeader = nullptr;
    if (osip_to_init(&toHeader) != 0) return OSIP_NOMEM;
    if (osip_to_parse(toHeader, to) != 0 || toHeader->url == nullptr || toHeader->url->scheme == nullptr) {
        osip_to_free(toHeader);
        return OSIP_BADPARAMETER;
    }
    osip_uri_t* requestUri = nullptr;
    if (osip_uri_clone(toHeader->url, &requestUri) != 0) {
        osip_to_free(toHeader);
        return OSIP_NOMEM;
    }
    osip_uri_param_freelist(&requestUri->url_headers);
    osip_message_t* m = nullptr;
    osip_message_init(&m);
    osip_message_set_method(m, osip_strdup(method));
    osip_message_set_version(m, osip_strdup(kSipVersion));
    osip_message_set_status_code(m, 0);
    osip_message_set_uri(m, requestUri);
    m->to = toHeader;
    int r = osip_message_set_from(m, from);
    if (r != 0 || m->from == nullptr || m->from->url == nullptr) {
        osip_message_free(m);
        return OSIP_BADPARAMETER;
    }
    if (fromTag(m).empty()) osip_from_set_tag(m->from, osip_strdup(newTag().c_str()));
    if (route != nullptr && route[0] != '\0' && osip_message_set_route(m, route) != 0) {
        osip_message_free(m);
        return OSIP_BADPARAMETER;
    }
    osip_message_set_call_id(m, newCallId().c_str());
    osip_message_set_cseq(m, (std::to_string(kInitialCseq) + " " + method).c_str());
    addMaxForwards(m);
    const int family = defaultFamily(s);
    if (setVia(s, m, family) != 0) {
        osip_message_free(m);
        return OSIP_SYNTAXERROR;
    }
    if (needsContact(method)) addContact(s, m, family);
    addUserAgent(s, m);
    *out = m;
    return OSIP_SUCCESS;
}

int buildDialogRequest(SipStack& s, osip_dialog_t* d, const char* method, osip_message_t** out) {
    if (out == nullptr) return OSIP_BADPARAMETER;
    *out = nullptr;
    if (d == nullptr || !isToken(method) || d->local_uri == nullptr || d->remote_uri == nullptr) return OSIP_BADPARAMETER;
    const osip_uri_t* target = d->remote_contact_uri != nullptr && d->remote_contact_uri->url != nullptr
                                   ? d->remote_contact_uri->url
                                   : d->remote_uri->url;
    if (target == nullptr) return OSIP_BADPARAMETER;
    osip_message_t* m = nullptr;
    osip_message_init(&m);
    osip_message_set_method(m, osip_strdup(method));
    osip_message_set_version(m, osip_strdup(kSipVersion));
    osip_message_set_status_code(m, 0);
    osip_record_route_t* first = static_cast<osip_record_route_t*>(osip_list_get(&d->route_set, 0));
    const bool strict = first != nullptr && first->url != nullptr && !hasParam(&first->url->url_params, "lr");
    osip_uri_t* requestUri = nullptr;
    osip_uri_clone(strict ? first->url : target, &requestUri);
    osip_message_set_uri(m, requestUri);
    for (int i = strict ? 1 : 0; !osip_list_eol(&d->route_set, i); ++i) {
        osip_route_t* r = nullptr;
        osip_from_clone(static_cast<osip_from_t*>(osip_list_get(&d->route_set, i)), &r);
        if (r != nullptr) osip_list_add(&m->routes, r, -1);
    }
    if (strict) {
        char* text = nullptr;
        if (osip_uri_to_str(target, &text) == 0 && text != nullptr) {
            osip_message_set_route(m, (std::string("<") + text + ">").c_str());
            osip_free(text);
        }
    }
    osip_from_clone(d->local_uri, &m->from);
    osip_to_clone(d->remote_uri, &m->to);
    osip_message_set_call_id(m, d->call_id);
    const bool sameCseq = std::strcmp(method, "ACK") == 0 || std::strcmp(method, "CANCEL") == 0;
    if (!sameCseq) ++d->local_cseq;
    osip_message_set_cseq(m, (std::to_string(d->local_cseq) + " " + method).c_str());
    addMaxForwards(m);
    const int family = defaultFamily(s);
    if (m->from == nullptr || m->to == nullptr || m->call_id == nullptr || setVia(s, m, family) != 0) {
        osip_message_free(m);
        return OSIP_SYNTAXERROR;
    }
    if (needsContact(method)) addContact(s, m, family);
    addUserAgent(s, m);
    *out = m;
    return OSIP_SUCCESS;
}

int buildResponse(SipStack& s, const osip_message_t* request, int status, const std::string& localTag,
                  osip_message_t** out) {
    if (out == nullptr) return OSIP_BADPARAMETER;
    *out = nullptr;
    if (request == nullptr || status < 100 || status > 699 || request->from == nullptr || request->to == nullptr ||
        request->call_id == nullptr || request->cseq == nullptr || osip_list_eol(&request->vias, 0))
        return OSIP_BADPARAMETER;
    osip_message_t* r = nullptr;
    osip_message_init(&r);
    osip_message_set_version(r, osip_strdup(kSipVersion));
    osip_message_set_status_code(r, status);
    const char* reason = osip_message_get_reason(status);
    osip_message_set_reason_phrase(r, osip_strdup(reason != nullptr ? reason : "Unknown"));
    osip_list_clone(&request->vias, &r->vias, reinterpret_cast<int (*)(void*, void**)>(&osip_via_clone));
    osip_from_clone(request->from, &r->from);
    osip_to_clone(request->to, &r->to);
    osip_call_id_clone(request->call_id, &r->call_id);
    osip_cseq_clone(request->cseq, &r->cseq);
    if (r->from == nullptr || r->to == nullptr || r->call_id == nullptr || r->cseq == nullptr) {
        osip_message_free(r);
        return OSIP_NOMEM;
    }
    if (status > kStatusTrying && !localTag.empty() && toTag(request).empty())
        osip_to_set_tag(r->to, osip_strdup(localTag.c_str()));
    addUserAgent(s, r);
    *out = r;
    return OSIP_SUCCESS;
}

DialogPtr makeUasDialog(SipStack& s, const osip_message_t* request, const std::string& localTag) {
    osip_message_t* model = nullptr;
    if (buildResponse(s, request, 101, localTag, &model) != OSIP_SUCCESS) return nullptr;
    osip_list_clone(&request->record_routes, &model->record_routes,
                    reinterpret_cast<int (*)(void*, void**)>(&osip_from_clone));
    osip_dialog_t* d = nullptr;
    const int r = osip_dialog_init_as_uas(&d, const_cast<osip_message_t*>(request), model);
    osip_message_free(model);
    if (r != 0) return nullptr;
    return DialogPtr(d);
}

int uriDestination(SipStack& s, const osip_uri_t* uri, Endpoint& dest) {
    if (uri == nullptr || uri->host == nullptr || !s.transport.listening()) return OSIP_BADPARAMETER;
    int port = 0;
    if (uri->port != nullptr && uri->port[0] != '\0') {
        const long p = parseNumber(uri->port);
        if (p <= 0 || p > kMaxPort) return OSIP_BADPARAMETER;
        port = static_cast<int>(p);
    }
    std::vector<Endpoint> targets;
    const int r = s.resolver.resolve(uri->host, port, s.transport.proto(), s.transport.hasFamily(AF_INET),
                                     s.transport.hasFamily(AF_INET6), targets);
    if (r != OSIP_SUCCESS || targets.empty()) return OSIP_UNKNOWN_HOST;
    dest = targets.front();
    return OSIP_SUCCESS;
}

int requestDestination(SipStack& s, osip_message_t* request, Endpoint& dest) {
    if (request == nullptr || request->req_uri == nullptr) return OSIP_BADPARAMETER;
    osip_route_t* route = nullptr;
    osip_message_get_route(request, 0, &route);
    const osip_uri_t* target = route != nullptr && route->url != nullptr ? route->url : request->req_uri;
    const int r = uriDestination(s, target, dest);
    if (r == OSIP_SUCCESS) moveToFamily(s, request, dest.family());
    return r;
}

std::string headerValue(const osip_message_t* m, const char* name, int pos) {
    if (m == nullptr) return {};
    int found = -1;
    for (int i = 0; !osip_list_eol(&m->headers, i); ++i) {
        auto* h = static_cast<osip_header_t*>(osip_list_get(&m->headers, i));
        if (h == nullptr || h->hname == nullptr || strcasecmp(h->hname, name) != 0) continue;
        if (++found == pos) return h->hvalue != nullptr ? h->hvalue : "";
    }
    return {};
}

void removeHeaders(osip_message_t* m, const char* name) {
    for (int i = 0; !osip_list_eol(&m->headers, i);) {
        auto* h = static_cast<osip_header_t*>(osip_list_get(&m->headers, i));
        if (h != nullptr && h->hname != nullptr && strcasecmp(h->hname, name) == 0) {
            osip_list_remove(&m->headers, i);
            osip_header_free(h);
        } else {
            ++i;
        }
    }
    osip_message_force_update(m);
}

int replaceHeader(osip_message_t* m, const char* name, const std::string& value) {
    removeHeaders(m, name);
    return osip_message_set_header(m, name, value.c_str());
}

void keepOneHeader(osip_message_t* m, const char* name, bool keepLast) {
    int count = 0;
    for (int i = 0; !osip_list_eol(&m->headers, i); ++i) {
        auto* h = static_cast<osip_header_t*>(osip_list_get(&m->headers, i));
        if (h != nullptr && h->hname != nullptr && strcasecmp(h->hname, name) == 0) ++count;
    }
    if (count < 2) return;
    int seen = 0;
    for (int i = 0; !osip_list_eol(&m->headers, i);) {
        auto* h = static_cast<osip_header_t*>(osip_list_get(&m->headers, i));
        const bool match = h != nullptr && h->hname != nullptr && strcasecmp(h->hname, name) == 0;
        if (match) ++seen;
        const bool drop = match && (keepLast ? seen < count : seen > 1);
        if (drop) {
            osip_list_remove(&m->headers, i);
            osip_header_free(h);
        } else {
            ++i;
        }
    }
    osip_message_force_update(m);
}

bool headerHasToken(const osip_message_t* m, const char* name, const char* token) {
    if (m == nullptr) return false;
    const size_t tokenLength = std::strlen(token);
    for (int i = 0; !osip_list_eol(&m->headers, i); ++i) {
        auto* h = static_cast<osip_header_t*>(osip_list_get(&m->headers, i));
        if (h == nullptr || h->hname == nullptr || h->hvalue == nullptr || strcasecmp(h->hname, name) != 0) continue;
        const std::string v = h->hvalue;
        size_t a = 0;
        while (a <= v.size()) {
            size_t end = v.find(',', a);
            if (end == std::string::npos) end = v.size();
            size_t x = a, y = std::min(end, v.find(';', a));
            while (x < y && (v[x] == ' ' || v[x] == '\t')) ++x;
            while (y > x && (v[y - 1] == ' ' || v[y - 1] == '\t')) --y;
            if (y - x == tokenLength && strncasecmp(v.c_str() + x, token, tokenLength) == 0) return true;
            a = end + 1;
        }
    }
    return false;
}

std::string fromTag(const osip_message_t* m) {
    return m != nullptr && m->from != nullptr ? tagOf(&m->from->gen_params) : "";
}

std::string toTag(const osip_message_t* m) { return m != nullptr && m->to != nullptr ? tagOf(&m->to->gen_params) : ""; }

std::string callIdOf(const osip_message_t* m) {
    if (m == nullptr || m->call_id == nullptr) return {};
    char* text = nullptr;
    if (osip_call_id_to_str(m->call_id, &text) != 0 || text == nullptr) return {};
    std::string out(text);
    osip_free(text);
    return out;
}

bool requestInDialog(const osip_dialog_t* d, const osip_message_t* request) {
    if (d == nullptr || request == nullptr || d->call_id == nullptr || d->local_tag == nullptr) return false;
    const char* remote = d->remote_tag != nullptr ? d->remote_tag : "";
    return callIdOf(request) == d->call_id && fromTag(request) == remote && toTag(request) == d->local_tag;
}

int cseqNumber(const osip_message_t* m) {
    if (m == nullptr || m->cseq == nullptr || m->cseq->number == nullptr) return -1;
    const long n = parseNumber(m->cseq->number);
    return n < 0 || n > 0x7fffffff ? -1 : static_cast<int>(n);
}

std::string sdpBody(const osip_message_t* m) {
    if (m == nullptr) return {};
    const int count = osip_list_size(&m->bodies);
    for (int i = 0; i < count; ++i) {
        auto* b = static_cast<osip_body_t*>(osip_list_get(&m->bodies, i));
        if (b == nullptr || b->body == nullptr) continue;
        const osip_content_type_t* ct = b->content_type != nullptr ? b->content_type
                                                                   : (count == 1 ? m->content_type : nullptr);
        if (ct != nullptr && ct->type != nullptr && ct->subtype != nullptr && strcasecmp(ct->type, "application") == 0 &&
            strcasecmp(ct->subtype, "sdp") == 0)
            return std::string(b->body, b->length);
    }
    return {};
}

std::string firstBody(const osip_message_t* m) {
    if (m == nullptr) return {};
    auto* b = static_cast<osip_body_t*>(osip_list_get(&m->bodies, 0));
    return b != nullptr && b->body != nullptr ? std::string(b->body, b->length) : std::string();
}

std::string allowList(const osip_message_t* m) {
    std::string out;
    if (m == nullptr) return out;
    for (int i = 0; !osip_list_eol(&m->headers, i); ++i) {
        auto* h = static_cast<osip_header_t*>(osip_list_get(&m->headers, i));
        if (h != nullptr && h->hname != nullptr && h->hvalue != nullptr && strcasecmp(h->hname, "allow") == 0)
            out += (out.empty() ? "" : ", ") + std::string(h->hvalue);
    }
    for (int i = 0; !osip_list_eol(&m->allows, i); ++i) {
        auto* a = static_cast<osip_allow_t*>(osip_list_get(&m->allows, i));
        if (a != nullptr && a->value != nullptr) out += (out.empty() ? "" : ", ") + std::string(a->value);
    }
    return out;
}

void removeCredentials(osip_message_t* m) {
    osip_list_special_free(&m->authorizations, reinterpret_cast<void (*)(void*)>(&osip_authorization_free));
    osip_list_init(&m->authorizations);
    osip_list_special_free(&m->proxy_authorizations, reinterpret_cast<void (*)(void*)>(&osip_authorization_free));
    osip_list_init(&m->proxy_authorizations);
    osip_message_force_update(m);
}

long parseNumber(const std::string& textIn) {
    size_t a = 0, b = textIn.size();
    while (a < b && (textIn[a] == ' ' || textIn[a] == '\t')) ++a;
    while (b > a && (textIn[b - 1] == ' ' || textIn[b - 1] == '\t')) --b;
    if (a == b || b - a > 10) return -1;
    long n = 0;
    for (size_t i = a; i < b; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(textIn[i]))) return -1;
        n = n * 10 + (textIn[i] - '0');
    }
    return n > 0xffffffffL ? -1 : n;
}

}  // namespace sipstack
