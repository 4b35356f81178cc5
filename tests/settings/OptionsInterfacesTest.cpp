// The settings dialog's interface chooser in a network namespace of its own
// (as root, with unshare and iproute2): which interfaces are offered and how
// a choice reaches the controller.
#include <gtest/gtest.h>

#include <QApplication>
#include <QNetworkInterface>
#include <QSettings>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "CZuzeLib.h"
#include "IsolatedHome.h"
#include "TestApplication.h"
#include "Options.h"
#include "OptionsForm.h"
#include "PeerProcess.h"
#include "inisettings.h"

namespace {

const char kChildFlag[] = "VEXA_OPTIONS_NIC_CHILD";

QApplication& app() { return vexatest::testApplication(); }

bool run(const std::string& command) {
    std::string out;
    return vexatest::runCommand(command + " 2>&1", &out) == 0;
}

// A link of the Ethernet kind that is up and running: a dummy link where
// the kernel has them, else one end of a veth pair (both ends up; the far
// end gets only its link-local address).
bool addLink(const std::string& name) {
    if (run("ip link add " + name + " type dummy && ip link set " + name + " up")) return true;
    return run("ip link add " + name + " type veth peer name " + name + "p && ip link set " + name + "p up && " +
               "ip link set " + name + " up");
}

// Polls until the link reports itself up and running (a veth end gets its
// carrier a moment after both ends are up).
bool waitRunning(const char* name) {
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        const auto flags = QNetworkInterface::interfaceFromName(name).flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning)) return true;
        QThread::msleep(20);
    }
    return false;
}

}  // namespace

TEST(OptionsInterfaces, InANamespaceOfItsOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for unshare -n";
    if (!run("command -v unshare && command -v ip")) GTEST_SKIP() << "needs unshare and iproute2";
    std::string out;
    const std::string command = std::string(kChildFlag) + "=1 unshare -n /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=OptionsInterfacesChild.* 2>&1";
    EXPECT_EQ(vexatest::runCommand(command, &out), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(out.find("not started by"), std::string::npos) << out;
}

// Runs only as the child of the test above, inside the new namespace.
TEST(OptionsInterfacesChild, ChooserFollowsTheLinks) {
    if (!getenv(kChildFlag)) {
        std::puts("OptionsInterfacesChild: nothing to do when not started by OptionsInterfaces");
        return;
    }
    app();
    vexatest::IsolatedHome home;
    QSettings settings(QString::fromStdString(home.configHome()) + "/Quorvan/v4all.conf", QSettings::IniFormat);
    inisettings = &settings;
    CZuzeLib controller;
    ControlZuzeLib = &controller;
    {
        Options o;
        OptionsForm& f = *o.form();

        // Loopback only (up or not): "Default" alone.
        ASSERT_TRUE(run("ip link set lo up"));
        o.initNICList();
        ASSERT_EQ(f.nic_combo->count(), 1);
        EXPECT_EQ(f.nic_combo->itemText(0), "Default");
        EXPECT_EQ(f.nic_combo->itemData(0).toInt(), -1);

        // A link with only a link-local IPv6 address is not offered.
        ASSERT_TRUE(addLink("vxll0"));
        ASSERT_TRUE(run("ip addr add fe80::5/64 dev vxll0 nodad"));
        ASSERT_TRUE(waitRunning("vxll0"));
        o.initNICList();
        EXPECT_EQ(f.nic_combo->count(), 1);

        // An IPv4 link that is up: one more entry with its index.
        ASSERT_TRUE(addLink("vxd0"));
        ASSERT_TRUE(run("ip addr add 192.0.2.1/24 dev vxd0"));
        ASSERT_TRUE(waitRunning("vxd0"));
        const int index = QNetworkInterface::interfaceIndexFromName("vxd0");
        ASSERT_GT(index, 0);
        o.initNICList();
        ASSERT_EQ(f.nic_combo->count(), 2);
        EXPECT_EQ(f.nic_combo->itemData(1).toInt(), index);
        EXPECT_EQ(f.nic_combo->itemText(1), "LAN");
        EXPECT_EQ(f.nic_combo->currentIndex(), 0);

        // Picking it reaches the controller at once; Cancel re-applies the stored one.
        o.show();
        f.nic_combo->setCurrentIndex(1);
        emit f.nic_combo->activated(1);
        EXPECT_EQ(controller.m_nicIndex, index);
        EXPECT_TRUE(f.nic_info->toPlainText().contains("IPv4:"));
        QTest::mouseClick(f.Cancel, Qt::LeftButton);
        EXPECT_EQ(controller.m_nicIndex, -1);

        // OK stores the choice, and the next show preselects it.
        o.hide();
        o.show();
        f.nic_combo->setCurrentIndex(1);
        QTest::mouseClick(f.OK, Qt::LeftButton);
        EXPECT_EQ(settings.value("Options/Nic").toInt(), index);
        o.hide();
        o.show();
        EXPECT_EQ(f.nic_combo->currentData().toInt(), index);

        // A stored interface that is gone: "Default" stays current and the
        // controller follows when the dialog opens on the General page.
        ASSERT_TRUE(run("ip link del vxd0"));
        o.hide();
        o.show();
        EXPECT_EQ(f.nic_combo->currentIndex(), 0);
        EXPECT_EQ(controller.m_nicIndex, -1);

        // Switching to "Config" leaves the controller alone, back to
        // "General" hands it the chosen interface again.
        controller.m_nicIndex = 99;
        f.tabWidget->setCurrentWidget(f.tab_config);
        EXPECT_EQ(controller.m_nicIndex, 99);
        f.tabWidget->setCurrentWidget(f.tab_general);
        EXPECT_EQ(controller.m_nicIndex, -1);
    }
    ControlZuzeLib = nullptr;
    inisettings = nullptr;
}
