// The second (video) stream's byte rate: a paced sender on loopback, a
// reader that hands every datagram to ReceiveUDPV as the controller's
// receive thread does, and the rate the engine record shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "EngineDriverPeer.h"
#include "PacedSender.h"
#include "liveudp.h"

// A steady stream and a sparse one (a datagram every 300 ms, so that each
// window closes well past its second): the rate the record shows over the
// run (the median of what it showed at each arrival, so that one window
// that a loaded machine stretched does not decide) is the sender's within
// 2 %, or within the one kbps the record's whole number is cut to (a window
// a millisecond longer than the sparse stream's 1.2 s shows 39 of 40).
TEST(ReceiveByteRate, WindowRateReachesTheRecord) {
    struct Case {
        const char* name;
        int bytes;
        double period;  // seconds
        double kbps;
    };
    const Case cases[] = {
        {"1000 bytes every 8 ms", 1000, 0.008, 1000},
        {"1500 bytes every 300 ms", 1500, 0.300, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        initlive record{};
        record.protocol = 32;
        record.outputRate = 48000;
        record.outputDeviceChannels = 2;
        record.decodeAheadMs = 20;
        auto rx = std::make_unique<liveudp>(&record);
        std::vector<std::vector<uint8_t>> datagrams(static_cast<size_t>(6.5 / c.period),
                                                    std::vector<uint8_t>(static_cast<size_t>(c.bytes), 0));
        for (size_t k = 0; k < datagrams.size(); ++k) {
            datagrams[k][0] = 0x80;
            datagrams[k][1] = 96;
            datagrams[k][7] = static_cast<uint8_t>(k);  // timestamp
        }
        std::vector<int> shown;
        {
            drivertest::UdpCollector reader([&](const uint8_t* d, int n) {
                rx->ReceiveUDPV(const_cast<uint8_t*>(d), n);
                if (record.receivedKbps > 0) shown.push_back(record.receivedKbps);
            });
            rtptest::PacedSender sender;
            ASSERT_TRUE(sender.start(reader.port(), datagrams, c.period));
            sender.wait();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (reader.count() < sender.sent() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(reader.count(), sender.sent());
        }
        ASSERT_FALSE(shown.empty());
        std::nth_element(shown.begin(), shown.begin() + shown.size() / 2, shown.end());
        EXPECT_NEAR(shown[shown.size() / 2], c.kbps, std::max(c.kbps * 0.02, 1.0));
    }
}
