// The final answers of recently ended non-INVITE server transactions, so
// that a retransmitted request is answered again without a transaction:
// such a transaction ends as soon as its final answer is sent instead of
// waiting out Timer J (32 s over UDP), which lets a burst of requests that
// change nothing (a scanner's OPTIONS) hold no room for half a minute.
// Bounded in count and in age; when full, the oldest answer goes first.
// Owned by the context and used only under its lock.
#pragma once

#include <list>
#include <string>
#include <unordered_map>

#include "SipTypes.h"

namespace sipstack {

// A peer retransmits a request for as long as a transaction would absorb
// its retransmissions (Timer J), so an answer is kept that long.
constexpr Clock::duration kAnswerKept = kTransactionWait;
// Answers to our dialogs' peers: only they fill this record, and a call's
// peer has few requests within Timer J; so a flood of strangers never
// pushes out the 200 that a BYE retransmitted after it must get again.
constexpr size_t kMaxDialogAnswers = 128;
// Answers to strangers (some 500 bytes each): about as many as the
// strangers' transactions held at once, so that at full load an answer of
// the last moments is still there when its request comes again; a flood
// only pushes out older strangers' answers, whose retransmission is then
// taken as a new request.
constexpr size_t kMaxStrangerAnswers = 512;

class RecentAnswers {
public:
    RecentAnswers(size_t capacity, Clock::duration lifetime) : capacity_(capacity), lifetime_(lifetime) {}

    // Keeps the answer sent to the request that key names, to go to dest again.
    void remember(const std::string& key, std::string answer, const Endpoint& dest);
    // The answer kept for key and where it went; false when none is kept.
    bool find(const std::string& key, std::string* answer, Endpoint* dest);
    void clear();

private:
    struct Entry {
        std::string key;
        std::string answer;
        Endpoint dest;
        TimePoint at;
    };
    void dropOld(TimePoint now);

    size_t capacity_;
    Clock::duration lifetime_;
    std::list<Entry> entries_;  // oldest first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// What makes a request the same as an earlier one (RFC 3261 17.2.3): the top
// Via's branch and sent-by, and the CSeq method; the Call-ID, From tag and
// CSeq number too, which match for a retransmission and tell requests apart
// whose senders do not follow the branch rules. Empty without a top Via.
std::string retransmissionKey(const osip_message_t* request);

}  // namespace sipstack
