// Passwords given to a SIP context are wiped before the memory that held
// them is given back: after a registration that answered a digest
// challenge and the quit of its context, no writable memory of the process
// holds the password any more (freed memory included: the sanitizer keeps
// freed blocks aside with their contents, and the scan reads them too).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SipSecret.h"
#include "SipTestAgent.h"

using namespace siptest;

namespace {

// The password is kept XORed with this, so the test itself never holds it
// in the clear except in the one buffer it wipes.
constexpr uint8_t kMask = 0x5A;
constexpr size_t kPasswordLength = 40;
// Mappings this large are the sanitizer's shadow, reserved and never all
// touched; everything the program allocates lies in smaller ones.
constexpr uint64_t kLargestScanned = 1ull << 30;
constexpr size_t kChunk = 1 << 20;

std::string maskedPassword() {
    std::random_device seed;
    std::mt19937 random(seed());
    const char* digits = "0123456789abcdef";
    std::string masked;
    for (size_t i = 0; i < kPasswordLength; ++i)
        masked.push_back(static_cast<char>(digits[random() % 16] ^ kMask));
    return masked;
}

// True when some readable and writable mapping of this process holds the
// text whose masked form is given.
bool memoryHolds(const std::string& masked) {
    std::ifstream maps("/proc/self/maps");
    const int mem = open("/proc/self/mem", O_RDONLY);
    if (mem < 0) return true;  // cannot tell: count it as found
    std::vector<char> buffer(kChunk + masked.size());
    std::string line;
    bool found = false;
    while (!found && std::getline(maps, line)) {
        uint64_t start = 0, end = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, perms) != 3) continue;
        if (perms[0] != 'r' || perms[1] != 'w' || end - start > kLargestScanned) continue;
        if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
        for (uint64_t at = start; at < end && !found; at += kChunk) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - at));
            const ssize_t got = pread(mem, buffer.data(), want, static_cast<off_t>(at));
            if (got <= 0) break;
            for (ssize_t i = 0; i < got; ++i) buffer[static_cast<size_t>(i)] ^= static_cast<char>(kMask);
            found = memmem(buffer.data(), static_cast<size_t>(got), masked.data(), masked.size()) != nullptr;
        }
    }
    close(mem);
    return found;
}

}  // namespace

TEST(SipSecrets, TheScanFindsAPasswordThatIsStillThere) {
    const std::string masked = maskedPassword();
    std::vector<char> clear(masked.begin(), masked.end());
    for (char& c : clear) c ^= static_cast<char>(kMask);
    EXPECT_TRUE(memoryHolds(masked));
    explicit_bzero(clear.data(), clear.size());
    EXPECT_FALSE(memoryHolds(masked));
}

TEST(SipSecrets, NoPasswordIsLeftAfterTheContextQuits) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    const std::string masked = maskedPassword();
    {
        Sipp registrar;
        ASSERT_TRUE(registrar.start("registrar_digest.xml", ""));
        SipTestAgent a;
        ASSERT_TRUE(a.ok());
        char password[kPasswordLength + 1] = {};
        for (size_t i = 0; i < kPasswordLength; ++i) password[i] = static_cast<char>(masked[i] ^ kMask);
        const int rid = startRegistration(a, "sip:127.0.0.1:" + std::to_string(registrar.port()), password);
        explicit_bzero(password, sizeof password);
        ASSERT_GT(rid, 0);
        // The challenge was answered with a digest of the password (which
        // this registrar refuses: it expects another one).
        Event challenged = a.waitFor(EXOSIP_REGISTRATION_FAILURE);
        ASSERT_TRUE(challenged) << registrar.log();
        EXPECT_EQ(401, challenged->response->status_code);
        Event refused = a.waitFor(EXOSIP_REGISTRATION_FAILURE);
        ASSERT_TRUE(refused) << registrar.log();
        EXPECT_EQ(403, refused->response->status_code);
    }
    EXPECT_FALSE(memoryHolds(masked));
}

// A secret's copies and replaced values are wiped too, not only the last.
TEST(SipSecrets, ReplacedAndCopiedSecretsKeepTheirValues) {
    sipstack::SecretText a("first-secret-longer-than-the-short-form");
    sipstack::SecretText b(a);
    EXPECT_EQ(a.text(), b.text());
    b = sipstack::SecretText("second");
    EXPECT_EQ("second", b.text());
    EXPECT_EQ("first-secret-longer-than-the-short-form", a.text());
    sipstack::SecretText none(nullptr);
    EXPECT_TRUE(none.empty());
    std::vector<sipstack::SecretText> many(3, a);
    many.push_back(b);  // grows: the old elements are copied and wiped
    EXPECT_EQ("second", many.back().text());
    EXPECT_EQ(a.text(), many.front().text());
}
