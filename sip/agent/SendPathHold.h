// What the SIP agent needs of the engine's send path when an offer within
// a call changes what the call sends: hold() stops the encoding before the
// agent changes the record's send fields and the payload type the packets
// are labelled with; release() opens the encoder for the record's fields
// as they are then, and the stream goes on under its source, its numbering
// and its clock. Both run on the agent's thread (the controller's), always
// in pairs; the engine body provides them.
#pragma once

class SendPathHold {
public:
    virtual void hold() = 0;
    virtual void release() = 0;

protected:
    ~SendPathHold() = default;
};

// Holds the send path for a scope (nothing without one).
class HeldSendPath {
public:
    explicit HeldSendPath(SendPathHold* path) : path_(path) {
        if (path_) path_->hold();
    }
    ~HeldSendPath() {
        if (path_) path_->release();
    }
    HeldSendPath(const HeldSendPath&) = delete;
    HeldSendPath& operator=(const HeldSendPath&) = delete;

private:
    SendPathHold* path_;
};
