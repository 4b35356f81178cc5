// A SIP text message between the SIP agent and the controller. Every text
// is plain text exactly as it came from the network: data, never markup,
// for whoever shows it.
#pragma once

enum : int {
    SIPMESSAGE_TEXT = 1024,  // each text holds at most 1023 characters
};

struct SIPMessage {
    char messageText[SIPMESSAGE_TEXT];
    char senderName[SIPMESSAGE_TEXT];  // received: at most 255 characters
    // Received: the sender's user (at most 255 characters); to send: the
    // target user, or user@host.
    char senderUser[SIPMESSAGE_TEXT];
};
