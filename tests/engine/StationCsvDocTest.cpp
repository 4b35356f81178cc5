// The example stations of docs/station-csv.md, one per protocol, pass the
// driver's checks and run (the streaming ones are pointed at a closed
// local port and the multicast receiver at a unicast address, so they fail
// only at the connection; the SIP ones are refused without their call
// control, after the checks).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EngineDriverPeer.h"
#include "PeerProcess.h"

using drivertest::RunDriver;
using drivertest::UdpCollector;

namespace {

std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string cell;
    while (std::getline(in, cell, ',')) out.push_back(cell);
    return out;
}

// The lines of the page's csv block.
std::vector<std::string> exampleLines() {
    std::istringstream page(vexatest::readFile(vexatest::sourceDir() + "/docs/station-csv.md"));
    std::vector<std::string> lines;
    std::string line;
    bool inside = false;
    while (std::getline(page, line)) {
        if (line == "```csv") inside = true;
        else if (line == "```") inside = false;
        else if (inside) lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(StationCsvDoc, EveryExampleStationPassesTheChecks) {
    const std::vector<std::string> lines = exampleLines();
    ASSERT_GT(lines.size(), 1u);
    const std::vector<std::string> header = cells(lines[0]);
    size_t protocolColumn = header.size(), serverColumn = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "Protocol") protocolColumn = i;
        if (header[i] == "Server") serverColumn = i;
    }
    ASSERT_LT(protocolColumn, header.size());
    ASSERT_LT(serverColumn, header.size());
    const vexatest::ClosedTcpPort closedPort;
    const std::string closed = "127.0.0.1:" + std::to_string(closedPort.port());
    const std::string dir = vexatest::makeTempDir("vexa-doc");
    std::set<std::string> protocols;
    for (size_t n = 1; n < lines.size(); ++n) {
        std::vector<std::string> c = cells(lines[n]);
        ASSERT_GT(c.size(), protocolColumn) << lines[n];
        SCOPED_TRACE(lines[n]);
        const std::string protocol = c[protocolColumn];
        protocols.insert(protocol);
        const bool streaming = protocol == "icecast" || protocol == "shoutcast";
        const bool sip = protocol == "nacip" || protocol == "avsip" || protocol == "sc-sip";
        // Nothing leaves the machine: a streaming server is a closed local port.
        if (streaming) c[serverColumn] = closed;
        std::string station;
        for (const std::string& cell : c) station += cell + ",";
        vexatest::writeFile(dir + "/stations.csv", lines[0] + "\n" + station + "\n");
        UdpCollector collector;
        std::vector<std::string> args = {"--stations", dir + "/stations.csv", "--station", c[0], "--seconds", "0.2"};
        // A streaming station's stream goes to its server in real time.
        if (!streaming) {
            for (const std::string& more : {std::string("--fast"), std::string("--send-to"),
                                            "127.0.0.1:" + std::to_string(collector.port())})
                args.push_back(more);
        }
        std::string out;
        const int code = RunDriver(args, &out);
        if (streaming) {
            EXPECT_EQ(1, code) << out;
            EXPECT_NE(std::string::npos, out.find("cannot stream to " + closed + ": Connect error: -3")) << out;
        } else if (sip) {
            EXPECT_EQ(1, code) << out;
            EXPECT_NE(std::string::npos, out.find("a SIP station's stream needs --register, --call or --answer"))
                << out;
        } else if (protocol == "mc-rcv") {
            // Joining a group would reach the network outside the machine.
            EXPECT_EQ(1, code) << out;
            EXPECT_NE(std::string::npos, out.find("Can not join multicast group")) << out;
        } else {
            EXPECT_EQ(0, code) << out;
        }
    }
    const std::set<std::string> all = {"icecast", "shoutcast", "rtp",     "nacip",  "mc-rcv",
                                       "mc-src",  "sc-rtp",    "avsip",   "avrtp",  "sc-avrtp",
                                       "srt-tx",  "srt-rx",    "sc-sip",  "webtcp", "webclient"};
    EXPECT_EQ(all, protocols);
    vexatest::runCommand("rm -rf '" + dir + "'");
}
