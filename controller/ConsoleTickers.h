// The two ticker threads that drive the controller for the console:
// "recordTimer" writes the recorders' filled buffers, "playTimer" runs the
// playback check.
// The controller starts and stops them through StartStopTimer, which may be
// emitted from any thread and is delivered here queued.
// Threads: created, started and stopped on the GUI thread; the ticks run on
// the tickers' threads and call the controller directly. Lifetime: owned by
// the console; the controller must outlive it. On destruction each ticker is
// asked to end and given up to 2 s to finish its pass (so a recording is
// never cut mid-write) before it is terminated.
#pragma once

#include <QObject>
#include <memory>

class CZuzeLib;
class TimerThread;

class ConsoleTickers : public QObject {
    Q_OBJECT
public:
    enum : int {
        RECORD_START = 0,
        RECORD_STOP = 1,
        PLAY_START = 2,
        PLAY_STOP = 3,
        STOP_WAIT_MS = 2000,
    };

    explicit ConsoleTickers(CZuzeLib* controller, QObject* parent = nullptr);
    ~ConsoleTickers() override;

    TimerThread* recordThread() const { return m_recordTimer.get(); }
    TimerThread* playThread() const { return m_playTimer.get(); }

public slots:
    void StartStopTimer(int type, int ms);
    // On the play thread: the controller's playback check; a file at its end
    // ends the thread, whose finished() reaches the controller's file end.
    void myplayTimer();

private:
    static void stopThread(TimerThread* thread);

    CZuzeLib* m_controller;  // not owned
    std::unique_ptr<TimerThread> m_playTimer;
    std::unique_ptr<TimerThread> m_recordTimer;
};
