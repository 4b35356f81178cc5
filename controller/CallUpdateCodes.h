// The codes of the controller's UpdateCall signal: what the connection
// set-up, the receive pass, the call-state poll, the call button, the remote
// call parameters and the media operations report to the console, which
// turns each into buttons, texts and message boxes. One list for both sides.
#pragma once

enum : int {
    CALLCODE_ENDED = 0,
    CALLCODE_INCOMING = 1,
    CALLCODE_CONNECTING = 2,
    CALLCODE_REGISTER_REFUSED = 3,
    CALLCODE_CALL_ON = 4,
    CALLCODE_ANSWERED = 5,
    CALLCODE_NOT_ANSWERED = 6,
    CALLCODE_RINGING = 7,
    CALLCODE_CANNOT_CONNECT = 8,
    CALLCODE_UNAVAILABLE = 9,
    CALLCODE_DECLINED = 10,
    CALLCODE_BUSY = 11,
    CALLCODE_NOT_ACCEPTABLE = 12,
    CALLCODE_NOT_FOUND = 14,
    CALLCODE_REMOTE_DISCONNECT = 15,
    CALLCODE_FORBIDDEN = 16,
    CALLCODE_BAD_REQUEST = 17,
    CALLCODE_SERVER_ERROR = 18,
    CALLCODE_SENDER_ADOPTED = 19,
    CALLCODE_RECEIVE_TIMEOUT = 20,
    CALLCODE_SRT_LOST = 21,  // a sending connection was lost (SRT, a stream to a server)
    CALLCODE_COMPAT_WAITING = 22,
    CALLCODE_INVITE_FAILED = 23,
    CALLCODE_INVITING = 25,
    CALLCODE_WAITING_FOR_CALLS = 26,  // a station without an account listens; the text is host:port
    CALLCODE_RECORD_MESSAGE = 30,  // recording refused or stopped; the text says why
    CALLCODE_NO_CLOCK_MIC = 40,
    CALLCODE_NO_CLOCK_CONNECT = 41,
    CALLCODE_STREAM_UP = 50,
    CALLCODE_SOCKETS_CLOSED = 51,
    CALLCODE_PARAMETERS_TAKEN = 52,
    CALLCODE_INCOMING_PROMPT = 53,
    CALLCODE_RECORDING = 54,
    CALLCODE_RECORD_STOPPED = 55,
    CALLCODE_PLAYING = 56,
    CALLCODE_PLAY_STOPPED = 57,
    CALLCODE_PEER_HUNG_UP = 101,
    CALLCODE_REGISTER_PROGRESS = 110,
    CALLCODE_RECORD_SWITCH = 151,
    CALLCODE_HANG_UP = 152,
    CALLCODE_REGISTRATION_LOST = 180,
    CALLCODE_SERVER_UNREACHABLE = 181,
    CALLCODE_SERVER_TIMEOUT = 182,
    CALLCODE_PLAY_SWITCH = 192,
    CALLCODE_REGISTERING = 201,
    CALLCODE_REMOTE_CHANGED = 202,
    CALLCODE_RECORD_LOW_SPACE = 300,
    CALLCODE_RECORD_ON = 301,
};
