#include "SipRecentAnswers.h"

#include "SipMessageFactory.h"

namespace sipstack {

void RecentAnswers::remember(const std::string& key, std::string answer, const Endpoint& dest) {
    if (key.empty() || capacity_ == 0) return;
    const TimePoint now = Clock::now();
    auto known = index_.find(key);
    if (known != index_.end()) {
        entries_.erase(known->second);
        index_.erase(known);
    }
    entries_.push_back(Entry{key, std::move(answer), dest, now});
    index_[key] = std::prev(entries_.end());
    dropOld(now);
}

bool RecentAnswers::find(const std::string& key, std::string* answer, Endpoint* dest) {
    dropOld(Clock::now());
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    *answer = it->second->answer;
    *dest = it->second->dest;
    return true;
}

void RecentAnswers::clear() {
    index_.clear();
    entries_.clear();
}

void RecentAnswers::dropOld(TimePoint now) {
    while (!entries_.empty() && (entries_.size() > capacity_ || now - entries_.front().at > lifetime_)) {
        index_.erase(entries_.front().key);
        entries_.pop_front();
    }
}

std::string retransmissionKey(const osip_message_t* request) {
    osip_via_t* via = nullptr;
    osip_message_get_via(request, 0, &via);
    if (via == nullptr || via->host == nullptr || request->cseq == nullptr || request->cseq->method == nullptr)
        return {};
    osip_generic_param_t* branch = nullptr;
    osip_via_param_get_byname(via, const_cast<char*>("branch"), &branch);
    const std::string port = via->port != nullptr ? via->port : std::to_string(kDefaultSipPort);
    // Fields joined by a byte that no header value holds.
    const char sep = '\n';
    return std::string(branch != nullptr && branch->gvalue != nullptr ? branch->gvalue : "") + sep + via->host + ':' +
           port + sep + request->cseq->method + sep + std::to_string(cseqNumber(request)) + sep + callIdOf(request) +
           sep + fromTag(request);
}

}  // namespace sipstack
