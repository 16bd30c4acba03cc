// Editors inside a commit of their own, and the deletion of the editors the
// browsers and factories let go.
//
// An editor commits from inside its own code (a key it handles, a step, its focus
// going), and the handlers of the commit run there, below the editor's code on the
// stack, perhaps inside Qt's handling of a window's activation. A handler may let
// an editor go and then run the event loop; deleted there, the editor's code, or
// Qt's, would go on with a widget that is gone (and a combo box takes its list,
// a window Qt may be activating, along). So the editors let go are hidden, commit
// nothing more, and are deleted from the event loop only while no editor commits:
// one let go during a commit waits for the outermost commit to end, and one whose
// deletion comes up during a commit waits again.
// Internal to the property browser; GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

// The editor counts as committing while this lives: a factory holds one while it
// writes what the editor committed to the manager. Null for none.
class QtEditorCommit
{
public:
    QtEditorCommit() = default;
    explicit QtEditorCommit(QWidget *editor);
    QtEditorCommit(QtEditorCommit &&other) noexcept : m_counted(other.m_counted) { other.m_counted = false; }
    QtEditorCommit &operator=(QtEditorCommit &&other) noexcept;
    ~QtEditorCommit();
    QtEditorCommit(const QtEditorCommit &) = delete;
    QtEditorCommit &operator=(const QtEditorCommit &) = delete;

private:
    void end();

    bool m_counted = false;
};

// Whether an editor is inside a commit of its own.
bool qtEditorCommitUnderWay();

// Deletes an editor, or a widget holding editors, that a browser or factory lets
// go: at once with `now` while no editor commits; else it is hidden, its signals
// blocked, and deleted from the event loop while no editor commits.
void qtDisposeEditor(QWidget *editor, bool now);
