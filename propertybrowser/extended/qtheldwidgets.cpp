#include "propertybrowser/extended/qtheldwidgets_p.h"

#include "propertybrowser/extended/qtgridrows.h"
#include "propertybrowser/qteditorcommit_p.h"
#include "propertybrowser/qtremovalbatch_p.h"

#include <QLayout>
#include <QSet>

#include <algorithm>
#include <utility>

QtHeldWidgets::QtHeldWidgets(QWidget *browser, QtRowGridLayout *layout) : m_browser(browser), m_layout(layout) {}

QtHeldWidgets::~QtHeldWidgets() { QtRemovalBatch::cancel(this); }

bool QtHeldWidgets::holds(const QWidget *widget) const
{
    return widget->parentWidget() == m_browser && QtRemovalBatch::isOpen();
}

void QtHeldWidgets::hold(QWidget *widget)
{
    waitForEnd();
    m_widgets.append(widget);
    // Off the screen at once: a handler may run the event loop before the batch ends.
    hideLeaving(widget);
}

void QtHeldWidgets::holdEditor(QWidget *editor)
{
    waitForEnd();
    m_editors.append(editor);
    hideLeaving(editor);
}

void QtHeldWidgets::hideLeaving(QWidget *widget, bool toBrowser)
{
    const QPointer<QWidget> leaving = widget;
    commitBeforeHiding([&leaving]() -> QWidget * { return leaving; });
    if (!leaving)
        return;
    leaving->hide();
    if (toBrowser && leaving->parentWidget() != m_browser)
        leaving->setParent(m_browser);
}

void QtHeldWidgets::commit(QWidget *widget)
{
    m_committing.append(widget);
    qtCommitNow(widget);
    m_committing.removeLast();
}

void QtHeldWidgets::dispose(QWidget *widget)
{
    const auto busyIn = [widget](const QVector<QPointer<QWidget>> &busy) {
        return std::any_of(busy.cbegin(), busy.cend(), [widget](const QPointer<QWidget> &w) {
            return w && (w == widget || widget->isAncestorOf(w));
        });
    };
    // Nor one that can take the focus, or holds one that can (an expand button):
    // a handler of a commit that Qt's own focus change runs (a Tab) runs after Qt
    // has chosen the widget to focus, and Qt goes on with it once the handler
    // returns, even if the focus was taken off it meanwhile.
    const auto takesFocus = [](const QWidget *w) { return w->focusPolicy() != Qt::NoFocus; };
    const auto holdsFocusable = [&] {
        const QList<QWidget *> inside = widget->findChildren<QWidget *>();
        return takesFocus(widget) || std::any_of(inside.cbegin(), inside.cend(), takesFocus);
    };
    if (!busyIn(m_committing) && !busyIn(m_inSignal) && !holdsFocusable() && !qtEditorCommitUnderWay()) {
        delete widget;
        return;
    }
    // Deleting it would take it out of the layout at once; so does this.
    if (QLayout *layout = widget->parentWidget() ? widget->parentWidget()->layout() : nullptr)
        layout->removeWidget(widget);
    const QPointer<QWidget> going = widget;
    hideLeaving(going);
    qtDisposeEditor(going, false);
}

void QtHeldWidgets::waitForEnd()
{
    if (std::exchange(m_waiting, true))
        return;
    QtRemovalBatch::atEnd(this, [this] { release(); });
}

void QtHeldWidgets::release()
{
    m_waiting = false;
    QSet<const QWidget *> leaving;
    for (const QPointer<QWidget> &widget : std::exchange(m_widgets, {})) {
        if (widget)
            leaving.insert(widget);
    }
    QSet<const QWidget *> editors;
    for (const QPointer<QWidget> &editor : std::exchange(m_editors, {})) {
        if (editor && editor->parentWidget() == m_browser)
            editors.insert(editor);
    }
    leaving.unite(editors);
    m_layout->dropWidgets(leaving);

    // Qt finds a child that leaves among its parent's children from the front:
    // taken in the order they were made, each is found at once.
    // Guarded: one that goes busy is hidden through hideLeaving, whose handlers
    // may delete others.
    QVector<QPointer<QWidget>> ordered;
    ordered.reserve(leaving.size());
    for (QObject *child : m_browser->children()) {
        if (child->isWidgetType() && leaving.contains(static_cast<QWidget *>(child)))
            ordered.append(static_cast<QWidget *>(child));
    }
    QWidget *holder = nullptr;
    const bool enabled = m_layout->isEnabled();
    m_layout->setEnabled(false);
    for (const QPointer<QWidget> &widget : qAsConst(ordered)) {
        if (!widget)
            continue;
        if (!editors.contains(widget)) {
            dispose(widget);
            continue;
        }
        if (!holder)
            holder = new QWidget(m_browser);
        widget->setParent(holder);
    }
    m_layout->setEnabled(enabled);
    if (holder)
        qtDisposeEditor(holder, false);
}
