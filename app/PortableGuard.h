// The guard against a second instance of portable mode on the same medium:
// a lock file in the medium's settings folder. The first instance holds it
// for its whole run; a second one hands its argument over to the first
// through the single-instance server and ends. GUI thread, in main.
#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <memory>

class PortableGuard {
public:
    // Exit code of a second instance.
    static constexpr int kSecondInstanceExit = 1;

    // True when this process now holds the medium's lock (or the program
    // does not run in portable mode).
    bool acquire(const QString& usbPath);
    // Passes argument (if any) to the running instance; waits at most a
    // second for the connection.
    static void handOver(const QByteArray& argument);

private:
    std::unique_ptr<QLockFile> m_lock;
};
