#include "SipAuth.h"

#include <cstring>

#include "SipDigest.h"
#include "SipMessageFactory.h"
#include "SipRandom.h"
#include "SipStatus.h"

namespace sipstack {

namespace {

constexpr size_t kCnonceDigits = 16;
constexpr size_t kMaxCredentialText = 255;

// The challenges of an answer, WWW-Authenticate and Proxy-Authenticate alike.
std::vector<DigestChallenge> challengesOf(const osip_message_t* response) {
    std::vector<DigestChallenge> out;
    for (int i = 0; !osip_list_eol(&response->www_authenticates, i); ++i) {
        DigestChallenge c;
        if (parseChallenge(static_cast<osip_www_authenticate_t*>(osip_list_get(&response->www_authenticates, i)),
                           false, c))
            out.push_back(c);
    }
    for (int i = 0; !osip_list_eol(&response->proxy_authenticates, i); ++i) {
        DigestChallenge c;
        if (parseChallenge(static_cast<osip_www_authenticate_t*>(osip_list_get(&response->proxy_authenticates, i)),
                           true, c))
            out.push_back(c);
    }
    return out;
}

std::string fromUser(const osip_message_t* m) {
    return m != nullptr && m->from != nullptr && m->from->url != nullptr && m->from->url->username != nullptr
               ? m->from->url->username
               : "";
}

// The bound credentials when they fit the realm; else one of the context's:
// same realm first, then any realm; the one whose name is the From user wins.
const Credential* pickCredential(SipStack& s, const DigestChallenge& c, const osip_message_t* request,
                                 const Credential* bound) {
    if (bound != nullptr && (bound->realm.empty() || bound->realm == c.realm)) return bound;
    const std::string user = fromUser(request);
    const Credential* best = nullptr;
    int bestScore = -1;
    for (const auto& cred : s.credentials) {
        if (!cred.realm.empty() && cred.realm != c.realm) continue;
        const int score = (cred.realm.empty() ? 0 : 2) + (cred.username == user ? 1 : 0);
        if (score > bestScore) {
            best = &cred;
            bestScore = score;
        }
    }
    return best;
}

// The nonce of the request's earlier answer to a realm, empty when none.
std::string answeredNonce(const osip_message_t* request, const DigestChallenge& c) {
    const osip_list_t* list = c.proxy ? &request->proxy_authorizations : &request->authorizations;
    for (int i = 0; !osip_list_eol(list, i); ++i) {
        auto* a = static_cast<osip_authorization_t*>(osip_list_get(list, i));
        if (a != nullptr && unquote(a->realm) == c.realm) return unquote(a->nonce);
    }
    return {};
}

void removeAnswer(osip_message_t* request, const DigestChallenge& c) {
    osip_list_t* list = c.proxy ? &request->proxy_authorizations : &request->authorizations;
    for (int i = 0; !osip_list_eol(list, i);) {
        auto* a = static_cast<osip_authorization_t*>(osip_list_get(list, i));
        if (a != nullptr && unquote(a->realm) == c.realm) {
            osip_list_remove(list, i);
            osip_authorization_free(a);
        } else {
            ++i;
        }
    }
}

std::string requestUri(const osip_message_t* request) {
    char* text = nullptr;
    if (request->req_uri == nullptr || osip_uri_to_str(request->req_uri, &text) != 0 || text == nullptr) return {};
    std::string out(text);
    osip_free(text);
    return out;
}

}  // namespace

bool shouldRetryAuth(SipStack& s, const osip_message_t* request, const osip_message_t* challenge,
                     const AuthState& state, const Credential* bound) {
    if (request == nullptr || challenge == nullptr) return false;
    if (!isChallenge(challenge->status_code)) return false;
    if (state.retries >= kMaxAuthRetries) return false;
    for (const auto& c : challengesOf(challenge)) {
        if (pickCredential(s, c, request, bound) == nullptr) continue;
        const std::string earlier = answeredNonce(request, c);
        if (earlier.empty() || c.stale || earlier != c.nonce) return true;
    }
    return false;
}

bool addCredentials(SipStack& s, osip_message_t* request, const osip_message_t* challenge, AuthState& state,
                    const Credential* bound) {
    if (request == nullptr || challenge == nullptr || request->sip_method == nullptr) return false;
    bool added = false;
    const std::string uri = requestUri(request);
    for (const auto& c : challengesOf(challenge)) {
        const Credential* cred = pickCredential(s, c, request, bound);
        if (cred == nullptr || uri.empty()) continue;
        DigestAnswer a;
        a.username = cred->userid.empty() ? cred->username : cred->userid;
        if (a.username.size() > kMaxCredentialText) continue;
        a.ha1 = !cred->ha1.empty() ? cred->ha1.text() : digestHa1(a.username, c.realm, cred->password.text());
        a.method = request->sip_method;
        a.uri = uri;
        a.cnonce = randomHex(kCnonceDigits);
        unsigned& count = state.nonceCounts[c.nonce];
        a.nonceCount = ++count;
        const std::string value = authorizationValue(c, a);
        if (value.empty()) continue;
        removeAnswer(request, c);
        const int r = c.proxy ? osip_message_set_proxy_authorization(request, value.c_str())
                              : osip_message_set_authorization(request, value.c_str());
        if (r == 0) {
            added = true;
            state.lastNonce = c.nonce;
        }
    }
    if (state.nonceCounts.size() > 16) state.nonceCounts.clear();
    osip_message_force_update(request);
    return added;
}

}  // namespace sipstack

using namespace sipstack;

extern "C" int eXosip_add_authentication_info(struct eXosip_t* ctx, const char* username, const char* userid,
                                              const char* passwd, const char* ha1, const char* realm) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr || username == nullptr || username[0] == '\0') return OSIP_BADPARAMETER;
    if ((passwd == nullptr || passwd[0] == '\0') && (ha1 == nullptr || ha1[0] == '\0')) return OSIP_BADPARAMETER;
    const auto fits = [](const char* t) { return t == nullptr || std::strlen(t) <= kMaxCredentialText; };
    if (!fits(username) || !fits(userid) || !fits(passwd) || !fits(ha1) || !fits(realm)) return OSIP_BADPARAMETER;
    Credential c;
    c.username = username;
    c.userid = userid != nullptr ? userid : "";
    c.password = SecretText(passwd);
    c.ha1 = SecretText(ha1);
    c.realm = realm != nullptr ? unquote(realm) : "";
    SipLockGuard guard(s->lock);
    // Credentials given right after a registration was built belong to it, so
    // that several accounts with the same realm each answer with their own.
    auto it = s->registrations.find(s->unboundRid);
    if (it != s->registrations.end() && !it->second->bound) it->second->bound = std::make_unique<Credential>(c);
    s->unboundRid = 0;
    for (auto& existing : s->credentials)
        if (existing.username == c.username && existing.realm == c.realm) {
            existing = c;
            return OSIP_SUCCESS;
        }
    s->credentials.push_back(c);
    return OSIP_SUCCESS;
}
