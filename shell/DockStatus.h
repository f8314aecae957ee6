#pragma once
// TfraDockStatus: a dock's status panel on the main window: the twins of the
// five instrument lamps of the dock's page and the connection lamp, under
// one group box. A click on the group shows the dock's page.

#include <QWidget>

#include <functional>
#include <memory>

class QTabWidget;
class QGroupBox;
class TLed;

namespace Ui {
class DockStatus;
}

class TfraDockStatus : public QWidget {
    Q_OBJECT
public:
    explicit TfraDockStatus(QWidget* Parent = nullptr);
    ~TfraDockStatus() override;

    // Set by the main window: the main page control and the dock's page.
    QTabWidget* PageControl = nullptr;
    int PageIndex = 0;
    // Bound by the main window when a click should do more than turn the
    // page: raised with PageIndex after the page control has shown the
    // dock's page.
    std::function<void(int PageIndex)> OnShowPage;

    QGroupBox* gbDockStatus() const;
    TLed* ledQNDetected() const;
    TLed* ledQNConnected() const;
    TLed* ledQNProcessing() const;
    TLed* ledQNCalComplete() const;
    TLed* ledQNFaulted() const;
    TLed* ledDockConnectiontStatus() const;

    // Shows the dock's page and raises OnShowPage; nothing while the page
    // control is not set.
    void gbDockStatusClick();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    std::unique_ptr<Ui::DockStatus> ui;
};
