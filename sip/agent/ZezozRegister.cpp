// Registration of the agent's accounts with their registrars. Challenges
// are answered by the automatic action of every poll with the credentials
// given here.
#include "ContextLock.h"
#include "SipText.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "eXosip2.h"

namespace {

constexpr const char* kAllow = "INVITE, OPTIONS, ACK, BYE, CANCEL, INFO, NOTIFY, MESSAGE, UPDATE, SUBSCRIBE";
constexpr int kUnregisterExpires = 0;

}  // namespace

int ZEZOZ::Register() {
    if (Init() != 0) return -1;
    if (accounts[0].registerMessage != nullptr) {
        ContextLock lock(context);
        refreshAccountZero();
        return 0;
    }
    if (SipTextEmpty(accounts[0].accountUser)) return 0;
    CopyBoundedString(fromHeader, accounts[0].fromUri, sizeof fromHeader);
    return intRegister();
}

int ZEZOZ::intRegister() {
    ContextLock lock(context);
    TraceL(TRACE_DEBUG, "Int register");
    for (int i = 0; i < accountCount; ++i) {
        sipaccount& a = accounts[i];
        a.registerMessage = nullptr;
        a.registrationId = eXosip_register_build_initial_register(context, a.fromUri, a.registrarUri, nullptr,
                                                                 registerExpires, &a.registerMessage);
        TraceL(TRACE_DEBUG, "register build");
        if (a.registrationId < 0 || a.registerMessage == nullptr) {
            TraceL(TRACE_INFO, "could not start registration");
            a.registerMessage = nullptr;
            return SIP_REGISTER_BUILD_FAILED;
        }
        if (!SipTextEmpty(a.route)) osip_message_set_route(a.registerMessage, a.route);
        eXosip_add_authentication_info(context, a.authUser, a.authUser, a.accountPassword, nullptr, nullptr);
        osip_message_set_header(a.registerMessage, "Allow", kAllow);
        eXosip_register_send_register(context, a.registrationId, a.registerMessage);
    }
    registrationState = SIP_REGISTER_SENT;
    return 0;
}

int ZEZOZ::UpdateRegister() {
    ContextLock lock(context);
    refreshAccountZero();
    return 0;
}

int ZEZOZ::UnRegister() { return 0; }

// The caller holds the lock. A refresh keeps the registration's Call-ID
// and counts its CSeq on.
void ZEZOZ::refreshAccountZero() {
    sipaccount& a = accounts[0];
    if (a.registerMessage == nullptr) return;
    osip_message_t* message = nullptr;
    if (eXosip_register_build_register(context, a.registrationId, registerExpires, &message) < 0) return;
    a.registerMessage = message;
    eXosip_register_send_register(context, a.registrationId, message);
}

// Expires 0 for every registered account; the caller holds the lock.
// -1 when one cannot be built.
int ZEZOZ::unregisterAccounts() {
    for (int i = 0; i < accountCount; ++i) {
        sipaccount& a = accounts[i];
        if (a.registerMessage == nullptr) continue;
        osip_message_t* message = nullptr;
        if (eXosip_register_build_register(context, a.registrationId, kUnregisterExpires, &message) < 0) return -1;
        a.registerMessage = message;
        eXosip_register_send_register(context, a.registrationId, message);
    }
    registrationState = SIP_NOT_REGISTERED;
    TraceL(TRACE_DEBUG, "Unregister");
    return 0;
}

bool ZEZOZ::anyAccountRegistered() const {
    for (int i = 0; i < accountCount; ++i)
        if (accounts[i].registerMessage != nullptr) return true;
    return false;
}
