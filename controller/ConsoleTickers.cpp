#include "ConsoleTickers.h"

#include "CZuzeLib.h"
#include "TimerThread.h"

ConsoleTickers::ConsoleTickers(CZuzeLib* controller, QObject* parent)
    : QObject(parent),
      m_controller(controller),
      m_playTimer(std::make_unique<TimerThread>()),
      m_recordTimer(std::make_unique<TimerThread>()) {
    m_playTimer->setObjectName(QStringLiteral("playTimer"));
    m_recordTimer->setObjectName(QStringLiteral("recordTimer"));
    connect(m_playTimer.get(), &TimerThread::timeout, this, &ConsoleTickers::myplayTimer, Qt::DirectConnection);
    connect(m_playTimer.get(), &QThread::finished, controller, &CZuzeLib::myplayFileEnd, Qt::QueuedConnection);
    connect(m_recordTimer.get(), &TimerThread::timeout, controller, &CZuzeLib::myrecordTimer, Qt::DirectConnection);
    // The controller emits from its own threads too: the tickers are started
    // and stopped on the thread that owns them.
    connect(controller, &CZuzeLib::StartStopTimer, this, &ConsoleTickers::StartStopTimer, Qt::QueuedConnection);
}

ConsoleTickers::~ConsoleTickers() {
    stopThread(m_playTimer.get());
    stopThread(m_recordTimer.get());
}

void ConsoleTickers::stopThread(TimerThread* thread) {
    thread->setInterval(0);
    if (!thread->wait(STOP_WAIT_MS)) {
        thread->terminate();
        thread->wait();
    }
}

void ConsoleTickers::StartStopTimer(int type, int ms) {
    switch (type) {
    case RECORD_START:
        m_recordTimer->start(ms, QThread::NormalPriority);
        break;
    case RECORD_STOP:
        m_recordTimer->setInterval(0);
        break;
    case PLAY_START:
        m_playTimer->start(ms, QThread::NormalPriority);
        break;
    case PLAY_STOP:
        m_playTimer->setInterval(0);
        break;
    default:
        break;
    }
}

void ConsoleTickers::myplayTimer() {
    if (!m_controller->myplayTimer()) m_playTimer->setInterval(0);
}
