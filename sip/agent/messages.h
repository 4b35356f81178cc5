// The sender of SIP MESSAGE requests (text/plain) on the agent's SIP context.
#pragma once

struct eXosip_t;
struct osip_message;

class messages {
public:
    explicit messages(eXosip_t* ctx) : context(ctx) {}
    ~messages() = default;
    messages(const messages&) = delete;
    messages& operator=(const messages&) = delete;

    // Sends one MESSAGE with the text as its body, under the SIP lock
    // (route may be null). 1 when it went out, 0 when it could not be
    // built or sent.
    int send_message(const char* text, const char* from, const char* to, const char* route);

    eXosip_t* context;
    osip_message* message = nullptr;  // the last MESSAGE built; the SIP context owns it once sent
};
