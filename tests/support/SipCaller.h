// A SIP caller made of one UDP socket (or one TCP connection to the
// program, opened at its first request), for tests and benchmarks that need to
// know to the millisecond when each of its messages went and each answer
// came: it calls with a G.722 offer, acknowledges, moves its media (or
// holds the call and takes it back) with re-INVITEs (running a step of the
// test the moment the answer comes, as a peer that switches at the answer
// does), writes requests within the call
// with any of its ids changed (as a stranger who knows some of them would)
// and hangs up. It answers nothing by itself except a BYE it is waiting for.
// One thread uses it at a time; it lives as long as the test's call.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <ostream>
#include <string>
#include <utility>

namespace vexatest {

class SipCaller {
public:
    using Clock = std::chrono::steady_clock;

    enum class Transport { Udp, Tcp };

    // A socket on localIp (an IPv4 address of this machine) with a free
    // port. Over TCP requests are not sent again (the connection carries
    // them), and a connection the program closed is opened anew (from
    // another port) for the next request.
    explicit SipCaller(const std::string& localIp = "127.0.0.1", Transport transport = Transport::Udp);
    ~SipCaller();
    SipCaller(const SipCaller&) = delete;
    SipCaller& operator=(const SipCaller&) = delete;

    int port() const { return port_; }

    // An SDP offer of G.722 at ip:mediaPort (0: the stream refused).
    static std::string g722Offer(const std::string& ip, int mediaPort, int version = 1);
    // A G.722 offer as a peer that holds the call or takes it back writes
    // it: the address of its c= line ("IN IP6" for an IPv6 one; 0.0.0.0 for
    // the older hold), the audio port (0: the audio removed), and direction
    // attributes at session and at media level, each left out when empty.
    struct Offer {
        Offer() = default;
        Offer(std::string address, int port, std::string session, std::string media)
            : ip(std::move(address)), mediaPort(port), sessionDirection(std::move(session)),
              mediaDirection(std::move(media)) {}
        std::string ip = "127.0.0.1";
        int mediaPort = 0;
        int version = 1;
        std::string sessionDirection;
        std::string mediaDirection = "sendrecv";
        // The audio formats: the payload types of the media line and the
        // lines that describe them (G.722 unless changed).
        std::string formats = "9";
        std::string formatLines = "a=rtpmap:9 G722/8000\r\n";
    };
    static std::string g722Offer(const Offer& offer);
    // The offer with G.729 as its only format: one a station of any other
    // codec shares nothing with.
    static std::string g729Offer(Offer offer);

    // Calls vexa@host:port with the offer; the final answer's status (0
    // when none came within the time). A 2xx is acknowledged, and the
    // program's media place taken from its answer.
    int call(const std::string& host, int port, const std::string& offer, int timeoutMs = 20000);
    // A call in steps, for a caller who may give up while it rings: ring
    // sends the INVITE (again until an answer comes) and returns the first
    // answer's status (180 while the program rings). cancel sends a CANCEL
    // of that INVITE without waiting; finishRing waits for the INVITE's
    // final answer and acknowledges it (a 2xx after beforeAck ran, the
    // program's media place taken from it), its status (0 none). The
    // CANCEL's answer, when one came meanwhile, is in cancelStatus().
    int ring(const std::string& host, int port, const std::string& offer, int timeoutMs = 20000);
    void cancel();
    // The CANCEL offsetMs from now, for a step placed around it: at or after
    // that time on a thread of its own (the future is ready once it went),
    // or, for a negative offset, at once and this returns -offsetMs later.
    std::future<void> cancelIn(int offsetMs);
    int finishRing(const std::function<void()>& beforeAck = nullptr, int timeoutMs = 20000);
    int cancelStatus() const { return cancelStatus_; }
    // Whether the request under way has had an answer (100 Trying
    // included): the SIP layer has taken it. Readable from another thread.
    bool answeredAtAll() const { return answeredAtAll_.load(); }
    // Moves the media with a re-INVITE carrying the offer; atAnswer runs as
    // soon as its answer arrives, before the ACK. The answer's status.
    int reinvite(const std::string& offer, const std::function<void()>& atAnswer = nullptr, int timeoutMs = 10000);
    // An UPDATE within the call with the offer (empty: without one, a
    // session refresh); atAnswer runs as soon as its answer arrives. The
    // answer's status; a 2xx's SDP gives the program's media place.
    int update(const std::string& offer, const std::function<void()>& atAnswer = nullptr, int timeoutMs = 10000);
    // What carries a peer's offer within the call.
    enum class OfferBy { ReInvite, Update };
    // The offer by re-INVITE or by UPDATE, as reinvite() and update() send
    // it. The answer's status.
    int offerBy(OfferBy by, const std::string& offer, const std::function<void()>& atAnswer = nullptr,
                int timeoutMs = 10000) {
        return by == OfferBy::ReInvite ? reinvite(offer, atAnswer, timeoutMs) : update(offer, atAnswer, timeoutMs);
    }
    // Hangs up; the status of the answer to the BYE (0 none).
    int bye(int timeoutMs = 10000);
    // When the last BYE went.
    Clock::time_point byeSent() const { return byeSent_; }
    // The last final answer to a call, re-INVITE or UPDATE (empty when none came),
    // and when it came.
    const std::string& lastAnswer() const { return lastAnswer_; }
    Clock::time_point answeredAt() const { return answeredAt_; }
    // When the last call's or request's first send went, and when the
    // first answer of each status (100, 180, 200, ...) came to it.
    Clock::time_point requestSent() const { return requestSent_; }
    const std::map<int, Clock::time_point>& answerTimes() const { return answerTimes_; }

    // A request of the call with the next CSeq, as it would be sent.
    std::string request(const std::string& method, const std::string& body = {});
    // Sends any text to the program's SIP address.
    bool send(const std::string& text);
    // The first datagram within the time whose start line begins with
    // prefix and whose CSeq names the method; empty when none came.
    std::string waitFor(const std::string& prefix, const std::string& method, int ms);
    // The program's BYE within the time, answered with `status` (a peer's
    // 200); empty when none came.
    std::string answerBye(int ms, int status);

    // The program's media address and port from its answer.
    const std::string& mediaIp() const { return mediaIp_; }
    int mediaPort() const { return mediaPort_; }
    // The To header of the call (with the program's tag) and its Call-ID.
    const std::string& to() const { return to_; }
    const std::string& callId() const { return callId_; }
    const std::string& fromTag() const { return fromTag_; }

private:
    // Sends the request until an answer comes (every 500 ms, as over UDP),
    // and takes provisional answers until a final one; the final answer
    // (untilRinging: or the first provisional one beyond 100 Trying).
    std::string transaction(const std::string& text, int timeoutMs, bool untilRinging = false);
    void acknowledge(const std::string& answer, int cseq);
    // A request of the call (re-INVITE, UPDATE) with the offer: its final
    // answer kept, atAnswer run as it came, a 2xx's media place taken.
    // The answer's status (0 none).
    int offerInCall(const std::string& method, const std::string& offer, const std::function<void()>& atAnswer,
                    int timeoutMs);
    void takeAnswer(const std::string& answer);
    void startCall(const std::string& host, int port);
    // The next message from the program within ms (one datagram, or one
    // message framed off the connection); false when none came.
    bool nextMessage(int ms, std::string& message);
    // Over TCP: a socket bound to localIp (a new port), and connected.
    bool bindSocket();
    bool connectStream();

    Transport transport_;
    int fd_ = -1;
    int port_ = 0;
    bool connected_ = false;  // TCP: the connection is up
    bool streamUsed_ = false; // TCP: the socket was connected once
    std::string stream_;      // TCP: what came and is not yet a whole message
    std::string localIp_;
    std::string host_;
    int remotePort_ = 0;
    std::string callId_;
    std::string fromTag_;
    std::string to_;
    int cseq_ = 0;
    int branches_ = 0;
    std::string mediaIp_;
    int mediaPort_ = 0;
    Clock::time_point byeSent_{};
    std::string invite_;  // the INVITE that rings
    int cancelStatus_ = 0;
    std::string lastAnswer_;
    Clock::time_point answeredAt_{};
    Clock::time_point requestSent_{};
    std::map<int, Clock::time_point> answerTimes_;
    std::atomic<bool> answeredAtAll_{false};
};

// Both requests that carry a peer's offer within the call, and their names
// (as test names take them).
constexpr SipCaller::OfferBy kEveryOfferBy[] = {SipCaller::OfferBy::ReInvite, SipCaller::OfferBy::Update};
inline const char* offerByName(SipCaller::OfferBy by) {
    return by == SipCaller::OfferBy::ReInvite ? "ReInvite" : "Update";
}
inline void PrintTo(SipCaller::OfferBy by, std::ostream* os) { *os << offerByName(by); }

}  // namespace vexatest
