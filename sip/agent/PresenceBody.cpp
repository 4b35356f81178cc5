#include "PresenceBody.h"

#include <cstring>
#include <string>

#include "SipText.h"

namespace {

constexpr const char* kHeadOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
    "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" entity=\"";
constexpr const char* kHeadClose = "\">\n";
constexpr const char* kTupleOpen = "<tuple id=\"";
constexpr const char* kTupleStatus = "\">\n<status><basic>open</basic></status>\n<contact priority=\"0.8\">";
constexpr const char* kTupleClose = "</contact>\n</tuple>\n";
constexpr const char* kTupleId = "sg89ae";
constexpr const char* kLunchTupleId = "7777";
constexpr const char* kPersonOpen = "<dm:person id=\"sg89aep\">\n<rpid:activities><rpid:";
constexpr const char* kPersonClose = "/></rpid:activities>\n</dm:person>\n";
constexpr const char* kLunchPerson =
    "<dm:person id=\"78787878\">\n<rpid:activities><rpid:meal/></rpid:activities>\n"
    "<rpid:note>Out to lunch</rpid:note>\n</dm:person>\n";
constexpr const char* kClosedTuple =
    "<tuple id=\"sg89ae\">\n<status><basic>closed</basic></status>\n<dm:person id=\"sg89aep\"><rpid:activities>"
    "<rpid:permanent-absence/></rpid:activities>\n</dm:person>\n</tuple>\n</presence>\n";
constexpr const char* kEnd = "</presence>";

// The entity as XML character data and attribute value.
std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += *p; break;
        }
    }
    return out;
}

// The activity an open document names; null for none.
const char* activityOf(PresenceStatus status) {
    switch (status) {
        case PRESENCE_BUSY:
        case PRESENCE_BUSY_2: return "busy";
        case PRESENCE_IN_TRANSIT: return "in-transit";
        case PRESENCE_AWAY:
        case PRESENCE_AWAY_2: return "away";
        case PRESENCE_ON_THE_PHONE:
        case PRESENCE_TAKING_CALL: return "on-the-phone";
        default: return nullptr;
    }
}

bool isOpenDocument(PresenceStatus status) {
    return status == PRESENCE_OPEN || status == PRESENCE_OUT_TO_LUNCH || activityOf(status) != nullptr;
}

}  // namespace

bool BuildPresenceBody(char* text, size_t size, const char* entity, PresenceStatus status) {
    const std::string who = escaped(entity);
    std::string body = std::string(kHeadOpen) + who + kHeadClose;
    if (!isOpenDocument(status)) {
        body += kClosedTuple;
    } else {
        const bool lunch = status == PRESENCE_OUT_TO_LUNCH;
        body += std::string(kTupleOpen) + (lunch ? kLunchTupleId : kTupleId) + kTupleStatus + who + kTupleClose;
        if (lunch) body += kLunchPerson;
        if (const char* activity = activityOf(status)) body += std::string(kPersonOpen) + activity + kPersonClose;
        body += kEnd;
    }
    CopyBoundedString(text, body.c_str(), size);
    return body.size() < size;
}
