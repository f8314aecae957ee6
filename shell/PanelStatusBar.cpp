#include "shell/PanelStatusBar.h"

#include <QLabel>

TPanelStatusBar::TPanelStatusBar(QWidget* Parent) : QStatusBar(Parent)
{
    setSizeGripEnabled(false);
    SetPanelCount(1);
}

void TPanelStatusBar::SetPanelCount(int Count)
{
    while (int(Panels.size()) < Count) {
        auto* label = new QLabel(this);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setContentsMargins(4, 0, 4, 0);
        if (Panels.empty())
            addWidget(label, 1);
        else
            addPermanentWidget(label);
        Panels.push_back(label);
    }
}

QLabel* TPanelStatusBar::Panel(int Index) const
{
    if (Index < 0 || Index >= int(Panels.size()))
        return nullptr;
    return Panels[size_t(Index)];
}

QString TPanelStatusBar::PanelText(int Index) const
{
    const QLabel* p = Panel(Index);
    return p ? p->text() : QString();
}

void TPanelStatusBar::SetPanelText(int Index, const QString& Text)
{
    QLabel* p = Panel(Index);
    if (!p)
        return;
    p->setText(Text);
    emit PanelTextChanged(Index, Text);
}

bool TPanelStatusBar::PanelRaised(int Index) const
{
    const QLabel* p = Panel(Index);
    return p && p->frameShadow() == QFrame::Raised;
}

void TPanelStatusBar::SetPanelRaised(int Index, bool Raised)
{
    if (QLabel* p = Panel(Index))
        p->setFrameShadow(Raised ? QFrame::Raised : QFrame::Sunken);
}

void TPanelStatusBar::SetAlert(bool On)
{
    if (AlertOn == On)
        return;
    AlertOn = On;
    setAutoFillBackground(On);
    QPalette pal = palette();
    if (On) {
        pal.setColor(QPalette::Window, QColor(255, 0, 0));
        pal.setColor(QPalette::WindowText, QColor(0, 0, 0));
    } else {
        pal = QPalette();
    }
    setPalette(pal);
    QFont f = font();
    f.setBold(On);
    setFont(f);
}
