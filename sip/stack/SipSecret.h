// Secret texts of the SIP layer: passwords, and digest HA1 values, which
// stand for a password in their realm. Their bytes are wiped before the
// memory that held them is given back. No state, no logging.
#pragma once

#include <string>
#include <string.h>

namespace sipstack {

// Overwrites a text's bytes with zeros and empties it.
inline void WipeText(std::string& text) {
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// A secret held by the stack. It is wiped when it is destroyed and before
// another value replaces it; a copy is a secret of its own, and moving
// copies, so no unwiped buffer is left behind. Used under the context lock
// like everything it belongs to.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(const char* text) : value(text != nullptr ? text : "") {}
    SecretText(const SecretText& other) : value(other.value) {}
    SecretText& operator=(const SecretText& other) {
        if (this != &other) {
            WipeText(value);
            value = other.value;
        }
        return *this;
    }
    ~SecretText() { WipeText(value); }

    const std::string& text() const { return value; }
    bool empty() const { return value.empty(); }

private:
    std::string value;
};

}  // namespace sipstack
