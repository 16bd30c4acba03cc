// The widgets of a grid browser's top-level rows that a removal batch holds back
// (qtremovalbatch_p.h) and lets go together when it ends. One at a time, each
// would cost a look through all the items of the browser's layout: taking a
// widget out of a layout searches it, and so does deleting any child widget of
// the browser, since Qt tells the browser's layout. Held, the widgets stay where
// they are, hidden and out of every map of the browser; at the end of the batch
// they leave the layout in one pass and go, labels, buttons and panels deleted,
// editors moved into one hidden holder that is deleted from the event loop: an
// editor may be the sender of the signal whose handler removed its property. Every
// widget of a removed row is hidden through it as well (hideLeaving), and every
// focus the browser takes off a widget is taken through takeFocusFirst, so that an
// editor committing as it loses the focus is never deleted inside its own signal;
// and a widget of the browser inside a signal of its own (an expand button being
// toggled) is marked with InSignal, so that it is not deleted inside it either.
// Internal to the property browser; GUI thread only.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QVarLengthArray>
#include <QVector>
#include <QWidget>

#include <utility>

class QtRowGridLayout;

// The widget with the focus when it is `widget` or inside it; null otherwise.
inline QWidget *focusInside(const QWidget *widget)
{
    QWidget *focus = QApplication::focusWidget();
    return widget && focus && (focus == widget || widget->isAncestorOf(focus)) ? focus : nullptr;
}

class QtHeldWidgets
{
public:
    // `layout` is the browser widget's own layout.
    QtHeldWidgets(QWidget *browser, QtRowGridLayout *layout);
    // What is still held goes with the browser widget.
    ~QtHeldWidgets();
    QtHeldWidgets(const QtHeldWidgets &) = delete;
    QtHeldWidgets &operator=(const QtHeldWidgets &) = delete;

    // Whether a widget that goes now is held back: a child of the browser widget
    // while a removal batch is open.
    bool holds(const QWidget *widget) const;
    // Hidden now, deleted when the batch ends. Only a widget that holds() accepts.
    void hold(QWidget *widget);
    // Hidden here, and deleted from the event loop after the batch; one that goes
    // earlier (its factory deleting it) is simply missing then.
    void holdEditor(QWidget *editor);

    // Hides a widget of the browser that goes and, with `toBrowser`, moves it onto
    // the browser widget. The focus may be inside it: it is taken off first
    // (takeFocusFirst), so that no handler runs while Qt hides the widget, walking
    // a list of its children that a handler could empty under it.
    void hideLeaving(QWidget *widget, bool toBrowser = false);

    // Before a browser moves, hides or disables a widget that may hold the focus,
    // it takes the focus off it: an editor holding typed text commits it as it
    // loses the focus, and the handlers of that change may change any row, even
    // delete the widget. Inside the move that would pull the widgets from under
    // Qt; done first, the handlers run while the records are whole, and the caller
    // looks its rows up again afterwards. Meanwhile no widget around the editor is
    // deleted at once (dispose), so that it is never deleted inside its own signal.
    // `findFocus` looks its row up anew each round and returns the focus widget
    // when it is in what is about to move, else null. A handler may hand the focus
    // back each time: after a few rounds it is taken with the signals of the
    // widgets around it blocked, so that the move never finds it there. True when
    // any focus was taken.
    template <class FindFocus>
    bool takeFocusFirst(FindFocus findFocus)
    {
        enum { Rounds = 8 };
        QWidget *focus = findFocus();
        if (!focus)
            return false;
        for (int round = 0; focus && round < Rounds; ++round) {
            clearFocusOf(focus);
            focus = findFocus();
        }
        if (focus) {
            QVarLengthArray<std::pair<QPointer<QWidget>, bool>, 8> blocked;
            for (QWidget *w = focus; w; w = w->parentWidget())
                blocked.append({w, w->blockSignals(true)});
            clearFocusOf(focus);
            for (const auto &[w, wasBlocked] : blocked) {
                if (w)
                    w->blockSignals(wasBlocked);
            }
        }
        return true;
    }
    // Deletes a widget; from the event loop, out of its holder's layout and hidden
    // meanwhile, while the focus leaves from inside it or a widget in it is inside
    // a signal of its own.
    void dispose(QWidget *widget);

    // Marks the widget as inside a signal of its own while it lives.
    class InSignal
    {
    public:
        InSignal(QtHeldWidgets &held, QWidget *widget) : m_held(held) { m_held.m_inSignal.append(widget); }
        ~InSignal() { m_held.m_inSignal.removeLast(); }
        InSignal(const InSignal &) = delete;
        InSignal &operator=(const InSignal &) = delete;

    private:
        QtHeldWidgets &m_held;
    };

private:
    void clearFocusOf(QWidget *focus);
    void waitForEnd();
    void release();

    QWidget *m_browser;
    QtRowGridLayout *m_layout;
    // Guarded: one that goes meanwhile must not be taken for a new widget made
    // at its address.
    QVector<QPointer<QWidget>> m_widgets;
    QVector<QPointer<QWidget>> m_editors;
    bool m_waiting = false;
    // The widgets losing the focus in takeFocusFirst, innermost last.
    QVector<QPointer<QWidget>> m_focusLeaving;
    // The widgets inside a signal of their own, innermost last.
    QVector<QPointer<QWidget>> m_inSignal;
};
