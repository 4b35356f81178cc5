// What the driver says when a stream to an Icecast or Shoutcast server
// fails: the cause in words, told apart as far as the server lets us (no
// server there, a wrong password, a mount in use, no answer, a broken
// connection), followed by the streaming client's number. Plain functions.
#pragma once

#include <string>

// The failure of a start: ShoutStart's result and the HTTP status with
// which the server answered the login (0 when none was read).
std::string StreamStartFailure(int result, int loginStatus);

// The failure of a running stream: the streaming client's status once the
// connection broke.
std::string StreamBreakFailure(int status);
