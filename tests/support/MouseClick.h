#pragma once
// A left click (press and release) delivered straight to a widget, at a point
// of its own; for widgets whose click is an event of the widget itself (a
// group box, a panel), not a button's signal. Window tests only.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace testing_support {

inline void ClickAt(QWidget* Target, const QPointF& At)
{
    QMouseEvent press(QEvent::MouseButtonPress, At, Target->mapToGlobal(At), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, At, Target->mapToGlobal(At), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(Target, &press);
    QApplication::sendEvent(Target, &release);
}

}  // namespace testing_support
