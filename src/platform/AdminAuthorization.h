#pragma once

// Administrator checks for the workstation's protected settings and actions.
//
// While the station's security setting is off both checks grant at once and
// ask nobody. While it is on they ask polkit, which decides who is an
// administrator (on Debian, the members of group sudo) and prompts in its own
// authentication agent; no password passes through this program. Every answer
// other than a plain grant refuses: a dismissed prompt, a user who is no
// administrator, and equally a missing pkcheck, polkitd, agent or policy file.
// Nothing is remembered between checks (the policy's defaults are auth_admin,
// never auth_admin_keep).
//
// The polkit actions are declared in scripts/local.tarnwell.policy, which
// `setup.sh start` installs into /usr/share/polkit-1/actions/.

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The synchronous check: custom CT windows, switching security on.
inline constexpr char administerAction[] = "local.tarnwell.administer";

// The asynchronous checks name the protected action; each reason has an action
// of its own, whose message the agent shows.
struct AdminReason {
    const char *reason;
    const char *action;
};
inline constexpr std::array<AdminReason, 3> adminReasons{{
    {"Open workstation settings", "local.tarnwell.open-settings"},
    {"Change SUV normalization", "local.tarnwell.change-suv-normalization"},
    {"Anonymize selected studies", "local.tarnwell.anonymize-studies"},
}};

// The action of a reason text; an unknown reason asks for the general
// administrator action, so that it is never weaker than a known one.
QString adminActionFor(const QString &reason);

// Asks the system whether the user may perform a polkit action.
class AdminAuthorizationBackend
{
public:
    virtual ~AdminAuthorizationBackend() = default;

    // Blocks until the system answers; true only when granted.
    virtual bool check(const QString &action) = 0;
    // Calls done exactly once, on the context's thread, unless the context is
    // destroyed first; true only when granted.
    virtual void checkLater(const QString &action, QObject *context, std::function<void(bool)> done) = 0;
};

// The production backend: pkcheck with an argument list, the subject being
// this process (pid, start time and uid: the pid alone could be reused by
// another process while the prompt is up). Exit status 0 grants.
class PolkitAuthorization final : public AdminAuthorizationBackend
{
public:
    static constexpr const char *defaultProgram = "/usr/bin/pkcheck";
    // A check that takes longer than this refuses; polkit that never answers
    // must not hold the program's window forever.
    static constexpr int timeoutMilliseconds = 5 * 60 * 1000;

    explicit PolkitAuthorization(QString program = QString::fromLatin1(defaultProgram));

    // Waits in a local event loop that leaves user input queued: windows
    // repaint, but no click reaches the program until the answer is in.
    bool check(const QString &action) override;
    void checkLater(const QString &action, QObject *context, std::function<void(bool)> done) override;

    // pkcheck's arguments for the subject (pid, start time, uid).
    static QStringList arguments(const QString &action, std::int64_t pid, std::uint64_t startTime, std::uint32_t uid);
    // The start time of a process, field 22 of its /proc/<pid>/stat text;
    // nothing when the text does not have that form.
    static std::optional<std::uint64_t> startTime(QByteArrayView statText);
    // The arguments for this process; nothing when /proc cannot be read.
    static std::optional<QStringList> argumentsForThisProcess(const QString &action);

private:
    QString program_;
};

// The two checks. They hold no state of their own: every call reads the
// security setting afresh through the given function.
class AdminAuthorization
{
public:
    AdminAuthorization(std::function<bool()> securityEnabled, std::shared_ptr<AdminAuthorizationBackend> backend);

    // Synchronous, on the main thread. force asks even while security is off
    // (used when security is about to be switched on).
    bool authorize(bool force) const;
    // Asynchronous: the answer reaches callback on the context's thread, also
    // when it is granted at once, and is dropped when the context is gone.
    void authenticate(const QString &reason, QObject *context, std::function<void(bool)> callback) const;

private:
    std::function<bool()> securityEnabled_;
    std::shared_ptr<AdminAuthorizationBackend> backend_;
};
