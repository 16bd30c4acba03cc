// An editor commits what it holds before a browser hides, moves or closes it.
//
// Qt has an editor commit in two places: as it loses the focus, and, for a spin
// box, as it is hidden, focused or not (with keyboard tracking off, text typed
// into it waits until then; keys may come to it without the focus, from an input
// method, a test or an accessibility tool). Qt hides a widget when it is hidden,
// moved to another parent, or laid out of sight in a view, and the handlers of
// the commit would run inside that call, which goes on with widgets and lists a
// handler may have deleted meanwhile. So before such a call a browser has the
// widgets about to go commit themselves, as a user leaving them would: the
// handlers run while the browser's records and Qt's widgets are whole, and the
// browser looks its rows up again afterwards.
// Internal to the property browser; GUI thread only.
#pragma once

#include <QPointer>
#include <QVarLengthArray>
#include <QWidget>

#include <utility>

class QAbstractSpinBox;

// The widget with the focus when it is `widget` or inside it; null otherwise.
QWidget *qtFocusInside(const QWidget *widget);

// A spin box in `widget`, or `widget` itself, holding typed text it has not
// committed yet; null when none does. Hidden ones count: Qt hides them again.
QAbstractSpinBox *qtSpinBoxWithTypedText(const QWidget *widget);

// What would commit as Qt hides or moves `area`: the focus widget inside it,
// else, with `typed`, a spin box holding typed text. Null for a null area.
QWidget *qtUncommittedIn(const QWidget *area, bool typed);

// Has a widget that qtUncommittedIn found commit now: one with the focus loses
// it (to `focusTo` when that takes it, as an item view takes it back from its
// editor), a spin box interprets its typed text. Its handlers run inside.
void qtCommitNow(QWidget *widget, QWidget *focusTo = nullptr);

// Has a spin box interpret the text typed into it, as Enter would, focused or
// not; the focus stays where it is. Its handlers run inside.
void qtInterpretTypedText(QAbstractSpinBox *spinBox);

// Commits what `findUncommitted` finds, again and again, until it finds nothing:
// a handler may move the focus back or type again, and it is asked anew each
// round, so the caller can look its rows up anew. After a few rounds the rest
// commits with the signals of the widgets around it blocked, so that no handler
// brings it back. `commit` commits one widget (qtCommitNow, perhaps marking it
// meanwhile). True when anything was committed: handlers may have run.
template <class FindUncommitted, class Commit>
bool qtCommitFirst(FindUncommitted findUncommitted, Commit commit)
{
    enum { Rounds = 8, BlockedRounds = 64 };
    QWidget *busy = findUncommitted();
    if (!busy)
        return false;
    for (int round = 0; busy && round < Rounds; ++round) {
        commit(busy);
        busy = findUncommitted();
    }
    for (int round = 0; busy && round < BlockedRounds; ++round) {
        QVarLengthArray<std::pair<QPointer<QWidget>, bool>, 8> blocked;
        for (QWidget *w = busy; w; w = w->parentWidget())
            blocked.append({w, w->blockSignals(true)});
        commit(busy);
        for (const auto &[w, wasBlocked] : blocked) {
            if (w)
                w->blockSignals(wasBlocked);
        }
        busy = findUncommitted();
    }
    return true;
}
