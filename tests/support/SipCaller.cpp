/*
 * Plays the calling side of SIP over one socket: it writes requests as text, sends them, and
 * matches what comes back by CSeq. Requests that wait for an answer go through transaction, which
 * reads with nextMessage and notes the times; ring leaves the INVITE open, and finishRing or
 * cancel take it up from the stored text. The dialog's ids, CSeq number and the remote media place
 * are shared state that startCall and the answers update, so a call has to be started before
 * requests within it make sense.
 */
#include "SipCaller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>

#include "SipMessageText.h"

namespace vexatest {

namespace {

constexpr int kRetransmitMs = 500;  // RFC 3261's T1: a request goes again until answered
constexpr size_t kDatagramBytes = 65535;
constexpr int kTrying = 100;  // hop by hop: says nothing of the program's answer

// Sixteen hex digits with leading zeros kept, plus the terminator, fill the 17 characters. The
// generator is seeded once and then shared by all callers in the process, so their Call-IDs and
// tags come from one sequence.
std::string randomHex() {
    static std::mt19937_64 random(std::random_device{}());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

// "5 INVITE" from the CSeq header.
std::string cseqOf(const std::string& message) { return SipHeader(message, "CSeq"); }

// The CSeq number of a request's text.
std::string cseqNumber(const std::string& request) {
    const std::string cseq = cseqOf(request);
    return cseq.substr(0, cseq.find(' '));
}

// Cuts the first whole message off a TCP stream (by its Content-Length);
// false while none is whole.
bool takeMessage(std::string& stream, std::string& message) {
    // Line breaks ahead of a start line are dropped first. Otherwise a stream that begins with two
    // of them would match the blank line search at 0 and yield an empty header.
    const size_t start = stream.find_first_not_of("\r\n");
    stream.erase(0, start == std::string::npos ? stream.size() : start);
    const size_t end = stream.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::string length = SipHeader(stream.substr(0, end + 4), "Content-Length");
    // With the blank line at 300 and a Content-Length of 120 the message is 300 + 4 + 120 = 424
    // bytes. An empty length counts as 0. Until that many bytes are there the stream keeps them,
    // and what follows them stays for the next cut.
    const size_t total = end + 4 + std::strtoul(length.c_str(), nullptr, 10);
    if (stream.size() < total) return false;
    message = stream.substr(0, total);
    stream.erase(0, total);
    return true;
}

// The value after "name=" in an SDP line of the body, such as "c=IN IP4 x".
std::string sdpLine(const std::string& body, const std::string& prefix) {
    // The line break in front ties the prefix to the start of a line, so the same text in the
    // middle of a line does not match. The first matching line wins, and a last line without a
    // break is taken to the end of the body.
    const size_t at = body.find("\n" + prefix);
    if (at == std::string::npos) return {};
    const size_t start = at + 1 + prefix.size();
    const size_t end = body.find_first_of("\r\n", start);
    return body.substr(start, end - start);
}

}  // namespace

// Nothing is thrown when binding fails; port() then stays 0.
SipCaller::SipCaller(const std::string& localIp, Transport transport) : transport_(transport), localIp_(localIp) {
    bindSocket();
}

// Also used to replace a spent TCP socket, so it closes the old one and drops its half-read bytes,
// which would otherwise be put in front of the new connection's first message.
bool SipCaller::bindSocket() {
    if (fd_ >= 0) close(fd_);
    connected_ = false;
    stream_.clear();
    fd_ = socket(AF_INET, transport_ == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, localIp_.c_str(), &me.sin_addr);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) return false;
    // The address was bound with port 0, which lets the system choose, so the chosen port is read
    // back for the Via and Contact headers.
    socklen_t len = sizeof me;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &len);
    port_ = ntohs(me.sin_port);
    return true;
}

// Does nothing while the connection is up, so request and send can both call it. After a reconnect
// port_ has changed, and text written before it still names the old port.
bool SipCaller::connectStream() {
    if (connected_) return true;
    // A socket that was connected once is made anew (with another port).
    if (streamUsed_ && !bindSocket()) return false;
    streamUsed_ = true;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, host_.c_str(), &to.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(remotePort_));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    return connected_;
}

SipCaller::~SipCaller() {
    if (fd_ >= 0) close(fd_);
}

std::string SipCaller::g722Offer(const std::string& ip, int mediaPort, int version) {
    return "v=0\r\no=peer 1 " + std::to_string(version) + " IN IP4 " + ip + "\r\ns=peer\r\nc=IN IP4 " + ip +
           "\r\nt=0 0\r\nm=audio " + std::to_string(mediaPort) + " RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=sendrecv\r\n";
}

// A colon in the address marks it as IPv6. The place of a direction line decides its scope in SDP:
// before the m= line it holds for the session, after it for that audio stream.
std::string SipCaller::g722Offer(const Offer& offer) {
    const std::string family = offer.ip.find(':') != std::string::npos ? "IP6" : "IP4";
    std::string text = "v=0\r\no=peer 1 " + std::to_string(offer.version) + " IN " + family + " " + offer.ip +
                       "\r\ns=peer\r\nc=IN " + family + " " + offer.ip + "\r\nt=0 0\r\n";
    if (!offer.sessionDirection.empty()) text += "a=" + offer.sessionDirection + "\r\n";
    text += "m=audio " + std::to_string(offer.mediaPort) + " RTP/AVP " + offer.formats + "\r\n" + offer.formatLines;
    if (!offer.mediaDirection.empty()) text += "a=" + offer.mediaDirection + "\r\n";
    return text;
}

// The offer is taken by value, so the caller's own keeps its formats; address, port, version and
// directions go through unchanged.
std::string SipCaller::g729Offer(Offer offer) {
    offer.formats = "18";
    offer.formatLines = "a=rtpmap:18 G729/8000\r\na=fmtp:18 annexb=no\r\n";
    return g722Offer(offer);
}

bool SipCaller::send(const std::string& text) {
    if (transport_ == Transport::Tcp) {
        if (!connectStream()) return false;
        for (size_t done = 0; done < text.size();) {
            // A stream socket may take part of the text, so the loop goes on from what was
            // accepted. MSG_NOSIGNAL turns a connection closed by the other side into an error
            // here instead of a SIGPIPE that would end the test process.
            const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                connected_ = false;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // The UDP socket is not connected, so the destination is given with each datagram; startCall
    // must have set it.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, host_.c_str(), &to.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(remotePort_));
    return sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(text.size());
}

std::string SipCaller::request(const std::string& method, const std::string& body) {
    // An ACK carries the number of the request it acknowledges, while other methods take the next
    // one: after startCall the INVITE is 1, its ACK 1 and a BYE 2.
    const int cseq = method == "ACK" ? cseq_ : ++cseq_;
    // Over TCP the connection is opened first: its port is the Via's.
    if (transport_ == Transport::Tcp) connectStream();
    const std::string me = localIp_ + ":" + std::to_string(port_);
    const bool tcp = transport_ == Transport::Tcp;
    // Each text gets a branch of its own, which makes it a new transaction. To repeat a request,
    // send the same text again rather than building it anew.
    std::string text = method + " sip:vexa@" + host_ + ":" + std::to_string(remotePort_) + " SIP/2.0\r\n" +
                       "Via: SIP/2.0/" + (tcp ? "TCP " : "UDP ") + me + ";branch=z9hG4bK" + fromTag_ + "b" +
                       std::to_string(++branches_) + ";rport\r\n" + "From: \"Peer\" <sip:peer@" + me +
                       ">;tag=" + fromTag_ + "\r\n" + "To: " + to_ + "\r\n" + "Call-ID: " + callId_ + "\r\n" +
                       "CSeq: " + std::to_string(cseq) + " " + method + "\r\n" + "Contact: <sip:peer@" + me +
                       (tcp ? ";transport=tcp" : "") + ">\r\nMax-Forwards: 70\r\n";
    if (!body.empty()) text += "Content-Type: application/sdp\r\n";
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool SipCaller::nextMessage(int ms, std::string& message) {
    // A negative time counts as 0. Messages already cut from the stream's buffer can still be
    // returned then, but the socket is not read.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    char buf[kDatagramBytes];
    for (;;) {
        // One read from the connection may have brought several messages, so the buffer is looked
        // at before waiting; polling first could wait for bytes that have already been read.
        if (transport_ == Transport::Tcp && takeMessage(stream_, message)) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        // The remaining time is slept through so that a caller looping until its own deadline does
        // not spin.
        if (transport_ == Transport::Tcp && !connected_) {
            // No connection: nothing can come.
            std::this_thread::sleep_until(end);
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        // False also covers a poll that failed or was interrupted, so it can come before the time
        // is up; callers check their own deadline and ask again.
        if (poll(&p, 1, static_cast<int>(left)) != 1) return false;
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (transport_ == Transport::Udp) {
            // An empty datagram or a failed read is no message, so the wait goes on with the time
            // left.
            if (n <= 0) continue;
            message.assign(buf, static_cast<size_t>(n));
            return true;
        }
        if (n <= 0) {
            // Marking it down lets the next send open a new connection.
            connected_ = false;  // the program closed the connection
            return false;
        }
        stream_.append(buf, static_cast<size_t>(n));
    }
}

std::string SipCaller::answerBye(int ms, int status) {
    const std::string bye = waitFor("BYE ", "BYE", ms);
    if (!bye.empty()) send(SipAnswerTo(bye, status));
    return bye;
}

// Messages that do not match are read and dropped, so a later wait cannot find them.
std::string SipCaller::waitFor(const std::string& prefix, const std::string& method, int ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        std::string m;
        if (left <= 0 || !nextMessage(static_cast<int>(left), m)) {
            // With time left, false means an early wake-up and the wait goes on, except when the
            // TCP connection is gone.
            if (left <= 0 || (transport_ == Transport::Tcp && !connected_)) return {};
            continue;
        }
        const std::string cseq = cseqOf(m);
        const size_t blank = cseq.find(' ');
        // The method is what follows the blank, "BYE" in "5 BYE". For an answer, whose start line
        // names no method, this tells which request it belongs to.
        if (m.compare(0, prefix.size(), prefix) == 0 && blank != std::string::npos && cseq.substr(blank + 1) == method)
            return m;
    }
}

// Works on the finished text, so a repeat is byte for byte the same request with the same branch.
// The times and flag it resets belong to one request, so answerTimes() speaks of the latest one.
std::string SipCaller::transaction(const std::string& text, int timeoutMs, bool untilRinging) {
    const std::string cseq = cseqOf(text);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool provisional = false;
    answeredAtAll_ = false;
    answerTimes_.clear();
    requestSent_ = Clock::now();
    // Over UDP the request goes again every T1 until an answer comes; a
    // connection carries it once.
    const bool resends = transport_ == Transport::Udp;
    bool sent = false;
    Clock::time_point resend = Clock::now();
    while (Clock::now() < end) {
        // Over UDP an unanswered request goes at 0, 500, 1000 ms and so on; a provisional answer
        // ends the repeats. Over TCP the sent flag holds it to one send.
        if (!provisional && Clock::now() >= resend && (resends || !sent)) {
            // A failed send ends the transaction over TCP, while over UDP the next repeat is
            // another try.
            if (!send(text) && !resends) return {};
            sent = true;
            resend = Clock::now() + std::chrono::milliseconds(kRetransmitMs);
        }
        // The wait is cut short at the next repeat only while one may be due; otherwise it runs to
        // the deadline.
        const Clock::time_point until = provisional || !resends ? end : std::min(end, resend);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        std::string m;
        if (!nextMessage(static_cast<int>(left), m)) {
            if (!resends && !connected_) return {};  // the program closed the connection
            continue;
        }
        // Number and method must both match, which leaves out late answers to earlier requests; a
        // status of 0 leaves out what is no answer.
        if (cseqOf(m) != cseq || SipStatusCode(m) == 0) continue;
        answeredAtAll_ = true;
        // emplace keeps an existing entry, so a repeated 180 does not move the time of the first.
        answerTimes_.emplace(SipStatusCode(m), Clock::now());
        if (SipStatusCode(m) < 200) {
            provisional = true;
            if (untilRinging && SipStatusCode(m) > kTrying) return m;
            continue;
        }
        return m;
    }
    return {};
}

// The number is passed in because cseq_ may have moved on past the INVITE. From and To are copied
// from the answer, which brings in the tag the program added.
void SipCaller::acknowledge(const std::string& answer, int cseq) {
    const std::string me = localIp_ + ":" + std::to_string(port_);
    // A 2xx is acknowledged in a transaction of its own, anything else in the INVITE's.
    const std::string transport = transport_ == Transport::Tcp ? "TCP " : "UDP ";
    // For a status of 300 or more the answer's Via is copied, so the ACK has the INVITE's branch
    // and is matched to it.
    const std::string via = SipStatusCode(answer) < 300 ? "SIP/2.0/" + transport + me + ";branch=z9hG4bK" + fromTag_ + "a" +
                                                         std::to_string(++branches_)
                                                   : SipHeader(answer, "Via");
    const std::string text = "ACK sip:vexa@" + host_ + ":" + std::to_string(remotePort_) + " SIP/2.0\r\nVia: " + via +
                             "\r\nFrom: " + SipHeader(answer, "From") + "\r\nTo: " + SipHeader(answer, "To") +
                             "\r\nCall-ID: " + callId_ + "\r\nCSeq: " + std::to_string(cseq) +
                             " ACK\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    send(text);
}

// A line missing from the answer leaves the earlier value in place, as does an IPv6 c= line for
// the address. atoi stops at the blank, so "4000 RTP/AVP 9" gives 4000.
void SipCaller::takeAnswer(const std::string& answer) {
    const std::string body = SipBody(answer);
    const std::string c = sdpLine(body, "c=IN IP4 ");
    if (!c.empty()) mediaIp_ = c;
    const std::string m = sdpLine(body, "m=audio ");
    if (!m.empty()) mediaPort_ = std::atoi(m.c_str());
}

// To starts without a tag because the program has yet to add its own. branches_ is not reset, so
// it counts on from one call to the next.
void SipCaller::startCall(const std::string& host, int port) {
    host_ = host;
    remotePort_ = port;
    callId_ = randomHex() + "@" + localIp_;
    fromTag_ = randomHex();
    to_ = "<sip:vexa@" + host + ":" + std::to_string(port) + ">";
    cseq_ = 0;
    cancelStatus_ = 0;
}

int SipCaller::call(const std::string& host, int port, const std::string& offer, int timeoutMs) {
    startCall(host, port);
    const std::string invite = request("INVITE", offer);
    const std::string answer = transaction(invite, timeoutMs);
    const int status = SipStatusCode(answer);
    // Stored before the status is checked: after a timeout lastAnswer() is empty and answeredAt()
    // is the time the wait ended.
    lastAnswer_ = answer;
    answeredAt_ = Clock::now();
    if (status == 0) return 0;
    if (status < 300) {
        // Later requests build their To from this, and need the program's tag to be matched to the
        // dialog.
        to_ = SipHeader(answer, "To");
        takeAnswer(answer);
    }
    acknowledge(answer, cseq_);
    return status;
}

int SipCaller::ring(const std::string& host, int port, const std::string& offer, int timeoutMs) {
    startCall(host, port);
    // Kept whole because cancel and finishRing read its headers; both depend on ring having run
    // first.
    invite_ = request("INVITE", offer);
    const std::string answer = transaction(invite_, timeoutMs, true);
    const int status = SipStatusCode(answer);
    if (status >= 200) acknowledge(answer, cseq_);
    // The early dialog the ringing answer opened: requests within the call
    // name the program's tag.
    else if (SipHeader(answer, "To").find(";tag=") != std::string::npos) to_ = SipHeader(answer, "To");
    return status;
}

// Same Via (branch), From, To, Call-ID and CSeq number as the INVITE
// (RFC 3261 9.1), also when requests within the call went meanwhile.
void SipCaller::cancel() {
    // The headers come from the stored INVITE because to_ may have gained a tag and cseq_ may have
    // grown: if the INVITE was 1 and an UPDATE took 2, this still says "1 CANCEL".
    send("CANCEL sip:vexa@" + host_ + ":" + std::to_string(remotePort_) + " SIP/2.0\r\nVia: " +
         SipHeader(invite_, "Via") + "\r\nFrom: " + SipHeader(invite_, "From") + "\r\nTo: " +
         SipHeader(invite_, "To") + "\r\nCall-ID: " + callId_ + "\r\nCSeq: " + cseqNumber(invite_) +
         " CANCEL\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
}

// With 50 the CANCEL goes from another thread 50 ms from now; with -50 it goes now and the call
// returns 50 ms later. The future from std::async waits in its destructor, so a caller who drops
// it waits for the CANCEL right there. This object must outlive that thread.
std::future<void> SipCaller::cancelIn(int offsetMs) {
    if (offsetMs >= 0)
        return std::async(std::launch::async, [this, offsetMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
            cancel();
        });
    cancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(-offsetMs));
    // An already completed future lets the caller wait on it the same way for either sign.
    std::promise<void> sent;
    sent.set_value();
    return sent.get_future();
}

int SipCaller::finishRing(const std::function<void()>& beforeAck, int timeoutMs) {
    // Both answers carry the same number and differ in the method, "1 INVITE" against "1 CANCEL",
    // so the whole CSeq is compared.
    const std::string inviteCseq = cseqOf(invite_);
    const std::string cancelCseq = cseqNumber(invite_) + " CANCEL";
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        std::string m;
        if (!nextMessage(static_cast<int>(left), m)) continue;
        const int status = SipStatusCode(m);
        // Noted in passing, without ending the wait. If the INVITE's final answer comes first, the
        // function returns and cancelStatus_ stays 0.
        if (status >= 200 && cseqOf(m) == cancelCseq) cancelStatus_ = status;
        if (status < 200 || cseqOf(m) != inviteCseq) continue;
        lastAnswer_ = m;
        answeredAt_ = Clock::now();
        if (status < 300) {
            // Runs with lastAnswer() and answeredAt() already set, but mediaIp() and mediaPort()
            // are still from before this answer.
            if (beforeAck) beforeAck();
            to_ = SipHeader(m, "To");
            takeAnswer(m);
        }
        // The number is read from the INVITE, as requests sent while it rang have raised cseq_.
        acknowledge(m, std::atoi(cseqNumber(invite_).c_str()));
        return status;
    }
    return 0;
}

int SipCaller::offerInCall(const std::string& method, const std::string& offer,
                           const std::function<void()>& atAnswer, int timeoutMs) {
    const std::string answer = transaction(request(method, offer), timeoutMs);
    const int status = SipStatusCode(answer);
    lastAnswer_ = answer;
    answeredAt_ = Clock::now();
    if (status == 0) return 0;
    // Runs for a refusal as well as a 2xx, and before the new media place is taken, so the step
    // still sees the old one. It does not run when no answer came.
    if (atAnswer) atAnswer();
    if (status < 300) takeAnswer(answer);
    return status;
}

int SipCaller::reinvite(const std::string& offer, const std::function<void()>& atAnswer, int timeoutMs) {
    const int status = offerInCall("INVITE", offer, atAnswer, timeoutMs);
    // A refused re-INVITE needs its ACK too. cseq_ is still the re-INVITE's number provided
    // atAnswer built no further request on this caller.
    if (status != 0) acknowledge(lastAnswer_, cseq_);
    return status;
}

// An UPDATE is complete with its answer; in SIP only an INVITE is followed by an ACK.
int SipCaller::update(const std::string& offer, const std::function<void()>& atAnswer, int timeoutMs) {
    return offerInCall("UPDATE", offer, atAnswer, timeoutMs);
}

int SipCaller::bye(int timeoutMs) {
    const std::string text = request("BYE");
    // Taken just before the first send, so repeats over UDP do not move it.
    byeSent_ = Clock::now();
    return SipStatusCode(transaction(text, timeoutMs));
}

}  // namespace vexatest
