#pragma once

// How a window reads a catalogued study: off the main thread, the result
// handed to done on the context's thread, nothing once the context is gone.
// loadStudyInBackground (StudyImport.h) is the one the program uses; tests
// put in their own.

#include <functional>

class QObject;
struct StudyImport;
struct StudyRecord;

using StudyLoader =
    std::function<void(const StudyRecord &record, QObject *context, std::function<void(StudyImport)> done)>;
