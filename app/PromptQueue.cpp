#include "PromptQueue.h"

#include <QTimer>

#include <utility>

bool PromptQueue::ask(const char* what, const QString& file, Question question) {
    Request request{what, file, std::move(question)};
    if (!open_ && waiting_.empty()) {
        run(std::move(request));
        return true;
    }
    if (static_cast<int>(waiting_.size()) >= kMaxWaiting) {
        qWarning("hand-over: a question is open and %d more wait; a %s request was dropped", kMaxWaiting, what);
        return false;
    }
    waiting_.push_back(std::move(request));
    return true;
}

void PromptQueue::run(Request request) {
    open_ = true;
    request.question(request.file);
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
