#include "CallStateReaction.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("ZuzeWindow", text); }

CallStateReaction box(CallStateReaction::Button mic, CallStateReaction::Button connect, CallStateReaction::Icon icon,
                      const QString& text) {
    CallStateReaction r;
    r.mic = mic;
    r.connect = connect;
    r.showBox = true;
    r.icon = icon;
    r.title = tr("Connect error");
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
    const QString tried = tr("Tried to call ") + callerName;
    switch (code) {
    case CALLUPDATE_IDLE:
    case CALLUPDATE_IDLE_AGAIN:
        return buttons(R::Release, R::Unchanged);
    case CALLUPDATE_WRONG_LOGIN:
        return box(R::Unchanged, R::Release, R::Critical, tr("Wrong user name or password."));
    case CALLUPDATE_NO_ANSWER:
        return box(R::Release, R::Unchanged, R::Critical, tr("No answer"));
    case CALLUPDATE_CANNOT_CONNECT:
        return box(R::Unchanged, R::Release, R::Critical, tr("Can not connect to:\n") + callerName);
    case CALLUPDATE_NOT_ONLINE:
        return box(R::Release, R::Unchanged, R::Warning, tried + tr("\nBut that user is not online."));
    case CALLUPDATE_CANCELLED:
        return box(R::Release, R::Unchanged, R::Warning, tried + tr("\nBut that user cancelled the call."));
    case CALLUPDATE_BUSY:
        return box(R::Release, R::Unchanged, R::Warning, tried + tr("\nBut that user is busy."));
    case CALLUPDATE_FORMAT_REFUSED:
        return box(R::Release, R::Unchanged, R::Warning, tried + tr("\nBut that user refused the requested format."));
    case CALLUPDATE_NOT_EXISTING:
        return box(R::Release, R::Unchanged, R::Warning, tried + tr("\nBut that user does not seem to exist."));
    case CALLUPDATE_PRESS_CONNECT:
        return buttons(R::Unchanged, R::Press);
    case CALLUPDATE_REFUSED_BY_SERVER:
        return box(R::Release, R::Unchanged, R::Warning, tr("Call refused by SIP server.\nMaybe you're not registered ?"));
    case CALLUPDATE_MALFORMED:
        return box(R::Release, R::Unchanged, R::Warning, tr("Malformed response received."));
    case CALLUPDATE_SERVER_DOWN:
        return box(R::Unchanged, R::Release, R::Warning, tr("SIP Server down."));
    case CALLUPDATE_AUTO_ANSWERED:
    case CALLUPDATE_PRESS_MIC:
        return buttons(R::Press, R::Unchanged);
    case CALLUPDATE_NO_INPUT_STREAM:
        return box(R::Release, R::Unchanged, R::Warning, tr("Time out.\nNo input stream anymore."));
    case CALLUPDATE_RELEASE_CONNECT:
        return buttons(R::Unchanged, R::Release);
    case CALLUPDATE_RELEASE_MIC:
        return buttons(R::Release, R::Unchanged);
    case CALLUPDATE_STOP_RECORDING:
        if (callerName.isEmpty()) return {};
        {
            CallStateReaction r = box(R::Unchanged, R::Unchanged, R::Critical, callerName);
            r.title = tr("Stop");
            return r;
        }
    case CALLUPDATE_NO_CLOCK_MIC:
        return box(R::Release, R::Unchanged, R::Critical, tr("! No Audio clock from Audioinput !<br>Check Digital Input"));
    case CALLUPDATE_NO_CLOCK_CONNECT:
        return box(R::Unchanged, R::Release, R::Critical, tr("! No Audio clock from Audioinput !<br>Check Digital Input"));
    case CALLUPDATE_HANG_UP:
        return buttons(R::Release, R::Release);
    case CALLUPDATE_SERVER_UNKNOWN:
        return box(R::Unchanged, R::Release, R::Critical, tr("SIP Server not known,"));
    case CALLUPDATE_REGISTER_FAILED:
        return box(R::Unchanged, R::Release, R::Critical, tr("Can not register.\nMaybe username or password wrong ?"));
    default:
        return {};
    }
}
