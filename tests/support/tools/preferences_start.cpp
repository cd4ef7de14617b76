// The child of the tests of starting with a damaged or hostile preferences
// file: the start of the program without its windows, on the user's own
// preferences file (found through XDG_CONFIG_HOME as at every start), then
// one setting changed in the settings form. Prints one "<name>\t<value>" line
// per finding:
//   lineWidth, fps, gap, theme  the settings as loaded
//   defaults                    1 when every setting is at its default
//   notice                      why the file was not read ("" when it was)
//   presets                     the number of custom CT windows loaded
//   studies                     the number of catalogued studies
//   message                     the form's alert after the change ("" when none)
//   fps.after                   the cine speed after the change to 30
//   peak                        the process's peak resident size in kB
// Usage: preferences_start
// Exits with 0 once everything is printed.

#include "database/StudyDatabase.h"
#include "pane/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "settings/PreferencesForm.h"

#include <QCoreApplication>

#include <cstdio>

#include <sys/resource.h>

namespace {

void print(const char *name, const QString &value)
{
    std::printf("%s\t%s\n", name, qPrintable(value));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    UserDefaults &defaults = UserDefaults::standard();
    StationPreferences &preferences = StationPreferences::shared();
    const StationConfiguration loaded = preferences.configuration();
    print("lineWidth", QString::number(loaded.lineWidth));
    print("fps", QString::number(loaded.fps));
    print("gap", QString::number(loaded.gap));
    print("theme", loaded.theme);
    print("defaults", loaded == StationConfiguration::defaults() ? QStringLiteral("1") : QStringLiteral("0"));
    print("notice", defaults.notice().value_or(QString()));

    const CTWindowLibrary presets(defaults, {});
    print("presets", QString::number(presets.saved().size()));
    const StudyDatabase database(StudyDatabase::defaultFile(), defaults, nullptr, StudyDatabase::Opening::atOnce,
                                 StudyDatabase::Saving::atOnce);
    print("studies", QString::number(database.records().size()));

    PreferencesForm form(preferences, defaults);
    form.setting(&StationConfiguration::fps).write(30);
    print("message", form.message());
    print("fps.after", QString::number(preferences.configuration().fps));

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    print("peak", QString::number(usage.ru_maxrss));
    return 0;
}
