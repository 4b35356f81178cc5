// Text messages sent for the engine: to the record's target, else to the
// peer of the call, else to the destination. They take the account's
// route, as calls do: a target named without host is at the SIP server,
// whose port the Request-URI does not carry.
#include <cstring>

#include "SipText.h"
#include "ZEZOZ.h"
#include "messages.h"

// Empty when the target does not fit: never another recipient.
const char* ZEZOZ::messageTargetFor(const SIPMessage& message) {
    char target[SIPMESSAGE_TEXT];
    CopyBoundedString(target, message.senderUser, sizeof target);
    if (SipTextEmpty(target)) CopyBoundedString(target, remoteUser, sizeof target);
    if (SipTextEmpty(target)) return destinationUri;
    if (strchr(target, '@') != nullptr)
        SipFormat(messageTarget, sizeof messageTarget, "sip:%s", target);
    else
        SipFormat(messageTarget, sizeof messageTarget, "sip:%s@%s", target, serverHost);
    return messageTarget;
}

int ZEZOZ::SendSIPMesssage(const SIPMessage& message) {
    if (messenger == nullptr) return 0;
    lastMessage.senderName[0] = '\0';
    const char* to = messageTargetFor(message);
    if (SipTextEmpty(to)) return 0;
    char text[SIPMESSAGE_TEXT];
    CopyBoundedString(text, message.messageText, sizeof text);
    const char* route = SipTextEmpty(accounts[0].route) ? nullptr : accounts[0].route;
    return messenger->send_message(text, fromHeader, to, route);
}
