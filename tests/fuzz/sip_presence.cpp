// Feeds arbitrary bytes as a NOTIFY body to the presence reader, and as
// the entity of the agent's own presence document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PresenceBody.h"
#include "subscriptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    PresenceFromBody(text.c_str());
    char body[PRESENCE_BODY_TEXT];
    BuildPresenceBody(body, sizeof body, text.c_str(), static_cast<PresenceStatus>(size % 12));
    return 0;
}
