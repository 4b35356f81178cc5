// The editor's overview bar (object name "sliderback"): the selection and
// the cursor across the whole file in per mille of its length, and the
// progress of a render. The editor writes the five values directly and
// repaints. GUI thread; a child of the editor's form.
#pragma once

#include <QWidget>

class slideback : public QWidget {
    Q_OBJECT
public:
    explicit slideback(QWidget* parent = nullptr);

    int selStart = 0;       // per mille of the file
    int selLength = 0;      // per mille
    int cursor = 0;         // per mille
    int progressTotal = 0;  // frames of the part being rendered; 0 while no render runs
    int progressDone = 0;   // frames of that part rendered

protected:
    void paintEvent(QPaintEvent* event) override;
};
