#include "CallStateReaction.h"

#include <QCoreApplication>

namespace {

// Texts translated in the context of the class that shows them.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ZuzeWindow)
};

CallStateReaction box(CallStateReaction::Button mic, CallStateReaction::Button connect, CallStateReaction::Icon icon,
                      const QString& text) {
    CallStateReaction r;
    r.mic = mic;
    r.connect = connect;
    r.showBox = true;
    r.icon = icon;
    r.title = Texts::tr("Connect error");
    r.text = text;
    return r;
}

CallStateReaction buttons(CallStateReaction::Button mic, CallStateReaction::Button connect) {
    CallStateReaction r;
    r.mic = mic;
    r.connect = connect;
    return r;
}

}  // namespace

bool CallStateTextIsOn(const QString& text) { return text.compare(QLatin1String("On"), Qt::CaseInsensitive) == 0; }

CallStateReaction ReactionToCallState(int code, const QString& callerName) {
    using R = CallStateReaction;
    const QString tried = Texts::tr("Tried to call ") + callerName;
    switch (code) {
    case CALLCODE_ENDED:
    case CALLCODE_PEER_HUNG_UP:
        return buttons(R::Release, R::Unchanged);
    case CALLCODE_REGISTER_REFUSED:
        return box(R::Unchanged, R::Release, R::Critical, Texts::tr("Wrong user name or password."));
    case CALLCODE_NOT_ANSWERED:
        return box(R::Release, R::Unchanged, R::Critical, Texts::tr("No answer"));
    case CALLCODE_CANNOT_CONNECT:
        return box(R::Unchanged, R::Release, R::Critical, Texts::tr("Can not connect to:\n") + callerName);
    case CALLCODE_UNAVAILABLE:
        return box(R::Release, R::Unchanged, R::Warning, tried + Texts::tr("\nBut that user is not online."));
    case CALLCODE_DECLINED:
        return box(R::Release, R::Unchanged, R::Warning, tried + Texts::tr("\nBut that user cancelled the call."));
    case CALLCODE_BUSY:
        return box(R::Release, R::Unchanged, R::Warning, tried + Texts::tr("\nBut that user is busy."));
    case CALLCODE_NOT_ACCEPTABLE:
        return box(R::Release, R::Unchanged, R::Warning, tried + Texts::tr("\nBut that user refused the requested format."));
    case CALLCODE_NOT_FOUND:
        return box(R::Release, R::Unchanged, R::Warning, tried + Texts::tr("\nBut that user does not seem to exist."));
    case CALLCODE_REMOTE_DISCONNECT:
        return buttons(R::Unchanged, R::Press);
    case CALLCODE_FORBIDDEN:
        return box(R::Release, R::Unchanged, R::Warning, Texts::tr("Call refused by SIP server.\nMaybe you're not registered ?"));
    case CALLCODE_BAD_REQUEST:
        return box(R::Release, R::Unchanged, R::Warning, Texts::tr("Malformed response received."));
    case CALLCODE_SERVER_ERROR:
        return box(R::Unchanged, R::Release, R::Warning, Texts::tr("SIP Server down."));
    case CALLCODE_SENDER_ADOPTED:
    case CALLCODE_COMPAT_WAITING:
        return buttons(R::Press, R::Unchanged);
    case CALLCODE_RECEIVE_TIMEOUT:
        return box(R::Release, R::Unchanged, R::Warning, Texts::tr("Time out.\nNo input stream anymore."));
    case CALLCODE_SRT_LOST:
        return buttons(R::Unchanged, R::Release);
    case CALLCODE_INVITE_FAILED:
        return buttons(R::Release, R::Unchanged);
    case CALLCODE_RECORD_MESSAGE:
        if (callerName.isEmpty()) return {};
        {
            CallStateReaction r = box(R::Unchanged, R::Unchanged, R::Critical, callerName);
            r.title = Texts::tr("Stop");
            return r;
        }
    case CALLCODE_NO_CLOCK_MIC:
        return box(R::Release, R::Unchanged, R::Critical, Texts::tr("! No Audio clock from Audioinput !<br>Check Digital Input"));
    case CALLCODE_NO_CLOCK_CONNECT:
        return box(R::Unchanged, R::Release, R::Critical, Texts::tr("! No Audio clock from Audioinput !<br>Check Digital Input"));
    case CALLCODE_HANG_UP:
        return buttons(R::Release, R::Release);
    case CALLCODE_SERVER_UNREACHABLE:
        return box(R::Unchanged, R::Release, R::Critical, Texts::tr("SIP Server not known,"));
    case CALLCODE_SERVER_TIMEOUT:
        return box(R::Unchanged, R::Release, R::Critical, Texts::tr("Can not register.\nMaybe username or password wrong ?"));
    default:
        return {};
    }
}
