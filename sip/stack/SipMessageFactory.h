// Building requests and responses: Via, Contact, tags, Call-ID, CSeq,
// User-Agent, and where a request goes. Every text from a caller or the
// network reaches the message through libosip2's parsers.
#pragma once

#include <string>
#include <vector>

#include "SipStack.h"

namespace sipstack {

constexpr int kMaxForwards = 70;
constexpr size_t kMaxTextField = 255;
// Methods we take part in; the answer to OPTIONS and to 405 lists them.
constexpr const char* kAllowedMethods = "INVITE, ACK, CANCEL, BYE, OPTIONS, MESSAGE, SUBSCRIBE, NOTIFY, UPDATE, INFO";

// Our address and port in Contact and Via for a family: the masquerade
// address, else the one learnt from a registrar, else the listening one.
std::string localHost(SipStack& s, int family);
int localPort(SipStack& s, int family);
// The family new messages start with (the preferred one, if we listen on it).
int defaultFamily(SipStack& s);

// Contact header value for a user name (may be empty).
std::string contactValue(SipStack& s, const std::string& user, int family);
// Replaces every Via by a fresh one with a new branch.
int setVia(SipStack& s, osip_message_t* m, int family);
void addUserAgent(SipStack& s, osip_message_t* m);
// Adds Max-Forwards to a request that has none (RFC 3261 8.1.1: every
// request carries it).
void addMaxForwards(osip_message_t* m);
// Adds our Contact (user of the From URI) when the message has none.
void addContact(SipStack& s, osip_message_t* m, int family);

// A request outside dialogs. route may be null or empty.
int buildRequest(SipStack& s, const char* method, const char* to, const char* from, const char* route,
                 osip_message_t** out);
// A request within a dialog; CSeq goes up except for ACK and CANCEL.
int buildDialogRequest(SipStack& s, osip_dialog_t* d, const char* method, osip_message_t** out);
// A response; a To tag is added (unless the status is 100) when missing.
int buildResponse(SipStack& s, const osip_message_t* request, int status, const std::string& localTag,
                  osip_message_t** out);

// The dialog a request creates on our side (local tag given), or null.
DialogPtr makeUasDialog(SipStack& s, const osip_message_t* request, const std::string& localTag);

// Where a request goes (first Route, else the Request-URI), resolved; Via and
// our Contact are moved to the family of the target.
int requestDestination(SipStack& s, osip_message_t* request, Endpoint& dest);
// The same for a URI given as text.
int uriDestination(SipStack& s, const osip_uri_t* uri, Endpoint& dest);

// Header helpers working on libosip2's list of other headers.
std::string headerValue(const osip_message_t* m, const char* name, int pos = 0);
void removeHeaders(osip_message_t* m, const char* name);
int replaceHeader(osip_message_t* m, const char* name, const std::string& value);
// Leaves one header of that name: the last one when keepLast, else the first.
void keepOneHeader(osip_message_t* m, const char* name, bool keepLast);
bool headerHasToken(const osip_message_t* m, const char* name, const char* token);

// Tag of From or To, empty when absent.
std::string fromTag(const osip_message_t* m);
std::string toTag(const osip_message_t* m);
std::string callIdOf(const osip_message_t* m);
// True when a request received within a dialog belongs to it: the same
// Call-ID, its From tag the dialog's remote tag and its To tag the dialog's
// local tag (RFC 3261 12.2.2). libosip2's own match leaves the local tag out,
// so a stranger who knew the Call-ID and the peer's tag could end the call.
bool requestInDialog(const osip_dialog_t* d, const osip_message_t* request);
int cseqNumber(const osip_message_t* m);
// The first body when its Content-Type is application/sdp (or the only part
// of that type in a multipart body), else empty.
std::string sdpBody(const osip_message_t* m);
// The text of the first body, empty when none.
std::string firstBody(const osip_message_t* m);
// Every Allow value of a message joined with commas.
std::string allowList(const osip_message_t* m);
// Removes Authorization and Proxy-Authorization headers.
void removeCredentials(osip_message_t* m);
// A decimal number of at most 10 digits; -1 when the text is not one.
long parseNumber(const std::string& text);

}  // namespace sipstack
