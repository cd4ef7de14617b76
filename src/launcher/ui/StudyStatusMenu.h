#pragma once

// The menu of a study row's Status cell: the built-in statuses with their
// colour dots, "Custom…" (the custom status editor) and "Clear Status", each
// stored in the database for that study. The menu and the editor open over
// the host's window; a database gone meanwhile stores nothing.

#include <QObject>
#include <QPointer>

class CustomStatusEditor;
class QMenu;
class QPoint;
class QWidget;
class StudyDatabase;

class StudyStatusMenu final : public QObject
{
    Q_OBJECT

public:
    StudyStatusMenu(StudyDatabase &database, QWidget &host);

    // Pops the menu up at the global point for the study; nothing for a
    // study the worklist no longer holds.
    void show(const QString &studyID, const QPoint &at);
    // The open menu and the open "Custom…" editor, else null.
    QMenu *menu() const;
    CustomStatusEditor *customEditor() const;

private:
    void openCustomEditor(const QString &studyID, const QPoint &at);

    QPointer<StudyDatabase> database_;
    QWidget &host_;
    QPointer<QMenu> menu_;
    QPointer<CustomStatusEditor> customEditor_;
};
