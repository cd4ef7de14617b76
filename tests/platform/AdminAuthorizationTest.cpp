/*
 * Checks when a protected action is granted: freely while security is off, otherwise by the
 * backend's answer, either at once through authorize() or later on the event loop through
 * authenticate(). A fake backend records the action ids it is asked for, and a shell script takes
 * the place of pkcheck to check the arguments passed and how exit statuses are read. The last test
 * compares the polkit policy file with the program's own table of reasons, so the two must be
 * changed together.
 */
#include "platform/AdminAuthorization.h"

#include "TestPaths.h"
#include "support/FakeAdminBackend.h"
#include "support/TestApplication.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

#include <unistd.h>

namespace {

using FakeBackend = dicomtest::FakeAdminBackend;

// Runs the event loop until the answer is in (at most 10 s).
std::optional<bool> answerOf(const AdminAuthorization &authorization, const QString &reason)
{
    // The callback writes to these locals by reference, so it must not run once this function has
    // returned; the context passed with it ends here too.
    QObject context;
    std::optional<bool> answer;
    int calls = 0;
    authorization.authenticate(reason, &context, [&](bool granted) {
        answer = granted;
        ++calls;
    });
    EXPECT_FALSE(answer) << "answered inside authenticate()";
    const QDeadlineTimer deadline(10000);
    // A pass handles events for at most 50 ms before the deadline is looked at again. On a timeout
    // the result stays empty, which equals neither true nor false, so the callers' comparisons
    // fail.
    while (!answer && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // One more pass gives a second answer the chance to arrive and be counted.
    QCoreApplication::processEvents();
    EXPECT_LE(calls, 1);
    return answer;
}

class AdminAuthorizationTest : public ::testing::Test
{
protected:
    void SetUp() override { dicomtest::ensureCoreApplication(); }

    // The flag is captured by value and so is fixed for the object returned. Sharing the backend
    // lets a test read the recorded actions afterwards.
    AdminAuthorization make(bool security, std::shared_ptr<AdminAuthorizationBackend> backend)
    {
        return AdminAuthorization([security] { return security; }, std::move(backend));
    }
};

TEST_F(AdminAuthorizationTest, SecurityOffGrantsWithoutAsking)
{
    // This backend would refuse, so a grant can come only from not asking it; the empty action
    // list confirms that.
    const auto backend = std::make_shared<FakeBackend>(false);
    const AdminAuthorization authorization = make(false, backend);
    EXPECT_TRUE(authorization.authorize(false));
    for (const QString reason : {"Open workstation settings", "Change SUV normalization", "Anonymize selected studies",
                                 "anything else", ""})
        EXPECT_EQ(answerOf(authorization, reason), true) << reason.toStdString();
    EXPECT_TRUE(backend->actions.isEmpty());
}

TEST_F(AdminAuthorizationTest, SecurityOnAsksTheSystemForEachCheck)
{
    const auto refusing = std::make_shared<FakeBackend>(false);
    const AdminAuthorization refused = make(true, refusing);
    EXPECT_FALSE(refused.authorize(false));
    EXPECT_EQ(answerOf(refused, QStringLiteral("Open workstation settings")), false);
    EXPECT_EQ(answerOf(refused, QStringLiteral("Change SUV normalization")), false);
    EXPECT_EQ(answerOf(refused, QStringLiteral("Anonymize selected studies")), false);
    EXPECT_EQ(answerOf(refused, QStringLiteral("Something new")), false);
    // Five checks give five entries in call order. authorize() carries no reason and asks for the
    // general administer action, and so does a reason without an action of its own, such as
    // "Something new".
    EXPECT_EQ(refusing->actions,
              (QStringList{"local.tarnwell.administer", "local.tarnwell.open-settings",
                           "local.tarnwell.change-suv-normalization", "local.tarnwell.anonymize-studies",
                           "local.tarnwell.administer"}));

    const auto granting = std::make_shared<FakeBackend>(true);
    const AdminAuthorization granted = make(true, granting);
    EXPECT_TRUE(granted.authorize(false));
    EXPECT_TRUE(granted.authorize(false));
    EXPECT_EQ(granting->actions.size(), 2); // nothing remembered between checks
}

TEST_F(AdminAuthorizationTest, ForceAsksEvenWhileSecurityIsOff)
{
    const auto backend = std::make_shared<FakeBackend>(false);
    EXPECT_FALSE(make(false, backend).authorize(true));
    EXPECT_EQ(backend->actions, QStringList{"local.tarnwell.administer"});
}

// A stand-in for pkcheck that records its arguments and exits with the status
// held in a file beside it (or crashes for "crash").
class PkcheckScript
{
public:
    PkcheckScript()
    {
        QFile script(program());
        script.open(QIODevice::WriteOnly);
        // The script finds its folder from $0 and overwrites the arguments file on each run, so
        // arguments() tells of the latest run. It records before it ends, which means that a
        // crashing run leaves its arguments too.
        script.write("#!/bin/sh\n"
                     "here=$(dirname \"$0\")\n"
                     "printf '%s\\n' \"$@\" > \"$here/arguments\"\n"
                     "status=$(cat \"$here/status\")\n"
                     "[ \"$status\" = crash ] && kill -SEGV $$\n"
                     "exit \"$status\"\n");
        // Linux refuses to execute a file that is still open for writing, so the script is closed
        // before its first run.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString program() const { return folder.filePath(QStringLiteral("pkcheck")); }
    void setStatus(const QByteArray &status)
    {
        // WriteOnly truncates, so nothing of a longer earlier status is left behind. Call this
        // before a run, as the script reads the file while running.
        QFile file(folder.filePath(QStringLiteral("status")));
        file.open(QIODevice::WriteOnly);
        file.write(status);
    }
    QStringList arguments() const
    {
        // No file means the script has not run yet, which gives an empty list. Empty arguments
        // would be dropped by the split.
        QFile file(folder.filePath(QStringLiteral("arguments")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
};

TEST_F(AdminAuthorizationTest, PkcheckSeesTheProcessSubjectAndOnlyZeroGrants)
{
    PkcheckScript script;
    PolkitAuthorization polkit(script.program());
    // "crash" ends the script by a signal instead of an exit status, and must count as a refusal
    // just like 1, 2 and 3.
    const std::map<QByteArray, bool> statuses{{"0", true}, {"1", false}, {"2", false}, {"3", false}, {"crash", false}};
    for (const auto &[status, grants] : statuses) {
        script.setStatus(status);
        EXPECT_EQ(polkit.check(QStringLiteral("local.tarnwell.administer")), grants) << status.toStdString();
    }

    // Builds the expected subject from this process's own data: pid 1234, start time 5000 and uid
    // 1000 would give "1234,5000,1000". The start time tells the process from a later one that
    // reuses its pid.
    QFile stat(QStringLiteral("/proc/self/stat"));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const auto start = PolkitAuthorization::startTime(stat.readAll());
    ASSERT_TRUE(start);
    const QString subject = QStringLiteral("%1,%2,%3").arg(::getpid()).arg(*start).arg(::getuid());
    EXPECT_EQ(script.arguments(), (QStringList{"--action-id", "local.tarnwell.administer", "--process", subject,
                                               "--allow-user-interaction"}));

    // The asynchronous check runs the same program with its reason's action.
    script.setStatus("0");
    const AdminAuthorization authorization = make(true, std::make_shared<PolkitAuthorization>(script.program()));
    EXPECT_EQ(answerOf(authorization, QStringLiteral("Change SUV normalization")), true);
    // Index 1 is the value after --action-id; value() yields an empty string if the script never
    // ran, so the check fails without an assertion in Qt.
    EXPECT_EQ(script.arguments().value(1), "local.tarnwell.change-suv-normalization");
    script.setStatus("1");
    EXPECT_EQ(answerOf(authorization, QStringLiteral("Change SUV normalization")), false);
}

TEST_F(AdminAuthorizationTest, MissingPkcheckRefuses)
{
    QTemporaryDir folder;
    // A program that cannot be started has to count as a refusal, and the asynchronous check still
    // has to answer instead of leaving its caller waiting.
    PolkitAuthorization polkit(folder.filePath(QStringLiteral("no-such-program")));
    EXPECT_FALSE(polkit.check(QStringLiteral("local.tarnwell.administer")));
    const AdminAuthorization authorization =
        make(true, std::make_shared<PolkitAuthorization>(folder.filePath(QStringLiteral("no-such-program"))));
    EXPECT_FALSE(authorization.authorize(false));
    EXPECT_EQ(answerOf(authorization, QStringLiteral("Open workstation settings")), false);
}

TEST_F(AdminAuthorizationTest, StartTimeIsField22CountedAfterTheCommandName)
{
    QByteArray fields;
    // Fields 3 to 25 hold their own numbers, except 22. A count that is off by one would therefore
    // return 21 or 23 and show where it went wrong.
    for (int field = 3; field <= 25; ++field)
        fields += ' ' + QByteArray::number(field == 22 ? 987654321 : field);
    EXPECT_EQ(PolkitAuthorization::startTime("1234 (tarnwell)" + fields + "\n"), 987654321u);
    // A command name holding ") " must not shift the fields.
    EXPECT_EQ(PolkitAuthorization::startTime("1234 (a) 1 2 (b)" + fields), 987654321u);
    EXPECT_FALSE(PolkitAuthorization::startTime("1234 (short) S 1 2 3"));
    EXPECT_FALSE(PolkitAuthorization::startTime("no parenthesis at all"));
    QByteArray letters = fields;
    // One letter inside field 22 must void the whole value; reading just the leading 98765 would
    // be a wrong start time.
    letters.replace("987654321", "98765x321");
    EXPECT_FALSE(PolkitAuthorization::startTime("1 (x)" + letters));
}

// The policy file declares exactly the actions the program asks for, each
// needing an administrator every time.
TEST_F(AdminAuthorizationTest, PolicyFileDeclaresEveryActionWithAuthAdmin)
{
    QFile file(QStringLiteral(TARNWELL_TEST_DIR "/../scripts/local.tarnwell.policy"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // polkit remembers a successful auth_admin_keep for a while, whereas auth_admin asks again
    // each time.
    EXPECT_FALSE(text.contains("auth_admin_keep"));

    std::map<QString, QString> messages;
    std::map<QString, QStringList> defaults;
    QXmlStreamReader xml(text);
    QString action;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // The id is kept from the action's start tag, so the message and allow_ elements that
        // follow are filed under the action enclosing them.
        if (xml.name() == u"action")
            action = xml.attributes().value(QStringLiteral("id")).toString();
        else if (xml.name() == u"message")
            messages[action] = xml.readElementText();
        else if (xml.name().startsWith(u"allow_"))
            defaults[action].append(xml.readElementText());
    }
    // The reader also reports its end after a parse error, so a malformed file would otherwise
    // pass as a short one.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();

    // Comparing whole maps catches a missing action, an extra one and a changed message alike.
    std::map<QString, QString> expected{{administerAction, "Change protected workstation settings"}};
    for (const AdminReason &reason : adminReasons)
        expected[reason.action] = reason.reason;
    EXPECT_EQ(messages, expected);
    for (const auto &[id, values] : defaults)
        EXPECT_EQ(values, (QStringList{"auth_admin", "auth_admin", "auth_admin"})) << id.toStdString();
    // An action without any allow_ element has no entry in defaults and would slip past the loop
    // above; the count catches it.
    EXPECT_EQ(defaults.size(), expected.size());
}

} // namespace
