#include "messages.h"

#include <cstring>

#include "ContextLock.h"
#include "eXosip2.h"

int messages::send_message(const char* text, const char* from, const char* to, const char* route) {
    ContextLock lock(context);
    message = nullptr;
    if (eXosip_message_build_request(context, &message, "MESSAGE", to, from, route) != 0 || message == nullptr) {
        message = nullptr;
        return 0;
    }
    const char* body = text ? text : "";
    osip_message_set_body(message, body, strlen(body));
    osip_message_set_content_type(message, "text/plain");
    const int sent = eXosip_message_send_request(context, message);
    return sent > 0 ? 1 : 0;
}
