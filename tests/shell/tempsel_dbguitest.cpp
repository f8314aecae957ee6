// The QC template window on the offscreen platform against the real
// PostgreSQL server: the list (by name, only templates for an instrument
// kind), OK and the close box, the serial-number check box, a second
// showing, an empty list and a database that cannot be reached.

#include "ShellDbFixture.h"

#include "shell/GlobalOptions.h"
#include "shell/GlobalVars.h"
#include "shell/TempSel.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

using testing_support::Recorder;

namespace {

// Each test gets new globals, parented to Owner, and a new template window on top of the database
// that ShellDbTest prepares.
class TempSelTest : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        // When the base fixture skipped or failed, no globals or window are made, so no window is
        // built without a database.
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateGlobalVars(&Owner);
        Window = std::make_unique<TfrmTempSel>();
    }
    void TearDown() override
    {
        // The window goes first, before the globals whose options it writes its choice into.
        Window.reset();
        DestroyGlobalVars();
        ShellDbTest::TearDown();
    }

    // Inserts a template and returns the id the RETURNING clause gives back; apply_qn and apply_fd
    // are the two instrument-kind flags. The name goes in as a bound parameter, so quotes in it
    // need no escaping. On a failed insert the expectation reports the database error, and the
    // invalid QVariant converts to 0.
    int AddTemplate(const QString& Name, bool Qn, bool Fd)
    {
        const QVariant id = Db->Scalar(
            "INSERT INTO templates (templatename, apply_qn, apply_fd) VALUES (?, ?, ?) RETURNING templateid",
            {Name, Qn, Fd});
        EXPECT_TRUE(id.isValid()) << Db->Error().toStdString();
        return id.toInt();
    }

    // Column 1 of the model holds the name; column 0 holds the id, which the view hides.
    QStringList ListedNames() const
    {
        QStringList names;
        for (int r = 0; r < Window->Templates()->rowCount(); ++r)
            names << Window->Templates()->item(r, 1)->text();
        return names;
    }

    // The options the window reads and writes live in the global vars made in SetUp.
    TGlobalOptions& Options() { return GlobalVars->GlobalOptions; }

    QObject Owner;
    std::unique_ptr<TfrmTempSel> Window;
};

}  // namespace

// Four templates go in; the one with both kind flags false must not be listed.
TEST_F(TempSelTest, ListsTemplatesForEitherInstrumentByNameAndOkTakesTheSelectedRow)
{
    AddTemplate("Zinc Works", true, false);
    const int bay = AddTemplate("Bay 7 O'Neill", false, true);
    AddTemplate("Neither kind", false, false);
    AddTemplate("Annual", true, true);

    Window->show();

    // Sorted by name: "Annual" < "Bay 7 …" < "Zinc Works", with "Neither kind" left out.
    EXPECT_EQ(ListedNames(), QStringList({"Annual", "Bay 7 O'Neill", "Zinc Works"}));
    EXPECT_TRUE(Window->dbgTemplates()->isColumnHidden(0)) << "the id column is hidden";
    EXPECT_EQ(Window->Templates()->headerData(1, Qt::Horizontal).toString(), "Template Name");
    EXPECT_EQ(Window->dbgTemplates()->currentIndex().row(), 0) << "the first row is selected";
    // A non-empty list shows no message box.
    EXPECT_TRUE(Recorder().Messages().isEmpty());

    // Row 1 is the second template by name, so OK must store that row's id and name and hide the
    // window.
    Window->dbgTemplates()->setCurrentIndex(Window->Templates()->index(1, 1));
    Window->cbOK()->click();

    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Options().TemplateID, bay);
    EXPECT_EQ(Options().TemplateName, "Bay 7 O'Neill");
}

// Each show resets the choice to id 0, the name "Generic(No Change)" and an unchecked
// serial-number box, and closing with the close box leaves those values in place.
TEST_F(TempSelTest, EachShowingStartsOverAndTheCloseBoxKeepsTheDefaults)
{
    const int annual = AddTemplate("Annual", true, false);
    Window->show();
    // The check box writes the option as soon as it is clicked, before OK.
    Window->chkUpdSerNum()->click();
    EXPECT_TRUE(Options().AlwaysEnterSerialNumber);
    Window->cbOK()->click();
    ASSERT_EQ(Options().TemplateID, annual);

    Window->show();
    EXPECT_EQ(Options().TemplateID, 0);
    EXPECT_EQ(Options().TemplateName, "Generic(No Change)");
    EXPECT_FALSE(Window->chkUpdSerNum()->isChecked());
    EXPECT_FALSE(Options().AlwaysEnterSerialNumber);
    EXPECT_EQ(Window->dbgTemplates()->currentIndex().row(), 0);

    Window->close();
    EXPECT_EQ(Options().TemplateID, 0);
    EXPECT_EQ(Options().TemplateName, "Generic(No Change)");
}

// With no listed template, OK stores id 0 and an empty name, not the "Generic(No Change)" name
// that a show sets.
TEST_F(TempSelTest, AnEmptyListSaysSoAndOkGivesNoTemplateAndNoName)
{
    AddTemplate("Neither kind", false, false);
    Window->show();
    EXPECT_EQ(Recorder().Messages(), QStringList{NoTemplatesText});
    EXPECT_EQ(Window->Templates()->rowCount(), 0);

    Window->cbOK()->click();
    EXPECT_EQ(Options().TemplateID, 0);
    EXPECT_EQ(Options().TemplateName, "");
}

TEST_F(TempSelTest, WithoutAConnectionTheWarningShowsAndOkKeepsTheDefaults)
{
    AddTemplate("Annual", true, false);
    // Any port other than the server's own will do, so 1 is used, or 2 when the server happens to
    // be on 1; the connection then fails.
    DBSettings.ServerPort = QString::number(Db->Server().Port == 1 ? 2 : 1);

    Window->show();
    ASSERT_EQ(Recorder().Entries().size(), 1u);
    EXPECT_EQ(Recorder().Entries()[0].Text, TemplateDBFailedText);
    EXPECT_EQ(Recorder().Entries()[0].Kind, platform::MsgKind::Warning);
    EXPECT_EQ(Window->Templates()->rowCount(), 0);

    // The check box still sets its option. OK with no rows keeps the defaults set by show.
    Window->chkUpdSerNum()->click();
    Window->cbOK()->click();
    EXPECT_EQ(Options().TemplateID, 0);
    EXPECT_EQ(Options().TemplateName, "Generic(No Change)");
    EXPECT_TRUE(Options().AlwaysEnterSerialNumber);

    Recorder().Clear();
    // Passing false asks for no warning on failure; the call still reports the failure by
    // returning false.
    EXPECT_FALSE(Window->GetTemplates(false));
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << "no warning when errors are not to be shown";
}

// With SQLServerAvailable false, GetTemplates gives false and the failure text even though a
// matching template is in the database.
TEST_F(TempSelTest, ADatabaseMarkedUnavailableIsNotAsked)
{
    AddTemplate("Annual", true, false);
    SQLServerAvailable = false;
    EXPECT_FALSE(Window->GetTemplates(true));
    EXPECT_EQ(Recorder().Messages(), QStringList{TemplateDBFailedText});
}
