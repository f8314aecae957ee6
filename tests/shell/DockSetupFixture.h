#pragma once
// A dock setup window over a dock table file of the test's own.

#include "DockTableFixture.h"

#include "shell/DockSetup.h"

#include <QComboBox>

#include <memory>

class DockSetupTest : public DockTableTest {
protected:
    void TearDown() override
    {
        Window.reset();
        DockTableTest::TearDown();
    }

    // Creates the window unless there is one, and shows it.
    void ShowWindow()
    {
        if (!Window)
            Window = std::make_unique<TfrmDockSetup>();
        Window->show();
    }
    TDockDefDataSet& Grid() { return *Window->ADOQuery1(); }
    void SetField(int Column, const QString& Value)
    {
        ASSERT_TRUE(Grid().setData(Grid().index(Grid().RecNo(), Column), Value));
    }
    // A new row typed into the grid and posted.
    bool PostNewRow(const QString& Serial, const QString& Address, const QString& Mode, const QString& Alias = QString())
    {
        if (!Window->Insert())
            return false;
        SetField(TDockDefDataSet::colSerial, Serial);
        SetField(TDockDefDataSet::colAddress, Address);
        SetField(TDockDefDataSet::colMode, Mode);
        SetField(TDockDefDataSet::colAlias, Alias);
        return Window->Post();
    }
    // Moves the grid to the row of a serial.
    void GoTo(const QString& Serial)
    {
        for (int i = 0; i < Grid().RecordCount(); ++i)
            if (Grid().Record(i).DockSerialNum == Serial) {
                ASSERT_TRUE(Grid().SetRecNo(i));
                return;
            }
        FAIL() << "no row " << Serial.toStdString();
    }
    template <class T>
    T* Child(const char* Name)
    {
        T* child = Window->findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(child, nullptr) << Name;
        return child;
    }
    QString ComboText(const char* Name) { return Child<QComboBox>(Name)->currentText(); }

    std::unique_ptr<TfrmDockSetup> Window;
};
