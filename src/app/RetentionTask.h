#pragma once

// The retention sweep of a window: at once when the window comes on screen
// (or the setting changes), then every hour, unless the setting is "Never".
// A pass while the window is reading a study skips the sweep until the next
// hour.
//
// The sweep spares the studies open in every window of the process, not only
// in its own: a sweep that spared only its own window's studies would delete
// the files of a study another window is reading.

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// The studies open in the windows of the process. Each window registers a
// reader of its open studies and keeps the returned handle for as long as it
// lives.
class OpenStudyRegistry
{
public:
    using Reader = std::function<QSet<QString>()>;
    class Registration;

    static std::shared_ptr<Registration> add(Reader reader);
    // The union of every registered window's open studies.
    static QSet<QString> all();
};

class RetentionTask final : public QObject
{
    Q_OBJECT

public:
    static constexpr int intervalMilliseconds = 3'600'000;

    struct Environment {
        std::function<bool()> loading;                     // the window is reading a study
        std::function<void(const QSet<QString> &)> sweep;  // removes expired studies but these
        std::function<QSet<QString>()> spared = &OpenStudyRegistry::all;
    };

    explicit RetentionTask(Environment environment, QObject *parent = nullptr);

    // Restarts the task for the setting: "Never" stops it; anything else
    // sweeps at once and then on every hourly fire.
    void setCleanup(const QString &cleanup);
    bool isRunning() const { return timer_.isActive(); }
    // One pass, as the hourly timer runs it.
    void fire();

private:
    Environment environment_;
    QTimer timer_;
};
