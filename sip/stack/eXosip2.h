/* Our SIP user-agent layer over libosip2. It offers the eXosip2 calls the SIP
 * agent uses, with eXosip2's names, argument order, event types, option
 * numbers and id scheme (cid call, did dialog, tid transaction,
 * rid registration, sid outgoing subscription, nid incoming subscription).
 *
 * One context owns its UDP or TCP sockets and a thread that runs the
 * transactions and timers. Requests and answers are built and sent while the
 * caller holds eXosip_lock; events are taken with eXosip_event_wait without it.
 * Every call on a null or uninitialised context fails with an error code
 * (OSIP_BADPARAMETER or OSIP_WRONG_STATE); nothing is logged, least of all
 * credentials. */
#ifndef VEXA_EXOSIP2_H
#define VEXA_EXOSIP2_H

#include <sys/time.h>
#include <time.h>
#include <stdlib.h>

#include <osip2/osip.h>
#include <osip2/osip_dialog.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#ifdef __cplusplus
extern "C" {
#endif

struct eXosip_t;

/* Option numbers for eXosip_set_option. The value points to an int unless
 * stated otherwise. */
#define EXOSIP_OPT_UDP_KEEP_ALIVE 1                  /* ms between CRLF keep-alives to the registrar, 0 off */
#define EXOSIP_OPT_UDP_LEARN_PORT 2                  /* 1: learn the public address from Via received/rport */
#define EXOSIP_OPT_DNS_CAPABILITIES 14               /* 0: A/AAAA only, 2: NAPTR and SRV first */
#define EXOSIP_OPT_SET_DSCP 15                       /* DSCP value for the signalling sockets */
#define EXOSIP_OPT_ENABLE_DNS_CACHE 18               /* 1: keep name look-ups for a minute */
#define EXOSIP_OPT_ENABLE_IPV6 20                    /* non-zero: prefer IPv6 addresses */
#define EXOSIP_OPT_ENABLE_OUTBOUND 24                /* 1: ";ob" in every Contact */
#define EXOSIP_OPT_SET_DEFAULT_CONTACT_DISPLAYNAME 31 /* value is a char*: display name of the Contact */
#define EXOSIP_OPT_SET_SESSIONTIMERS_FORCE 32        /* 1: refresh sessions even when the peer does not take part */
#define EXOSIP_OPT_SET_TLS_VERIFY_CERTIFICATE 500    /* accepted; TLS itself is not offered */
#define EXOSIP_OPT_ONE_CALL_AT_A_TIME 600            /* ours, 1: an INVITE that comes while a call rings or is on air
                                                        gets 486 from the layer at once, without an event */

typedef enum eXosip_event_type {
  EXOSIP_REGISTRATION_SUCCESS = 0,
  EXOSIP_REGISTRATION_FAILURE = 1,

  EXOSIP_CALL_INVITE = 2,
  EXOSIP_CALL_REINVITE = 3,
  EXOSIP_CALL_NOANSWER = 4,
  EXOSIP_CALL_PROCEEDING = 5,
  EXOSIP_CALL_RINGING = 6,
  EXOSIP_CALL_ANSWERED = 7,
  EXOSIP_CALL_REDIRECTED = 8,
  EXOSIP_CALL_REQUESTFAILURE = 9,
  EXOSIP_CALL_SERVERFAILURE = 10,
  EXOSIP_CALL_GLOBALFAILURE = 11,
  EXOSIP_CALL_ACK = 12,
  EXOSIP_CALL_CANCELLED = 13,

  EXOSIP_CALL_MESSAGE_NEW = 14,
  EXOSIP_CALL_MESSAGE_PROCEEDING = 15,
  EXOSIP_CALL_MESSAGE_ANSWERED = 16,
  EXOSIP_CALL_MESSAGE_REDIRECTED = 17,
  EXOSIP_CALL_MESSAGE_REQUESTFAILURE = 18,
  EXOSIP_CALL_MESSAGE_SERVERFAILURE = 19,
  EXOSIP_CALL_MESSAGE_GLOBALFAILURE = 20,

  EXOSIP_CALL_CLOSED = 21,
  EXOSIP_CALL_RELEASED = 22,

  EXOSIP_MESSAGE_NEW = 23,
  EXOSIP_MESSAGE_PROCEEDING = 24,
  EXOSIP_MESSAGE_ANSWERED = 25,
  EXOSIP_MESSAGE_REDIRECTED = 26,
  EXOSIP_MESSAGE_REQUESTFAILURE = 27,
  EXOSIP_MESSAGE_SERVERFAILURE = 28,
  EXOSIP_MESSAGE_GLOBALFAILURE = 29,

  EXOSIP_SUBSCRIPTION_NOANSWER = 30,
  EXOSIP_SUBSCRIPTION_PROCEEDING = 31,
  EXOSIP_SUBSCRIPTION_ANSWERED = 32,
  EXOSIP_SUBSCRIPTION_REDIRECTED = 33,
  EXOSIP_SUBSCRIPTION_REQUESTFAILURE = 34,
  EXOSIP_SUBSCRIPTION_SERVERFAILURE = 35,
  EXOSIP_SUBSCRIPTION_GLOBALFAILURE = 36,
  EXOSIP_SUBSCRIPTION_NOTIFY = 37,

  EXOSIP_IN_SUBSCRIPTION_NEW = 38,

  EXOSIP_NOTIFICATION_NOANSWER = 39,
  EXOSIP_NOTIFICATION_PROCEEDING = 40,
  EXOSIP_NOTIFICATION_ANSWERED = 41,
  EXOSIP_NOTIFICATION_REDIRECTED = 42,
  EXOSIP_NOTIFICATION_REQUESTFAILURE = 43,
  EXOSIP_NOTIFICATION_SERVERFAILURE = 44,
  EXOSIP_NOTIFICATION_GLOBALFAILURE = 45,

  EXOSIP_EVENT_COUNT = 46
} eXosip_event_type_t;

/* Subscription-State values for eXosip_insubscription_build_notify. */
enum eXosip_ss {
  EXOSIP_SUBCRSTATE_UNKNOWN = 0,
  EXOSIP_SUBCRSTATE_PENDING = 1,
  EXOSIP_SUBCRSTATE_ACTIVE = 2,
  EXOSIP_SUBCRSTATE_TERMINATED = 3
};

/* Reasons of a terminated subscription. */
enum eXosip_ss_reason {
  DEACTIVATED = 0,
  PROBATION = 1,
  REJECTED = 2,
  TIMEOUT = 3,
  GIVEUP = 4,
  NORESOURCE = 5
};

/* One event. request and response are copies owned by the event; ids that do
 * not apply are 0. */
typedef struct eXosip_event {
  eXosip_event_type_t type;
  char textinfo[256];
  void *external_reference;
  osip_message_t *request;
  osip_message_t *response;
  osip_message_t *ack;
  int tid;
  int did;
  int rid;
  int cid;
  int sid;
  int nid;
  int ss_status;
  int ss_reason;
} eXosip_event_t;

/* Context. */
struct eXosip_t *eXosip_malloc(void);
int eXosip_init(struct eXosip_t *excontext);
void eXosip_quit(struct eXosip_t *excontext);
int eXosip_lock(struct eXosip_t *excontext);
int eXosip_unlock(struct eXosip_t *excontext);
int eXosip_set_option(struct eXosip_t *excontext, int opt, const void *value);

/* Set-up. */
void eXosip_set_user_agent(struct eXosip_t *excontext, const char *user_agent);
int eXosip_guess_localip(struct eXosip_t *excontext, int family, char *address, int size);
void eXosip_masquerade_contact(struct eXosip_t *excontext, const char *public_address, int port);
/* transport IPPROTO_UDP (17) or IPPROTO_TCP (6); port 0 picks a free port;
 * family AF_INET or AF_INET6 (30, the IPv6 number of other platforms, is
 * taken as AF_INET6); secure (TLS, DTLS) is refused. */
int eXosip_listen_addr(struct eXosip_t *excontext, int transport, const char *addr, int port, int family,
                       int secure);
/* Listens on an IPv4 and an IPv6 address at once (same port when it is free
 * on both); family is the one preferred for Contact and Via. */
int eXosip_listen_addrx(struct eXosip_t *excontext, int transport, const char *ipv4addr, const char *ipv6addr,
                        int port, int family, int secure);
/* The port the context listens on (its first socket) and, when address is
 * given, the address that socket is bound to, as text of at most size - 1
 * characters; 0 while it does not listen. Not part of eXosip2: a caller
 * that asked for any port learns here which one it got. */
int eXosip_listening_address(struct eXosip_t *excontext, char *address, int size);

/* Events. */
eXosip_event_t *eXosip_event_wait(struct eXosip_t *excontext, int tv_s, int tv_ms);
void eXosip_event_free(eXosip_event_t *je);
int eXosip_automatic_action(struct eXosip_t *excontext);
int eXosip_default_action(struct eXosip_t *excontext, eXosip_event_t *je);

/* Authentication. ha1 may replace the password; a null realm matches any. */
int eXosip_add_authentication_info(struct eXosip_t *excontext, const char *username, const char *userid,
                                   const char *passwd, const char *ha1, const char *realm);

/* Registration. */
int eXosip_register_build_initial_register(struct eXosip_t *excontext, const char *from, const char *proxy,
                                           const char *contact, int expires, osip_message_t **reg);
int eXosip_register_build_register(struct eXosip_t *excontext, int rid, int expires, osip_message_t **reg);
int eXosip_register_send_register(struct eXosip_t *excontext, int rid, osip_message_t *reg);

/* Calls. */
int eXosip_call_build_initial_invite(struct eXosip_t *excontext, osip_message_t **invite, const char *to,
                                     const char *from, const char *route, const char *subject);
int eXosip_call_send_initial_invite(struct eXosip_t *excontext, osip_message_t *invite);
int eXosip_call_set_reference(struct eXosip_t *excontext, int id, void *reference);
int eXosip_call_build_request(struct eXosip_t *excontext, int did, const char *method,
                              osip_message_t **request);
int eXosip_call_send_request(struct eXosip_t *excontext, int did, osip_message_t *request);
int eXosip_call_build_answer(struct eXosip_t *excontext, int tid, int status, osip_message_t **answer);
int eXosip_call_send_answer(struct eXosip_t *excontext, int tid, int status, osip_message_t *answer);
/* Keyed by the INVITE transaction of the answered event; a dialog id is also
 * accepted, as older eXosip2 versions took it. */
int eXosip_call_build_ack(struct eXosip_t *excontext, int tid, osip_message_t **ack);
int eXosip_call_send_ack(struct eXosip_t *excontext, int tid, osip_message_t *ack);
int eXosip_call_terminate(struct eXosip_t *excontext, int cid, int did);
/* Not in eXosip2: the address of the host the call's signalling is
 * exchanged with (the source of the INVITE we answered, or the next hop our
 * INVITE went to), as text; 0, or OSIP_NOTFOUND for an unknown dialog. */
int eXosip_call_get_signal_host(struct eXosip_t *excontext, int did, char *host, size_t size);

/* SDP of a dialog (the caller frees the result with sdp_message_free). */
sdp_message_t *eXosip_get_remote_sdp(struct eXosip_t *excontext, int did);
sdp_connection_t *eXosip_get_audio_connection(sdp_message_t *sdp);
sdp_media_t *eXosip_get_audio_media(sdp_message_t *sdp);

/* Requests outside dialogs. */
int eXosip_options_send_answer(struct eXosip_t *excontext, int tid, int status, osip_message_t *answer);
int eXosip_message_build_request(struct eXosip_t *excontext, osip_message_t **message, const char *method,
                                 const char *to, const char *from, const char *route);
int eXosip_message_send_request(struct eXosip_t *excontext, osip_message_t *message);
int eXosip_build_publish(struct eXosip_t *excontext, osip_message_t **message, const char *to, const char *from,
                         const char *route, const char *event, const char *expires, const char *ctype,
                         const char *body);
int eXosip_publish(struct eXosip_t *excontext, osip_message_t *message, const char *to);

/* Outgoing subscriptions. */
int eXosip_subscription_build_initial_subscribe(struct eXosip_t *excontext, osip_message_t **subscribe,
                                                const char *to, const char *from, const char *route,
                                                const char *event, int expires);
int eXosip_subscription_send_initial_request(struct eXosip_t *excontext, osip_message_t *subscribe);
int eXosip_subscription_build_refresh_request(struct eXosip_t *excontext, int did, osip_message_t **sub);
int eXosip_subscription_send_refresh_request(struct eXosip_t *excontext, int did, osip_message_t *sub);
int eXosip_subscription_remove(struct eXosip_t *excontext, int did);

/* Incoming subscriptions. */
int eXosip_insubscription_build_answer(struct eXosip_t *excontext, int tid, int status, osip_message_t **answer);
int eXosip_insubscription_send_answer(struct eXosip_t *excontext, int tid, int status, osip_message_t *answer);
int eXosip_insubscription_build_notify(struct eXosip_t *excontext, int did, int subscription_status,
                                       int subscription_reason, osip_message_t **request);
int eXosip_insubscription_send_request(struct eXosip_t *excontext, int did, osip_message_t *request);
int eXosip_insubscription_remove(struct eXosip_t *excontext, int did);

#ifdef __cplusplus
}
#endif

#endif
