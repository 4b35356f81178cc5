// The torture messages of RFC 4475, written from its text, sent over UDP:
// none may crash the layer, the valid ones are processed, the invalid ones
// are rejected (or dropped when no answer can be built).
//
// The top Via's sent-by is replaced by the test's own address (@VIA@) so
// that answers come back; everything else follows the RFC's messages, with
// the long strings shortened where only their shape matters. @LEN@ is the
// body length.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <thread>
#include <unistd.h>

#include "SipTestAgent.h"

using namespace siptest;

namespace {

enum class Expect {
    Status,      // exactly this status first
    Rejected,    // a status of 400 or more, or nothing
    Dropped,     // no answer at all
    Answered,    // a valid request: any answer but 400; no answer at all fails
    Any          // valid, but beyond what the parser takes: any answer or none, no harm
};

struct Torture {
    const char* name;
    const char* text;
    Expect expect;
    int status;
};

const Torture kMessages[] = {
    // 3.1.1.1 A short tortuous INVITE.
    {"wsinv",
     "INVITE sip:vivekg@chair-dnrc.example.com;unknownparam SIP/2.0\n"
     "TO :\n"
     " sip:vivekg@chair-dnrc.example.com ;   tag    = 1918181833n\n"
     "from   : \"J Rosenberg \\\\\\\"\"       <sip:jdrosen@example.com>\n"
     "  ;\n"
     "  tag = 98asjd8\n"
     "MaX-fOrWaRdS: 0068\n"
     "Call-ID: wsinv.ndaksdj@192.0.2.1\n"
     "Content-Length   : @LEN@\n"
     "cseq: 0009\n"
     "  INVITE\n"
     "Via  : SIP  /   2.0\n"
     " /UDP\n"
     "    @VIA@;branch=390skdjuw\n"
     "s :\n"
     "NewFangledHeader:   newfangled value\n"
     " continued newfangled value\n"
     "UnknownHeaderWithUnusualValue: ;;,,;;,;\n"
     "Content-Type: application/sdp\n"
     "Route:\n"
     " <sip:services.example.com;lr;unknownwith=value;unknown-no-value>\n"
     "v:  SIP  / 2.0  / TCP     spindle.example.com   ;\n"
     "  branch  =   z9hG4bK9ikj8  ,\n"
     " SIP  /    2.0   / UDP  192.168.255.111   ; branch=\n"
     " z9hG4bK30239\n"
     "m:\"Quoted string \\\"\\\"\" <sip:jdrosen@example.com> ; newparam =\n"
     "      newvalue ;\n"
     "  secondparam ; q = 0.33\n"
     "\n"
     "v=0\n"
     "o=mhandley 29739 7272939 IN IP4 192.0.2.3\n"
     "s=-\n"
     "c=IN IP4 192.0.2.4\n"
     "t=0 0\n"
     "m=audio 49217 RTP/AVP 0 12\n"
     "m=video 3227 RTP/AVP 31\n"
     "a=rtpmap:31 LPC\n",
     Expect::Answered, 0},
    // 3.1.1.2 Wide range of valid characters, an escaped NUL octet in the To
    // display name among them: a valid request of an unknown method.
    {"intmeth",
     "!interesting-Method0123456789_*+`.%indeed'~ sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*:&it+has=1,weird!*pas$wo~d_too.(doesn't-it)@example.com SIP/2.0\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bK-.!%66*_+`'~\n"
     "To: \"BEL:\\\x07 NUL:\\\x00 DEL:\\\x7F\" <sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*@example.com>\n"
     "From: token1~` token2'+_ token3*%!.- <sip:mundane@example.com>;fromParam''~+*_!.-%=\"\xD1\x80\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0\xD1\x8E\xD1\x89\xD0\xB8\xD0\xB9\";tag=_token~1'+`*%!-.\n"
     "Call-ID: intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{\n"
     "CSeq: 139122385 !interesting-Method0123456789_*+`.%indeed'~\n"
     "Max-Forwards: 255\n"
     "extensionHeader-!.%*+_`'~:\xEF\xBB\xBF\xE5\xA4\xA7\xE5\x81\x9C\xE9\x9B\xBB\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Status, 501},
    // 3.1.1.3 Valid use of the % escaping mechanism.
    {"esc01",
     "OPTIONS sip:%73ip%3Auser%40example.com@example.net SIP/2.0\n"
     "To: sip:%75se%72@example.com\n"
     "From: <sip:I%20have%20spaces@example.net>;tag=938\n"
     "Max-Forwards: 87\n"
     "i: esc01.239409asdfakjkn23onasd0-3234\n"
     "CSeq: 234234 OPTIONS\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "C: application/sdp\n"
     "Contact:\n"
     "  <sip:cal%6Cer@host5.example.net;%6C%72;n%61me=v%61lue%25%34%31>\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Status, 200},
    // 3.1.1.4 Escaped nulls in URIs.
    {"escnull",
     "REGISTER sip:example.com SIP/2.0\n"
     "To: sip:null-%00-null@example.com\n"
     "From: sip:null-%00-null@example.com;tag=839923423\n"
     "Max-Forwards: 70\n"
     "Call-ID: escnull.39203ndfvkjdasfkq3w4otrq0adsfdfnavd\n"
     "CSeq: 14398234 REGISTER\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Contact: <sip:%00@host5.example.com>\n"
     "Contact: <sip:%00%00@host5.example.com>\n"
     "L:0\n"
     "\n",
     Expect::Status, 405},
    // 3.1.1.5 Use of % when it is not an escape.
    {"esc02",
     "RE%47IST%45R sip:registrar.example.com SIP/2.0\n"
     "To: \"%Z%45\" <sip:resource@example.com>\n"
     "From: \"%Z%45\" <sip:resource@example.com>;tag=f232jadfj23\n"
     "Call-ID: esc02.asdfnqwo34rq23i34jrjasdcnl23nrlknsdf\n"
     "Via: SIP/2.0/TCP @VIA@;branch=z9hG4bK209asdjf\n"
     "CSeq: 29344 RE%47IST%45R\n"
     "Max-Forwards: 70\n"
     "Contact: <sip:alias1@host1.example.com>\n"
     "C%6Fntact: <sip:alias2@host2.example.com>\n"
     "Contact: <sip:alias3@host3.example.com>\n"
     "l: 0\n"
     "\n",
     Expect::Answered, 0},
    // 3.1.1.6 Message with no LWS between display name and <.
    {"lwsdisp",
     "OPTIONS sip:user@example.com SIP/2.0\n"
     "To: sip:user@example.com\n"
     "From: caller<sip:caller@example.com>;tag=323\n"
     "Max-Forwards: 70\n"
     "Call-ID: lwsdisp.1234abcd@funky.example.com\n"
     "CSeq: 60 OPTIONS\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "l: 0\n"
     "\n",
     Expect::Status, 200},
    // 3.1.1.7 Long values in header fields (shortened, same shape).
    {"longreq",
     "INVITE sip:user@example.com SIP/2.0\n"
     "To: \"I have a user name of extremeextremeextremeextremeextremeextremeextremeextremeextremeextremeextremeextreme proportion\"<sip:user@example.com:6000;unknownparam1=verylonghostvaluethisisverylonghostvaluethisisverylong;longparamnamethisisverylongparamnamethisisverylong=shortvalue;verylongParameterNameWithNoValueverylongParameterNameWithNoValue>\n"
     "F: sip:amazinglylongcallernameamazinglylongcallernameamazinglylongcallername@example.net;tag=12982982982982982982982982982982982982982982982982982982982982982982982982982982982982982982982982982982982982982982982982424;unknownheaderparamnamenamenamenamenamenamenamenamenamenamenamenamename=unknowheaderparamvaluevaluevaluevaluevaluevaluevalue;unknownValuelessparamnameparamnameparamnameparamnameparamname\n"
     "Call-ID: longreq.onereallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallylongcallid\n"
     "CSeq: 3882340 INVITE\n"
     "Unknown-LongLongLongLongLongLongLongLongLongLongLongLongLongLongLongLongLongLongLong-Name: unknown-longlonglonglonglonglonglonglonglonglonglonglonglonglonglonglonglong-value; unknown-longlonglonglonglonglonglonglonglonglonglong-parameter-name = unknown-longlonglonglonglonglonglonglonglonglonglonglong-parameter-value\n"
     "Via: SIP/2.0/TCP sip33.example.com\n"
     "v: SIP/2.0/TCP sip32.example.com\n"
     "V: SIP/2.0/TCP sip31.example.com\n"
     "Via: SIP/2.0/TCP sip30.example.com\n"
     "ViA: SIP/2.0/TCP sip29.example.com\n"
     "VIa: SIP/2.0/TCP sip28.example.com\n"
     "Max-Forwards: 70\n"
     "Contact: <sip:amazinglylongcallernameamazinglylongcallername@host5.example.net>\n"
     "Content-Type: application/sdp\n"
     "l: @LEN@\n"
     "\n"
     "v=0\n"
     "o=mhandley 29739 7272939 IN IP4 192.0.2.1\n"
     "s=-\n"
     "c=IN IP4 192.0.2.1\n"
     "t=0 0\n"
     "m=audio 49217 RTP/AVP 0 12\n"
     "m=video 3227 RTP/AVP 31\n"
     "a=rtpmap:31 LPC\n",
     Expect::Dropped, 0},  // its top Via is not ours: the answer goes elsewhere
    // 3.1.1.8 Extra trailing octets in a UDP datagram.
    {"dblreq",
     "REGISTER sip:example.com SIP/2.0\n"
     "To: sip:j.user@example.com\n"
     "From: sip:j.user@example.com;tag=43251j3j324\n"
     "Max-Forwards: 8\n"
     "I: dblreq.0ha0isndaksdj99sdfafnl3lk233412\n"
     "Contact: sip:j.user@host.example.com\n"
     "CSeq: 8 REGISTER\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw23492\n"
     "Content-Length: 0\n"
     "\n"
     "INVITE sip:joe@example.com SIP/2.0\n"
     "t: sip:joe@example.com\n"
     "From: sip:caller@example.net;tag=141334\n"
     "Max-Forwards: 8\n"
     "Call-ID: dblreq.0ha0isnda977644900765@192.0.2.15\n"
     "CSeq: 8 INVITE\n"
     "Via: SIP/2.0/UDP 192.0.2.15;branch=z9hG4bKkdjuw380234\n"
     "Content-Type: application/sdp\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Status, 405},
    // 3.1.1.9 Semicolon-separated parameters in the URI user part.
    {"semiuri",
     "OPTIONS sip:user;par=u%40example.net@example.com SIP/2.0\n"
     "To: sip:j_user@example.com\n"
     "From: sip:caller@example.org;tag=33242\n"
     "Max-Forwards: 3\n"
     "Call-ID: semiuri.0ha0isndaksdj\n"
     "CSeq: 8 OPTIONS\n"
     "Accept: application/sdp, application/pkcs7-mime,\n"
     "        multipart/mixed, multipart/signed,\n"
     "        message/sip, message/sipfrag\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "l: 0\n"
     "\n",
     Expect::Status, 200},
    // 3.1.1.10 Varied and unknown transport types.
    {"transports",
     "OPTIONS sip:user@example.com SIP/2.0\n"
     "To: sip:user@example.com\n"
     "From: <sip:caller@example.com>;tag=323\n"
     "Max-Forwards: 70\n"
     "Call-ID: transports.kijh4akdnaqjkwendsasfdj\n"
     "Accept: application/sdp\n"
     "CSeq: 60 OPTIONS\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Via: SIP/2.0/SCTP t2.example.com;branch=z9hG4bKklasjdhf\n"
     "Via: SIP/2.0/TLS t3.example.com;branch=z9hG4bK2980unddj\n"
     "Via: SIP/2.0/UNKNOWN t4.example.com;branch=z9hG4bKasd0f3en\n"
     "Via: SIP/2.0/TCP t5.example.com;branch=z9hG4bK0a9idfnee\n"
     "l: 0\n"
     "\n",
     Expect::Status, 200},
    // 3.1.1.11 Multipart MIME message.
    {"mpart01",
     "MESSAGE sip:kumiko@example.org SIP/2.0\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bK-161-277-1\n"
     "Max-Forwards: 70\n"
     "From: <sip:fluffy@example.com>;tag=2fb0dcc9\n"
     "To: <sip:kumiko@example.org>\n"
     "Call-ID: mpart01.3848276298220188511\n"
     "CSeq: 1 MESSAGE\n"
     "Content-Type: multipart/signed;protocol=\"application/pkcs7-signature\";micalg=sha1;boundary=boundary42\n"
     "Content-Length: @LEN@\n"
     "\n"
     "--boundary42\n"
     "Content-Type: text/plain\n"
     "\n"
     "Hello\n"
     "--boundary42\n"
     "Content-Type: application/pkcs7-signature; name=smime.p7s\n"
     "Content-Transfer-Encoding: binary\n"
     "\n"
     "abc\n"
     "--boundary42--\n",
     Expect::Answered, 0},
    // 3.1.1.12 Unusual reason phrase (a response nobody asked for).
    {"unreason",
     "SIP/2.0 200 = 2**3 * 5**2 \xD0\xBD\xD0\xBE \xD1\x81\xD1\x82\xD0\xBE \xD0\xB4\xD0\xB5\xD0\xB2\xD1\x8F\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bK-39234-23523\n"
     "Call-ID: unreason.1234ksdfak3j2erwedfsASdf\n"
     "CSeq: 35 INVITE\n"
     "From: sip:user@example.com;tag=11141343\n"
     "To: sip:user@example.edu;tag=2229\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Dropped, 0},
    // 3.1.1.13 Empty reason phrase.
    {"noreason",
     "SIP/2.0 100 \n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bK-39234-23523\n"
     "Call-ID: noreason.asndj203insdf99223ndf\n"
     "CSeq: 35 INVITE\n"
     "From: <sip:user@example.com>;tag=39ansfi3\n"
     "To: <sip:user@example.edu>;tag=902jndnke3\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Dropped, 0},
    // 3.1.2.1 Extraneous header field separators.
    {"badinv01",
     "INVITE sip:user@example.com SIP/2.0\n"
     "To: sip:j.user@example.com\n"
     "From: sip:caller@example.net;;tag=134161461246\n"
     "Max-Forwards: 7\n"
     "Call-ID: badinv01.0ha0isndaksdjasdf3234nas\n"
     "CSeq: 8 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;;,;,,\n"
     "Contact: \"Joe\" <sip:joe@example.org>;;;;\n"
     "Content-Length: @LEN@\n"
     "Content-Type: application/sdp\n"
     "\n"
     "v=0\n"
     "o=mhandley 29739 7272939 IN IP4 192.0.2.15\n"
     "s=-\n"
     "c=IN IP4 192.0.2.15\n"
     "t=0 0\n"
     "m=audio 49217 RTP/AVP 0\n",
     Expect::Rejected, 0},
    // 3.1.2.2 Content-Length larger than the message.
    {"clerr",
     "INVITE sip:user@example.com SIP/2.0\n"
     "Max-Forwards: 80\n"
     "To: sip:j.user@example.com\n"
     "From: sip:caller@example.net;tag=93942939o2\n"
     "Contact: <sip:caller@hungry.example.net>\n"
     "Call-ID: clerr.0ha0isndaksdjweiafasdk3\n"
     "CSeq: 8 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bK-39234-23523\n"
     "Content-Type: application/sdp\n"
     "Content-Length: 9999\n"
     "\n"
     "v=0\n"
     "o=mhandley 29739 7272939 IN IP4 192.0.2.155\n"
     "s=-\n"
     "c=IN IP4 192.0.2.155\n"
     "t=0 0\n"
     "m=audio 49217 RTP/AVP 0\n",
     Expect::Status, 400},
    // 3.1.2.3 Negative Content-Length.
    {"scalar02",
     "REGISTER sip:example.com SIP/2.0\n"
     "Via: SIP/2.0/TCP @VIA@;branch=z9hG4bKdf6590\n"
     "Max-Forwards: 70\n"
     "From: <sip:first.last@example.com>;tag=932nasdf\n"
     "To: <sip:first.last@example.com>\n"
     "Call-ID: scalar02.23o0pd9vanlq3wnrlnewofjas9ui32\n"
     "CSeq: 1 REGISTER\n"
     "Contact: <sip:first.last@192.0.2.15>\n"
     "Content-Length: -999\n"
     "\n",
     Expect::Status, 400},
    // 3.1.2.4 Request scalar fields with overlarge values.
    {"scalarlg",
     "REGISTER sip:example.com SIP/2.0\n"
     "Via: SIP/2.0/TCP @VIA@;branch=z9hG4bKdf6590\n"
     "Max-Forwards: 300\n"
     "From: <sip:first.last@example.com>;tag=98asjd8\n"
     "To: <sip:first.last@example.com>\n"
     "Call-ID: scalarlg.98asdh@192.0.2.1\n"
     "CSeq: 36893488147419103232 REGISTER\n"
     "Contact: <sip:first.last@192.0.2.15>;expires=280297596632815\n"
     "Expires: 1020202040404040505050\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Status, 400},
    // 3.1.2.5 Response scalar fields with overlarge values.
    {"scalar1",
     "SIP/2.0 503 Service Unavailable\n"
     "Via: SIP/2.0/TCP @VIA@;branch=z9hG4bKzzxdiwo34sw\n"
     "To: <sip:user@example.com>\n"
     "From: <sip:other@example.net>;tag=2easdjfejw\n"
     "CSeq: 9292394834772304023312 OPTIONS\n"
     "Call-ID: scalar1.08938hjdfaw\n"
     "Retry-After: 949302838503028349304023988\n"
     "Warning: 1812 overture \"In Progress\"\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Dropped, 0},
    // 3.1.2.6 Unterminated quoted string in the display name.
    {"quotbal",
     "INVITE sip:user@example.com SIP/2.0\n"
     "To: \"Mr. J. User <sip:j.user@example.com>\n"
     "From: sip:caller@example.net;tag=93334\n"
     "Max-Forwards: 10\n"
     "Call-ID: quotbal.aksdj\n"
     "Contact: <sip:caller@host59.example.net>\n"
     "CSeq: 8 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Content-Type: application/sdp\n"
     "Content-Length: @LEN@\n"
     "\n"
     "v=0\n"
     "o=mhandley 29739 7272939 IN IP4 192.0.2.15\n"
     "s=-\n"
     "c=IN IP4 192.0.2.15\n"
     "t=0 0\n"
     "m=audio 49217 RTP/AVP 0 12\n",
     Expect::Rejected, 0},
    // 3.1.2.7 <> enclosing the Request-URI.
    {"ltgtruri",
     "INVITE <sip:user@example.com> SIP/2.0\n"
     "To: sip:user@example.com\n"
     "From: sip:caller@example.net;tag=39291\n"
     "Max-Forwards: 23\n"
     "Call-ID: ltgtruri.1@192.0.2.5\n"
     "CSeq: 1 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Contact: <sip:caller@host5.example.net>\n"
     "Content-Type: application/sdp\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Status, 400},
    // 3.1.2.8 Malformed SIP Request-URI (embedded LWS).
    {"lwsruri",
     "INVITE sip:user@example.com; lr SIP/2.0\n"
     "To: sip:user@example.com;tag=3xfe-9921883-z9f\n"
     "From: sip:caller@example.net;tag=231413434\n"
     "Max-Forwards: 5\n"
     "Call-ID: lwsruri.asdfasdoeoi2323-asdfwrn23-asd834rk423\n"
     "CSeq: 2130706432 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw2395\n"
     "Contact: <sip:caller@host1.example.net>\n"
     "Content-Type: application/sdp\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Status, 400},
    // 3.1.2.9 Multiple SP separating Request-Line elements.
    {"lwsstart",
     "INVITE  sip:user@example.com  SIP/2.0\n"
     "Max-Forwards: 8\n"
     "To: sip:user@example.com\n"
     "From: sip:caller@example.net;tag=8814\n"
     "Call-ID: lwsstart.dfknq234oi243099adsdfnawe3@example.com\n"
     "CSeq: 1893884 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw3923\n"
     "Contact: <sip:caller@host1.example.net>\n"
     "Content-Type: application/sdp\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Status, 400},
    // 3.1.2.10 SP characters at the end of the Request-Line.
    {"trws",
     "OPTIONS sip:remote-target@example.com SIP/2.0  \n"
     "Via: SIP/2.0/TCP @VIA@;branch=z9hG4bKkdjuw\n"
     "Max-Forwards: 70\n"
     "From: <sip:remote-target@example.com>;tag=12312\n"
     "To: <sip:remote-target@example.com>\n"
     "Call-ID: trws.oicu34ewrwerpsd3kdaxr\n"
     "CSeq: 23 OPTIONS\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Rejected, 0},
    // 3.1.2.11 Escaped headers in the SIP Request-URI.
    {"escruri",
     "INVITE sip:user@example.com?Route=%3Csip:example.com%3E SIP/2.0\n"
     "To: sip:user@example.com\n"
     "From: sip:caller@example.net;tag=341518\n"
     "Max-Forwards: 7\n"
     "Contact: <sip:caller@host39923.example.net>\n"
     "Call-ID: escruri.23940-asdfhj-aje3br-234q098w-fawerh2q-h4n5\n"
     "CSeq: 149209342 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Content-Type: application/sdp\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Status, 400},
    // 3.1.2.12 Invalid time zone in the Date header (may be accepted).
    {"baddate",
     "INVITE sip:user@example.com SIP/2.0\n"
     "To: sip:user@example.com\n"
     "From: sip:caller@example.net;tag=2234923\n"
     "Max-Forwards: 70\n"
     "Call-ID: baddate.239423mnsadf3j23lj42--sedfnm234\n"
     "CSeq: 1392934 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Date: Fri, 01 Jan 2010 16:00:00 EST\n"
     "Contact: <sip:caller@host5.example.net>\n"
     "Content-Type: application/sdp\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Answered, 0},
    // 3.1.2.13 Failure to enclose a name-addr URI in <>.
    {"regbadct",
     "REGISTER sip:example.com SIP/2.0\n"
     "To: sip:user@example.com\n"
     "From: sip:user@example.com;tag=998332\n"
     "Max-Forwards: 70\n"
     "Call-ID: regbadct.k345asrl3fdbv@10.0.0.1\n"
     "CSeq: 1 REGISTER\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Contact: sip:user@example.com?Route=%3Csip:sip.example.com%3E\n"
     "l: 0\n"
     "\n",
     Expect::Rejected, 0},
    // 3.1.2.14 Spaces within addr-spec.
    {"badaspec",
     "OPTIONS sip:user@example.org SIP/2.0\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Max-Forwards: 70\n"
     "From: \"Bell, Alexander\" <sip:a.g.bell@example.com>;tag=433423\n"
     "To: \"Watson, Thomas\" < sip:t.watson@example.org >\n"
     "Call-ID: badaspec.sdf0234n2nds0a099u23h3hnnw009cdkne3\n"
     "Accept: application/sdp\n"
     "CSeq: 3923239 OPTIONS\n"
     "l: 0\n"
     "\n",
     Expect::Rejected, 0},
    // 3.1.2.15 Non-token characters in an unquoted display name.
    {"baddn",
     "OPTIONS sip:t.watson@example.org SIP/2.0\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Max-Forwards: 70\n"
     "From: Bell, Alexander <sip:a.g.bell@example.com>;tag=43\n"
     "To: Watson, Thomas <sip:t.watson@example.org>\n"
     "Call-ID: baddn.31415@c.example.com\n"
     "Accept: application/sdp\n"
     "CSeq: 3923239 OPTIONS\n"
     "l: 0\n"
     "\n",
     Expect::Rejected, 0},
    // 3.1.2.16 Unknown protocol version.
    {"badvers",
     "OPTIONS sip:t.watson@example.org SIP/7.0\n"
     "Via:     SIP/7.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Max-Forwards:     70\n"
     "From:    A. Bell <sip:a.g.bell@example.com>;tag=qweoiqpe\n"
     "To:      T. Watson <sip:t.watson@example.org>\n"
     "Call-ID: badvers.31417@c.example.com\n"
     "CSeq:    1 OPTIONS\n"
     "l: 0\n"
     "\n",
     Expect::Rejected, 0},
    // 3.1.2.17 Start line and CSeq method mismatch.
    {"mismatch01",
     "OPTIONS sip:user@example.com SIP/2.0\n"
     "To: sip:j.user@example.com\n"
     "From: sip:caller@example.net;tag=34525\n"
     "Max-Forwards: 6\n"
     "Call-ID: mismatch01.dj0234sxdfl3\n"
     "CSeq: 8 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "l: 0\n"
     "\n",
     Expect::Status, 400},
    // 3.1.2.18 Unknown method with CSeq method mismatch.
    {"mismatch02",
     "NEWMETHOD sip:user@example.com SIP/2.0\n"
     "To: sip:j.user@example.com\n"
     "From: sip:caller@example.net;tag=34525\n"
     "Max-Forwards: 6\n"
     "Call-ID: mismatch02.dj0234sxdfl3\n"
     "CSeq: 8 INVITE\n"
     "Contact: <sip:caller@host.example.net>\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Content-Type: application/sdp\n"
     "l: 0\n"
     "\n",
     Expect::Rejected, 0},
    // 3.1.2.19 Overlarge response code.
    {"bigcode",
     "SIP/2.0 4294967301 better not break the receiver\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bK39234-23523\n"
     "Call-ID: bigcode.asdof3uj203asdnf3429uasdhfas3ehjasdfas9i\n"
     "CSeq: 353494 INVITE\n"
     "From: <sip:user@example.com>;tag=39ansfi3\n"
     "To: <sip:user@example.edu>;tag=902jndnke3\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Dropped, 0},
    // 3.2.1 Missing transaction identifier (no branch, RFC 2543 style): accepted.
    {"badbranch",
     "OPTIONS sip:user@example.com SIP/2.0\n"
     "To: sip:user@example.com\n"
     "From: sip:caller@example.org;tag=33242\n"
     "Max-Forwards: 3\n"
     "Via: SIP/2.0/UDP @VIA@\n"
     "Call-ID: badbranch.sadonfo23i420jv0as0derf3j3n\n"
     "CSeq: 8 OPTIONS\n"
     "l: 0\n"
     "\n",
     Expect::Status, 200},
    // 3.3.1 Missing required header fields (no Call-ID, From or To): no answer can be built.
    {"insuf",
     "INVITE sip:user@example.com SIP/2.0\n"
     "CSeq: 193942 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Content-Type: application/sdp\n"
     "l: 0\n"
     "\n",
     Expect::Dropped, 0},
    // 3.3.2 Request-URI with an unknown scheme.
    {"unkscm",
     "OPTIONS nobodyKnowsThisScheme:totallyopaquecontent SIP/2.0\n"
     "To: sip:user@example.com\n"
     "From: sip:caller@example.net;tag=384\n"
     "Max-Forwards: 3\n"
     "Call-ID: unkscm.nasdfasser0q239nwsdfasdkl34\n"
     "CSeq: 3923423 OPTIONS\n"
     "Via: SIP/2.0/TCP @VIA@;branch=z9hG4bKkdjuw\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Rejected, 0},
    // 3.3.3 Request-URI with a known but atypical scheme.
    {"novelsc",
     "OPTIONS soap.beep://192.0.2.103:3002 SIP/2.0\n"
     "To: sip:user@example.com\n"
     "From: sip:caller@example.net;tag=384\n"
     "Max-Forwards: 3\n"
     "Call-ID: novelsc.asdfasser0q239nwsdfasdkl34\n"
     "CSeq: 3923423 OPTIONS\n"
     "Via: SIP/2.0/TCP @VIA@;branch=z9hG4bKkdjuw\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Rejected, 0},
    // 3.3.4 Unknown URI schemes in header fields: valid.
    {"unksm2",
     "REGISTER sip:example.com SIP/2.0\n"
     "To: isbn:2983792873\n"
     "From: <http://www.example.com>;tag=3234233\n"
     "Call-ID: unksm2.daksdj@hyphenated-host.example.com\n"
     "CSeq: 234902 REGISTER\n"
     "Max-Forwards: 70\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Contact: <name:John_Smith>\n"
     "l: 0\n"
     "\n",
     Expect::Answered, 0},
    // 3.3.5 Proxy-Require and Require.
    {"bext01",
     "OPTIONS sip:user@example.com SIP/2.0\n"
     "To: sip:j_user@example.com\n"
     "From: sip:caller@example.net;tag=242etr\n"
     "Max-Forwards: 6\n"
     "Call-ID: bext01.0ha0isndaksdj\n"
     "Require: nothingSupportsThis, nothingSupportsThisEither\n"
     "Proxy-Require: noProxiesSupportThis, norDoAnyProxiesSupportThis\n"
     "CSeq: 8 OPTIONS\n"
     "Via: SIP/2.0/TLS @VIA@;branch=z9hG4bKkdjuw\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Status, 420},
    // 3.3.6 Unknown Content-Type.
    {"invut",
     "INVITE sip:user@example.com SIP/2.0\n"
     "Contact: <sip:caller@host5.example.net>\n"
     "To: sip:j.user@example.com\n"
     "From: sip:caller@example.net;tag=8392034\n"
     "Max-Forwards: 70\n"
     "Call-ID: invut.0ha0isndaksdjadsfij34n23d\n"
     "CSeq: 235448 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Content-Type: application/unknownformat\n"
     "Content-Length: @LEN@\n"
     "\n"
     "<audio>\n"
     " <pcmu port=\"443\"/>\n"
     "</audio>\n",
     Expect::Status, 415},
    // 3.3.7 Unknown authorization scheme: valid.
    {"regaut01",
     "REGISTER sip:example.com SIP/2.0\n"
     "To: sip:j.user@example.com\n"
     "From: sip:j.user@example.com;tag=87321hj23128\n"
     "Max-Forwards: 8\n"
     "Call-ID: regaut01.0ha0isndaksdj\n"
     "CSeq: 9338 REGISTER\n"
     "Via: SIP/2.0/TCP @VIA@;branch=z9hG4bKkdjuw\n"
     "Authorization: NoOneKnowsThisScheme opaque-data=here\n"
     "Content-Length:0\n"
     "\n",
     Expect::Status, 405},
    // 3.3.8 Multiple values in single-value required fields.
    {"multi01",
     "INVITE sip:user@company.com SIP/2.0\n"
     "Contact: <sip:caller@host25.example.net>\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Max-Forwards: 70\n"
     "CSeq: 5 INVITE\n"
     "Call-ID: multi01.98asdh@192.0.2.1\n"
     "CSeq: 59 INVITE\n"
     "Call-ID: multi01.98asdh@192.0.2.2\n"
     "From: sip:caller@example.com;tag=3413415\n"
     "To: sip:user@example.com\n"
     "To: sip:other@example.net\n"
     "From: sip:caller@example.net;tag=2923420123\n"
     "Content-Type: application/sdp\n"
     "l: 0\n"
     "\n",
     Expect::Status, 400},
    // 3.3.9 Multiple Content-Length values.
    {"mcl01",
     "OPTIONS sip:user@example.com SIP/2.0\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "To: sip:user@example.com\n"
     "From: sip:caller@example.net;tag=34525\n"
     "Max-Forwards: 6\n"
     "Call-ID: mcl01.fhn2323orihawfdoa3o4r52o3irsdf\n"
     "CSeq: 15932 OPTIONS\n"
     "Content-Length: 13\n"
     "Max-Forwards: 60\n"
     "Content-Length: 5\n"
     "Content-Type: text/plain\n"
     "\n"
     "There's no way to know how many octets are supposed to be here.\n",
     Expect::Status, 400},
    // 3.3.10 200 OK response with a broadcast Via header field value.
    {"bcast",
     "SIP/2.0 200 OK\n"
     "Via: SIP/2.0/UDP 192.0.2.198;branch=z9hG4bK1324923\n"
     "Via: SIP/2.0/UDP 255.255.255.255;branch=z9hG4bK1saber23\n"
     "Call-ID: bcast.0384840201234ksdfak3j2erwedfsASdf\n"
     "CSeq: 35 INVITE\n"
     "From: sip:user@example.com;tag=11141343\n"
     "To: sip:user@example.edu;tag=2229\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Dropped, 0},
    // 3.3.11 Max-Forwards of zero on OPTIONS: a user agent may answer.
    {"zeromf",
     "OPTIONS sip:user@example.com SIP/2.0\n"
     "To: sip:user@example.com\n"
     "From: sip:caller@example.net;tag=3ghsd41\n"
     "Call-ID: zeromf.jfasdlfnm2o2l43r5u0asdfas\n"
     "CSeq: 39234321 OPTIONS\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Max-Forwards: 0\n"
     "Content-Length: 0\n"
     "\n",
     Expect::Status, 200},
    // 3.3.12 REGISTER with a contact parameter.
    {"cparam01",
     "REGISTER sip:example.com SIP/2.0\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Max-Forwards: 70\n"
     "From: sip:watson@example.com;tag=DkfVgjkrtMwaerKKpe\n"
     "To: sip:watson@example.com\n"
     "Call-ID: cparam01.70710@saturn.example.com\n"
     "CSeq: 2 REGISTER\n"
     "Contact: sip:+19725552222@gw1.example.net;unknownparam\n"
     "l: 0\n"
     "\n",
     Expect::Status, 405},
    // 3.3.15 Unacceptable Accept offering.
    {"sdp01",
     "INVITE sip:user@example.com SIP/2.0\n"
     "To: sip:j_user@example.com\n"
     "Contact: <sip:caller@host15.example.net>\n"
     "From: sip:caller@example.net;tag=234\n"
     "Max-Forwards: 5\n"
     "Call-ID: sdp01.ndaksdj9342dasdd\n"
     "Accept: text/nobodyKnowsThis\n"
     "CSeq: 8 INVITE\n"
     "Via: SIP/2.0/UDP @VIA@;branch=z9hG4bKkdjuw\n"
     "Content-Length: @LEN@\n"
     "Content-Type: application/sdp\n"
     "\n"
     "v=0\n"
     "o=mhandley 29739 7272939 IN IP4 192.0.2.5\n"
     "s=-\n"
     "c=IN IP4 192.0.2.5\n"
     "t=0 0\n"
     "m=audio 49217 RTP/AVP 0\n",
     Expect::Answered, 0},
    // 3.4.1 INVITE with RFC 2543 syntax.
    {"inv2543",
     "INVITE sip:UserB@example.com SIP/2.0\n"
     "Via: SIP/2.0/UDP @VIA@\n"
     "From: BigGuy <sip:UserA@example.com>\n"
     "To: LittleGuy <sip:UserB@example.com>\n"
     "Call-ID: inv2543.12345601@here.example.com\n"
     "CSeq: 1 INVITE\n"
     "Contact: <sip:UserA@192.0.2.195>\n"
     "Content-Type: application/sdp\n"
     "Content-Length: @LEN@\n"
     "\n"
     "v=0\n"
     "o=UserA 2890844526 2890844526 IN IP4 here.example.com\n"
     "s=Session SDP\n"
     "c=IN IP4 192.0.2.195\n"
     "t=0 0\n"
     "m=audio 49172 RTP/AVP 0\n"
     "a=rtpmap:0 PCMU/8000\n",
     Expect::Answered, 0},
};

// The message with CRLF line ends, our address in the top Via and the body length.
std::string prepare(const Torture& t, int port) {
    std::string text;
    // The intmeth case holds a NUL octet: take the full literal.
    const char* p = t.text;
    size_t length = std::strlen(p);
    if (std::strcmp(t.name, "intmeth") == 0) {
        const char* end = std::strstr(p + length + 1, "\nContent-Length: 0\n\n");
        length = end != nullptr ? static_cast<size_t>(end - p) + std::strlen("\nContent-Length: 0\n\n") : length;
    }
    for (size_t i = 0; i < length; ++i) {
        if (p[i] == '\n') text += "\r\n";
        else text.push_back(p[i]);
    }
    const std::string via = "127.0.0.1:" + std::to_string(port) + ";rport";
    for (size_t at = text.find("@VIA@"); at != std::string::npos; at = text.find("@VIA@"))
        text.replace(at, 5, via);
    // All messages come from one address here: a branch of their own keeps
    // them from matching each other's transactions.
    const size_t branch = text.find("branch=");
    if (branch != std::string::npos) {
        const size_t end = text.find_first_of(";, \r", branch);
        text.insert(end == std::string::npos ? text.size() : end, std::string(".") + t.name);
    }
    const size_t bodyStart = text.find("\r\n\r\n");
    const size_t body = bodyStart == std::string::npos ? 0 : text.size() - bodyStart - 4;
    for (size_t at = text.find("@LEN@"); at != std::string::npos; at = text.find("@LEN@"))
        text.replace(at, 5, std::to_string(body));
    return text;
}

// The Call-ID of a message (full or compact header name, first one).
std::string callIdOf(const std::string& text) {
    size_t pos = text.find("\r\n");
    while (pos != std::string::npos && pos + 2 < text.size()) {
        const size_t start = pos + 2;
        const size_t eol = text.find("\r\n", start);
        if (eol == start) break;  // end of the header
        const std::string line = text.substr(start, eol - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            if (strcasecmp(name.c_str(), "call-id") == 0 || strcasecmp(name.c_str(), "i") == 0) {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                return line.substr(v);
            }
        }
        pos = eol;
    }
    return {};
}

// First status line of an answer to the message with that Call-ID (empty:
// an answer without one), 0 when none came within the time.
int firstStatus(int fd, int timeoutMs, const std::string& callId) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return 0;
        char buf[8192];
        const ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
        if (n < 12) continue;
        buf[n] = '\0';
        if (std::getenv("SIPTEST_VERBOSE") != nullptr) std::fprintf(stderr, "<<<\n%s\n", buf);
        const std::string text(buf, static_cast<size_t>(n));
        // Answers of other messages (a retransmitted final answer to an
        // INVITE nobody acknowledges) are skipped, also while waiting for an
        // answer to a message without a Call-ID.
        if (callIdOf(text) != callId) continue;
        if (std::strncmp(buf, "SIP/2.0 ", 8) != 0) return -1;
        return std::atoi(buf + 8);
    }
}

void drain(int fd) {
    char buf[8192];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) == 1) recv(fd, buf, sizeof buf, 0);
}

}  // namespace

TEST(SipTorture, Rfc4475MessagesAreHandledWithoutHarm) {
    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me));
    socklen_t len = sizeof me;
    getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len);
    sockaddr_in to = me;
    to.sin_port = htons(static_cast<uint16_t>(a.port()));

    // The application's side: requests outside a dialog (OPTIONS, MESSAGE)
    // are answered at once, calls are left ringing.
    std::atomic<bool> stop{false};
    std::thread app([&] {
        while (!stop) {
            Event e(eXosip_event_wait(a.ctx(), 0, 20));
            if (!e) continue;
            if (e->type == EXOSIP_MESSAGE_NEW && e->request != nullptr) {
                eXosip_lock(a.ctx());
                eXosip_options_send_answer(a.ctx(), e->tid, 200, nullptr);
                eXosip_unlock(a.ctx());
            }
        }
    });

    for (const auto& t : kMessages) {
        drain(fd);
        const std::string text = prepare(t, ntohs(me.sin_port));
        ASSERT_EQ(static_cast<ssize_t>(text.size()),
                  sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to))
            << t.name;
        const int status = firstStatus(fd, t.expect == Expect::Status ? 3000 : 600, callIdOf(text));
        if (std::getenv("SIPTEST_VERBOSE") != nullptr) std::fprintf(stderr, "== %s -> %d\n", t.name, status);
        switch (t.expect) {
        case Expect::Status: EXPECT_EQ(t.status, status) << t.name; break;
        case Expect::Rejected: EXPECT_TRUE(status == 0 || status >= 400) << t.name << " got " << status; break;
        case Expect::Dropped: EXPECT_EQ(0, status) << t.name; break;
        case Expect::Answered: EXPECT_TRUE(status >= 100 && status != 400) << t.name << " got " << status; break;
        case Expect::Any: break;
        }
    }

    // Still alive and answering.
    const Torture ping = {"ping",
                          "OPTIONS sip:vexa@127.0.0.1 SIP/2.0\nVia: SIP/2.0/UDP @VIA@;branch=z9hG4bKping\n"
                          "From: <sip:t@127.0.0.1>;tag=1\nTo: <sip:vexa@127.0.0.1>\nCall-ID: ping.1\n"
                          "CSeq: 1 OPTIONS\nMax-Forwards: 70\nContent-Length: 0\n\n",
                          Expect::Status, 200};
    drain(fd);
    const std::string text = prepare(ping, ntohs(me.sin_port));
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    EXPECT_EQ(200, firstStatus(fd, 3000, "ping.1"));
    stop = true;
    app.join();
    close(fd);
}
