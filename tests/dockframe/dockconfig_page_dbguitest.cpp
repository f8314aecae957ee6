// The dock configuration page with the program's own services against the
// real PostgreSQL server: the span limits of the database, and Set Config
// through the security login window.

#include "PageRig.h"

#include "shell/DBLogin.h"
#include "shell/ShellDbFixture.h"
#include "support/TestEnv.h"

#include <QTimer>

using namespace page_testing;

namespace {

// The fixture adds span limits for two instrument types and two users, a technician and an
// administrator. It then installs a login window as the program's frmDBLogin.
class DockConfigPageDb : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        // If the database is skipped or the base set-up failed, there is nothing to insert into.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(Db->Exec("INSERT INTO autocalgasranges (instrumenttype, cominautospancal, comaxautospancal, "
                             "h2sminautospancal, h2smaxautospancal) VALUES ('QN', 500, 5000, 100, 500), "
                             "('FD', 1, 2, 3, 4)"))
            << Db->Error().toStdString();
        ASSERT_TRUE(Db->Exec("INSERT INTO users (user_id, password, technician, administrative) VALUES "
                             "('admin', 'pw-admin', false, true), ('tech', 'pw-tech', true, false)"))
            << Db->Error().toStdString();
        Login = std::make_unique<TfrmDBLogin>();
        frmDBLogin = Login.get();
    }
    void TearDown() override
    {
        // The global pointer is cleared before the window is destroyed, so it never points at a
        // freed window.
        frmDBLogin = nullptr;
        Login.reset();
        ShellDbTest::TearDown();
    }
    // The next showing of the login window gets these texts and OK.
    void AnswerLogin(const QString& UserID, const QString& Password)
    {
        // The zero-delay timer runs from the event loop after Set Config has opened the window,
        // then fills it and presses OK.
        QTimer::singleShot(0, Login.get(), [this, UserID, Password] {
            Login->edtUserID()->setText(UserID);
            Login->edtPW()->setText(Password);
            Login->cb_OK()->click();
        });
    }

    testing_support::ScopedRegistryFile Registry;
    std::unique_ptr<TfrmDBLogin> Login;
};

void CoAndH2S(TDockConfigRecord& C)
{
    C.SupportedGases = (1u << 1) | (1u << 2);
    C.GasCode = {1, 2, 255, 255, 255, 255};
    C.CalConcentration = {1000, 250, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    C.BumpDuration = {20, 20, 255, 255, 255, 255};
    C.GasSetupName = {'C', 'O', '/', 'H', '2', 'S', 0};
    C.PumpFlow = 75;
}

const QByteArray TwoGases = "[SupportedGases]\nCO/H2S=2\n[CO/H2SGas]\nCO=1\nH2S=2\n";

}  // namespace

TEST_F(DockConfigPageDb, LimitsOfTheSingleGasInstrument)
{
    PageRig p(10, TwoGases, DockKind::Network, PageRig::Services::Program);
    ASSERT_TRUE(p.Start(CoAndH2S));
    // The limits come from the 'QN' row, not the 'FD' one. 500 tenths gives the CO floor of 50.0,
    // and 500 gives the H2S ceiling of 50.0.
    EXPECT_EQ(p.Page->GasLimits(1), (std::pair<int, int>{500, 5000}));
    EXPECT_EQ(p.Page->GasLimits(2), (std::pair<int, int>{100, 500}));
    EXPECT_DOUBLE_EQ(p.W<QDoubleSpinBox>("pbsDockGasCont1")->minimum(), 50.0);
    EXPECT_DOUBLE_EQ(p.W<QDoubleSpinBox>("pbsDockGasCont2")->maximum(), 50.0);
    // Without the database the limits are unknown and the values stay as they are.
    SQLServerAvailable = false;
    p.Page->ShowDockConfiguration();
    // With the limits unknown they span the whole word, 0..65535, and the stored 1000 shows as
    // 100.0 without clamping.
    EXPECT_EQ(p.Page->GasLimits(1), (std::pair<int, int>{0, 65535}));
    EXPECT_DOUBLE_EQ(p.W<QDoubleSpinBox>("pbsDockGasCont1")->value(), 100.0);
}

TEST_F(DockConfigPageDb, SetConfigThroughTheLoginWindow)
{
    PageRig p(10, TwoGases, DockKind::Network, PageRig::Services::Program);
    ASSERT_TRUE(p.Start(CoAndH2S));
    struct Case {
        const char* What;
        const char* UserID;
        const char* Password;
        bool Written;
        QStringList Texts;
    };
    // A technician lacks the rights and a wrong password is not valid. The administrator writes,
    // and so does the service login, which is not among the users inserted here.
    const Case cases[] = {
        {"a technician", "tech", "pw-tech", false, {dockpage::NoRightsText}},
        {"a wrong password", "admin", "pw-tech", false, {dockpage::NotValidText}},
        {"an administrator", "admin", "pw-admin", true, {"Dock Configuration Updated!"}},
        {"the service login", "sv", "marshquilt", true, {"Dock Configuration Updated!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        p.Page->ShowDockConfiguration();
        testing_support::Recorder().Clear();
        const int writes = p.Count("WEE");
        AnswerLogin(QString::fromLatin1(c.UserID), QString::fromLatin1(c.Password));
        p.SetConfig();
        // Each answer closes the window again.
        EXPECT_FALSE(Login->isVisible());
        EXPECT_EQ(p.Count("WEE"), writes + (c.Written ? 1 : 0));
        EXPECT_EQ(p.Messages(), c.Texts);
    }
    // Closed without OK: nothing, whatever the last verdict was.
    p.Page->ShowDockConfiguration();
    testing_support::Recorder().Clear();
    const int writes = p.Count("WEE");
    // reject closes the window without OK. No write and no message follow, even right after a
    // verdict that let the write through.
    QTimer::singleShot(0, Login.get(), [this] { Login->reject(); });
    p.SetConfig();
    EXPECT_EQ(p.Count("WEE"), writes);
    EXPECT_TRUE(p.Messages().isEmpty());
}
