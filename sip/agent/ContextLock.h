// Holds the SIP context's lock for a scope.
#pragma once

#include "eXosip2.h"

class ContextLock {
public:
    explicit ContextLock(eXosip_t* context) : held(context) { eXosip_lock(held); }
    ~ContextLock() { eXosip_unlock(held); }
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;

private:
    eXosip_t* held;
};
