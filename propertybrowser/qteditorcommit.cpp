#include "propertybrowser/qteditorcommit_p.h"

#include <QTimer>
#include <QVector>

#include <utility>

namespace {

int commitsUnderWay = 0;
bool reaperArmed = false;

QVector<QPointer<QWidget>> &waitingEditors()
{
    static QVector<QPointer<QWidget>> waiting;
    return waiting;
}

// Deletes the editors let go, from the event loop, unless an editor commits
// then: the end of the outermost commit arms it again.
void armReaper()
{
    if (reaperArmed || waitingEditors().isEmpty())
        return;
    reaperArmed = true;
    QTimer::singleShot(0, [] {
        reaperArmed = false;
        if (commitsUnderWay > 0)
            return;
        const QVector<QPointer<QWidget>> going = std::exchange(waitingEditors(), {});
        for (const QPointer<QWidget> &editor : going)
            delete editor.data();
    });
}

} // namespace

QtEditorCommit::QtEditorCommit(QWidget *editor) : m_counted(editor != nullptr)
{
    if (m_counted)
        ++commitsUnderWay;
}

QtEditorCommit &QtEditorCommit::operator=(QtEditorCommit &&other) noexcept
{
    if (this != &other) {
        end();
        m_counted = std::exchange(other.m_counted, false);
    }
    return *this;
}

QtEditorCommit::~QtEditorCommit() { end(); }

void QtEditorCommit::end()
{
    if (std::exchange(m_counted, false) && --commitsUnderWay == 0)
        armReaper();
}

bool qtEditorCommitUnderWay() { return commitsUnderWay > 0; }

void qtDisposeEditor(QWidget *editor, bool now)
{
    if (!editor)
        return;
    if (now && commitsUnderWay == 0) {
        delete editor;
        return;
    }
    // Blocked first: hidden, a spin box would commit what was typed into it.
    editor->blockSignals(true);
    editor->hide();
    waitingEditors().append(editor);
    if (commitsUnderWay == 0)
        armReaper();
}
