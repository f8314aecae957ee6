#pragma once
// A status bar made of numbered text panels, as the frames and the main
// window use it: panel 0 takes the spare width, the others are sized to
// their text. A panel can be raised (a raised bevel) and the whole bar can
// be switched to an alert look (red, bold text) while a wait counts down.

#include <QColor>
#include <QStatusBar>
#include <QString>

#include <vector>

class QLabel;

class TPanelStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TPanelStatusBar(QWidget* Parent = nullptr);

    // Creates panels until there are Count of them (panels are never removed).
    void SetPanelCount(int Count);
    int PanelCount() const { return int(Panels.size()); }

    // Panels that do not exist read as empty and are not written.
    QString PanelText(int Index) const;
    void SetPanelText(int Index, const QString& Text);
    bool PanelRaised(int Index) const;
    void SetPanelRaised(int Index, bool Raised);

    // Alert look: red background and bold text; off restores the normal look.
    void SetAlert(bool On);
    bool Alert() const { return AlertOn; }

    // The panel's label (nullptr when it does not exist), for tests and layout.
    QLabel* Panel(int Index) const;

signals:
    // Every text a panel is given, as it is given.
    void PanelTextChanged(int Index, const QString& Text);

private:
    std::vector<QLabel*> Panels;
    bool AlertOn = false;
};
