/*
 * Turns a request for administrator rights into a yes or no by running pkcheck about this process.
 * Both the blocking and the asynchronous check create a PolkitRun, which gathers its arguments
 * from /proc, starts the program under a timer and reports the first outcome. The blocking check
 * waits for that report in a nested event loop; the asynchronous one hands the caller's callback
 * to the run. AdminAuthorization stands in front of the backend and reads the security setting to
 * decide whether to ask at all.
 */
#include "platform/AdminAuthorization.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <charconv>

#include <unistd.h>

QString adminActionFor(const QString &reason)
{
    // The whole text is compared, case included, so a reworded reason no longer finds its own
    // action and gets the general one.
    for (const AdminReason &known : adminReasons)
        if (reason == QLatin1String(known.reason))
            return QString::fromLatin1(known.action);
    return QString::fromLatin1(administerAction);
}

PolkitAuthorization::PolkitAuthorization(QString program) : program_(std::move(program)) {}

QStringList PolkitAuthorization::arguments(const QString &action, std::int64_t pid, std::uint64_t startTime,
                                           std::uint32_t uid)
{
    // The subject is a single argument: pid 1200, start time 98765 and uid 1000 give
    // "1200,98765,1000".
    return {QStringLiteral("--action-id"), action, QStringLiteral("--process"),
            QStringLiteral("%1,%2,%3").arg(pid).arg(startTime).arg(uid), QStringLiteral("--allow-user-interaction")};
}

std::optional<std::uint64_t> PolkitAuthorization::startTime(QByteArrayView statText)
{
    // "pid (comm) state ppid …": the command name may itself hold spaces and
    // parentheses, so fields are counted from the last ")", which ends field 2.
    const qsizetype close = statText.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Field 3 is the first after the ")"; field 22 is the 20th from there.
    const QByteArray rest = statText.sliced(close + 1).toByteArray().simplified();
    // simplified() has trimmed the ends and collapsed runs of whitespace, so no empty entries
    // shift the count: index 0 is field 3 and index 19 is field 22.
    const QList<QByteArray> after = rest.split(' ');
    if (after.size() < 20)
        return std::nullopt;
    const QByteArray &text = after[19];
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), value);
    // from_chars stops without an error at the first non-digit, so the end is compared too: "12x"
    // parses as 12 but is refused. A number too large for 64 bits is reported in error.
    if (error != std::errc() || end != text.constData() + text.size())
        return std::nullopt;
    return value;
}

std::optional<QStringList> PolkitAuthorization::argumentsForThisProcess(const QString &action)
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto start = startTime(stat.readAll());
    if (!start)
        return std::nullopt;
    return arguments(action, std::int64_t(::getpid()), *start, std::uint32_t(::getuid()));
}

namespace {

// One pkcheck run, a child of the object that waits for it. It answers
// exactly once, always from the event loop (never inside start()), and then
// deletes itself; destroyed early with its parent, it kills pkcheck and
// answers nothing.
class PolkitRun final : public QObject
{
public:
    PolkitRun(QString program, QString action, std::function<void(bool)> answer, QObject *parent)
        : QObject(parent), program_(std::move(program)), action_(std::move(action)), answer_(std::move(answer))
    {
    }

    // This is also what ends pkcheck after a timeout, once finish() has scheduled the deletion.
    // finished() may fire during the wait; at most it queues an answer, which is discarded with
    // this object.
    ~PolkitRun() override
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(1000);
        }
    }

    void start()
    {
        const auto arguments = PolkitAuthorization::argumentsForThisProcess(action_);
        if (!arguments) {
            finish(false);
            return;
        }
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardInputFile(QProcess::nullDevice());
        connect(&process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
            finish(status == QProcess::NormalExit && exitCode == 0);
        });
        connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // A crash also ends in finished(); a failure to start does not.
            if (error == QProcess::FailedToStart)
                finish(false);
        });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { finish(false); });
        timer_.start(PolkitAuthorization::timeoutMilliseconds);
        // Started last, because a start failure may be signalled from within this call and the
        // connections must already be in place.
        process_.start(program_, *arguments);
    }

private:
    void finish(bool granted)
    {
        // The first outcome counts. After a timeout has refused, the finished() caused by killing
        // pkcheck changes nothing.
        if (done_)
            return;
        done_ = true;
        timer_.stop();
        // Queued because start() can fail before check() has entered its loop: a quit() ahead of
        // exec() has no effect, and the loop would then wait with no answer left to come.
        QMetaObject::invokeMethod(
            this,
            [this, granted] {
                answer_(granted);
                deleteLater();
            },
            Qt::QueuedConnection);
    }

    QString program_;
    QString action_;
    std::function<void(bool)> answer_;
    QProcess process_;
    QTimer timer_;
    bool done_ = false;
};

} // namespace

bool PolkitAuthorization::check(const QString &action)
{
    QEventLoop loop;
    std::optional<bool> answer;
    // As a child of the loop the run cannot outlive this call, whose local variables its callback
    // refers to.
    auto *run = new PolkitRun(
        program_, action,
        [&](bool granted) {
            answer = granted;
            loop.quit();
        },
        &loop);
    run->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop can also end without an answer, when the application quits during the prompt; that
    // counts as a refusal.
    return answer.value_or(false);
}

void PolkitAuthorization::checkLater(const QString &action, QObject *context, std::function<void(bool)> done)
{
    // The context is the run's parent, so destroying it kills pkcheck and drops the answer. A
    // parent and its child must share a thread, so call this on the context's thread.
    auto *run = new PolkitRun(program_, action, std::move(done), context);
    run->start();
}

AdminAuthorization::AdminAuthorization(std::function<bool()> securityEnabled,
                                       std::shared_ptr<AdminAuthorizationBackend> backend)
    : securityEnabled_(std::move(securityEnabled)), backend_(std::move(backend))
{
}

bool AdminAuthorization::authorize(bool force) const
{
    // With force the setting is not even read. Without a backend a needed check refuses.
    if (!force && !securityEnabled_())
        return true;
    return backend_ && backend_->check(QString::fromLatin1(administerAction));
}

void AdminAuthorization::authenticate(const QString &reason, QObject *context,
                                      std::function<void(bool)> callback) const
{
    // The setting is tested before the backend, so with security off the answer is a grant even
    // when there is no backend.
    if (!securityEnabled_()) {
        QMetaObject::invokeMethod(context, [callback = std::move(callback)] { callback(true); }, Qt::QueuedConnection);
        return;
    }
    if (!backend_) {
        QMetaObject::invokeMethod(context, [callback = std::move(callback)] { callback(false); }, Qt::QueuedConnection);
        return;
    }
    backend_->checkLater(adminActionFor(reason), context, std::move(callback));
}
