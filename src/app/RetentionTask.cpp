/*
 * Pools the open studies of the registered windows and runs a sweep that by default spares them,
 * at once on a setting change and then by timer. A registration lives as long as its handle:
 * dropping the last copy removes the reader.
 */
#include "app/RetentionTask.h"

#include <map>

class OpenStudyRegistry::Registration
{
public:
    explicit Registration(int key) : key_(key) {}
    ~Registration();

private:
    int key_;
};

namespace {

// Main thread only, like the windows that register.
std::map<int, OpenStudyRegistry::Reader> &readers()
{
    static std::map<int, OpenStudyRegistry::Reader> registered;
    return registered;
}

} // namespace

OpenStudyRegistry::Registration::~Registration()
{
    readers().erase(key_);
}

std::shared_ptr<OpenStudyRegistry::Registration> OpenStudyRegistry::add(Reader reader)
{
    // Keys count upwards and are not handed out again after an erase, so a handle's destructor
    // removes only its own reader.
    static int next = 0;
    const int key = next++;
    readers().emplace(key, std::move(reader));
    return std::make_shared<Registration>(key);
}

QSet<QString> OpenStudyRegistry::all()
{
    QSet<QString> studies;
    // Readers run during the iteration, so one must not release its own registration here.
    for (const auto &entry : readers())
        studies.unite(entry.second());
    return studies;
}

RetentionTask::RetentionTask(Environment environment, QObject *parent)
    : QObject(parent), environment_(std::move(environment))
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &RetentionTask::fire);
}

void RetentionTask::setCleanup(const QString &cleanup)
{
    // Stopping comes first so that "Never" also ends a running timer.
    timer_.stop();
    if (cleanup == QLatin1String("Never"))
        return;
    timer_.start();
    fire();
}

void RetentionTask::fire()
{
    // `loading` may be left empty, while `sweep` and `spared` must be callable.
    if (environment_.loading && environment_.loading())
        return;
    environment_.sweep(environment_.spared());
}
