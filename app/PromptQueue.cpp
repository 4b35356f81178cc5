#include "PromptQueue.h"

#include <QTimer>

#include <utility>

bool PromptQueue::ask(const char* what, const QString& text, Question question) {
    return start(what, text, [question = std::move(question)](const QString& asked, const Done& done) {
        question(asked);
        done();
    });
}

bool PromptQueue::start(const char* what, const QString& text, Task task) {
    Request request{what, text, std::move(task)};
    if (!open_ && waiting_.empty()) {
        run(std::move(request));
        return true;
    }
    if (static_cast<int>(waiting_.size()) >= kMaxWaiting) {
        qWarning("hand-over: a request is open and %d more wait; a %s request was dropped", kMaxWaiting, what);
        return false;
    }
    waiting_.push_back(std::move(request));
    return true;
}

void PromptQueue::run(Request request) {
    open_ = true;
    // Each request ends once: a second call of its done does nothing.
    auto ended = std::make_shared<bool>(false);
    const std::weak_ptr<PromptQueue*> queue = self_;
    request.task(request.text, [queue, ended] {
        const std::shared_ptr<PromptQueue*> alive = queue.lock();
        if (!alive || *ended) return;
        *ended = true;
        (*alive)->end();
    });
}

void PromptQueue::end() {
    open_ = false;
    if (!waiting_.empty()) runNextLater();
}

void PromptQueue::runNextLater() {
    QTimer::singleShot(0, context_, [this] {
        if (open_ || waiting_.empty()) return;
        Request next = std::move(waiting_.front());
        waiting_.pop_front();
        run(std::move(next));
    });
}
